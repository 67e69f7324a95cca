#pragma once

// Small painting helpers shared by the window's own widgets.

#include <limits>
#include <string_view>

#include "kit/painter.h"
#include "kit/text.h"

namespace nv::ui::widgets {

// Lays out one line of `text` in `format`, cut with "…" to `max_width`,
// paints it left-aligned at `x` and vertically centred on `center_y`, and
// returns its width.
float paint_single_line_text(kit::Painter& painter, kit::FontBank& fonts, std::string_view text, const kit::TextFormat& format,
                             float max_width, float x, float center_y);

// The same line's width and height without painting it.
ImVec2 single_line_size(kit::FontBank& fonts, std::string_view text, const kit::TextFormat& format,
                        float max_width = std::numeric_limits<float>::infinity());

// Paints one line centred on a point.
void paint_centered_text(kit::Painter& painter, kit::FontBank& fonts, std::string_view text, const kit::TextFormat& format,
                         ImVec2 center);

}  // namespace nv::ui::widgets
