#pragma once

// recent.json: the project folders and files opened most recently.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace nv {

struct RecentProject {
    std::string path;
    std::uint64_t opened_at = 0;  // seconds since 1970

    bool operator==(const RecentProject&) const = default;

    // An entry object {"path", "opened_at"} or a two-element array.
    static Result<RecentProject> deserialize(const json::Value& value);
    // A JSON array of entries.
    static Result<std::vector<RecentProject>> visit_list(const json::Value& value);
    // The entries as a JSON array; entries whose path is not valid UTF-8 are
    // left out and their paths appended to `skipped`.
    static json::OrderedValue serialize_list(const std::vector<RecentProject>& list,
                                             std::vector<std::string>* skipped);
};

struct Recents {
    std::vector<RecentProject> projects;
    std::vector<RecentProject> files;

    static constexpr std::size_t max_entries = 24;

    // recent.json of the configuration folder; two empty lists when it is
    // missing, unreadable, not UTF-8 or malformed.
    static Recents load();
    static Recents load_from(const std::string& path);
    static Recents parse(std::string_view text);

    // Puts the canonical form of `path` (or the path itself) at the front of
    // `list` with the current time, dropping equal paths and entries past
    // the 24th.
    static void remember(std::vector<RecentProject>& list, std::string_view path);
    static void remember_at(std::vector<RecentProject>& list, std::string_view path, std::uint64_t now);

    // The file's text; see RecentProject::serialize_list for `skipped`.
    std::string serialize(std::vector<std::string>* skipped = nullptr) const;

    // Writes recent.json atomically (merged with the lists another instance
    // may have written meanwhile); failures are not reported, and a file too
    // large to be a list of ours is left alone. Returns a
    // notice for the user the first time (per run of this object) an entry
    // had to be left out because its path is not valid UTF-8.
    std::optional<std::string> save();
    std::optional<std::string> save_to(const std::string& path);

private:
    bool skipped_noticed_ = false;
};

namespace projects {
std::string recent_path();
// "just now", "1 minute ago", "3 days ago", "12 months ago" ...
std::string relative_time_text(std::uint64_t opened_at);
std::string relative_time_text_at(std::uint64_t opened_at, std::uint64_t now);
// A path below the user's home folder as "~/" and the rest; any other path,
// and every path when the home folder is unknown, whole.
std::string display_path(std::string_view path);
std::string display_path_in(std::string_view path, std::optional<std::string_view> home);
// Whole seconds since 1970 of the system clock, 0 before 1970.
std::uint64_t now_seconds();
}  // namespace projects

}  // namespace nv
