#pragma once

// Popups over the window: menus anchored to a button, submenus, context
// menus at the pointer, and tooltips. Menus are described by a model each
// frame and drawn on the topmost layer; their open state lives in the per-id
// memory. While a popup shows, the regions beneath it do not see the pointer
// (its rectangles shield them from the next frame on).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/color.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "kit/region.h"

namespace nv::kit::menu {

struct Item {
    std::string label;
    std::string shortcut;  // shown right-aligned; empty for none
    std::string tooltip;   // shown while the row is hovered; empty for none
    char32_t icon = 0;     // a glyph of the icon font, 0 for none
    ImTextureID image = nullptr;  // a 16 × 16 picture in the icon column, in place of `icon`
    bool enabled = true;
    bool checked = false;
    bool selected = false;  // the current one of a list: drawn in the style's selected fill
    // Text sizes of the label and the shortcut, 0 for the style's; the row
    // keeps the style's height.
    float label_size = 0;
    float shortcut_size = 0;
    // Secondary texts (a heading, an age) in the style's placeholder colour.
    bool label_placeholder = false;
    bool shortcut_placeholder = false;
    bool separator = false;
    std::vector<Item> children;  // a submenu when not empty

    static Item separator_line() {
        Item i;
        i.separator = true;
        i.enabled = false;
        return i;
    }
    bool choosable() const { return enabled && !separator && children.empty(); }
};
using Model = std::vector<Item>;

// The indexes from the top level down to the chosen item.
using Choice = std::vector<size_t>;

struct Style {
    std::string family = "proportional";
    float text_size = 14.0f;
    float row_height = 28.0f;
    float separator_height = 9.0f;
    float padding = 6.0f;  // inside the menu's outline
    float rounding = 10.0f;
    float min_width = 180.0f;
    Rgba fill = Rgba::opaque(40, 44, 52);
    Rgba border = Rgba::opaque(70, 74, 82);
    Rgba hover = Rgba::opaque(56, 60, 68);
    Rgba selected = Rgba::opaque(50, 54, 62);
    Rgba text = Rgba::opaque(220, 223, 228);
    Rgba muted = Rgba::opaque(140, 146, 156);
    Rgba placeholder = Rgba::opaque(110, 116, 126);
    Rgba shadow{0, 0, 0, 140};
    float tooltip_delay = 0.35f;  // seconds of hovering before a tooltip shows
    float tooltip_width = 320.0f;
};

// ---- Placement (points; `screen` is the window) ----------------------------

// Below the anchor, left edges aligned; above it when it does not fit below;
// shifted to stay inside the screen.
Rect place_below(const Rect& anchor, ImVec2 size, const Rect& screen);
// To the right of a menu row, tops aligned; to the left when it does not fit.
Rect place_beside(const Rect& row, ImVec2 size, const Rect& screen);
// With its top-left corner at a point, moved back inside the screen.
Rect place_at(ImVec2 point, ImVec2 size, const Rect& screen);

// The size a menu of `model` takes.
ImVec2 measure(FontBank& fonts, const Model& model, const Style& style);

// ---- Popups ----------------------------------------------------------------

bool is_open(GuiContext& gui, uint32_t id);
void close(GuiContext& gui, uint32_t id);

// A menu that a click on `button` opens below it and a second click closes.
// Returns the chosen item on the frame it is chosen (the menu then closes);
// a press outside or Escape closes it without a choice.
std::optional<Choice> menu_button(GuiContext& gui, uint32_t id, const RegionResponse& button, const Model& model,
                                  const Style& style);

// A menu that a secondary click on `target` opens at the pointer.
std::optional<Choice> context_menu(GuiContext& gui, uint32_t id, const RegionResponse& target, const Model& model,
                                   const Style& style);

// Opens the menu `id` at a point (for menus opened by other means).
void open_at(GuiContext& gui, uint32_t id, ImVec2 point);
// Draws an open menu; its placement was fixed when it opened.
std::optional<Choice> show(GuiContext& gui, uint32_t id, const Model& model, const Style& style);

// A tooltip with `text` near the pointer once `target` has been hovered for
// the style's delay; a press hides it until the pointer leaves.
void tooltip(GuiContext& gui, const RegionResponse& target, std::string_view text, const Style& style);

}  // namespace nv::kit::menu
