#pragma once

// The chrome palette (kept beside the theme) and its conversion for the painter.

#include <string_view>

#include "kit/color.h"
#include "kit/text_style.h"
#include "theme/chrome_colors.h"

namespace nv::ui {
inline kit::Rgba rgba(Color c) { return kit::Rgba{c.r, c.g, c.b, c.a}; }
// kit::text_style in a theme colour.
inline kit::TextFormat text_style(std::string_view family, float size, Color color, bool italics = false) {
    return kit::text_style(family, size, rgba(color), italics);
}
}  // namespace nv::ui
