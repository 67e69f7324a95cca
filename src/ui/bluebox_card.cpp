/*
 * Paints the signature card in two passes: the lines are laid out and measured first, because the
 * fill beneath them needs the final size before any text is drawn. bluebox_lines decides whether
 * there is a card at all, and the two small functions give its text size and wrap width.
 */
#include "ui/bluebox_card.h"

#include <algorithm>
#include <cmath>

#include "editor_view/highlight.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"

namespace nv::racket_ui {

float bluebox_text_size(float buffer_font_size) {
    // NaN compares false with both bounds, so clamp would not catch it; non-finite sizes become 16
    // first. A size of 16 gives 11.52, rounded to 12, while 8 gives 6 and is raised to 11.
    const float size = std::clamp(std::isfinite(buffer_font_size) ? buffer_font_size : 16.0f, 8.0f, 48.0f);
    return std::max(11.0f, std::round(0.72f * size));
}

// An editor 800 wide wraps at 480; from about 934 upwards the limit of 560 holds.
float bluebox_wrap_width(float editor_width) { return std::min(0.6f * editor_width, 560.0f); }

// The pointer borrows from the document's own box, so it must not be kept once that box can
// change.
const std::vector<std::string>* bluebox_lines(const App& app, bool editor_focused) {
    const OpenDocument* doc = app.active < app.documents.size() ? &app.documents[app.active] : nullptr;
    if (!doc || !editor_focused || !doc->racket.name_bluebox) return nullptr;
    // A box kept from a call the caret has left is not shown.
    if (doc->editor.signature_head != doc->racket.name_bluebox->first) return nullptr;
    return &doc->racket.name_bluebox->second;
}

std::optional<kit::Rect> paint_bluebox(const App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& editor) {
    // Tested here as well as in bluebox_lines, because the focus query below indexes the active
    // document first.
    if (app.active >= app.documents.size()) return std::nullopt;
    const Theme& theme = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const std::vector<std::string>* lines = bluebox_lines(app, gui.has_focus(app.documents[app.active].editor.id));
    if (!lines) return std::nullopt;
    const highlight::Font font{"monospace", bluebox_text_size(app.settings.buffer_font_size)};
    const float wrap = bluebox_wrap_width(editor.width());
    std::vector<std::shared_ptr<const kit::Galley>> laid;
    float width = 0, height = 18;
    for (std::size_t i = 0; i < std::min(lines->size(), kBlueboxLines); ++i) {
        kit::LayoutJob job = highlight::highlight_code((*lines)[i], theme, font, {}, kit::Rgba{0, 0, 0, 0});
        job.wrap_width = wrap;
        // Runs without a colour of their own are plain text.
        for (auto& section : job.sections)
            if (section.format.color.a == 0) section.format.color = ui::rgba(theme.text);
        laid.push_back(gui.labels().get(gui.fonts(), std::move(job)));
        width = std::max(width, laid.back()->size.x);
        height += laid.back()->size.y + 2;
    }
    width += 24;
    // Anchored at the bottom right, so more text grows the card up and to the left.
    const kit::Rect card{{editor.max.x - 22 - width, editor.max.y - 12 - height}, {editor.max.x - 22, editor.max.y - 12}};
    const Color fill = theme::lerp_color(chrome.popup, theme.text_accent, theme.dark ? 0.07f : 0.05f);
    p.rect_filled(card, 8, ui::rgba(fill));
    p.rect_stroke(card, 8, 1, ui::rgba(theme::with_alpha(theme.text_accent, 60)));
    float y = card.min.y + 9;
    for (const auto& g : laid) {
        // A line without rows paints nothing but still advances y, matching the measured height.
        if (!g->rows.empty()) p.galley(ImVec2(card.min.x + 12, y), *g);
        y += g->size.y + 2;
    }
    return card;
}

}  // namespace nv::racket_ui
