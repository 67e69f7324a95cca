// Conversions between document positions and screen points over this
// frame's layouts: whole-line rows, long-line pieces, or the REPL's wrapped
// rows; fixed-pitch columns where a line has no layout yet.

#include <algorithm>
#include <cmath>

#include "editor_view/editor_view.h"

namespace nv {

namespace {

// The wrapped layout of a line in the REPL kind, else null.
const kit::Galley* wrapped_layout(const EditorView& v, std::uint64_t line) {
    // An empty line_tops stands for rows of uniform height, and callers then take the view:: path.
    // A line without a layout this frame also gives null, so callers need that fallback even when
    // line_tops is filled.
    if (v.line_tops.empty()) return nullptr;
    auto it = v.line_layouts.find(line);
    return it == v.line_layouts.end() ? nullptr : it->second.get();
}

}  // namespace

GeometryFrame EditorView::geometry() const {
    return GeometryFrame{text_origin.x, text_origin.y, scroll.x, scroll.y, row_height, char_width};
}

// Picks how columns map to x: long-line pieces first, then the galley's first row, else an empty
// shape, which means fixed-pitch columns. The shape borrows pointers into long_lines and
// line_layouts, so it must not outlive a change to either. Wrapped lines have to be handled
// through wrapped_layout beforehand, since later rows are ignored here.
LineShape EditorView::shape_of(std::uint64_t line) const {
    LineShape shape;
    if (auto it = long_lines.find(line); it != long_lines.end() && !it->second.layout.pieces.empty()) {
        shape.long_line = &it->second.layout;
        return shape;
    }
    if (auto it = line_layouts.find(line); it != line_layouts.end() && !it->second->rows.empty())
        shape.row_xs = &it->second->rows.front().char_x;
    return shape;
}

float EditorView::line_top(std::uint64_t line) const {
    return line < line_tops.size() ? line_tops[line] : static_cast<float>(line) * row_height;
}

float EditorView::x_for_column(std::uint64_t line, std::uint64_t column) const {
    if (const kit::Galley* g = wrapped_layout(*this, line))
        return view::screen_x(geometry(), g->char_position(column).x);
    return view::x_for_column(geometry(), shape_of(line), column);
}

ImVec2 EditorView::point_for_line_col(std::uint64_t line, std::uint64_t column) const {
    float row = 0;
    // The caret's row offset inside its wrapped line. With origin 50, line top 100, scroll 30 and
    // the caret on a second row at 20, the result is 50 + 100 - 30 + 20 = 140.
    if (const kit::Galley* g = wrapped_layout(*this, line)) row = g->caret_rect(column).first.y;
    return ImVec2(x_for_column(line, column), text_origin.y + line_top(line) - scroll.y + row);
}

std::uint64_t EditorView::hit_test(float x, float y) const {
    const Rope& text = document.buffer.rope;
    const GeometryFrame g = geometry();
    const std::uint64_t line = view::line_at_y(g, line_tops, y, text.len_lines());
    if (const kit::Galley* gal = wrapped_layout(*this, line)) {
        // Undoes point_for_line_col: a y of 140 with origin 50, scroll 30 and line top 100 gives
        // 20, the offset inside the galley. A point left of the text is then pulled to x 0, the
        // start of the row.
        const float dy = y - g.text_top_y + g.scroll_y - line_top(line);
        const float gx = std::max(view::local_x(g, x), 0.0f);
        const std::uint64_t column = gal->index_at(ImVec2(gx, dy));
        // Capping at the line's length keeps the position on this line instead of running into the
        // next one.
        return text.line_to_char(line) + std::min(column, view::line_length(text, line));
    }
    return view::hit_test(g, text, line_tops, [this](std::uint64_t l) { return shape_of(l); }, x, y);
}

// Takes columns within the line, not document offsets. A wrapped line yields one rectangle per row
// touched; otherwise there is exactly one.
std::vector<ScreenRect> EditorView::range_rects_in_line(std::uint64_t line, std::uint64_t s,
                                                        std::uint64_t e) const {
    std::vector<ScreenRect> out;
    if (const kit::Galley* g = wrapped_layout(*this, line)) {
        const float top0 = text_origin.y + line_top(line) - scroll.y;
        const float left0 = text_origin.x - scroll.x;
        std::uint64_t d = 0;
        for (const kit::GalleyRow& row : g->rows) {
            const std::uint64_t count = row.char_end - row.char_begin;
            const std::uint64_t end = d + count;
            // An empty range counts both row ends, so a caret at a wrap point touches both rows:
            // with rows 0-10 and 10-20, s = e = 10 matches twice. A non-empty range is half-open,
            // so 10-15 touches the second row alone.
            const bool touched = s == e ? (d <= s && s <= end) : (d < e && s < end);
            if (touched) {
                auto x_at = [&](std::uint64_t idx) {
                    return idx < row.glyphs.size() ? row.glyphs[idx].x : row.width;
                };
                // The comparison keeps the unsigned subtraction from wrapping when the range began
                // on an earlier row. For 5-15 over rows 0-10 and 10-20, the first row spans index
                // 5 to its full width and the second spans 0 to 5.
                const float l = x_at(s > d ? s - d : 0);
                const float r = x_at(std::min(end, e) - d);
                out.push_back(ScreenRect{left0 + row.x_offset + l, top0 + row.y, left0 + row.x_offset + r,
                                         top0 + row.y + row.height});
            }
            d = end;
        }
        return out;
    }
    out.push_back(view::range_rect_in_line(geometry(), shape_of(line), line, s, e));
    // range_rect_in_line is not given line_tops, so its vertical extent is replaced. This matters
    // for a line that has no layout while line_tops is filled.
    const float top = text_origin.y + line_top(line) - scroll.y;
    out.back().top = top;
    out.back().bottom = top + row_height;
    return out;
}

std::vector<ScreenRect> EditorView::range_rect_list(std::uint64_t start, std::uint64_t end, std::uint64_t first,
                                                    std::uint64_t last) const {
    const Rope& text = document.buffer.rope;
    if (line_tops.empty())
        return view::range_rects(geometry(), text, [this](std::uint64_t l) { return shape_of(l); }, start, end,
                                 first, last);
    std::vector<ScreenRect> rects;
    if (end < start) return rects;
    const std::uint64_t end_line = text.char_to_line(end);
    for (std::uint64_t line = std::max(text.char_to_line(start), first); line <= std::min(end_line, last); ++line) {
        const std::uint64_t ls = text.line_to_char(line), le = ls + view::line_length(text, line);
        // Clamping cuts the range to this line. For a range 5-25 and a line at 10-18, a and b
        // become 10 and 18, so columns 0 to 8 are covered.
        const std::uint64_t a = std::clamp(start, ls, le), b = std::clamp(end, ls, le);
        std::vector<ScreenRect> in_line = range_rects_in_line(line, a - ls, b - ls);
        // Half a character more shows that the line break is part of the range. It also gives an
        // empty line in the middle of a selection some width; at zero width it would be dropped
        // below.
        if (line != end_line && !in_line.empty()) in_line.back().right += char_width / 2;
        // Slivers under one unit wide are skipped unless the range itself is empty, where a
        // zero-width rectangle is the expected answer. The inset of 1 at top and bottom leaves a
        // gap between stacked rows.
        for (const ScreenRect& r : in_line)
            if (r.right - r.left >= 1 || start == end) rects.push_back(ScreenRect{r.left, r.top + 1, r.right, r.bottom - 1});
    }
    return rects;
}

void EditorView::range_rects(kit::Painter& painter, std::uint64_t start, std::uint64_t end, std::uint64_t first,
                             std::uint64_t last, kit::Rgba color) const {
    for (const ScreenRect& r : range_rect_list(start, end, first, last))
        painter.rect_filled(kit::Rect{{r.left, r.top}, {r.right, r.bottom}}, 3, color);
}

std::pair<std::uint64_t, std::uint64_t> EditorView::displayed_span(std::uint64_t s, std::uint64_t e) const {
    return view::displayed_span(document.char_reader(), s, e);
}

// Moves all ranges by screen rows when lines wrap, and by document lines otherwise. goal_column is
// filled only when absent, so repeated moves through short lines return to the starting column.
// All ranges aim for that one column, taken from the selection's head.
void EditorView::move_vertical(std::int64_t rows, bool extend) {
    Buffer& buf = document.buffer;
    Selection sel = buf.selection;
    const std::uint64_t head = sel.head();
    if (!line_tops.empty()) {
        const std::uint64_t line = buf.char_to_line(head);
        const ImVec2 p = point_for_line_col(line, head - buf.line_to_char(line));
        if (!goal_column) goal_column = std::max(std::round((p.x - text_origin.x) / char_width), 0.0f);
        for (SelectionRange& r : sel.ranges) {
            const std::uint64_t l = buf.char_to_line(r.head);
            const ImVec2 hp = point_for_line_col(l, r.head - buf.line_to_char(l));
            // Half a row is added to aim at the middle of the target row, since hp.y is a row's
            // top edge and rounding there could pick the neighbour. At a row height of 20, one row
            // down probes hp.y + 30.
            const std::uint64_t target = hit_test(text_origin.x + *goal_column * char_width,
                                                  hp.y + static_cast<float>(rows) * row_height + row_height / 2);
            r.head = target;
            if (!extend) r.anchor = target;
        }
    } else {
        if (!goal_column) goal_column = static_cast<float>(buf.char_to_column(head));
        const auto goal = static_cast<std::uint64_t>(*goal_column);
        for (SelectionRange& r : sel.ranges) {
            const std::uint64_t target = view::vertical_target(buf.rope, r.head, goal, rows);
            r.head = target;
            if (!extend) r.anchor = target;
        }
    }
    // Ranges may now coincide or overlap, for example after several reach the same line, so they
    // are normalized before the buffer gets them.
    sel.normalize();
    buf.set_selection(std::move(sel));
    buf.break_merge = true;
}

bool EditorView::caret_on_edge_row(bool last) const {
    const Buffer& buf = document.buffer;
    const std::uint64_t head = buf.selection.head();
    const std::uint64_t line = buf.char_to_line(head);
    if (!line_tops.empty()) {
        // Adding the scroll and removing the origin turns the screen point back into a document y.
        // In a wrapped line the caret is therefore on the edge only in its outermost row.
        // line_tops.back() serves as the bottom of the text, and 0.5 absorbs float rounding.
        const float dy = point_for_line_col(line, head - buf.line_to_char(line)).y + scroll.y - text_origin.y;
        return last ? dy + row_height >= line_tops.back() - 0.5f : dy < 0.5f;
    }
    return last ? line + 1 == buf.len_lines() : line == 0;
}

bool EditorView::input_is_complete() {
    return view::input_is_complete(document.char_reader(), document.token_view(), document.buffer.selection.head());
}

float EditorView::visible_height() const { return text_bottom - area_min.y - top_inset(); }

std::pair<std::uint64_t, std::uint64_t> EditorView::visible_lines() const {
    const std::uint64_t lines = document.buffer.len_lines();
    // REPL rows differ in height, so division cannot find them and the whole document is returned.
    // The negated test also catches a zero or NaN row height before it is used as a divisor.
    if (kind == EditorKind::Repl || !(row_height > 0)) return {0, lines - 1};
    const auto first = static_cast<std::uint64_t>(std::floor(std::max(scroll.y, 0.0f) / row_height));
    const auto span = static_cast<std::uint64_t>(std::ceil(std::max(visible_height(), 0.0f) / row_height));
    // Scrolling past the end would otherwise put the first line beyond the last.
    const std::uint64_t f = std::min(first, lines - 1);
    return {f, std::min(lines - 1, first + span + 1)};
}

}  // namespace nv
