#pragma once

// Installing a downloaded update over the running executable, at exit. The
// archive is unpacked in-process, every entry checked before anything is
// written; the executable is swapped so that a failure at any step leaves
// the old version at its path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "update/store.h"
#include "util/result.h"

namespace nv::update {

// The most an archive may unpack to.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{1} << 30;

// The canonical path of the running executable when it may be replaced:
// found on disk, not a development build (unless the feed is overridden),
// in a folder this user can write. Otherwise why not.
Result<std::string> app_folder(const Context& ctx);

// The executable's path with ".old" appended.
std::string old_exe_path(const std::string& exe);

// The first regular file named "norvalen" in `folder`: its files first, in
// listing order, then each subfolder (links are not entered) down to
// `depth` levels.
std::optional<std::string> find_app_exe(const std::string& folder, int depth);

// Unpacks the zip or tar archive read from `fd` into the existing, empty
// folder `dest`. Links, absolute paths, ".." and special files are refused
// before anything is written, as is more than `max_bytes` in all.
Status unpack_archive(const platform::Fd& fd, const std::string& dest, std::uint64_t max_bytes = kMaxUnpackedBytes);

// Puts `source` at `target`: renamed over it, or else copied durably.
Status move_into_place(const std::string& source, const std::string& target);

// Installs `version` from the update folder over the executable; the
// executable's path on success. The update folder is left as it is.
Result<std::string> install_version(const Context& ctx, std::string_view version);

// Records a failed installation: a line on standard error, the update
// folder emptied, and the note "failed" holding the version and message.
void note_install_failure(const Context& ctx, std::string_view version, std::string_view message);

}  // namespace nv::update
