// The text area's layers, back to front: active line, bracket pair, marks,
// find matches, flash, selections, wrap and indent guides, text, diagnostic
// squiggles, carets, then the gutter.

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/sexp.h"
#include "editor_view/editor_view.h"
#include "editor_view/gutter.h"
#include "util/utf8.h"

namespace nv {

namespace {

ui::Rect rect_of(const ScreenRect& r) { return ui::Rect{{r.left, r.top}, {r.right, r.bottom}}; }

std::uint8_t clamp_alpha(double a) { return static_cast<std::uint8_t>(std::clamp(a, 0.0, 255.0)); }

// Each premultiplied channel scaled by f.
ui::Rgba scaled(Color c, float f) {
    auto s = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * f)); };
    return ui::Rgba{s(c.r), s(c.g), s(c.b), s(c.a)};
}

bool is_white_space(char32_t c) { return document::is_white_space(c); }

// A vertical line centred on x. The toolkit's lines sit half a point right
// of the given coordinates, so x + 0.5 lands on a pixel centre as asked.
void vline(ui::Painter& p, float x, float y0, float y1, float width, ui::Rgba color) {
    p.line(ImVec2(x - 0.5f, y0), ImVec2(x - 0.5f, y1), width, color);
}

Color mark_color(const Theme& th, std::uint8_t kind, std::uint8_t& tint) {
    switch (kind) {
        case 3: tint = 50; return th.success;
        case 4: tint = 46; return th.text_accent;
        case 5: tint = 44; return th.terminal.ansi[5];
        default: tint = 46; return th.error;
    }
}

}  // namespace

void EditorView::paint(ui::GuiContext& gui, ui::Painter& painter, const EditorOptions& options, bool has_focus) {
    const Theme& th = options.theme;
    const Settings& st = options.settings;
    const Buffer& buf = document.buffer;
    const std::vector<Token>& tokens = *document.tokens;
    const bool code = kind == EditorKind::Code;
    const std::uint64_t first = first_visible, last = last_visible;
    const double now = gui.time();
    const Selection& sel = buf.selection;
    auto y_of = [&](std::uint64_t line) { return text_origin.y + line_top(line) - scroll.y; };
    auto visible = [&](std::uint64_t line) { return line >= first && line <= last; };
    const float text_clip_left = area_min.x + gutter_width;

    painter.push_clip(ui::Rect{{text_clip_left, area_min.y}, {area_right, std::max(text_bottom, area_min.y)}});

    // 1. Active-line band, in the theme's own alpha (dimmed without focus).
    const bool all_empty = std::all_of(sel.ranges.begin(), sel.ranges.end(), [](const SelectionRange& r) { return r.empty(); });
    if (code && st.highlight_active_line && all_empty) {
        const std::uint64_t line = buf.char_to_line(sel.head());
        if (visible(line)) {
            const Color band = th.active_line;
            const ui::Rgba fill = has_focus ? rgba_of(band) : scaled(band, 140.0f / 255.0f);
            painter.rect_filled(ui::Rect{{text_clip_left, y_of(line)}, {area_right, y_of(line) + row_height}}, 0, fill);
        }
    }

    // 2. Bracket pair under a lone caret.
    if (sel.ranges.size() == 1 && sel.ranges[0].empty()) {
        if (auto pair = sexp::bracket_pair_at(tokens, sel.ranges[0].head)) {
            const Token& open = tokens[pair->first];
            const Token& close = tokens[pair->second];
            ui::Rgba tint, fill, outline;
            if (st.bracket_pair_highlight && st.rainbow_brackets && !th.rainbow.empty()) {
                const Color r = th.rainbow[open.depth % th.rainbow.size()];
                tint = alpha_of(r, th.dark ? 12 : 18);
                fill = alpha_of(r, 45);
                outline = alpha_of(r, 200);
            } else {
                tint = alpha_of(th.text, th.dark ? 9 : 12);
                fill = alpha_of(th.bracket_match, 150);
                outline = alpha_of(th.text_muted, 90);
            }
            range_rects(painter, open.start, close.end, first, last, tint);
            for (const Token* t : {&open, &close}) {
                const std::uint64_t line = buf.char_to_line(t->start);
                if (!visible(line)) continue;
                const std::uint64_t ls = buf.line_to_char(line);
                for (ScreenRect r : range_rects_in_line(line, t->start - ls, t->end - ls)) {
                    const ui::Rect box{{r.left - 1, r.top + 3}, {r.right + 1, r.bottom - 3}};
                    painter.rect_filled(box, 3, fill);
                    painter.rect_stroke(box, 3, 1, outline);
                }
            }
        }
    }

    // 3. Range marks, each with its underline and gutter glyph.
    for (const Mark& m : marks) {
        std::uint8_t tint = 46;
        const Color base = mark_color(th, m.kind, tint);
        range_rects(painter, m.start, m.end, first, last, alpha_of(base, tint));
        const std::uint64_t l0 = std::max(first, buf.char_to_line(m.start));
        const std::uint64_t l1 = std::min(last, buf.char_to_line(m.end));
        for (std::uint64_t line = l0; line <= l1; ++line) {
            const std::uint64_t ls = buf.line_to_char(line), le = buf.line_end(line);
            const float x0 = x_for_column(line, std::max(m.start, ls) - ls);
            const float x1 = x_for_column(line, std::min(m.end, le) - ls);
            const float y = y_of(line) + row_height - 2;
            painter.line(ImVec2(x0, y), ImVec2(x1, y), 1.5f, alpha_of(base, 200));
        }
        painter.pop_clip();
        gutter::paint_mark_glyph(*this, painter, options, m);
        painter.push_clip(ui::Rect{{text_clip_left, area_min.y}, {area_right, std::max(text_bottom, area_min.y)}});
    }

    // 4. The occurrence highlight plugs in here, with the Check Syntax overlays.

    // 5. Find matches, while the find bar is open.
    if (find_open && !find_matches.empty()) {
        const std::uint64_t lo = buf.line_to_char(first), hi = buf.line_end(last);
        auto it = std::partition_point(find_matches.begin(), find_matches.end(), [lo](const CharRange& r) { return r.end < lo; });
        for (; it != find_matches.end() && it->start <= hi; ++it) {
            const auto index = static_cast<std::size_t>(it - find_matches.begin());
            range_rects(painter, it->start, it->end, first, last,
                        rgba_of(find_current == index ? th.search_active_match : th.search_match));
        }
    }

    // 6. The flash of a Vim yank.
    if (vim && vim->yank_highlight) {
        flash = EditorFlash{true, vim->yank_highlight->start, vim->yank_highlight->end, now};
        vim->yank_highlight.reset();
    }
    if (flash.active) {
        const double e = now - flash.started_at;
        if (e >= 0.5) {
            flash.active = false;
        } else {
            const double a = e < 0.2 ? 100.0 : (1 - (e - 0.2) / 0.3) * 100.0;
            range_rects(painter, flash.start, flash.end, first, last, alpha_of(th.warning, clamp_alpha(a)));
            gui.repaint().request();
        }
    }

    // 7. Selections, over the full row height; a selected line break shows
    // as a little more than half a char.
    {
        const ui::Rgba color = has_focus ? rgba_of(th.selection)
                                         : alpha_of(th.selection, clamp_alpha(th.selection.unmultiplied().a * 0.6));
        for (const SelectionRange& r : sel.ranges) {
            if (r.empty()) continue;
            const std::uint64_t a = r.min(), b = r.max();
            const std::uint64_t la = buf.char_to_line(a), lb = buf.char_to_line(b);
            for (std::uint64_t line = std::max(la, first); line <= std::min(lb, last); ++line) {
                const std::uint64_t ls = buf.line_to_char(line), le = buf.line_end(line);
                std::vector<ScreenRect> rects =
                    range_rects_in_line(line, std::clamp(a, ls, le) - ls, std::clamp(b, ls, le) - ls);
                if (line != lb && !rects.empty()) rects.back().right += 0.6f * char_width;
                for (const ScreenRect& sr : rects) painter.rect_filled(rect_of(sr), 3, color);
            }
        }
    }

    // 8. Wrap guide.
    if (code && st.wrap_guide_column) {
        const float x = std::round(text_origin.x - scroll.x + char_width * static_cast<float>(*st.wrap_guide_column)) + 0.5f;
        if (x > text_origin.x)
            vline(painter, x, area_min.y, text_bottom, 1, rgba_of(th.wrap_guide));
    }

    // 9. Indent guides.
    if (code && st.indent_style != IndentStyle::Off && !th.rainbow.empty()) {
        auto X = [&](std::uint64_t line, std::uint64_t c) {
            if (auto it = line_layouts.find(line); it != line_layouts.end() && !it->second->rows.empty() &&
                                                   c < it->second->rows.front().char_x.size())
                return x_for_column(line, c);
            return static_cast<float>(c) * char_width + text_origin.x - scroll.x;
        };
        const std::size_t nr = th.rainbow.size();
        if (st.indent_style == IndentStyle::Lines) {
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
                auto b = sexp::enclosing_open(tokens, s);
                for (int step = 0; b && step < 33; ++step) {
                    const Token& t = tokens[*b];
                    if (buf.char_to_line(t.start) < line) {
                        const std::uint64_t c = buf.char_to_column(t.end - 1);
                        if (c < w || (n == w && c < 200)) guides.push_back({c, t.depth, b == active});
                    }
                    b = sexp::enclosing_open(tokens, t.start);
                }
                const float y = y_of(line);
                for (auto g = guides.rbegin(); g != guides.rend(); ++g) {
                    const float x = std::round(X(line, g->column)) + 0.5f;
                    ui::Rgba color;
                    float width = 1;
                    if (st.rainbow_indent_guides) {
                        color = alpha_of(th.rainbow[g->depth % nr], g->active ? 210 : 80);
                        width = g->active ? 1.5f : 1.0f;
                    } else {
                        color = rgba_of(g->active ? th.indent_guide_active : th.indent_guide);
                    }
                    vline(painter, x, y, y + row_height, width, color);
                }
            }
        } else {
            const ui::Rgba dot = alpha_of(th.text_placeholder, th.dark ? 90 : 110);
            for (std::uint64_t line = first; line <= last; ++line) {
                const std::uint64_t w = buf.line_indent(line), n = buf.line_len(line);
                if (w == 0 || n == w) continue;
                const float y = y_of(line);
                for (std::uint64_t k = 0; 2 * k < w; ++k)
                    painter.rect_filled(ui::Rect{{X(line, 2 * k), y}, {X(line, std::min(w, 2 * k + 2)), y + row_height}}, 0,
                                        alpha_of(th.rainbow[k % nr], th.dark ? 22 : 28));
                for (std::uint64_t c = 0; c < w; ++c)
                    painter.circle_filled(ImVec2((X(line, c) + X(line, c + 1)) / 2, y + row_height / 2), 1, dot);
            }
        }
    }

    // 10. Text.
    for (std::uint64_t line = first; line <= last; ++line) {
        const float y = y_of(line);
        if (long_lines.contains(line)) {
            paint_line(painter, line, y + row_height / 2, rgba_of(th.editor_fg));
            continue;
        }
        auto it = line_layouts.find(line);
        if (it == line_layouts.end()) continue;
        const ui::Galley& g = *it->second;
        painter.galley(ImVec2(text_origin.x - scroll.x, code ? y + (row_height - g.size.y) / 2 : y), g);
    }

    // 11. Embedded images and their previews plug in here.

    // 12. Diagnostic squiggles, fading in over 0.18 s.
    for (Diagnostic& d : diagnostics) {
        if (d.hide_while_editing && view::hidden_while_editing(d, editing_at)) d.shown_since.reset();
        else if (!d.shown_since) d.shown_since = now;
    }
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        if (!keep_diagnostic(i)) continue;
        const Diagnostic& d = diagnostics[i];
        const Color base = d.severity == DiagnosticSeverity::Warning ? th.warning : th.error;
        const float f = static_cast<float>(std::clamp((now - d.shown_since.value_or(now)) / 0.18, 0.0, 1.0));
        if (f < 1) gui.repaint().request();
        const ui::Rgba color = scaled(base, f);
        if (color.transparent()) continue;
        const auto [s, e] = displayed_span(d.start, d.end);
        const std::uint64_t l0 = std::max(first, buf.char_to_line(s)), l1 = std::min(last, buf.char_to_line(e));
        std::vector<ImVec2> points;
        for (std::uint64_t line = l0; line <= l1; ++line) {
            const std::uint64_t ls = buf.line_to_char(line), le = buf.line_end(line);
            const std::uint64_t c0 = s > ls ? std::min(s, le) - ls : 0;
            std::uint64_t c1 = std::min(e, le) >= ls ? std::min(e, le) - ls : 0;
            if (c1 == c0) c1 = c0 + 1;
            const float x0 = x_for_column(line, c0);
            const float x1 = std::max(x_for_column(line, c1), x0 + char_width);
            const float b = y_of(line) + row_height / 2 + std::min(0.36f * row_height, 9.0f);
            points.clear();
            bool up = true;
            for (float x = x0; x <= x1; x += 2.5f, up = !up) points.emplace_back(x, up ? b - 1.5f : b + 1.5f);
            if (points.size() >= 2) painter.polyline(points, false, 1.3f, color);
        }
    }

    // 13-14. Inline notes and failed-test boxes plug in here.

    // 15. Carets.
    paint_carets(gui, painter, options, has_focus, sel);
    painter.pop_clip();

    // 16. Gutter; the sticky header plugs in after it.
    if (code) gutter::show(*this, gui, painter, options);

    // 17-19. Hover effects and arrows, scroll bars, find panel and popups plug in here.

    // 20. Where an input-method window belongs.
    if (has_focus) {
        const std::uint64_t head = sel.head(), line = buf.char_to_line(head);
        const ImVec2 p = point_for_line_col(line, head - buf.line_to_char(line));
        ime_area = std::make_pair(ui::Rect{area_min, {area_right, text_bottom}},
                                  ui::Rect{p, {p.x + 2, p.y + row_height}});
    } else {
        ime_area.reset();
    }
}

void EditorView::paint_carets(ui::GuiContext& gui, ui::Painter& painter, const EditorOptions& options,
                              bool has_focus, const Selection& selection) {
    const Settings& st = options.settings;
    const Theme& th = options.theme;
    const Buffer& buf = document.buffer;
    const double now = gui.time();

    bool shown = true;
    if (has_focus && st.cursor_blink) {
        const double s = now - last_activity;
        if (s < 0.6) {
            gui.repaint().request_after(0.6 - s);
        } else {
            const double k = std::floor((s - 0.6) / 0.53);
            shown = static_cast<std::int64_t>(k) % 2 == 1;
            gui.repaint().request_after(std::max((k + 1) * 0.53 + 0.6 - s, 0.01));
        }
    }

    CursorShape shape = st.cursor_shape;
    if (vim) shape = vim->mode == VimMode::Insert ? CursorShape::Bar
                   : vim->mode == VimMode::Replace ? CursorShape::Underline
                                                   : CursorShape::Block;
    if (kind == EditorKind::Repl && !has_focus) shape = CursorShape::Bar;

    const float h = row_height, w = char_width;
    const ui::Rgba color = has_focus ? rgba_of(th.cursor) : alpha_of(th.cursor, 150);
    for (std::size_t i = 0; i < selection.ranges.size(); ++i) {
        std::uint64_t p = selection.ranges[i].head;
        const bool primary = i == selection.primary;
        if (primary && vim && vim->visual()) p = vim->visual_cursor;
        const std::uint64_t line = buf.char_to_line(p);
        ImVec2 at = point_for_line_col(line, p - buf.line_to_char(line));
        if (primary && st.smooth_caret) {
            const ImVec2 prev = smooth_caret.valid ? ImVec2(smooth_caret.x, smooth_caret.y) : at;
            const float dx = at.x - prev.x, dy = at.y - prev.y;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (!(d < 0.5f || d > 400.0f)) {
                at = ImVec2(prev.x + dx * 0.45f, prev.y + dy * 0.45f);
                gui.repaint().request();
            }
            smooth_caret = SmoothCaret{true, at.x, at.y};
        }
        if (!shown) continue;
        const float x = at.x, y = at.y;
        switch (shape) {
            case CursorShape::Bar: {
                const float b = std::clamp(st.cursor_width, 1.0f, 8.0f);
                const float radius = std::trunc(std::clamp(b / 2, 0.0f, 2.0f));
                painter.rect_filled(ui::Rect{{x - b / 2, y + 3}, {x + b / 2, y + h - 3}}, radius, color);
                break;
            }
            case CursorShape::Block: {
                const ui::Rect r{{x, y + 2}, {x + w, y + h - 2}};
                if (!has_focus) {
                    painter.rect_stroke(r, 2, 1.5f, color);
                    break;
                }
                painter.rect_filled(r, 2, color);
                const std::optional<char32_t> c = buf.char_at(p);
                if (c && !is_white_space(*c)) {
                    ui::TextFormat f;
                    f.family = std::string(ui::kMonospace);
                    f.size = options.font_size;
                    f.color = rgba_of(th.editor_bg);
                    std::string text;
                    utf8::append(text, *c);
                    auto g = gui.labels().get(gui.fonts(), ui::LayoutJob::simple(text, f));
                    painter.galley(ImVec2(x + (w - g->size.x) / 2, y + (h - g->size.y) / 2), *g);
                }
                break;
            }
            case CursorShape::Underline: {
                const float t = std::clamp(st.cursor_width, 1.0f, 6.0f);
                painter.rect_filled(ui::Rect{{x, y + h - 2 - t}, {x + w, y + h - 2}}, 0, color);
                break;
            }
        }
    }
}

}  // namespace nv
