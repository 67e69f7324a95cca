/*
 * Shows a document's log records as a scrolling list under a bar with their count and a Clear
 * button. log_panel paints either a placeholder or the bar and the rows, and each row joins level,
 * optional topic and message in one wrapped label. The log is emptied only after the rows are
 * painted.
 */
#include "ui/log_panel.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "ui/chrome_colors.h"
#include "ui/panel_list.h"
#include "util/utf8.h"

namespace nv::racket_ui {

std::string log_count_label(std::size_t n) { return fmt::format("{} messages", n); }

std::string log_level_text(std::string_view level) {
    std::string out;
    for (char32_t c : utf8::decode(level))
        utf8::append(out, c < 0x80 ? static_cast<char32_t>(c >= 'a' && c <= 'z' ? c - 32 : c)
                                   : static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
    return out;
}

Color log_level_color(const Theme& theme, std::string_view level) {
    // The match is exact and in lower case, so log_panel passes the raw level and not the
    // upper-case text.
    if (level == "warning") return theme.warning;
    if (level == "error" || level == "fatal") return theme.error;
    return theme.text_muted;
}

bool clear_button(kit::Ui& row, const kit::WidgetPalette& pal) {
    // The width is needed first, to place the button against the right edge. The black is only a
    // filler, since colour does not affect the measured size.
    const float w = kit::widgets::toolbar_button_width(
        row.gui.labels().get(row.gui.fonts(), kit::LayoutJob::simple("Clear", ui::text_style("proportional", 14, Color::rgb(0, 0, 0))))->size.x,
        false, false);
    kit::Ui right(row.gui, row.painter, kit::Rect{{row.available.max.x - w, row.available.min.y}, row.available.max});
    right.id_base = kit::region::id("clear-button", row.id_base);
    right.row_height = row.row_height;
    return kit::widgets::toolbar_button(right, pal, std::nullopt, "Clear", false, true).primary_clicked();
}

bool log_toolbar(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& row, std::size_t count, const Theme& theme) {
    kit::Ui ui(gui, p, row);
    ui.id_base = kit::region::id("log-toolbar");
    ui.row_height = row.height();
    auto label = panel_label(gui, log_count_label(count), "proportional", 13, theme.text_muted);
    p.galley(ImVec2(row.min.x, row.min.y + (row.height() - label->size.y) / 2), *label);
    return clear_button(ui, widget_palette(theme));
}

void log_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index) {
    OpenDocument& doc = app.documents[index];
    const Theme& theme = app.theme;
    RacketDocState& r = doc.racket;
    if (r.log.empty()) {
        kit::Ui ui(gui, p, rect, false);
        kit::widgets::empty_state(ui, widget_palette(theme), kit::glyph(icons::kLog), "No log messages",
                                  "Warnings and errors your program logs (log-warning, log-error) appear here");
        return;
    }
    const kit::Rect bar{{rect.min.x + 10, rect.min.y + 4}, {rect.max.x - 10, rect.min.y + 34}};
    const bool clear = log_toolbar(gui, p, bar, r.log.size(), theme);
    const float font = list_panel_font_size(app.settings.buffer_font_size);
    const kit::Rect area{{rect.min.x + 10, bar.max.y + 6}, {rect.max.x - 10, rect.max.y - 6}};
    PanelList list(gui, p, area, "log", font * 3);
    float y = list.top();
    const float width = std::max(1.0f, area.width());
    for (const LogRecord& rec : r.log) {
        kit::LayoutJob job;
        job.wrap_width = width;
        job.append(log_level_text(rec.level), ui::text_style("semibold", 10.5f, log_level_color(theme, rec.level)));
        if (rec.topic) job.append(" " + *rec.topic, ui::text_style("monospace", font, theme.text_placeholder));
        job.append(" " + rec.message, ui::text_style("monospace", font, theme.text));
        // Every record is laid out, even outside the view, because its height decides where the
        // next one starts; only the painting is skipped.
        auto g = gui.labels().get(gui.fonts(), std::move(job));
        if (list.visible(y, y + g->size.y)) p.galley(ImVec2(area.min.x, y), *g);
        y += g->size.y + 4;
    }
    // The total height, independent of where the list starts: two rows of 20 points give 48, with
    // the gap of 4 after each.
    list.finish(y - list.top());
    // Clearing waits until here because the loop above reads the records; the placeholder appears
    // in the next frame.
    if (clear) r.log.clear();
}

}  // namespace nv::racket_ui
