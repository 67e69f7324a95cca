#pragma once

// Ignore-file rules in the git format (.gitignore, .ignore, info/exclude,
// the global excludes file): parsing, matching, and finding the files that
// apply to a folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nv {

enum class IgnoreMatch { none, ignore, keep };

// The rules of one ignore file, matched against paths relative to the
// folder the file belongs to.
class IgnoreRules {
public:
    static IgnoreRules parse(std::string_view text);

    // Result of the last rule that matches; rel_path uses "/" and has no
    // leading or trailing slash.
    IgnoreMatch match(std::string_view rel_path, bool is_dir) const;
    bool empty() const { return rules_.empty(); }

private:
    struct Rule {
        std::string glob;
        bool negated = false;
        bool dir_only = false;
        bool anchored = false;  // matched against the whole relative path
    };
    std::vector<Rule> rules_;
};

// A git working tree: its top folder and the folder holding its metadata.
struct GitTree {
    std::string top;
    std::string git_dir;      // where "config" lives
    std::string common_dir;   // where "info/exclude" lives (differs for linked work trees)
};

}  // namespace nv

namespace nv::ignore {

// git's wildmatch with pathname semantics: "*" and "?" stop at "/", "**"
// between slashes (or at either end) crosses them, "[...]" classes, "\"
// escapes.
bool glob_match(std::string_view pattern, std::string_view text);

// The work tree whose top is the folder itself, when it holds ".git".
std::optional<GitTree> git_tree_at(const std::string& folder);

// The nearest work tree at or above the folder.
std::optional<GitTree> find_git_tree(const std::string& folder);

// The global excludes file: core.excludesFile of the repository, global or
// system configuration (later ones win), else $XDG_CONFIG_HOME/git/ignore
// or ~/.config/git/ignore. The tree may be null (no repository config).
std::string global_excludes_path(const GitTree* tree);

// Reads an ignore file; missing or unreadable files give no rules.
IgnoreRules load_rules(const std::string& path);

}  // namespace nv::ignore
