#pragma once

// What the Stepper and Macros panels share: the start button under an
// empty state, the toolbar row and body rectangles, a wheel-scrolled body,
// the busy spinner, and a box of highlighted code with its pictures.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "editor_view/highlight.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "kit/widgets.h"
#include "theme/theme.h"
#include "util/png_image.h"

namespace nv::racket_ui::step_views {

// The toolbar row (34 high, 4 below the top, inset 6) and the body (inset
// 12, from 52 below the top to 8 above the bottom).
kit::Rect toolbar_rect(const kit::Rect& panel);
kit::Rect body_rect(const kit::Rect& panel);
// The 1-point divider 42 below the panel's top.
void separator(kit::Painter& p, const kit::Rect& panel, kit::Rgba color);

// An accent button of `size` centred 64 below the middle of `panel`;
// true when clicked this frame.
bool start_button(kit::GuiContext& gui, kit::Painter& p, const Theme& theme, const kit::Rect& panel,
                  std::string_view id, std::string_view label, ImVec2 size, bool hand_cursor);

void spinner(kit::GuiContext& gui, kit::Painter& p, ImVec2 centre, kit::Rgba color);

// A body that scrolls with the wheel: its offset lives in the GUI memory
// under `id`; `content_height` is what the body drew last frame.
struct Scroll {
    float offset = 0;
    float content = 0;
};
Scroll& begin_scroll(kit::GuiContext& gui, const kit::Rect& body, std::uint32_t id, float step);
void end_scroll(kit::GuiContext& gui, Scroll& scroll, const kit::Rect& body, float content_height);

// Code in a rounded box: the text highlighted with `ranges` on `tint`,
// wrapped to width - 20, inside margins (mx, my). Pictures of `images` are
// painted over their characters. Returns the box's height.
struct CodeBox {
    std::string_view text;
    const highlight::Ranges& ranges;
    kit::Rgba tint;
    const std::map<char32_t, PngImage>* images = nullptr;
    highlight::Font font;
    float line_height = 0;
    float margin_x = 8, margin_y = 5, rounding = 6;
    // The fill; none leaves the box unfilled.
    std::optional<kit::Rgba> fill;
    // Fades the code with the editor fill (context that takes no part).
    std::optional<kit::Rgba> dim;
};
float code_box(kit::GuiContext& gui, kit::Painter& p, const Theme& theme, ImVec2 at, float width, const CodeBox& box);

// A pane header: an 8-point dot in `dot` and the label.
float pane_header(kit::GuiContext& gui, kit::Painter& p, const Theme& theme, ImVec2 at, std::string_view label,
                  kit::Rgba dot);

// A wrapped label; returns its height.
float wrapped_text(kit::GuiContext& gui, kit::Painter& p, ImVec2 at, std::string_view text, std::string_view family,
                   float size, kit::Rgba color, float width);

// Whether the left or right arrow key went down this frame (left wins).
enum class ArrowKey { None, Left, Right };
ArrowKey arrow_pressed(kit::GuiContext& gui);
// A primary press inside `panel` that no button took drops the keyboard
// focus, so the arrow keys page.
void drop_focus_on_click(kit::GuiContext& gui, const kit::Rect& panel, bool over_button);

}  // namespace nv::racket_ui::step_views
