#pragma once

// Thin wrappers over the POSIX file calls the configuration and save code
// needs. Errors keep the errno value so callers can tell "not found" apart.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"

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

// "Not a regular file": the error for a FIFO, socket, device or (where
// links are refused) symbolic link.
IoError not_regular_file();

enum class Links { follow, refuse };

// Opens a regular file for reading without ever waiting: FIFOs, sockets and
// devices fail with "Not a regular file" (and with Links::refuse, symbolic
// links too), folders with EISDIR. The descriptor returned blocks as usual.
IoResult<Fd> open_regular_file(const std::string& path, Links links);

// The whole contents of a regular file, following symbolic links. Folders
// fail with EISDIR; FIFOs, sockets and devices fail with "Not a regular
// file" at once, never waiting for a writer.
IoResult<std::string> read_file(const std::string& path);

// As read_file, but a symbolic link is refused as well, and a file longer
// than max_bytes fails with EFBIG.
IoResult<std::string> read_regular_file(const std::string& path, std::size_t max_bytes);

// The largest file of the configuration folder the program reads: far above
// any it writes itself, so a file beyond it is no file of ours, and reading
// it whole would hold up the start.
inline constexpr std::size_t kMaxConfigFileBytes = std::size_t{16} << 20;

// As read_file, for the program's files in the configuration folder (and
// other settings files it reads whole): a file larger than
// kMaxConfigFileBytes fails with EFBIG before a byte is read, its message
// naming the limit.
IoResult<std::string> read_config_file(const std::string& path);

// Everything left to read on the descriptor. A failed read is an error (its
// errno text), never a short text; interrupted reads are retried. More than
// max_bytes fails with EFBIG.
IoResult<std::string> read_all(int fd, std::size_t max_bytes);

// True when lstat/stat on the path succeeds.
bool exists(const std::string& path);

// 0 when stat() on the path succeeds, else its errno value.
int stat_errno(const std::string& path);

// Links followed: the path is a folder.
bool is_directory(const std::string& path);

// Links followed: the path is no folder and this user may execute it.
bool is_executable_file(const std::string& path);

// mkdir -p; existing folders are fine.
IoStatus create_dirs(const std::string& path);

// Writes all bytes to an open descriptor, retrying short writes and EINTR.
IoStatus write_all(int fd, std::string_view bytes);

// fsync of the folder itself, so that a rename in it is on disk.
IoStatus sync_dir(const std::string& dir);

// rename() that fails with EEXIST instead of replacing the target.
IoStatus rename_no_replace(const std::string& from, const std::string& to);

// `base` + "/" + `name`, with no separator added when `base` is empty or
// already ends in "/": ("", "x") is "x", ("a", "x") and ("a/", "x") are
// "a/x". `name` is appended as it is, so a name starting with "/" still
// lands inside `base` ("a//x"); a name never replaces the base.
std::string join(std::string_view base, std::string_view name);

// Parent folder of a "/"-separated path ("" when it has none) and its last
// component.
std::string parent_path(std::string_view path);

// The folder that holds the path's last component: its parent, "." when it
// has none.
std::string containing_folder(std::string_view path);

// Component-wise equality of "/"-separated paths: repeated separators, "."
// components after the first and a trailing separator do not count; letter
// case does.
bool same_path(std::string_view a, std::string_view b);

// The components that same_path compares ("/" first for an absolute path).
std::vector<std::string_view> path_components(std::string_view path);
std::string file_name(std::string_view path);

}  // namespace nv::platform
