#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "theme/theme.h"

namespace nv::theme {

// Converts one theme object of a Zed theme family into a complete Theme.
// No theme when the value is not an object, has no string "name" or no
// object "style"; otherwise every field is resolved from the style's keys
// or from fallbacks.
std::optional<Theme> from_zed_theme_json(const nlohmann::json& value);

}  // namespace nv::theme
