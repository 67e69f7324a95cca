#pragma once

// The one atomic whole-file write of the program, the file steps of a save,
// content fingerprints and renames that never replace an existing entry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.h"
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
// target's mode (with read for its owner) when the target exists, flushes
// it, renames it over the target and flushes the folder. On failure the
// temporary file is removed and the target is unchanged.
IoStatus write_atomic(const std::string& path, std::string_view bytes);

// SHA-256 of the file, read in 64 KiB chunks. Folders and symbolic links fail
// with "Not a regular file".
IoResult<FileFingerprint> file_fingerprint(const std::string& path);

// As above, but a missing file gives no fingerprint.
IoResult<std::optional<FileFingerprint>> fingerprint_if_exists(const std::string& path);

// Renames a file or folder without ever replacing an existing entry; a
// change of letter case only (on a case-insensitive file system) goes
// through a temporary name.
IoStatus safe_rename(const std::string& from, const std::string& to);

// A save never writes into its target. Its bytes go to a private file
// beside it (".<name>.norvalen-save-<pid>-<n>.tmp", created 0600), which
// then takes the target's name, or, when the target holds something else,
// a conflict copy's ("<name>.norvalen-conflict-<k>.rkt").
std::string private_save_path(const std::string& target, long pid, std::uint64_t n);
std::string conflict_copy_path(const std::string& target, unsigned k);
// A failed save's private file, kept for the user: "<name>.norvalen-snapshot-<k>.rkt".
std::string snapshot_copy_path(const std::string& folder, const std::string& target, unsigned k);

struct PrivateFile {
    std::string path;
    platform::Fd fd;
};

// Creates the next free private file beside `target`, new and 0600.
IoResult<PrivateFile> create_private_file(const std::string& target);

// As create_private_file, in `folder` instead of beside the target.
IoResult<PrivateFile> create_private_file_in(const std::string& folder, const std::string& target);

// Creates an empty private file for another process to fill.
IoResult<std::string> reserve_private_file(const std::string& target);

// Writes the bytes into the private file, flushes them to disk and closes
// it. On failure the file is removed.
IoStatus fill_private_file(PrivateFile file, std::string_view bytes);

// Gives the private file the target's owner, group (where permitted) and
// mode (for a missing target, the mode a new file gets: 0666 less the
// umask) and flushes it, so that it never appears under the target's name
// with other permissions.
IoStatus take_target_mode(const std::string& private_path, const std::string& target);

// Whether the private file may replace what is at the target's name.
enum class Placement { replace_target, only_if_absent };

// Renames the private file to the target and flushes the folder. With
// only_if_absent an entry at the target fails with EEXIST.
IoStatus move_into_place(const std::string& private_path, const std::string& target, Placement placement);

// Renames the private file to the first free conflict copy name of
// `target` and flushes the folder; returns the copy's path.
IoResult<std::string> move_to_conflict_copy(const std::string& private_path, const std::string& target);

// Keeps the private file of a save that failed under a name the sweep of
// leftovers never takes, so that the path a message gives stays valid:
// renamed to the first free snapshot name beside the target, or, where
// that folder takes no rename, copied to the same name in `fallback_folder`
// (created 0700; none when empty). Returns where the snapshot is now.
IoResult<std::string> retain_snapshot(const std::string& private_path, const std::string& target,
                                      const std::string& fallback_folder);

// Removes the program's temporary files left in `folder` by processes that
// no longer run (private save files and write_atomic temporaries whose
// process id is dead). Returns the number removed.
std::size_t sweep_stale_temporaries(const std::string& folder);

// Whether the folder holds an entry whose name equals, byte for byte, the
// file name of `path`. Unreadable entries are skipped; a path without a file
// name never matches.
IoResult<bool> dir_has_entry_named(const std::string& folder, const std::string& path);

}  // namespace nv::file_safety
