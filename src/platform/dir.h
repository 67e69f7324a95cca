#pragma once

// Reading folders without following symbolic links, and telling the entries
// a user can open or enter from FIFOs, sockets and devices.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace nv::platform {

enum class EntryType { file, dir, symlink, other, unknown };

struct DirItem {
    std::string name;
    EntryType type = EntryType::unknown;
};

// The items of a folder (without "." and ".."), in the order the system
// gives them. Fails when the path is not a folder or is a symbolic link.
IoResult<std::vector<DirItem>> read_dir(const std::string& path);

// Type of the path itself (lstat); unknown when it cannot be examined.
EntryType entry_type(const std::string& path);

// Whether the entry at `path`, listed with `type`, is a folder, a regular
// file or a symbolic link that leads to neither a FIFO, a socket nor a
// device. Links that lead nowhere, and entries gone since the listing,
// count as openable: opening them reports why they are not.
bool is_openable(const std::string& path, EntryType type);

// Canonical absolute path (realpath), or none when it cannot be resolved.
std::optional<std::string> canonical_path(const std::string& path);

}  // namespace nv::platform
