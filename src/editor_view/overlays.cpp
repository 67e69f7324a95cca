/*
 * Draws what appears over the text around the caret and the pointer: matching occurrences, link
 * underlines, binding arrows, diagnostic tints and the hover popup. Occurrences follow the caret
 * and use the binding arrows if they can, or else equal names in the visible lines. The hover path
 * runs once per frame and keeps its resting point and start time in the view; underline and arrows
 * appear at once, while the popup waits for the pointer to rest. Both paths read the view's text
 * origin, scroll and visible lines, so these must be current before painting.
 */
#include "editor_view/overlays.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "editor_view/popups.h"
#include "editor_view/scroll_bars.h"
#include "editor_view/vim_popups.h"
#include "theme/chrome_colors.h"
#include "theme/color.h"
#include "util/utf8.h"

namespace nv::overlays {

namespace {

bool is_symbol(const Token& t) { return t.kind == TokenKind::Symbol; }

// Both ends count, so a caret directly behind a name still touches it: 8 lies in 5 to 8.
bool contains_closed(std::uint64_t start, std::uint64_t end, std::uint64_t p) { return start <= p && p <= end; }

// Converts a line's top from document to screen coordinates.
float line_y(const EditorView& v, std::uint64_t line) { return v.text_origin.y + v.line_top(line) - v.scroll.y; }

// Middle of a range's x extent on its first line, at the line's centre.
ImVec2 range_anchor(const EditorView& v, std::uint64_t start, std::uint64_t end) {
    const Buffer& buf = v.document.buffer;
    const std::uint64_t line = buf.char_to_line(start), ls = buf.line_to_char(line);
    const float x0 = v.x_for_column(line, start - ls);
    // A range that continues on later lines is cut at the end of its first line, so both x values
    // belong to the same row.
    const float x1 = v.x_for_column(line, std::min(end, buf.line_end(line)) - ls);
    return ImVec2((x0 + x1) / 2, line_y(v, line) + v.row_height / 2);
}

// Lexical bindings leave the switch and share the accent colour returned below it.
Color arrow_color(const Theme& th, view::ArrowKind kind) {
    switch (kind) {
        case view::ArrowKind::Imported: return th.syntax.keyword.color;
        case view::ArrowKind::Tail: return th.syntax.string.color;
        case view::ArrowKind::Lexical: break;
    }
    return th.text_accent;
}

// Prefers the token at the offset and otherwise takes the one ending exactly there. In "(foo)"
// with the caret at 4, the token at the caret is the closing bracket, so the symbol before it, 1
// to 4, is chosen. Keywords are never returned.
std::optional<Token> symbol_for_occurrences(TokenView tokens, std::uint64_t p) {
    auto usable = [](const Token& t) { return is_symbol(t) && t.highlight != HighlightClass::Keyword; };
    const auto [index, inside] = view::token_at_offset(tokens, p);
    if (inside && usable(*inside)) return inside;
    if (index > 0 && tokens[index - 1].end == p && usable(tokens[index - 1])) return tokens[index - 1];
    return std::nullopt;
}

// Finds a lexical arrow touching the offset at either end, then gathers the targets of all lexical
// arrows from the same binding. With arrows from 3 to 4 leading to 10 to 11 and 20 to 21, offset
// 21 returns all three ranges. An empty result sends the caller to the search by name.
std::vector<CharRange> ranges_from_arrows(const SyntaxOverlay& overlay, std::uint64_t p) {
    const auto lexical = [](const BindingArrow& a) { return a.kind == view::ArrowKind::Lexical; };
    auto hit = std::find_if(overlay.arrows.begin(), overlay.arrows.end(), [&](const BindingArrow& a) {
        return lexical(a) && (contains_closed(a.from_start, a.from_end, p) || contains_closed(a.to_start, a.to_end, p));
    });
    if (hit == overlay.arrows.end()) return {};
    const CharRange binding{hit->from_start, hit->from_end};
    std::vector<CharRange> out{binding};
    for (const BindingArrow& a : overlay.arrows)
        if (lexical(a) && a.from_start == binding.start && a.from_end == binding.end)
            out.push_back(CharRange{a.to_start, a.to_end});
    std::sort(out.begin(), out.end(),
              [](const CharRange& a, const CharRange& b) { return std::tie(a.start, a.end) < std::tie(b.start, b.end); });
    // Removes equal neighbours only, so it depends on the sort by start and end just above.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Draws the line a little over half the font size below the row's centre: with a row of 20 and a
// font of 14 it lies 17.7 below the row's top. It also requests the hand cursor for this frame.
void paint_link_underline(const EditorView& v, kit::GuiContext& gui, kit::Painter& p, const EditorOptions& options,
                          const Token& t) {
    const Buffer& buf = v.document.buffer;
    const std::uint64_t line = buf.char_to_line(t.start), ls = buf.line_to_char(line);
    const float y = line_y(v, line) + v.row_height / 2 + 0.55f * options.font_size;
    p.line(ImVec2(v.x_for_column(line, t.start - ls), y), ImVec2(v.x_for_column(line, t.end - ls), y), 1,
           rgba_of(options.theme.text_accent));
    gui.cursor().want(kit::CursorShape::Hand);
}

// Dereferences the syntax overlay without a test, so the caller must make sure that it is set.
void paint_arrows(const EditorView& v, kit::Painter& p, const Theme& th, const Token& t) {
    for (const BindingArrow& a : arrows_for(*v.syntax_overlay, t)) {
        const ArrowPath path = arrow_path(range_anchor(v, a.from_start, a.from_end), range_anchor(v, a.to_start, a.to_end));
        const kit::Rgba c = alpha_of(arrow_color(th, a.kind), 200);
        p.bezier(path.start, path.control1, path.control2, path.end, 1.5f, c);
        p.circle_filled(path.start, 3, c);
        p.triangle_filled(path.end, path.head_left, path.head_right, c);
    }
}

// Diagnostics running past their underlined span show their whole range.
void tint_long_diagnostics(const EditorView& v, kit::Painter& p, const Theme& th, const Token& t) {
    for (std::size_t i = 0; i < v.diagnostics.size(); ++i) {
        if (!v.keep_diagnostic(i)) continue;
        const Diagnostic& d = v.diagnostics[i];
        // A cheap first test on the full range. The displayed span lies within it, so a diagnostic
        // that fails here need not have its span computed.
        if (d.start > t.end || d.end < t.start) continue;
        const auto [s, e] = v.displayed_span(d.start, d.end);
        if (s > t.end || e < t.start) continue;
        // Tints only where the underline shows less than the diagnostic covers. A range of 10 to
        // 80 displayed as 10 to 25 is tinted in full; one displayed whole gets no tint.
        if (d.start < s || d.end > e) {
            const Color c = d.severity == DiagnosticSeverity::Warning ? th.warning : th.error;
            v.range_rects(p, d.start, d.end, v.first_visible, v.last_visible, alpha_of(c, 26));
        }
    }
}

// Runs on each frame while the pointer rests, so the start of the last requested symbol is
// remembered and a single event is queued. Moving to another symbol replaces it, and coming back
// then asks again.
void look_up_once(EditorView& v, const Token& t) {
    if (!is_symbol(t) || v.hover_requested_at == t.start) return;
    v.hover_requested_at = t.start;
    v.events.push_back(editor_event::HoverLookup{t.start});
}

}  // namespace

// Returns, in order of start, the symbol tokens between the two limits whose characters equal
// those of start to end. That original range is part of the result even if it lies outside the
// limits.
std::vector<CharRange> collect_identifier_ranges(TokenView tokens, const CharReader& chars,
                                                 std::uint64_t start, std::uint64_t end, std::uint64_t first_start,
                                                 std::uint64_t last_end) {
    const std::u32string name = chars.substr(start, end - start);
    std::vector<CharRange> out;
    for (std::size_t i = view::token_at_offset(tokens, first_start).first; i < tokens.size() && tokens[i].start <= last_end;
         ++i) {
        const Token& t = tokens[i];
        // Comparing lengths first avoids reading characters for most mismatches, and the size test
        // keeps a token that reaches beyond the text from being compared.
        if (is_symbol(t) && t.end <= chars.size() && t.end - t.start == name.size() && chars.matches(t.start, name))
            out.push_back(CharRange{t.start, t.end});
    }
    // The caret's own symbol may be scrolled out of the searched lines. Adding it lets a single
    // visible match still reach the two ranges that paint_occurrences requires; the sort puts it
    // back in its place.
    if (std::find(out.begin(), out.end(), CharRange{start, end}) == out.end()) {
        out.push_back(CharRange{start, end});
        std::sort(out.begin(), out.end(), [](const CharRange& a, const CharRange& b) { return a.start < b.start; });
    }
    return out;
}

// Binding arrows come first because they tell apart equal names with different bindings. Without
// an arrow at the offset, symbols are matched by their characters, and only in the visible lines,
// which limits the work per frame.
std::vector<CharRange> occurrence_ranges(const EditorView& v, TokenView tokens, std::uint64_t p) {
    if (v.syntax_overlay && !v.syntax_overlay->arrows.empty()) {
        std::vector<CharRange> from_arrows = ranges_from_arrows(*v.syntax_overlay, p);
        if (!from_arrows.empty()) return from_arrows;
    }
    const std::optional<Token> t = symbol_for_occurrences(tokens, p);
    if (!t) return {};
    const Buffer& buf = v.document.buffer;
    return collect_identifier_ranges(tokens, v.document.char_reader(), t->start, t->end, buf.line_to_char(v.first_visible),
                                     buf.line_end(v.last_visible));
}

// Small movements keep the old hover with its start time, so a trembling hand does not restart the
// delay. The distance is measured from the stored resting point, not from the last frame, so a
// slow drift adds up and in time starts a new hover.
std::optional<EditorHover> next_hover(const std::optional<EditorHover>& hover, ImVec2 p, double now) {
    if (hover) {
        const float dx = p.x - hover->position.x, dy = p.y - hover->position.y;
        if (std::sqrt(dx * dx + dy * dy) < kRestRadius) return hover;
    }
    return EditorHover{p, now};
}

std::optional<Token> hovered_token(const EditorView& v, TokenView tokens, ImVec2 p) {
    const std::uint64_t offset = v.hit_test(p.x, p.y);
    const std::optional<Token> t = view::token_at_offset(tokens, offset).second;
    if (!t) return std::nullopt;
    const Buffer& buf = v.document.buffer;
    const std::uint64_t line = buf.char_to_line(t->start), ls = buf.line_to_char(line);
    // The pointer's x is compared with the part of the token on its first line, with a tolerance
    // of 1 at each side. The offset alone would not tell whether the pointer is really over the
    // token's text.
    const std::uint64_t end = std::min(t->end, buf.line_end(line));
    if (p.x < v.x_for_column(line, t->start - ls) - 1 || p.x > v.x_for_column(line, end - ls) + 1) return std::nullopt;
    return t;
}

// Picks arrows with an end that covers the whole token, in the overlay's order and up to
// kMaxArrows. An empty range counts as one character wide, so one at 5 covers a token from 5 to 6.
std::vector<BindingArrow> arrows_for(const SyntaxOverlay& overlay, const Token& t) {
    const auto covers = [&](std::uint64_t s, std::uint64_t e) { return s <= t.start && std::max(e, s + 1) >= t.end; };
    std::vector<BindingArrow> out;
    for (const BindingArrow& a : overlay.arrows) {
        if (out.size() == kMaxArrows) break;
        if (covers(a.from_start, a.from_end) || covers(a.to_start, a.to_end)) out.push_back(a);
    }
    return out;
}

// The curve rises by a quarter of the distance, held between 12 and 60: ends 100 apart give 25, 20
// apart give 12, and 400 apart give 60. The last control point is straight above the end, so the
// curve arrives from above and the head can always point down.
ArrowPath arrow_path(ImVec2 s, ImVec2 e) {
    const float dx = e.x - s.x, dy = e.y - s.y;
    const float lift = std::clamp(0.25f * std::sqrt(dx * dx + dy * dy), 12.0f, 60.0f);
    return ArrowPath{s, ImVec2(s.x, s.y - lift), ImVec2(e.x, e.y - lift), e, ImVec2(e.x - 3.5f, e.y - 7),
                     ImVec2(e.x + 3.5f, e.y - 7)};
}

// Lists diagnostics first and then tooltips, which is also the order in the popup. A diagnostic
// needs only to touch the token, whereas a tooltip must cover it completely.
std::vector<PopupEntry> hover_entries(const EditorView& v, const Token& t, const Theme& th) {
    std::vector<PopupEntry> out;
    for (std::size_t i = 0; i < v.diagnostics.size(); ++i) {
        if (!v.keep_diagnostic(i)) continue;
        const Diagnostic& d = v.diagnostics[i];
        if (d.start > t.end || d.end < t.start) continue;  // the displayed span lies within
        const auto [s, e] = v.displayed_span(d.start, d.end);
        if (s <= t.end && e >= t.start)
            out.push_back({d.severity == DiagnosticSeverity::Warning ? th.warning : th.error, d.message});
    }
    if (v.syntax_overlay) {
        for (const SyntaxTooltip& tip : v.syntax_overlay->tooltips) {
            if (!(tip.start <= t.start && tip.end >= t.end)) continue;
            // A tooltip repeating a text already listed is left out, so the same message does not
            // appear twice.
            const bool repeated =
                std::any_of(out.begin(), out.end(), [&](const PopupEntry& e) { return e.text == tip.text; });
            if (!repeated) out.push_back({th.text_muted, tip.text});
        }
    }
    return out;
}

// Places the popup below the row and moves it above only if it overflows there and fits above.
// With a row at 100, 20 high, and a popup of 50, the top is 124; if the bounds end at 160 and
// begin at or before 46, it becomes 46. Where neither side fits, it stays below.
kit::Rect hover_popup_rect(ImVec2 size, float x, float row_top, float row_height, const kit::Rect& bounds) {
    constexpr float kGap = 4;
    float left = std::min(x, bounds.max.x - size.x);
    // Applied after the right edge, so a popup wider than the bounds keeps its left side visible
    // and runs over on the right.
    left = std::max(left, bounds.min.x);
    float top = row_top + row_height + kGap;
    if (top + size.y > bounds.max.y && row_top - kGap - size.y >= bounds.min.y) top = row_top - kGap - size.y;
    return kit::Rect{{left, top}, {left + size.x, top + size.y}};
}

// Lays out all text before painting, because the frame's size and place depend on it, then draws
// the same galleys. The lines go into a tinted box at the top and the entries follow beneath it.
kit::Rect popup_frame(kit::GuiContext& gui, const PopupAnchor& at, const Theme& th,
                      std::span<const std::string> lines, std::span<const PopupEntry> entries, float font_size) {
    kit::FontBank& fonts = gui.fonts();
    const ChromeColors chrome = ChromeColors::from_theme(th);
    kit::TextFormat doc;
    doc.family = std::string(kit::kMonospace);
    doc.size = std::round(0.8f * font_size);
    doc.color = rgba_of(th.text);
    // Text wraps at the body width, narrower where the editor is narrow.
    const float body = std::clamp(at.bounds.width() - 24, 40.0f, kHoverBodyWidth);
    std::vector<std::shared_ptr<const kit::Galley>> doc_rows, entry_rows;
    float doc_height = 0, entries_height = 0, content = 0;
    for (const std::string& l : lines) {
        // The box insets its text by 10 on each side, hence the narrower wrap width here and the
        // 20 added back to the content width.
        doc_rows.push_back(gui.labels().get(fonts, kit::LayoutJob::simple(l, doc, body - 20)));
        doc_height += doc_rows.back()->size.y;
        content = std::max(content, doc_rows.back()->size.x + 20);
    }
    for (const PopupEntry& e : entries) {
        kit::TextFormat f;
        f.size = 13.5f;
        f.color = rgba_of(e.color);
        entry_rows.push_back(gui.labels().get(fonts, kit::LayoutJob::simple(e.text, f, body)));
        entries_height += entry_rows.back()->size.y;
        content = std::max(content, entry_rows.back()->size.x);
    }
    content = std::ceil(content);
    // The 14 is 7 above and 7 below the rows. Two rows of 16 make a box of 46; with the gap of 6,
    // one entry 18 high and the frame's margins of 9, the popup is 88 high.
    const float box_height = doc_rows.empty() ? 0 : doc_height + 14;
    const float gap = !doc_rows.empty() && !entry_rows.empty() ? 6 : 0;
    const kit::Rect frame = hover_popup_rect(ImVec2(content + 24, 9 + box_height + gap + entries_height + 9), at.x,
                                             at.row_top, at.row_height, at.bounds);
    const float x = frame.min.x, y = frame.min.y;

    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &fonts);
    p.shadow(frame, 8, 16, ImVec2(0, 4), rgba_of(chrome.shadow));
    p.rect_filled(frame, 8, rgba_of(chrome.popup));
    p.rect_stroke(frame, 8, 1, rgba_of(chrome.border));
    float cy = y + 9;
    if (!doc_rows.empty()) {
        const kit::Rect box{{x + 12, cy}, {x + 12 + content, cy + box_height}};
        p.rect_filled(box, 6, rgba_of(theme::lerp_color(chrome.popup, th.text_accent, 0.08f)));
        float ly = cy + 7;
        for (const auto& g : doc_rows) {
            p.galley(ImVec2(x + 22, ly), *g);
            ly += g->size.y;
        }
        cy += box_height + gap;
    }
    for (const auto& g : entry_rows) {
        p.galley(ImVec2(x + 12, cy), *g);
        cy += g->size.y;
    }
    // Like a tooltip it claims no pointer: the text below stays hovered.
    return frame;
}

// Marks occurrences only while nothing is selected. A symbol that occurs once stays unmarked, as
// there is nothing to relate it to.
void paint_occurrences(const EditorView& v, kit::Painter& painter, const EditorOptions& options) {
    const Selection& sel = v.document.buffer.selection;
    if (!sel.primary_range().empty()) return;
    const std::vector<CharRange> ranges = occurrence_ranges(v, v.document.token_view(), sel.head());
    if (ranges.size() < 2) return;
    const kit::Rgba c = alpha_of(options.theme.highlight_read, 120);
    const Buffer& buf = v.document.buffer;
    // Ranges found through arrows may lie anywhere in the document, so those that do not touch the
    // visible lines are skipped before any rectangle is computed.
    const std::uint64_t lo = buf.line_to_char(v.first_visible), hi = buf.line_end(v.last_visible);
    for (const CharRange& r : ranges)
        if (r.end >= lo && r.start <= hi) v.range_rects(painter, r.start, r.end, v.first_visible, v.last_visible, c);
}

namespace {

// A Vim command line or a Space-leader sequence in progress holds the hover.
bool vim_busy(const EditorView& v) {
    if (!v.vim) return false;
    if (v.vim->command_line) return true;
    // A hook that is set replaces the built-in leader hints; either one returning a value means
    // that a sequence is in progress.
    const auto& hook = view::leader_hints_hook();
    return (hook ? hook(v) : view::vim_leader_hints(v)).has_value();
}

}  // namespace

// Advances the hover by one frame. Each early exit that resets it makes the full delay start over,
// while returning during the wait keeps the start time for the next frame.
void show_hover(EditorView& v, kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options) {
    const kit::RegionResponse& r = v.response;
    const ImVec2 p = r.pointer;
    if (!r.hovered || !ImGui::IsMousePosValid(&p) || vim_busy(v)) {
        v.hover.reset();
        return;
    }
    // The area left of the text, the scroll bar's strip and a drag in progress do not count as
    // hovering over text.
    if (p.x < v.text_origin.x || p.x > v.area_right - scroll_bars::kWidth || r.dragging) {
        v.hover.reset();
        return;
    }
    const double now = gui.time();
    // From here on the hover has a value, which the elapsed time below relies on.
    v.hover = next_hover(v.hover, p, now);
    const TokenView tokens = v.document.token_view();
    const std::optional<Token> t = hovered_token(v, tokens, p);
    if (t && is_symbol(*t) && view::command_held()) paint_link_underline(v, gui, painter, options, *t);
    if (t && options.settings.show_binding_arrows && v.syntax_overlay) paint_arrows(v, painter, options.theme, *t);

    const double elapsed = now - v.hover->since;
    if (elapsed < kHoverDelay) {
        // A resting pointer sends no events, so a frame is requested for the rest of the delay.
        // The extra 0.01 seconds make it fall just after the limit rather than just before.
        gui.repaint().request_after(kHoverDelay + 0.01 - elapsed);
        return;
    }
    if (!t) return;
    look_up_once(v, *t);
    const std::vector<PopupEntry> entries = hover_entries(v, *t, options.theme);
    tint_long_diagnostics(v, painter, options.theme, *t);
    static const std::vector<std::string> kNoLines;
    // The lines belong to the token starting at their offset. Comparing it with the hovered token
    // keeps lines fetched for another symbol out of this popup.
    const std::vector<std::string>& lines = v.bluebox && v.bluebox->offset == t->start ? v.bluebox->lines : kNoLines;
    // With neither entries nor lines there is no popup, but the lookup has been queued and the
    // tints drawn by then.
    if (entries.empty() && lines.empty()) return;
    const Buffer& buf = v.document.buffer;
    const std::uint64_t line = buf.char_to_line(t->start);
    const ImVec2 token = v.point_for_line_col(line, t->start - buf.line_to_char(line));
    const kit::Rect editor{{v.area_min.x, v.area_min.y}, {v.area_right - scroll_bars::kWidth, v.text_bottom}};
    popup_frame(gui, PopupAnchor{token.x, token.y, v.row_height, editor}, options.theme, lines, entries,
                options.font_size);
}

}  // namespace nv::overlays
