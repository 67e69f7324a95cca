#pragma once

// Reading folders without following symbolic links, and reading small
// regular files without ever opening a FIFO, socket or device.

#include <cstddef>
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

// Contents of a regular file that is not a symbolic link, when it is at
// most max_bytes long; none otherwise.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes);

// The folder joined with a name by one "/".
std::string join_path(const std::string& dir, std::string_view name);

// Canonical absolute path (realpath), or none when it cannot be resolved.
std::optional<std::string> canonical_path(const std::string& path);

}  // namespace nv::platform
