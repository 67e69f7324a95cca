#pragma once

// The small palette every custom-drawn part of the window paints with,
// derived from the active theme on demand. It sits beside the theme so the
// editor view's popups and the window chrome paint from the same colours.

#include "theme/color.h"
#include "theme/theme.h"

namespace nv {

struct ChromeColors {
    Color window_fill;
    Color editor_fill;
    Color divider;
    Color hover;
    Color pressed;
    Color selected;
    Color border;
    Color popup;
    Color shadow;
    Color run_green;

    static ChromeColors from_theme(const Theme& theme);
    bool operator==(const ChromeColors&) const = default;
};

}  // namespace nv
