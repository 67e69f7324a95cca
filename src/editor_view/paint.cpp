// The text area's layers, back to front: active line, bracket pair, marks,
// occurrences, find matches, flash, selections, wrap and indent guides,
// text, pictures, diagnostic squiggles, notes, failed tests, carets; then
// the gutter, the sticky header, hover effects and the scroll bars.

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/sexp.h"
#include "editor_view/editor_view.h"
#include "editor_view/gutter.h"
#include "editor_view/inline_images.h"
#include "editor_view/overlays.h"
#include "editor_view/popups.h"
#include "editor_view/scroll_bars.h"
#include "editor_view/sticky.h"
#include "util/utf8.h"

namespace nv {

namespace {

kit::Rect rect_of(const ScreenRect& r) { return kit::Rect{{r.left, r.top}, {r.right, r.bottom}}; }

// Clamps before narrowing, because converting a double outside 0 to 255 to a byte is undefined.
// The fraction is dropped, so 99.9 becomes 99.
std::uint8_t clamp_alpha(double a) { return static_cast<std::uint8_t>(std::clamp(a, 0.0, 255.0)); }

// Each premultiplied channel scaled by f.
kit::Rgba scaled(Color c, float f) {
    // Alpha shrinks together with the colour channels, which keeps the result validly
    // premultiplied. f must stay within 0 to 1, since a product above 255 would not fit the byte.
    auto s = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * f)); };
    return kit::Rgba{s(c.r), s(c.g), s(c.b), s(c.a)};
}

bool is_white_space(char32_t c) { return document::is_white_space(c); }

// A vertical line centred on x. The toolkit's lines sit half a point right
// of the given coordinates, so x + 0.5 lands on a pixel centre as asked.
void vline(kit::Painter& p, float x, float y0, float y1, float width, kit::Rgba color) {
    p.line(ImVec2(x - 0.5f, y0), ImVec2(x - 0.5f, y1), width, color);
}

// Returns the base colour and writes the fill alpha to `tint` on every path. Kinds other than 3, 4
// and 5 share the error colour.
Color mark_color(const Theme& th, std::uint8_t kind, std::uint8_t& tint) {
    switch (kind) {
        case 3: tint = 50; return th.success;
        case 4: tint = 46; return th.text_accent;
        case 5: tint = 44; return th.terminal.ansi[5];
        default: tint = 46; return th.error;
    }
}

// What every layer of one paint pass reads: the view, the frame's painter
// and options, and the visible lines.
class PaintPass {
public:
    // Binds references into the view and its document and takes the visible line range and the
    // time once, so all layers of a pass agree on them. Build it after the visible lines are known
    // and drop it when the paint ends; a later scroll or edit is not picked up by `first` and
    // `last`.
    PaintPass(EditorView& view, kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options,
              bool has_focus)
        : v(view), gui(gui), painter(painter), options(options), th(options.theme), st(options.settings),
          buf(view.document.buffer), sel(view.document.buffer.selection), code(view.kind == EditorKind::Code),
          has_focus(has_focus), first(view.first_visible), last(view.last_visible), now(gui.time()),
          text_clip_left(view.area_min.x + view.gutter_width) {}

    void push_text_clip() {
        // The max keeps the rectangle from turning inside out when the text ends above the top of
        // the area.
        painter.push_clip(
            kit::Rect{{text_clip_left, v.area_min.y}, {v.area_right, std::max(v.text_bottom, v.area_min.y)}});
    }

    // In the theme's own alpha, dimmed without focus.
    void active_line_band() {
        // One non-empty range is enough to suppress the band. With several carets only the line of
        // `sel.head()` gets it.
        const bool all_empty =
            std::all_of(sel.ranges.begin(), sel.ranges.end(), [](const SelectionRange& r) { return r.empty(); });
        if (!code || !st.highlight_active_line || !all_empty) return;
        const std::uint64_t line = buf.char_to_line(sel.head());
        if (!visible(line)) return;
        const Color band = th.active_line;
        // Without focus every channel is scaled by about 0.55, so a channel of 100 becomes 55.
        const kit::Rgba fill = has_focus ? rgba_of(band) : scaled(band, 140.0f / 255.0f);
        painter.rect_filled(kit::Rect{{text_clip_left, y_of(line)}, {v.area_right, y_of(line) + v.row_height}}, 0,
                            fill);
    }

    // Under a lone caret.
    void bracket_pair(TokenView tokens) {
        if (sel.ranges.size() != 1 || !sel.ranges[0].empty()) return;
        // The pair holds indices into `tokens`, not character positions, so it is only good for
        // this same token view.
        auto pair = sexp::bracket_pair_at(tokens, sel.ranges[0].head);
        if (!pair) return;
        const Token& open = tokens[pair->first];
        const Token& close = tokens[pair->second];
        kit::Rgba tint, fill, outline;
        if (st.bracket_pair_highlight && st.rainbow_brackets && !th.rainbow.empty()) {
            // Depth wraps around the palette: depth 9 with 7 colours takes entry 2. The emptiness
            // test above keeps the modulo from dividing by zero.
            const Color r = th.rainbow[open.depth % th.rainbow.size()];
            tint = alpha_of(r, th.dark ? 12 : 18);
            fill = alpha_of(r, 45);
            outline = alpha_of(r, 200);
        } else {
            tint = alpha_of(th.text, th.dark ? 9 : 12);
            fill = alpha_of(th.bracket_match, 150);
            outline = alpha_of(th.text_muted, 90);
        }
        // The tint covers everything from the opening bracket to the end of the closing one and
        // goes down first, so that the two boxes lie on top of it.
        v.range_rects(painter, open.start, close.end, first, last, tint);
        for (const Token* t : {&open, &close}) {
            const std::uint64_t line = buf.char_to_line(t->start);
            if (!visible(line)) continue;
            const std::uint64_t ls = buf.line_to_char(line);
            // Takes columns, so the line start is subtracted from both ends. Each box is one point
            // wider than the token on both sides and three points shorter at top and bottom.
            for (ScreenRect r : v.range_rects_in_line(line, t->start - ls, t->end - ls)) {
                const kit::Rect box{{r.left - 1, r.top + 3}, {r.right + 1, r.bottom - 3}};
                painter.rect_filled(box, 3, fill);
                painter.rect_stroke(box, 3, 1, outline);
            }
        }
    }

    // Each with its underline and, outside the text clip, its gutter glyph.
    void range_marks() {
        for (const Mark& m : v.marks) {
            std::uint8_t tint = 46;
            const Color base = mark_color(th, m.kind, tint);
            v.range_rects(painter, m.start, m.end, first, last, alpha_of(base, tint));
            const std::uint64_t l0 = std::max(first, buf.char_to_line(m.start));
            const std::uint64_t l1 = std::min(last, buf.char_to_line(m.end));
            for (std::uint64_t line = l0; line <= l1; ++line) {
                const std::uint64_t ls = buf.line_to_char(line), le = buf.line_end(line);
                // Taking the larger of mark start and line start before subtracting gives column 0
                // on continuation lines; the plain unsigned difference would wrap around to a huge
                // column.
                const float x0 = v.x_for_column(line, std::max(m.start, ls) - ls);
                const float x1 = v.x_for_column(line, std::min(m.end, le) - ls);
                const float y = y_of(line) + v.row_height - 2;
                painter.line(ImVec2(x0, y), ImVec2(x1, y), 1.5f, alpha_of(base, 200));
            }
            // The glyph lies left of the text clip, so the clip is lifted for it and put back at
            // once. Each pop needs its push, as later layers and the final pop in `paint` count on
            // the text clip being on top.
            painter.pop_clip();
            gutter::paint_mark_glyph(v, painter, options, m);
            push_text_clip();
        }
    }

    // While the find bar is open.
    void find_matches() {
        if (!v.find_open) return;
        // Must come before the list and `find_current` are read, so that both belong to the
        // refreshed matches.
        v.refresh_find_matches();
        if (v.find_matches.empty()) return;
        const std::uint64_t lo = buf.line_to_char(first), hi = buf.line_end(last);
        // Binary search for the first match that reaches the visible text; the loop then stops at
        // the first one starting beyond it. Both steps rely on the matches being in document
        // order.
        auto it = std::partition_point(v.find_matches.begin(), v.find_matches.end(),
                                       [lo](const CharRange& r) { return r.end < lo; });
        for (; it != v.find_matches.end() && it->start <= hi; ++it) {
            // The position in the whole list, not among the visible matches, because
            // `find_current` is compared with it.
            const auto index = static_cast<std::size_t>(it - v.find_matches.begin());
            v.range_rects(painter, it->start, it->end, first, last,
                          rgba_of(v.find_current == index ? th.search_active_match : th.search_match));
        }
    }

    // The flash of a Vim yank.
    void yank_flash() {
        // Takes the pending range over from Vim and clears it there. If it stayed set, each frame
        // would restart the flash and it would never fade.
        if (v.vim && v.vim->yank_flash) {
            v.flash = EditorFlash{true, v.vim->yank_flash->first, v.vim->yank_flash->second, now};
            v.vim->yank_flash.reset();
        }
        if (!v.flash.active) return;
        const double e = now - v.flash.started_at;
        if (e >= 0.5) {
            v.flash.active = false;
            return;
        }
        // Alpha holds at 100 for the first 0.2 s, then falls in a straight line to 0 at 0.5 s. At
        // 0.35 s it is (1 - 0.15 / 0.3) * 100 = 50.
        const double a = e < 0.2 ? 100.0 : (1 - (e - 0.2) / 0.3) * 100.0;
        v.range_rects(painter, v.flash.start, v.flash.end, first, last, alpha_of(th.warning, clamp_alpha(a)));
        // Asks for the next frame while the flash is running; the fade advances only when
        // something paints.
        gui.repaint().request();
    }

    // Over the full row height; a selected line break shows as a little more
    // than half a char.
    void selections() {
        // Without focus the alpha drops to 60 percent. It is taken from the unmultiplied colour,
        // because `alpha_of` is given the new alpha as an absolute value.
        const kit::Rgba color = has_focus ? rgba_of(th.selection)
                                         : alpha_of(th.selection, clamp_alpha(th.selection.unmultiplied().a * 0.6));
        for (const SelectionRange& r : sel.ranges) {
            if (r.empty()) continue;
            const std::uint64_t a = r.min(), b = r.max();
            const std::uint64_t la = buf.char_to_line(a), lb = buf.char_to_line(b);
            for (std::uint64_t line = std::max(la, first); line <= std::min(lb, last); ++line) {
                const std::uint64_t ls = buf.line_to_char(line), le = buf.line_end(line);
                // Clamping both ends to the line yields the columns for every case: a line in the
                // middle of the selection runs from 0 to its length, the first starts at a's
                // column and the last stops at b's.
                std::vector<ScreenRect> rects =
                    v.range_rects_in_line(line, std::clamp(a, ls, le) - ls, std::clamp(b, ls, le) - ls);
                // The line break is part of the selection on every line but the last. Only the
                // final rectangle of the line is widened, as the break comes after its last
                // character.
                if (line != lb && !rects.empty()) rects.back().right += 0.6f * v.char_width;
                for (const ScreenRect& sr : rects) painter.rect_filled(rect_of(sr), 3, color);
            }
        }
    }

    void wrap_guide() {
        if (!code || !st.wrap_guide_column) return;
        const float x = std::round(v.text_origin.x - v.scroll.x +
                                   v.char_width * static_cast<float>(*st.wrap_guide_column)) +
                        0.5f;
        // Scrolling sideways can carry the guide left of the text. With the origin at 60, 8-point
        // characters and column 80 it sits at 700.5; scrolled by 650 it would be at 50.5 and is
        // left out.
        if (x > v.text_origin.x) vline(painter, x, v.area_min.y, v.text_bottom, 1, rgba_of(th.wrap_guide));
    }

    void indent_guides(TokenView tokens) {
        // An empty rainbow palette turns both styles off, which also protects the modulo lookups
        // in the two painters.
        if (!code || st.indent_style == IndentStyle::Off || th.rainbow.empty()) return;
        if (st.indent_style == IndentStyle::Lines) indent_guide_lines(tokens);
        else indent_guide_bands();
    }

    void text() {
        for (std::uint64_t line = first; line <= last; ++line) {
            const float y = y_of(line);
            // These lines are handed to `paint_line` with the vertical middle of the row instead
            // of being drawn from a stored layout, so they have to be caught before the layout
            // lookup.
            if (v.long_lines.contains(line)) {
                v.paint_line(painter, line, y + v.row_height / 2, rgba_of(th.editor_fg));
                continue;
            }
            auto it = v.line_layouts.find(line);
            if (it == v.line_layouts.end()) continue;
            const kit::Galley& g = *it->second;
            // Code centres the layout vertically in its row; other kinds start it at the top of
            // the line.
            painter.galley(ImVec2(v.text_origin.x - v.scroll.x, code ? y + (v.row_height - g.size.y) / 2 : y), g);
        }
    }

    // Fading in over 0.18 s.
    void diagnostic_squiggles() {
        // Runs over all diagnostics, not just the visible ones, so the fade is timed from when one
        // may be shown rather than from when it scrolls into view. Hiding one during editing
        // clears its time, and it fades in afresh afterwards.
        for (Diagnostic& d : v.diagnostics) {
            if (d.hide_while_editing && view::hidden_while_editing(d, v.editing_at)) d.shown_since.reset();
            else if (!d.shown_since) d.shown_since = now;
        }
        std::vector<ImVec2> points;
        const std::uint64_t visible_start = buf.line_to_char(first), visible_end = buf.line_end(last);
        for (std::size_t i = 0; i < v.diagnostics.size(); ++i) {
            if (!v.keep_diagnostic(i)) continue;
            const Diagnostic& d = v.diagnostics[i];
            if (d.end < visible_start || d.start > visible_end) continue;
            const Color base = d.severity == DiagnosticSeverity::Warning ? th.warning : th.error;
            // Goes from 0 to 1 over 0.18 s, so it is 0.5 after 0.09 s. A diagnostic without a
            // start time counts as starting now, which gives 0.
            const float f = static_cast<float>(std::clamp((now - d.shown_since.value_or(now)) / 0.18, 0.0, 1.0));
            // Has to precede the transparency test: on its first frame a diagnostic has f = 0 and
            // is skipped there, and without this request nothing would bring on the next step of
            // the fade.
            if (f < 1) gui.repaint().request();
            const kit::Rgba color = scaled(base, f);
            if (color.transparent()) continue;
            const auto [s, e] = v.displayed_span(d.start, d.end);
            const std::uint64_t l0 = std::max(first, buf.char_to_line(s)), l1 = std::min(last, buf.char_to_line(e));
            for (std::uint64_t line = l0; line <= l1; ++line) {
                const std::uint64_t ls = buf.line_to_char(line), le = buf.line_end(line);
                // A span that began on an earlier line starts at column 0 here, and one that
                // starts past the line's end is held to that end.
                const std::uint64_t c0 = s > ls ? std::min(s, le) - ls : 0;
                std::uint64_t c1 = std::min(e, le) >= ls ? std::min(e, le) - ls : 0;
                // An empty span, or one meeting a line only at its end, still covers one column.
                // The minimum width of one character below does the same in points, even where the
                // text has no further column.
                if (c1 == c0) c1 = c0 + 1;
                const float x0 = v.x_for_column(line, c0);
                const float x1 = std::max(v.x_for_column(line, c1), x0 + v.char_width);
                // Distance below the row's middle, capped at 9 points. A row of 20 gives 7.2 and
                // puts the squiggle at 17.2; a row of 30 would give 10.8 and gets 9, so 24.
                const float b = y_of(line) + v.row_height / 2 + std::min(0.36f * v.row_height, 9.0f);
                points.clear();
                bool up = true;
                // Zigzags 1.5 points above and below b every 2.5 points. A span 8 points wide gets
                // four points, at 0, 2.5, 5 and 7.5.
                for (float x = x0; x <= x1; x += 2.5f, up = !up) points.emplace_back(x, up ? b - 1.5f : b + 1.5f);
                if (points.size() >= 2) painter.polyline(points, false, 1.3f, color);
            }
        }
    }

    // Where an input-method window belongs: none without focus.
    void input_method_area() {
        // The old area is cleared rather than kept, so an editor that lost focus does not go on
        // reporting a caret position.
        if (!has_focus) {
            v.ime_area.reset();
            return;
        }
        const std::uint64_t head = sel.head(), line = buf.char_to_line(head);
        const ImVec2 p = v.point_for_line_col(line, head - buf.line_to_char(line));
        // The pair holds the whole area, gutter included, and then a box two points wide and one
        // row high at the caret.
        v.ime_area = std::make_pair(kit::Rect{v.area_min, {v.area_right, v.text_bottom}},
                                    kit::Rect{p, {p.x + 2, p.y + v.row_height}});
    }

private:
    // Turns a line's offset within the document into a screen position by adding the text origin
    // and removing the scroll.
    float y_of(std::uint64_t line) const { return v.text_origin.y + v.line_top(line) - v.scroll.y; }
    bool visible(std::uint64_t line) const { return line >= first && line <= last; }

    // Laid-out columns where the line has a layout, fixed-pitch ones past it.
    float guide_x(std::uint64_t line, std::uint64_t column) const {
        // A blank line may have a guide at column 6 although its layout has fewer columns; the
        // size test sends that case to the fixed-pitch formula instead of reading past the layout.
        if (auto it = v.line_layouts.find(line); it != v.line_layouts.end() && !it->second->rows.empty() &&
                                                 column < it->second->rows.front().char_x.size())
            return v.x_for_column(line, column);
        return static_cast<float>(column) * v.char_width + v.text_origin.x - v.scroll.x;
    }

    // A line for each bracket open above the line, at its column; the
    // bracket around the caret stands out.
    void indent_guide_lines(TokenView tokens) {
        const std::size_t nr = th.rainbow.size();
        const std::optional<std::size_t> active = sexp::enclosing_open(tokens, sel.head());
        struct Guide {
            std::uint64_t column;
            std::uint16_t depth;
            bool active;
        };
        std::vector<Guide> guides;
        for (std::uint64_t line = first; line <= last; ++line) {
            const std::uint64_t s = buf.line_to_char(line), w = buf.line_indent(line), n = buf.line_len(line);
            guides.clear();
            // Starts at the innermost bracket open at the line's start and steps outward, each
            // time asking what encloses the bracket just found. At most 33 levels are followed,
            // which bounds the work in deeply nested text.
            auto b = sexp::enclosing_open(tokens, s);
            for (int levels = 0; b && levels < 33; ++levels) {
                const Token& t = tokens[*b];
                if (buf.char_to_line(t.start) < line) {
                    // The column of the opening token's last character, so a token two characters
                    // long has its guide under the second.
                    const std::uint64_t c = buf.char_to_column(t.end - 1);
                    // Guides stay inside the indentation and so never cross text: with an indent
                    // of 4 and brackets at columns 0, 2 and 6, only 0 and 2 are drawn. A line of
                    // nothing but white space has no text to cross and takes guides up to column
                    // 199.
                    if (c < w || (n == w && c < 200)) guides.push_back({c, t.depth, b == active});
                }
                b = sexp::enclosing_open(tokens, t.start);
            }
            const float y = y_of(line);
            // The guides were collected from the innermost outward; going backwards paints the
            // inner ones last, on top where two share a column.
            for (auto g = guides.rbegin(); g != guides.rend(); ++g) {
                const float x = std::round(guide_x(line, g->column)) + 0.5f;
                kit::Rgba color;
                float width = 1;
                if (st.rainbow_indent_guides) {
                    color = alpha_of(th.rainbow[g->depth % nr], g->active ? 210 : 80);
                    width = g->active ? 1.5f : 1.0f;
                } else {
                    color = rgba_of(g->active ? th.indent_guide_active : th.indent_guide);
                }
                vline(painter, x, y, y + v.row_height, width, color);
            }
        }
    }

    // Rainbow bands two columns wide, with a dot in each column.
    void indent_guide_bands() {
        const std::size_t nr = th.rainbow.size();
        const kit::Rgba dot = alpha_of(th.text_placeholder, th.dark ? 90 : 110);
        for (std::uint64_t line = first; line <= last; ++line) {
            const std::uint64_t w = buf.line_indent(line), n = buf.line_len(line);
            // Unlike the line style, bands leave blank lines empty.
            if (w == 0 || n == w) continue;
            const float y = y_of(line);
            // The last band is cut at the indent: w = 5 gives columns 0 to 2, 2 to 4 and 4 to 5.
            for (std::uint64_t k = 0; 2 * k < w; ++k)
                painter.rect_filled(
                    kit::Rect{{guide_x(line, 2 * k), y}, {guide_x(line, std::min(w, 2 * k + 2)), y + v.row_height}}, 0,
                    alpha_of(th.rainbow[k % nr], th.dark ? 22 : 28));
            for (std::uint64_t c = 0; c < w; ++c)
                painter.circle_filled(ImVec2((guide_x(line, c) + guide_x(line, c + 1)) / 2, y + v.row_height / 2), 1,
                                      dot);
        }
    }

    // Not const, since the layers also update view state such as the flash, the find matches, the
    // diagnostics' fade times and the input-method area. The text itself is reached only through
    // the const `buf`.
    EditorView& v;
    kit::GuiContext& gui;
    kit::Painter& painter;
    const EditorOptions& options;
    const Theme& th;
    const Settings& st;
    const Buffer& buf;
    const Selection& sel;
    const bool code;
    const bool has_focus;
    // Both ends are inclusive, hence the `<=` in the line loops.
    const std::uint64_t first, last;
    const double now;
    const float text_clip_left;
};

}  // namespace

// The order of calls is the stacking order, so moving a call changes what covers what. Layers up
// to the carets run inside the text clip; it is popped before the gutter, sticky header, hover
// layer and scroll bars, which paint outside it. The token view is fetched once and shared by the
// layers that look at brackets.
void EditorView::paint(kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options, bool has_focus) {
    const TokenView tokens = document.token_view();
    PaintPass pass(*this, gui, painter, options, has_focus);
    pass.push_text_clip();
    pass.active_line_band();
    pass.bracket_pair(tokens);
    pass.range_marks();
    overlays::paint_occurrences(*this, painter, options);
    pass.find_matches();
    pass.yank_flash();
    pass.selections();
    pass.wrap_guide();
    pass.indent_guides(tokens);
    pass.text();
    inline_images::paint_pictures(*this, gui, painter, options);
    pass.diagnostic_squiggles();
    inline_images::paint_notes(*this, gui, painter, options);
    inline_images::paint_test_boxes(*this, gui, painter, options);
    paint_carets(gui, painter, options, has_focus, document.buffer.selection);
    painter.pop_clip();
    if (kind == EditorKind::Code) {
        gutter::show(*this, gui, painter, options);
        sticky::paint(*this, gui, painter, options, tokens);
    }
    overlays::show_hover(*this, gui, painter, options);
    scroll_bars::paint(*this, gui, painter, options, scroll_bars_frame);
    pass.input_method_area();
    // Layer 19: find panel, completion list, which-key panel.
    view::show_popups(*this, gui, options, has_focus);
}

// Works out blink state and shape once, then draws one caret per range of `selection`. It must run
// after the text, because a filled block hides the character below and paints it again in the
// background colour.
void EditorView::paint_carets(kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options,
                              bool has_focus, const Selection& selection) {
    const Settings& st = options.settings;
    const Theme& th = options.theme;
    const Buffer& buf = document.buffer;
    const double now = gui.time();

    bool shown = true;
    if (has_focus && st.cursor_blink) {
        const double s = now - last_activity;
        // The caret stays solid for 0.6 s after the last activity, and a repaint is booked for the
        // moment blinking begins.
        if (s < 0.6) {
            gui.repaint().request_after(0.6 - s);
        } else {
            // Counts the 0.53 s phases since then: even ones are hidden, odd ones shown. At s =
            // 1.3, k is 1, so the caret shows, and the next repaint is due in 2 * 0.53 + 0.6 - 1.3
            // = 0.36 s. The floor of 0.01 prevents a zero or negative delay from rounding.
            const double k = std::floor((s - 0.6) / 0.53);
            shown = static_cast<std::int64_t>(k) % 2 == 1;
            gui.repaint().request_after(std::max((k + 1) * 0.53 + 0.6 - s, 0.01));
        }
    }

    CursorShape shape = st.cursor_shape;
    // Vim's mode replaces the configured shape. The REPL rule below comes last so that it wins
    // over both while the REPL lacks focus.
    if (vim) shape = vim->mode == VimMode::Insert ? CursorShape::Bar
                   : vim->mode == VimMode::Replace ? CursorShape::Underline
                                                   : CursorShape::Block;
    if (kind == EditorKind::Repl && !has_focus) shape = CursorShape::Bar;

    const float h = row_height, w = char_width;
    const kit::Rgba color = has_focus ? rgba_of(th.cursor) : alpha_of(th.cursor, 150);
    for (std::size_t i = 0; i < selection.ranges.size(); ++i) {
        std::uint64_t p = selection.ranges[i].head;
        const bool primary = i == selection.primary;
        // In a visual mode the primary caret is drawn at Vim's own head position instead of the
        // range's.
        if (primary && vim_visual()) p = vim->visual_head;
        const std::uint64_t line = buf.char_to_line(p);
        ImVec2 at = point_for_line_col(line, p - buf.line_to_char(line));
        if (primary && st.smooth_caret) {
            const ImVec2 prev = smooth_caret.valid ? ImVec2(smooth_caret.x, smooth_caret.y) : at;
            const float dx = at.x - prev.x, dy = at.y - prev.y;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Each frame covers 45 percent of the remaining way: 100 points off, it moves 45, then
            // 24.75. Below half a point it lands on the target, which ends the repaint requests;
            // beyond 400 points it jumps at once.
            if (!(d < 0.5f || d > 400.0f)) {
                at = ImVec2(prev.x + dx * 0.45f, prev.y + dy * 0.45f);
                gui.repaint().request();
            }
            // Stored before the blink test below, so the glide carries on while the caret is
            // hidden.
            smooth_caret = SmoothCaret{true, at.x, at.y};
        }
        if (!shown) continue;
        const float x = at.x, y = at.y;
        switch (shape) {
            case CursorShape::Bar: {
                const float b = std::clamp(st.cursor_width, 1.0f, 8.0f);
                // Half the width in whole points, at most 2: a width of 1 gives square corners, 2
                // or 3 gives a radius of 1.
                const float radius = std::trunc(std::clamp(b / 2, 0.0f, 2.0f));
                painter.rect_filled(kit::Rect{{x - b / 2, y + 3}, {x + b / 2, y + h - 3}}, radius, color);
                break;
            }
            case CursorShape::Block: {
                const kit::Rect r{{x, y + 2}, {x + w, y + h - 2}};
                // Only an outline without focus, which leaves the character readable, so it need
                // not be drawn again.
                if (!has_focus) {
                    painter.rect_stroke(r, 2, 1.5f, color);
                    break;
                }
                painter.rect_filled(r, 2, color);
                // The fill has just covered this character. There is nothing to redraw when no
                // character is returned or it is white space.
                const std::optional<char32_t> c = buf.char_at(p);
                if (c && !is_white_space(*c)) {
                    kit::TextFormat f;
                    f.family = std::string(kit::kMonospace);
                    f.size = options.font_size;
                    f.color = rgba_of(th.editor_bg);
                    std::string text;
                    utf8::append(text, *c);
                    auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(text, f));
                    painter.galley(ImVec2(x + (w - g->size.x) / 2, y + (h - g->size.y) / 2), *g);
                }
                break;
            }
            case CursorShape::Underline: {
                // The width setting serves as thickness here, held to 1 to 6 points; the bar grows
                // upward from two points above the row's bottom.
                const float t = std::clamp(st.cursor_width, 1.0f, 6.0f);
                painter.rect_filled(kit::Rect{{x, y + h - 2 - t}, {x + w, y + h - 2}}, 0, color);
                break;
            }
        }
    }
}

}  // namespace nv
