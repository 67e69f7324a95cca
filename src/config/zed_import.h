#pragma once

// First-run import of a few preferences from the Zed editor's settings.

#include <optional>
#include <string>

#include "config/settings.h"

namespace nv::recovery {

// The defaults with the values taken from ~/.config/zed/settings.json, or
// none when that file is missing, unreadable, not UTF-8 or not JSON.
std::optional<Settings> import_zed_settings();
std::optional<Settings> import_zed_settings_from(const std::string& path);

}  // namespace nv::recovery
