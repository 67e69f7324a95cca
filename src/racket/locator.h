#pragma once

// Finding the `racket` executable: the user's setting, else a fixed search
// over PATH, well-known folders and installed distributions (newest version
// first); `raco` beside it and the version probe.
//
// Only absolute folders are searched. An empty or relative PATH entry would
// mean the current folder, so a `racket` planted wherever the program was
// started from would run with the user's rights.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nv::racket {

// What the search reads of the environment, so tests can give their own.
struct SearchEnv {
    std::optional<std::string> path;  // $PATH, none when unset
    std::optional<std::string> home;  // the profile folder
    // Folders whose "racket*"/"Racket*" entries are installations.
    std::vector<std::string> install_parents;

    // This process's PATH and home folder and the usual install parents.
    static SearchEnv current();
};

// The executable to use: the setting alone decides when it holds more than
// white space ("~/" meaning the home folder; a folder means its racket or
// bin/racket; a relative path is taken from the working folder, and the
// result is absolute); otherwise the search, which skips relative PATH
// entries.
std::optional<std::string> find_racket(const std::optional<std::string>& racket_path,
                                       const SearchEnv& env = SearchEnv::current());

// The folders the search probes, in order, duplicates and relative paths
// left out.
std::vector<std::string> candidate_dirs(const SearchEnv& env);

// The first folder holding an executable "racket" file; that file's path.
std::optional<std::string> find_racket_in_dirs(const std::vector<std::string>& dirs);

// The numbers in a name, left to right: "racket-8.11.1" is [8, 11, 1];
// pieces past 32 bits are left out.
std::vector<std::uint32_t> version_sort_key(std::string_view name);

// True when `a` comes before `b` among install folders: the greater version
// first, a longer key before its prefix.
bool compare_paths_by_version(const std::string& a, const std::string& b);

// The entry's name is valid UTF-8, at least six bytes, and starts with
// "Racket" or "racket".
bool is_racket_dir_name(const std::string& entry);

// "raco" beside the racket executable, when it is an executable file.
std::optional<std::string> raco_path(const std::string& racket);

// What `racket -l racket/base -e "(display (version))"` prints, trimmed;
// none when it cannot start, prints nothing or prints bytes that are not
// UTF-8. Blocks until the child ends.
std::optional<std::string> probe_version(const std::string& racket);

// The text with invalid UTF-8 replaced by U+FFFD and Unicode white space cut
// from both ends.
std::string trimmed_text(std::string_view bytes);

}  // namespace nv::racket
