/*
 * Reads version texts into SemVer values and ranks them. parse_version peels off the build part,
 * then the pre-release, then the three numbers, and is_newer_version parses both texts before
 * compare_versions decides. The comparison relies on the parser's ban on leading zeros, so a
 * SemVer built by hand must keep to it.
 */
#include "update/semver.h"

#include <charconv>

namespace nv::update {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return !s.empty();
}

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-') return false;
    return true;
}

// "0" passes and "01" does not. A value past 64 bits, such as 18446744073709551616, makes
// from_chars report an error and is refused.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// numeric_strict is set for pre-releases only: "rc.01" is refused there, while "001" is fine as
// build metadata. The empty piece in "a..b" or after a final dot fails in is_identifier.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_strict) {
    std::vector<std::string> out;
    for (;;) {
        auto dot = s.find('.');
        auto id = s.substr(0, dot);
        if (!is_identifier(id)) return std::nullopt;
        if (numeric_strict && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
        out.emplace_back(id);
        if (dot == std::string_view::npos) return out;
        s.remove_prefix(dot + 1);
    }
}

}  // namespace

std::optional<SemVer> parse_version(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    SemVer v;
    // The plus is looked for first because build identifiers may hold dashes: "1.2.3+a-b" has no
    // pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build = std::move(*build);
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(text.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return v;
}

// Build metadata is not compared, so 1.0.0+a and 1.0.0+b give 0 although they are different texts.
int compare_versions(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A release ranks above its pre-releases.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const auto &x = a.pre[i], &y = b.pre[i];
        bool nx = all_digits(x), ny = all_digits(y);
        // Compared as text because these identifiers may exceed 64 bits: 9 is below 10 by length,
        // 12 below 13 by characters.
        if (nx && ny) {
            // No leading zeros, so the longer number is the larger.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
        } else if (nx != ny) {
            // A numeric identifier ranks below one with letters: 1.0.0-1 comes before 1.0.0-alpha.
            return nx ? -1 : 1;
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // All shared identifiers are equal, so the longer list wins: alpha is below alpha.1.
    if (a.pre.size() == b.pre.size()) return 0;
    return a.pre.size() < b.pre.size() ? -1 : 1;
}

bool is_newer_version(std::string_view candidate, std::string_view baseline) {
    auto a = parse_version(candidate), b = parse_version(baseline);
    return a && b && compare_versions(*a, *b) > 0;
}

}  // namespace nv::update
