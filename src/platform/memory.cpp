#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace nv::platform {

namespace {

// madvise over the whole pages of `page` bytes inside [data, data + bytes).
// Failure (no such advice on this kernel) changes nothing but speed.
[[maybe_unused]] void advise_inside(void* data, std::size_t bytes, std::uintptr_t page, int advice) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t lo = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t hi = (begin + bytes) & ~(page - 1);
    if (hi > lo) ::madvise(reinterpret_cast<void*>(lo), hi - lo, advice);
}

}  // namespace

void prefer_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    advise_inside(data, bytes, std::uintptr_t{1} << 21, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void prefault(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    advise_inside(data, bytes, 4096, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace nv::platform
