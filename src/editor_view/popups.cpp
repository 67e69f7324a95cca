/*
 * Places and paints the editor view's floating popups, anew in each frame from the view's current
 * state. show_popups decides what appears; two layout functions turn row counts and view edges
 * into boxes, which the two painters then fill on the foreground layer. Losing the focus clears
 * the completion before it is looked at, and an open Vim command line rules out the which-key
 * panel. Of the two popups painted here only the completion list takes input, and a chosen row is
 * accepted once its layer is closed.
 */
#include "editor_view/popups.h"

#include <algorithm>
#include <cmath>

#include "editor_view/chrome_style.h"
#include "editor_view/completion.h"
#include "editor_view/editor_view.h"
#include "editor_view/find.h"
#include "editor_view/vim_popups.h"
#include "kit/region.h"
#include "kit/text_style.h"

namespace nv::view {

namespace {

// Both the box computation and the list style use these sizes, so the computed height fits the
// rows drawn inside it.
constexpr float kRowHeight = 26, kWidth = 300;
constexpr std::size_t kVisible = 10;

void completion_popup(EditorView& v, kit::GuiContext& gui, const EditorOptions& options) {
    const Buffer& buf = v.document.buffer;
    const CompletionPopup& list = *v.completion;
    // The anchor is clamped to the text's length, so an anchor left beyond the end of a shortened
    // text still yields a valid line.
    const std::uint64_t anchor = std::min(list.anchor, buf.len_chars());
    const std::uint64_t line = buf.char_to_line(anchor);
    const float ax = v.x_for_column(line, anchor - buf.line_to_char(line));
    const float top = v.text_origin.y + v.line_top(line) - v.scroll.y;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const PopupBox b = completion_popup_box(list.rows.size(), ax, top, v.row_height, display.x, display.y);
    // The rows start 4 points inside the box, so 8 extra points of width leave 4 on either side.
    // In a window 1000 points wide b.x is at most 688, and the painted box ends at 996.
    const kit::Rect box{{b.x, b.y}, {b.x + b.width + 8, b.y + b.height}};
    const Theme& th = options.theme;
    const ChromeColors chrome = ChromeColors::from_theme(th);
    const kit::menu::Style ms = menu_style(th);
    const uint32_t layer = kit::region::id("completion-popup", v.id);
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    p.shadow(box, 8, 16, ImVec2(0, 4), ms.shadow);
    p.rect_filled(box, 8, rgba_of(chrome.popup));
    p.rect_stroke(box, 8, 1, ms.border);
    gui.shield(box.min, box.max, layer);
    gui.begin_layer(layer);
    CompletionListStyle style;
    style.width = kWidth;
    style.row_height = kRowHeight;
    style.visible_rows = kVisible;
    style.hover = rgba_of(chrome.hover);
    style.selected = alpha_of(th.text_accent, 60);
    const std::optional<std::size_t> chosen =
        completion_list_rows(v, gui, p, ImVec2(b.x + 4, b.y + 4), style, options);
    gui.end_layer();
    // The choice is applied last because list refers into v.completion, which must stay intact
    // while the rows are drawn.
    if (chosen) v.accept_completion(*chosen);
}

void which_key_panel(EditorView& v, kit::GuiContext& gui, const EditorOptions& options, const LeaderHints& hints) {
    const Theme& th = options.theme;
    const ChromeColors chrome = ChromeColors::from_theme(th);
    const WhichKeyLayout l = which_key_layout(hints.rows.size(), v.area_min.x, v.area_right, v.text_bottom);
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    const kit::Rect box{{l.x, l.y}, {l.x + l.width, l.y + l.height}};
    paint_panel(p, th, box, rgba_of(chrome.border));
    // at.y is the vertical centre of the text, as row_origin returns it; with centred set, at.x is
    // the horizontal centre too.
    auto draw = [&](std::string_view text, const kit::TextFormat& f, ImVec2 at, bool centred) {
        auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(text, f));
        const float x = centred ? at.x - g->size.x * 0.5f : at.x;
        p.galley(ImVec2(x, at.y - g->size.y * 0.5f), *g);
    };
    draw(which_key_title(hints.typed), kit::text_style("semibold", 12.5f, rgba_of(th.text_muted)),
         ImVec2(l.x + 16, l.y + 20), false);
    for (std::size_t i = 0; i < hints.rows.size(); ++i) {
        const LeaderHintRow& row = hints.rows[i];
        const ImVec2 o = l.row_origin(i);
        p.rect_filled(kit::Rect{{o.x, o.y - 9}, {o.x + 22, o.y + 9}}, 5, rgba_of(chrome.hover));
        // A space would leave the key's box blank, so a visible space sign is drawn in its place.
        draw(row.key == " " ? "\u2423" : row.key, kit::text_style(kit::kMonospace, 12.5f, rgba_of(th.text)),
             ImVec2(o.x + 11, o.y), true);
        draw(row.label, kit::text_style(kit::kProportional, 13, rgba_of(row.group ? th.text_accent : th.text)),
             ImVec2(o.x + 30, o.y), false);
    }
}

}  // namespace

PopupBox completion_popup_box(std::size_t rows, float anchor_x, float line_top, float row_height,
                              float content_right, float content_bottom) {
    PopupBox b;
    const std::size_t m = std::min(rows, kVisible);
    b.width = kWidth;
    b.height = static_cast<float>(m) * kRowHeight + 10;
    b.y = line_top + row_height + 2;
    // With 25 rows the height is capped at 10 * 26 + 10 = 270. For a 20-point line at 700 in a
    // window 800 high, the box would run from 722 to 992, past 796, so it goes above the line at
    // 428.
    if (b.y + b.height > content_bottom - 4) {
        b.y = line_top - 2 - b.height;
        b.above = true;
    }
    b.x = std::min(anchor_x - 28, content_right - kWidth - 12);
    return b;
}

std::function<std::optional<LeaderHints>(const EditorView&)>& leader_hints_hook() {
    // Starts empty and is shared by all views; assigning through the returned reference sets it.
    static std::function<std::optional<LeaderHints>(const EditorView&)> hook;
    return hook;
}

ImVec2 WhichKeyLayout::row_origin(std::size_t i) const {
    // Rows fill column by column: with 4 per column, i = 5 is column 1, row 1, at x + 206 and y +
    // 68. The minimum of 1 avoids a division by zero in a default layout.
    const std::size_t r = std::max<std::size_t>(rows_per_column, 1);
    return ImVec2(x + 16 + static_cast<float>(i / r) * 190, y + 44 + static_cast<float>(i % r) * 24);
}

WhichKeyLayout which_key_layout(std::size_t rows, float view_left, float view_right, float text_bottom) {
    WhichKeyLayout l;
    l.width = std::min(view_right - view_left - 24, 760.0f);
    // A 760-point panel gives floor(736 / 190) = 3 columns. The minimum of 1 keeps the next
    // division valid in a narrow view.
    l.columns = static_cast<std::size_t>(std::max(std::floor((l.width - 24) / 190), 1.0f));
    // Rounds up so that no row is left out: 10 rows in 3 columns need 4 per column, which makes
    // the height 146.
    l.rows_per_column = (rows + l.columns - 1) / l.columns;
    l.height = static_cast<float>(l.rows_per_column) * 24 + 50;
    l.x = (view_left + view_right) / 2 - l.width / 2;
    l.y = text_bottom - 12 - l.height;
    return l;
}

std::string which_key_title(const std::vector<std::string>& typed) {
    std::string t = "Space";
    for (const std::string& k : typed) t += " " + k;
    return t;
}

void show_popups(EditorView& v, kit::GuiContext& gui, const EditorOptions& options, bool has_focus) {
    if (v.find_open && v.kind == EditorKind::Code) find_panel(v, gui, options);
    // This must precede the completion test, so that the list is already gone in the frame that
    // lacks focus.
    if (!has_focus) v.completion.reset();
    if (v.completion && !v.completion->rows.empty()) completion_popup(v, gui, options);
    if (!v.vim) return;
    if (v.vim->command_line) {
        paint_vim_command_line(v, gui, options.theme);
        return;
    }
    // A set hook replaces the Vim rows entirely: if it returns nothing, no panel is shown.
    const std::optional<LeaderHints> hints = leader_hints_hook() ? leader_hints_hook()(v) : vim_leader_hints(v);
    if (hints && !hints->rows.empty()) which_key_panel(v, gui, options, *hints);
}

}  // namespace nv::view
