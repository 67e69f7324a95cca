#pragma once

// What a fuzz target checks beyond "no crash": an invariant that fails
// prints what broke and aborts, so the driver (or libFuzzer) keeps the input.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define NV_FUZZ_CHECK(cond, what)                                                                 \
    do {                                                                                          \
        if (!(cond)) ::nv::fuzz::check_failed(#cond, ::std::string(what), __FILE__, __LINE__); \
    } while (0)

namespace nv::fuzz {

[[noreturn]] inline void check_failed(const char* cond, const std::string& what, const char* file, int line) {
    std::fprintf(stderr, "fuzz invariant broken at %s:%d: %s\n  %s\n", file, line, cond, what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A short printable excerpt of `s` for an invariant's message.
inline std::string excerpt(std::string_view s, std::size_t max = 200) {
    std::string out;
    for (char c : s.substr(0, max)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) {
            out += c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        }
    }
    if (s.size() > max) out += "...";
    return out;
}

}  // namespace nv::fuzz
