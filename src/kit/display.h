#pragma once

// Whether there is a display to open the window on at all.

#include <optional>
#include <string>
#include <string_view>

namespace nv::kit {

// How a shell error starts when no display could be opened at all, as
// opposed to a renderer failing on a display that exists.
inline constexpr std::string_view kNoDisplay = "no display: ";

// "no display: ..." when nothing names a display to connect to (DISPLAY and
// WAYLAND_DISPLAY unset or empty, no SDL_VIDEODRIVER); none otherwise.
std::optional<std::string> unnamed_display();

}  // namespace nv::kit
