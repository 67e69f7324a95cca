/*
 * Provides wheel scrolling inside a clipped rectangle, plus the labels, start button and font size
 * that go with such lists. A PanelList applies the wheel and pushes the clip when built; the
 * caller paints from top() and then calls finish, which pops the clip and bounds the offset by the
 * height drawn. The offset lives in the GUI memory and so outlasts the object.
 */
#include "ui/panel_list.h"

#include <algorithm>
#include <cmath>

#include "kit/input.h"
#include "editor_view/chrome_style.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"

namespace nv::racket_ui {

PanelList::PanelList(kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, std::string_view id,
                     float step)
    : gui_(gui), painter_(painter), rect_(rect), offset_(gui.memory().get<float>(kit::region::id(id))) {
    // Only the lower bound can be applied here, as the content's height is not known until finish.
    // With a step of 40, a wheel value of 1 takes an offset of 100 to 60.
    offset_ = std::max(0.0f, offset_ - kit::take_wheel(gui, rect).y * step);
    painter_.push_clip(rect);
}

PanelList::~PanelList() {
    // Keeps the clip stack balanced when the caller leaves without calling finish.
    if (!finished_) painter_.pop_clip();
}

void PanelList::finish(float content_height) {
    if (finished_) return;
    finished_ = true;
    painter_.pop_clip();
    // Content 900 high in a 300-high area scrolls to 600 at most; content that fits goes back to
    // 0.
    offset_ = std::clamp(offset_, 0.0f, std::max(0.0f, content_height - rect_.height()));
}

std::shared_ptr<const kit::Galley> panel_label(kit::GuiContext& gui, std::string_view text, std::string_view family,
                                               float size, Color color, float wrap) {
    return gui.labels().get(gui.fonts(), kit::LayoutJob::simple(text, ui::text_style(family, size, color), wrap));
}

bool start_button_panel(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, const Theme& theme,
                        char32_t glyph, std::string_view title, std::string_view description, std::string_view id,
                        std::string_view label, ImVec2 size) {
    kit::Ui ui(gui, p, rect, false);
    kit::widgets::empty_state(ui, widget_palette(theme), kit::glyph(glyph), title, description);
    const ImVec2 c((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2 + 64);
    const kit::Rect button{{c.x - size.x / 2, c.y - size.y / 2}, {c.x + size.x / 2, c.y + size.y / 2}};
    const kit::RegionResponse r = kit::region::interact(gui, kit::region::id(id), button);
    const Color fill = r.hovered ? theme::lerp_color(theme.text_accent, Color::rgb(255, 255, 255), 0.1f) : theme.text_accent;
    p.rect_filled(button, 8, ui::rgba(fill));
    auto text = panel_label(gui, label, "medium", 13.5f, Color::rgb(255, 255, 255));
    p.galley(ImVec2(c.x - text->size.x / 2, c.y - text->size.y / 2), *text);
    if (r.hovered) gui.cursor().want(kit::CursorShape::Hand);
    return r.primary_clicked();
}

float list_panel_font_size(float buffer_font_size) {
    // A NaN would pass through clamp unchanged, so non-finite sizes become 16 first. A size of 100
    // is held to 48 and gives 38.
    const float size = std::clamp(std::isfinite(buffer_font_size) ? buffer_font_size : 16.0f, 8.0f, 48.0f);
    return std::round(size * 0.8f);
}

}  // namespace nv::racket_ui
