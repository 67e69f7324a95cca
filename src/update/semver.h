#pragma once

// Semantic Versioning 2.0.0, strictly: the one version reader of the
// program. Version folders are named by these texts, so only letters,
// digits, ".", "-" and "+" ever get through.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nv::update {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers
    std::vector<std::string> build;  // build metadata, no part in precedence
};

// Parses MAJOR.MINOR.PATCH[-pre][+build] after one leading lower-case "v".
// Numbers have no leading zeros and fit in 64 bits; identifiers are
// non-empty runs of ASCII letters, digits and "-"; numeric pre-release
// identifiers have no leading zeros; nothing may surround the version.
std::optional<SemVer> parse_version(std::string_view text);

// <0, 0 or >0 as `a` ranks below, equal to or above `b`.
int compare_versions(const SemVer& a, const SemVer& b);

// True when both texts are versions and the candidate ranks higher.
bool is_newer_version(std::string_view candidate, std::string_view baseline);

}  // namespace nv::update
