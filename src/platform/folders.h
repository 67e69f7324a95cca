#pragma once

// Per-user folders: the XDG base folders and the home folder.

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace nv::platform {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);

// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config.
std::optional<std::string> config_home();

// $XDG_CACHE_HOME when set to an absolute path, else $HOME/.cache.
std::optional<std::string> cache_home();

// $HOME, else the password database's home folder.
std::optional<std::string> home_dir();

// The process's working folder, none when it cannot be told (removed, or
// a name that is not UTF-8).
std::optional<std::string> working_dir();

// A folder of the temporary directory that only this user can use:
// "$TMPDIR/norvalen-<uid>" (or /tmp), created with mode 0700 and checked to be
// a real folder owned by the user with no access for others. Fails when such
// a folder cannot be had (someone else planted it, or it is a link).
Result<std::string> private_temp_dir();

// A folder only this user may change: created with mode 0700 (parents as
// needed), or an existing one that is a real folder (no link) owned by this
// user and writable by neither group nor others. Anything else fails with
// "<dir> is not a private folder of this user".
Status make_private_dir(const std::string& dir);

}  // namespace nv::platform
