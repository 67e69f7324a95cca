#pragma once

// Where the program keeps its files, and the deep merge its writers use.

#include <optional>
#include <string>

#include "util/json.h"
#include "util/result.h"

namespace nv::config {

// $NORVALEN_CONFIG_DIR unchanged when set (even empty) and valid UTF-8; else
// the XDG configuration folder joined with "norvalen". With no home folder
// at all, a private folder made for this run alone (see config_dir_kept).
std::string config_dir();
// config_dir() given the XDG configuration folder, or none for no home.
std::string config_dir_in(const std::optional<std::string>& config_home);

// False when config_dir() is only this run's: nothing names a home folder,
// so settings and sessions are not kept past the run.
bool config_dir_kept();
inline constexpr const char* kNoHomeNotice = "No home folder: settings and sessions are not saved.";
// Removes this run's folder when it is not kept; nothing otherwise.
void discard_unkept_config_dir();

// The XDG cache folder joined with "norvalen"; without one, a private
// folder of the temporary directory joined with "norvalen". Fails only when
// no private folder can be had (a shared temporary folder is never used).
Result<std::string> local_data_dir();

// config_dir() joined with "settings.json".
std::string settings_path();

// Merges `patch` into `base`: objects member by member, recursively; any
// other pair (arrays included) is replaced by the patch. Nothing is deleted.
void merge_json(json::Value& base, json::Value patch);

}  // namespace nv::config
