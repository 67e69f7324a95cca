#pragma once

// Thin wrappers over the POSIX file calls the configuration and save code
// needs. Errors keep the errno value so callers can tell "not found" apart.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace nv {

struct IoError {
    int code = 0;          // errno value, 0 for errors the program makes itself
    std::string message;   // text for the user

    bool not_found() const;
    bool already_exists() const;
};

template <class T>
using IoResult = std::expected<T, IoError>;
using IoStatus = std::expected<void, IoError>;

}  // namespace nv

namespace nv::platform {

IoError last_error();  // from errno
IoError make_error(int code);

// The whole file. Folders fail with EISDIR.
IoResult<std::string> read_file(const std::string& path);

// True when lstat/stat on the path succeeds.
bool exists(const std::string& path);

// 0 when stat() on the path succeeds, else its errno value.
int stat_errno(const std::string& path);

// mkdir -p; existing folders are fine.
IoStatus create_dirs(const std::string& path);

// Writes all bytes to an open descriptor, retrying short writes and EINTR.
IoStatus write_all(int fd, std::string_view bytes);

// fsync of the folder itself, so that a rename in it is on disk.
IoStatus sync_dir(const std::string& dir);

// rename() that fails with EEXIST instead of replacing the target.
IoStatus rename_no_replace(const std::string& from, const std::string& to);

// Parent folder of a "/"-separated path ("" when it has none) and its last
// component.
std::string parent_path(std::string_view path);

// Component-wise equality of "/"-separated paths: repeated separators, "."
// components after the first and a trailing separator do not count; letter
// case does.
bool same_path(std::string_view a, std::string_view b);

// The components that same_path compares ("/" first for an absolute path).
std::vector<std::string_view> path_components(std::string_view path);
std::string file_name(std::string_view path);

}  // namespace nv::platform
