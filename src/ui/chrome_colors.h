#pragma once

// The small palette every custom-drawn part of the window paints with,
// derived from the active theme on demand.

#include "theme/color.h"
#include "theme/theme.h"
#include "kit/color.h"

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

namespace ui {
inline kit::Rgba rgba(Color c) { return kit::Rgba{c.r, c.g, c.b, c.a}; }
}  // namespace ui

}  // namespace nv
