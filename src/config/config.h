#pragma once

// Where the program keeps its files, and the deep merge its writers use.

#include <string>

#include "util/json.h"
#include "util/result.h"

namespace nv::config {

// $NORVALEN_CONFIG_DIR unchanged when set (even empty) and valid UTF-8; else
// the XDG configuration folder (or ".") joined with "norvalen". Never
// creates anything.
std::string config_dir();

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
