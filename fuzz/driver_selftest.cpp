// A target for the driver's own test: it crashes, hangs, breaks an
// invariant or grows without bound on inputs starting with the words.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in = nv::fuzz::as_text(data, size);
    if (in.starts_with("crash")) {
        volatile int* p = nullptr;
        *p = 1;
    }
    if (in.starts_with("hang"))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    NV_FUZZ_CHECK(!in.starts_with("broken"), "the self-test's invariant");
    if (in.starts_with("grow")) {
        static std::vector<std::vector<char>> held;
        for (;;) {
            held.emplace_back(1 << 20, 'x');
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return 0;
}
