#pragma once

// The window's shared custom widgets: square glyph buttons, toolbar buttons,
// tabs with a close area, a search field, an empty-panel placeholder, a
// one-line text painter, an accent button, radio rows and section labels.
// Each call takes its space from a `Ui` (a row or column of widgets), paints
// with a `WidgetPalette` (the chrome colours and theme colours it needs, made
// from the theme by the layer that knows it) and reports what the user did
// this frame. None keeps state of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/context.h"
#include "kit/line_edit.h"
#include "kit/menu.h"
#include "kit/painter.h"
#include "kit/region.h"

namespace nv::kit {

// Where immediate-mode widgets allocate their space: a cursor moving right
// (a row) or down (a column) from its origin. Widgets of a row are centred
// on `row_height` when it is set. Ids come from `id_base` and a counter, so
// the n-th widget of a frame keeps its id from frame to frame.
struct Ui {
    GuiContext& gui;
    Painter& painter;
    ImVec2 cursor{0, 0};
    bool horizontal = true;
    float spacing = 0;
    float row_height = 0;
    // What is left for widgets that fill the available space.
    Rect available{{0, 0}, {0, 0}};
    uint32_t id_base = 0;
    uint32_t counter = 0;

    Ui(GuiContext& gui, Painter& painter, Rect area, bool horizontal = true)
        : gui(gui), painter(painter), cursor(area.min), horizontal(horizontal), available(area) {}

    // The next rectangle of `size`; the cursor moves past it.
    Rect allocate(ImVec2 size);
    // Moves the cursor by `points` along the layout.
    void space(float points);
    // The automatic id of the next widget.
    uint32_t next_id();
    // Whether any of `r` lies inside the painter's clip.
    bool visible(const Rect& r) const;
};

struct WidgetPalette {
    // Chrome colours.
    Rgba hover, pressed, selected, divider, popup, border;
    // Theme colours.
    Rgba text, icon, text_muted, text_placeholder, text_accent, border_focused, cursor, selection;
    // Tooltips and menus of the widgets.
    menu::Style menu;
};

// A colour with its alpha replaced by `alpha` (straight), premultiplied again.
Rgba with_alpha(Rgba c, uint8_t alpha);

// A glyph: one code point of the icon fonts as UTF-8.
std::string glyph(char32_t code_point);

namespace widgets {

struct Glyph {
    std::string text;
    Rgba color;
};

// A glyph drawn into a 16 x 16 square, or an image (a texture).
struct TabIcon {
    std::optional<Glyph> glyph;
    ImTextureID image = nullptr;
};

struct TabButtonResult {
    RegionResponse response;
    bool clicked = false;
    bool close = false;
};

RegionResponse icon_button(Ui& ui, const WidgetPalette& pal, std::string_view glyph, std::string_view tooltip,
                           float side, float glyph_size, std::optional<Rgba> glyph_color, bool selected);

RegionResponse toolbar_button(Ui& ui, const WidgetPalette& pal, const std::optional<Glyph>& glyph,
                              std::string_view label, bool drop_down, bool outlined);

TabButtonResult tab_button(Ui& ui, const WidgetPalette& pal, const TabIcon& icon, std::string_view label,
                           bool active, bool modified, bool closable, bool italic);

// Width x 30 with the magnifier and a single-line field of id `id`.
LineEditResponse search_field(Ui& ui, const WidgetPalette& pal, std::string& text, std::string_view hint,
                              uint32_t id, float width);

// Paints in the middle of the available rectangle; allocates nothing.
void empty_state(Ui& ui, const WidgetPalette& pal, std::string_view glyph, std::string_view title,
                 std::string_view description);

// One row of `text` cut with "…" to `max_width`, left edge at x, vertical
// centre at y; returns its width.
float paint_single_line_text(Ui& ui, float x, float y, std::string_view text, const TextStyle& font, Rgba color,
                             float max_width);

// A button that the caller places in its own layout, reading its response.
struct AccentButton {
    std::string label;
    Rgba fill;
    ImVec2 size(GuiContext& gui) const;
    RegionResponse show(Ui& ui) const;
};
AccentButton accent_button(const WidgetPalette& pal, std::string_view label);

bool radio_row(Ui& ui, const WidgetPalette& pal, bool selected, std::string_view label);

void section_label(Ui& ui, Rgba color, std::string_view text);

// The width a toolbar button and a tab take for a label of width w.
float toolbar_button_width(float label_width, bool glyph, bool drop_down);
float tab_button_width(float label_width, bool modified, bool closable);

// What a tab's close area shows.
enum class CloseMark : uint8_t { Nothing, Cross, Dot };
CloseMark close_mark(bool closable, bool modified, bool active, bool tab_hovered, bool area_hovered);

}  // namespace widgets
}  // namespace nv::kit
