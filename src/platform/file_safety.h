#pragma once

// The one atomic whole-file write of the program, content fingerprints and
// renames that never replace an existing entry.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace nv {

// SHA-256 of a file's whole contents.
struct FileFingerprint {
    std::array<std::uint8_t, 32> digest{};
    bool operator==(const FileFingerprint&) const = default;
    std::string hex() const;
};

}  // namespace nv

namespace nv::file_safety {

// Makes the file at `path` hold exactly `bytes`: a reader sees the old or the
// new contents, never a mixture. Writes a private (0600) temporary file
// ".<name>.norvalen-<pid>-<counter>.tmp" beside the target, gives it the
// target's mode when the target exists, flushes it, renames it over the
// target and flushes the folder. On failure the temporary file is removed
// and the target is unchanged.
IoStatus write_atomic(const std::string& path, std::string_view bytes);

// SHA-256 of the file, read in 64 KiB chunks. Folders and symbolic links fail
// with "Not a regular file".
IoResult<FileFingerprint> file_fingerprint(const std::string& path);

// As above, but a missing file gives no fingerprint.
IoResult<std::optional<FileFingerprint>> fingerprint_if_exists(const std::string& path);

// One rename that fails when `to` exists.
IoStatus rename_no_replace(const std::string& from, const std::string& to);

// Renames a file or folder without ever replacing an existing entry; a
// change of letter case only (on a case-insensitive file system) goes
// through a temporary name.
IoStatus safe_rename(const std::string& from, const std::string& to);

// Whether the folder holds an entry whose name equals, byte for byte, the
// file name of `path`. Unreadable entries are skipped; a path without a file
// name never matches.
IoResult<bool> dir_has_entry_named(const std::string& folder, const std::string& path);

}  // namespace nv::file_safety
