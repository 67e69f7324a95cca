#pragma once

// The chrome palette (kept beside the theme) and its conversion for the painter.

#include "kit/color.h"
#include "theme/chrome_colors.h"

namespace nv::ui {
inline kit::Rgba rgba(Color c) { return kit::Rgba{c.r, c.g, c.b, c.a}; }
}  // namespace nv::ui
