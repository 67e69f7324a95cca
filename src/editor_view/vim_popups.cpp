/*
 * Places and paints the Vim command-line panel, and turns Vim's leader hints into the form the
 * which-key panel takes. paint_vim_command_line returns at once when no line is open; otherwise it
 * makes a foreground painter and hands over to paint_command_line. That function asks Vim for the
 * completions, gives their number to command_line_layout and draws inside the rectangle it gets
 * back. The layout works on numbers alone, and nothing here is kept from one frame to the next.
 */
#include "editor_view/vim_popups.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/vim/command_line.h"
#include "editor_view/chrome_style.h"
#include "editor_view/editor_view.h"
#include "editor_view/popups.h"
#include "kit/icons.h"
#include "kit/widgets.h"
#include "kit/context.h"
#include "kit/text_style.h"
#include "util/utf8.h"

namespace nv::view {

namespace {

constexpr float kCommandRow = 30.0f;
constexpr float kInputRow = 44.0f;
// Completions past the eighth are not drawn; the list does not scroll.
constexpr std::size_t kCommandRowsShown = 8;

// Text whose left edge (or centre) sits at x and whose middle is at y.
void label(kit::GuiContext& gui, kit::Painter& painter, ImVec2 at, std::string_view text, const kit::TextFormat& f,
           bool centred = false) {
    // The text is laid out before it is placed, because a galley is positioned by its top left
    // corner and half its measured size has to be taken off.
    auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(text, f));
    const float x = centred ? at.x - g->size.x / 2 : at.x;
    painter.galley(ImVec2(x, at.y - g->size.y / 2), *g);
}

std::string_view command_line_hint(char32_t kind) {
    if (kind == U':') return "w saves, q closes, %s/old/new/g, a line number, or any command";
    if (kind == U'/') return "search forward";
    return "search backward";
}

void paint_command_line(const EditorView& v, kit::GuiContext& gui, kit::Painter& painter, const Theme& th,
                        const VimCommandLine& line) {
    const ChromeColors chrome = ChromeColors::from_theme(th);
    const std::vector<ExCommandHelp> rows = vim::ex_completions(*v.vim);
    // Fetched anew on each paint. The layout shows no more rows than it is told of, so rows[j]
    // below stays in range.
    const CommandLineLayout layout =
        command_line_layout(v.area_min.x, v.area_min.y, v.area_right, v.text_bottom, rows.size());
    const kit::Rect& p = layout.panel;
    const float x = p.min.x, y = p.min.y, w = p.width();
    paint_panel(painter, th, p, alpha_of(th.text_accent, 140));

    const float yc = y + kInputRow / 2;
    label(gui, painter, ImVec2(x + 18, yc), kit::glyph(line.kind == U':' ? icons::kTerminal : icons::kSearchPanel),
          kit::text_style("icons", 17.0f, rgba_of(th.text_accent)), true);
    kit::LayoutJob job;
    std::string kind;
    utf8::append(kind, line.kind);
    job.append(kind, kit::text_style(kit::kMonospace, 14.5f, rgba_of(th.text_accent)));
    if (!line.text.empty()) job.append(line.text, kit::text_style(kit::kMonospace, 14.5f, rgba_of(th.text)));
    auto block = gui.labels().get(gui.fonts(), std::move(job));
    painter.galley(ImVec2(x + 36, yc - block->size.y / 2), *block);
    // The caret stands after the whole text, one pixel past its measured width, so it needs the
    // galley's size first.
    const float caret_x = x + 36 + block->size.x + 1;
    painter.rect_filled(kit::Rect{{caret_x, yc - 9}, {caret_x + 2, yc + 9}}, 1.0f, rgba_of(th.cursor));
    if (line.text.empty())
        label(gui, painter, ImVec2(caret_x + 8, yc), command_line_hint(line.kind),
              kit::text_style(kit::kProportional, 13.0f, rgba_of(th.text_placeholder)));

    if (layout.rows_shown == 0) return;
    painter.line(ImVec2(x + 1, y + kInputRow), ImVec2(x + w - 1, y + kInputRow), 1.0f, rgba_of(chrome.border));
    for (std::size_t j = 0; j < layout.rows_shown; ++j) {
        // Rows begin 6 below the 44 high input row. The panel's height adds 58 to the rows, which
        // leaves 8 under the last one.
        const float top = y + 50 + kCommandRow * static_cast<float>(j);
        const float cy = top + kCommandRow / 2;
        // An index that matches none of the drawn rows leaves the list without a highlight.
        if (v.vim->completion_index == j)
            painter.rect_filled(kit::Rect{{x + 6, top}, {x + w - 6, top + kCommandRow}}, 7.0f,
                                alpha_of(th.text_accent, 40));
        std::string command = ":";
        command += rows[j].command;
        label(gui, painter, ImVec2(x + 18, cy), command, kit::text_style(kit::kMonospace, 13.5f, rgba_of(th.text)));
        label(gui, painter, ImVec2(x + 146, cy), rows[j].help, kit::text_style(kit::kProportional, 13.0f, rgba_of(th.text_muted)));
    }
}

}  // namespace

// For a view from 0 to 1000 across, top 0, text_bottom 500 and 3 completions, the width is
// min(960, 560) = 560, x is 500 - 280 = 220, y is 60 and the height is 3 * 30 + 58 = 148. With no
// completions the panel is the input row alone.
CommandLineLayout command_line_layout(float left, float top, float right, float text_bottom, std::size_t n) {
    const float w = std::min(right - left - 40, 560.0f);
    const float x = (left + right) / 2 - w / 2;
    // The panel sits 12% down the text area, but at least 24 below the top; that minimum takes
    // over when the area is less than 200 high.
    const float y = top + std::max(0.12f * (text_bottom - top), 24.0f);
    const std::size_t shown = std::min(n, kCommandRowsShown);
    const float h = n > 0 ? static_cast<float>(shown) * kCommandRow + 58 : kInputRow;
    return {kit::Rect{{x, y}, {x + w, y + h}}, shown};
}

void paint_vim_command_line(const EditorView& view, kit::GuiContext& gui, const Theme& theme) {
    if (!view.vim || !view.vim->command_line) return;
    kit::Painter painter = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    paint_command_line(view, gui, painter, theme, *view.vim->command_line);
}

// Two types share a name here: nv::LeaderHints is what Vim returns, with the keys as one string,
// while the plain LeaderHints is what the panel takes.
std::optional<LeaderHints> vim_leader_hints(const EditorView& view) {
    if (!view.vim) return std::nullopt;
    std::optional<nv::LeaderHints> hints = vim::leader_hints(*view.vim);
    if (!hints) return std::nullopt;
    LeaderHints out;
    // Split by code point, not by byte, so a typed é stays one entry in the list.
    for (char32_t c : utf8::decode(hints->keys)) {
        std::string key;
        utf8::append(key, c);
        out.typed.push_back(std::move(key));
    }
    for (LeaderHint& row : hints->rows) out.rows.push_back({std::move(row.key), std::move(row.label), row.group});
    return out;
}

}  // namespace nv::view
