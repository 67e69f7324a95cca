/*
 * Turns an optional user setting and a snapshot of the environment into the path of a racket
 * executable. A setting with content is resolved alone, and its failure does not fall back to the
 * search. Otherwise candidate_dirs builds an ordered list of absolute folders and the first one
 * with an executable wins, so the order in which folders are added decides between several
 * installations. The remaining functions work from a path already found: one looks for raco in the
 * same folder, the other runs the program to ask its version.
 */
#include "racket/locator.h"

#include <algorithm>
#include <charconv>

#include "platform/dialogs.h"
#include "platform/dir.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "util/utf8.h"

namespace nv::racket {

namespace {

constexpr std::string_view kRacket = "racket";
constexpr std::string_view kRaco = "raco";

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

// Keeps empty pieces: "/a::/b" gives "/a", "" and "/b", and an empty list gives one empty piece.
// candidate_dirs drops them later, since they are not absolute.
std::vector<std::string> split_path_list(std::string_view list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = list.find(':', start);
        out.emplace_back(list.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) return out;
        start = colon + 1;
    }
}

// The install folders under the parents, newest version first.
std::vector<std::string> install_dirs(const std::vector<std::string>& parents) {
    std::vector<std::string> entries;
    for (const std::string& parent : parents) {
        auto items = platform::read_dir(parent);
        // A parent that is missing or unreadable is passed over, so the other parents still count.
        if (!items) continue;
        for (const platform::DirItem& item : *items) {
            std::string entry = platform::join(parent, item.name);
            if (is_racket_dir_name(entry)) entries.push_back(std::move(entry));
        }
    }
    // The stable sort keeps entries with equal versions in the order of their parents, so an
    // earlier parent wins a tie.
    std::stable_sort(entries.begin(), entries.end(), compare_paths_by_version);
    return entries;
}

std::optional<std::string> executable_in(const std::string& dir) {
    std::string candidate = platform::join(dir, kRacket);
    if (platform::is_executable_file(candidate)) return candidate;
    return std::nullopt;
}

std::optional<std::string> from_setting(const std::string& setting, const SearchEnv& env) {
    std::string path = setting;
    // Without a home folder the "~/" stays in place, and the path is then treated as a relative
    // one below.
    if (setting.starts_with("~/") && env.home) path = platform::join(*env.home, setting.substr(2));
    // A relative setting is probed as written, in the folder the program
    // was started from, and kept whole, since children run in other folders.
    if (!is_absolute(path)) {
        auto here = platform::working_dir();
        if (!here) return std::nullopt;
        path = platform::join(*here, path);
    }
    if (platform::is_directory(path)) {
        // The folder itself is tried before its "bin", so both an installation folder and its bin
        // folder work as a setting.
        if (auto direct = executable_in(path)) return direct;
        return executable_in(platform::join(path, "bin"));
    }
    if (platform::is_executable_file(path)) return path;
    return std::nullopt;
}

}  // namespace

SearchEnv SearchEnv::current() {
    return SearchEnv{platform::env_text("PATH"), platform::home_dir(), {"/Applications", "/usr/local", "/opt"}};
}

std::string trimmed_text(std::string_view bytes) {
    // Works on decoded characters because several of the white space characters take more than one
    // byte in UTF-8.
    const std::u32string chars = utf8::decode(bytes);
    std::size_t begin = 0, end = chars.size();
    while (begin < end && is_white_space(chars[begin])) ++begin;
    while (end > begin && is_white_space(chars[end - 1])) --end;
    return utf8::encode(std::u32string_view(chars).substr(begin, end - begin));
}

std::vector<std::string> candidate_dirs(const SearchEnv& env) {
    std::vector<std::string> dirs;
    if (env.path)
        for (std::string& entry : split_path_list(*env.path)) dirs.push_back(std::move(entry));
    for (const char* fixed : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/snap/bin"}) dirs.emplace_back(fixed);
    if (env.home) {
        dirs.push_back(platform::join(*env.home, ".local/bin"));
        dirs.push_back(platform::join(*env.home, "racket/bin"));
    }
    // Installations come after PATH and the fixed folders, so a newer version here does not
    // displace an executable found in those.
    for (const std::string& install : install_dirs(env.install_parents)) {
        dirs.push_back(platform::join(install, "bin"));
        dirs.push_back(install);
    }

    std::vector<std::string> kept;
    for (std::string& dir : dirs) {
        if (!is_absolute(dir)) continue;
        // Compares against the folders already kept, so the first of several equal folders holds
        // its place in the search order.
        bool seen = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return platform::same_path(k, dir); });
        if (!seen) kept.push_back(std::move(dir));
    }
    return kept;
}

std::optional<std::string> find_racket_in_dirs(const std::vector<std::string>& dirs) {
    for (const std::string& dir : dirs)
        if (auto found = executable_in(dir)) return found;
    return std::nullopt;
}

std::optional<std::string> find_racket(const std::optional<std::string>& racket_path, const SearchEnv& env) {
    if (racket_path) {
        std::string setting = trimmed_text(*racket_path);
        // Returns even when nothing was found: a wrong setting gives no result instead of quietly
        // running some other racket.
        if (!setting.empty()) return from_setting(setting, env);
    }
    return find_racket_in_dirs(candidate_dirs(env));
}

std::vector<std::uint32_t> version_sort_key(std::string_view name) {
    std::vector<std::uint32_t> key;
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] < '0' || name[i] > '9') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
        std::uint32_t value = 0;
        auto [ptr, ec] = std::from_chars(name.data() + i, name.data() + end, value);
        // A run of digits above 4294967295 makes from_chars report an error and adds nothing to
        // the key, while the numbers after it are still read.
        if (ec == std::errc() && ptr == name.data() + end) key.push_back(value);
        i = end;
    }
    return key;
}

// Compares numbers, not text: "racket-8.11" gives [8, 11] and comes before "racket-8.9" with [8,
// 9]. Equal keys give false in both directions, as the sort requires. A name that is not valid
// UTF-8 gets an empty key and goes behind those with numbers.
bool compare_paths_by_version(const std::string& a, const std::string& b) {
    auto key_of = [](const std::string& path) {
        std::string name = platform::file_name(path);
        return utf8::valid(name) ? version_sort_key(name) : std::vector<std::uint32_t>{};
    };
    const std::vector<std::uint32_t> ka = key_of(a), kb = key_of(b);
    const std::size_t common = std::min(ka.size(), kb.size());
    for (std::size_t i = 0; i < common; ++i)
        if (ka[i] != kb[i]) return ka[i] > kb[i];
    return ka.size() > kb.size();
}

bool is_racket_dir_name(const std::string& entry) {
    std::string name = platform::file_name(entry);
    return utf8::valid(name) && name.size() >= 6 && (name.starts_with("Racket") || name.starts_with("racket"));
}

std::optional<std::string> raco_path(const std::string& racket) {
    std::string raco = platform::join(platform::containing_folder(racket), kRaco);
    if (platform::is_executable_file(raco)) return raco;
    return std::nullopt;
}

std::optional<std::string> probe_version(const std::string& racket) {
    platform::ProcessCommand command;
    command.program = racket;
    // display prints the version string without quotes, so the output needs only trimming.
    command.args = {"-l", "racket/base", "-e", "(display (version))"};
    auto done = platform::run_to_end(command);
    if (!done || !utf8::valid(done->out)) return std::nullopt;
    std::string version = trimmed_text(done->out);
    if (version.empty()) return std::nullopt;
    return version;
}

}  // namespace nv::racket
