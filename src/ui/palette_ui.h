#pragma once

// The modal overlay layer: draws the palette above the window, routes its
// keys and clicks, and applies the chosen row.

#include <cstddef>

#include "app/app.h"
#include "kit/context.h"

namespace nv::ui {

inline constexpr std::size_t kPaletteVisibleRows = 12;

// The first row shown so that `selected` is in view.
std::size_t palette_first_row(std::size_t selected, std::size_t rows);

// The highlight after Up (or Down): wraps around at either end.
std::size_t palette_step(std::size_t selected, std::size_t rows, bool down);

// The palette's body below its input field: how high the list part is, and
// where the label of an empty list starts (12 below the field, with 6 left
// under it). `label_height` is 0 when no label is shown.
struct PaletteBody {
    float height = 0;
    float label_top = 0;
};
PaletteBody palette_body(float field_bottom, std::size_t shown_rows, float label_height);

// Draws the open overlay, if it is the palette, and acts on its input.
void show_overlays(App& app, kit::GuiContext& gui, ImVec2 window);

}  // namespace nv::ui
