#pragma once

// Names the project views never show, the natural order of file names, and
// the one-level folder listing of the file tree.

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace nv {

// One item of a folder listing.
struct FolderEntry {
    std::string name;  // final component, invalid UTF-8 replaced by U+FFFD
    std::string path;  // listed folder joined with the exact name
    bool is_dir = false;  // a symbolic link is never a folder

    bool operator==(const FolderEntry&) const = default;
};

// One visible row of the file tree.
struct TreeRow {
    FolderEntry entry;
    unsigned depth = 0;
    bool expanded = false;

    bool operator==(const TreeRow&) const = default;
};

}  // namespace nv

namespace nv::workspace {

// Exact, case-sensitive match against the fixed list of tool and build
// folders (".git", "node_modules", "compiled", ...). Applies to files too.
bool is_ignored_dir_name(std::string_view name);

// Natural order: runs of ASCII digits compare by length, then bytewise;
// ASCII capitals fold to small letters; everything else by code point.
std::strong_ordering compare_names_natural(std::string_view a, std::string_view b);

// Lists one folder: its direct items minus ignored names and ignore-file
// rules, folders first, then natural order (stable). A folder that cannot be
// read gives an empty list.
std::vector<FolderEntry> list_folder(const std::string& folder);

}  // namespace nv::workspace
