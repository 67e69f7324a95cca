#pragma once

// Replacing a file's contents where a rename cannot keep what the file is:
// a file with several hard links (a rename would split them), one whose
// owner we cannot give a new file, or one whose folder takes no new entry.
// The file is rewritten through its own inode after its old bytes are kept
// in a private backup, so a crash in the middle still leaves the old bytes
// (in the backup, which names the file) or the new ones (in the file).

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace nv::file_safety {

// What a backup file starts with, before the file's old bytes:
//   "Norvalen save backup\n"
//   "path-bytes: <n>\n"  <n bytes of the file's path> "\n"
//   "old-bytes: <m>\n"   <m bytes: the file as it was>
struct SaveBackup {
    std::string target;
    std::string old_bytes;
};
std::string format_save_backup(std::string_view target, std::string_view old_bytes);
std::optional<SaveBackup> parse_save_backup(std::string_view bytes);

// Rewrites `target` in place with the bytes of the file `source`. The old
// bytes go first to a new backup file in `backup_folder` (made 0700 when
// missing), flushed with its folder; then the target is overwritten,
// truncated and flushed, and the backup is removed. When the write fails,
// the old bytes are put back; if even that fails, the error names the
// backup.
IoStatus write_in_place(const std::string& source, const std::string& target, const std::string& backup_folder);

// Whether `target` is an existing file that a rename would change into a
// different file: several hard links, or an owner, group or mode the file
// at `replacement` does not have.
bool rename_would_change_identity(const std::string& replacement, const std::string& target);

}  // namespace nv::file_safety
