#pragma once

// What the Racket list panels (Tests, Log, Debugger, Profiler) share: a
// vertical list area that scrolls with the wheel, its offset kept in the GUI
// memory under the panel's fixed id, and their text labels.

#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "kit/context.h"
#include "kit/painter.h"
#include "kit/text.h"
#include "theme/theme.h"

namespace nv::racket_ui {

// A scrolled list over `rect`: take `top()` as the y of the first row, paint
// inside the clip it pushes, then `finish` with the height drawn.
class PanelList {
public:
    PanelList(kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, std::string_view id, float step = 40);
    ~PanelList();
    PanelList(const PanelList&) = delete;
    PanelList& operator=(const PanelList&) = delete;

    float top() const { return rect_.min.y - offset_; }
    const kit::Rect& rect() const { return rect_; }
    // Whether a row from y0 to y1 shows at all.
    bool visible(float y0, float y1) const { return y1 > rect_.min.y && y0 < rect_.max.y; }
    // The pointer is over the list, outside any popup.
    bool pointer_inside(ImVec2 pointer) const { return rect_.contains(pointer); }
    void finish(float content_height);

private:
    kit::GuiContext& gui_;
    kit::Painter& painter_;
    kit::Rect rect_;
    float& offset_;
    bool finished_ = false;
};

std::shared_ptr<const kit::Galley> panel_label(kit::GuiContext& gui, std::string_view text, std::string_view family,
                                               float size, Color color,
                                               float wrap = std::numeric_limits<float>::infinity());

// A panel's empty state with the button that produces its data: the
// button's centre 64 points below the middle of the panel; true when clicked.
bool start_button_panel(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, const Theme& theme,
                        char32_t glyph, std::string_view title, std::string_view description, std::string_view id,
                        std::string_view label, ImVec2 size);

// The monospace size of the Tests, Macros and Log panels: the buffer font
// size clamped to 8..48, times 0.8, rounded.
float list_panel_font_size(float buffer_font_size);

}  // namespace nv::racket_ui
