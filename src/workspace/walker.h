#pragma once

// Folder walk that honours ignore files: ".ignore" everywhere, and inside a
// git work tree ".gitignore" files, "info/exclude" and optionally the
// global excludes file. Symbolic links are reported, never followed.

#include <functional>
#include <optional>
#include <string>

#include "platform/dir.h"

namespace nv {

struct WalkItem {
    std::string path;   // the walk root joined with the relative path
    unsigned depth = 0;  // 0 for the root itself
    platform::EntryType type = platform::EntryType::unknown;
};

struct WalkOptions {
    std::optional<unsigned> max_depth;  // none: no limit
    bool skip_hidden = false;           // names beginning with "."
    bool git_global_excludes = false;   // read the user's global excludes file
    // Entries it rejects are neither yielded nor entered; it sees the root too.
    std::function<bool(const WalkItem&)> filter;
};

}  // namespace nv

namespace nv::workspace {

// Calls visit for the root (depth 0) and every kept item below it, parents
// before children, the items of one folder in byte order of their names.
// visit returns false to stop the walk. A root that is not a readable
// folder yields nothing.
void walk(const std::string& root, const WalkOptions& options,
          const std::function<bool(const WalkItem&)>& visit);

}  // namespace nv::workspace
