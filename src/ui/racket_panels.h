#pragma once

// The bodies of the Racket dock panels: the document a panel shows, the
// empty states when there is nothing to show, and the Interactions panel
// (the transcript above, the REPL input with its language chip, Break and
// Send buttons below). The sizes and texts are plain functions, checked
// without a window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "config/layout.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::racket_ui {

// The glyph, title and description a Racket panel shows when it has
// nothing to show; none for the panels that are not Racket panels.
struct PanelEmptyState {
    char32_t glyph = 0;
    std::string title;
    std::string description;  // shortcut glyphs already rewritten
};
std::optional<PanelEmptyState> panel_empty_state(PanelItem::Kind kind);

// Whether a panel item's body is drawn by show_panel.
bool is_racket_panel(PanelItem::Kind kind);

// The Interactions panel's text size: the buffer font size clamped to
// 8..48, times 0.85, rounded, at least 11.
float interactions_font_size(float buffer_font_size);

// The Interactions panel's vertical layout for a panel from `top` to
// `bottom` whose input text is `input_height` points high.
struct InteractionsLayout {
    float font = 0;          // text size f
    float row = 0;           // row height r
    float max_input = 0;     // largest input height m
    float box = 0;           // input box height H
    float transcript_bottom = 0;
};
InteractionsLayout interactions_layout(float buffer_font_size, float line_height, float top, float bottom,
                                       float input_height);

// The input's placeholder, first condition that holds.
std::string input_placeholder(bool memory_paused, bool waiting_for_input, bool evaluating);

// Alpha of pulsing dot k (0..2) at GUI time t.
std::uint8_t activity_dot_alpha(double t, int k);

// Draws the body of the Racket panel `item` into `rect` and carries out
// what the user did there in the same frame.
void show_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, const PanelItem& item);

}  // namespace nv::racket_ui
