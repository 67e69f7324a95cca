#include "platform/memory.h"

#include <malloc.h>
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

void return_large_blocks_when_freed() {
#ifdef M_MMAP_THRESHOLD
    // A threshold set once stays: glibc no longer raises it to the size of
    // each mapped block freed.
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}

}  // namespace nv::platform
