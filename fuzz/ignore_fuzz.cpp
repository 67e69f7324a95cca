// Ignore files of any repository: parsing and matching never crash and stay
// fast on patterns such as "**/**/**/...", and the matcher agrees with
// what a pattern plainly means.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "workspace/ignore.h"

using namespace nv;

namespace {

// Far above what any input of the fuzzer's sizes takes when matching is
// polynomial, far below what an exponential backtrack takes.
constexpr auto kMatchBudget = std::chrono::seconds(2);

std::vector<std::string_view> lines_of(std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        const auto nl = s.find('\n');
        out.push_back(s.substr(0, nl));
        if (nl == std::string_view::npos) break;
        s.remove_prefix(nl + 1);
    }
    return out;
}

template <class F>
auto timed(std::string_view what, std::string_view pattern, F f) {
    const auto start = std::chrono::steady_clock::now();
    auto r = f();
    NV_FUZZ_CHECK(std::chrono::steady_clock::now() - start < kMatchBudget,
                  std::string(what) + " took too long on " + fuzz::excerpt(pattern));
    return r;
}

}  // namespace

// The input is an ignore file's text, then after a NUL byte the paths to
// match, one a line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const auto nul = input.find('\0');
    const std::string_view rules_text = input.substr(0, nul);
    std::vector<std::string_view> paths =
        nul == std::string_view::npos ? std::vector<std::string_view>{} : lines_of(input.substr(nul + 1));
    for (std::string_view p : {"a", "a/b", "src/x.rkt", "compiled/a_rkt.zo", "a/b/c/d/e/f/g/h/i/j/k"})
        paths.push_back(p);

    const IgnoreRules rules = IgnoreRules::parse(rules_text);
    for (std::string_view path : paths) {
        while (path.starts_with('/')) path.remove_prefix(1);
        while (path.ends_with('/')) path.remove_suffix(1);
        if (path.empty()) continue;
        timed("matching the rules", rules_text, [&] { return rules.match(path, false); });
        timed("matching the rules", rules_text, [&] { return rules.match(path, true); });
    }

    // Every line taken as a glob, against every path and against itself
    // made literal: a backslash before each byte matches exactly the text.
    for (std::string_view pattern : lines_of(rules_text)) {
        for (std::string_view path : paths)
            timed("glob_match", pattern, [&] { return ignore::glob_match(pattern, path); });
        std::string literal;
        for (char c : pattern) literal += {'\\', c};
        NV_FUZZ_CHECK(ignore::glob_match(literal, pattern), "an escaped text does not match itself: " + fuzz::excerpt(pattern));
        if (pattern.find('/') == std::string_view::npos)
            NV_FUZZ_CHECK(ignore::glob_match("*", pattern), "\"*\" does not match a name: " + fuzz::excerpt(pattern));
        NV_FUZZ_CHECK(ignore::glob_match("**", pattern), "\"**\" does not match a path: " + fuzz::excerpt(pattern));
    }
    return 0;
}
