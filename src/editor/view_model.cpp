/*
 * Carries an editor view's decorations through text edits, decides which diagnostics are visible,
 * and converts between text offsets and screen points. Pending document edits go through
 * shift_marks and apply_change, which must run before decoration offsets are compared with the new
 * text. The point conversions go from screen x to local x to a column, and a line's LineShape
 * picks how that last step is measured. hit_test and range_rects build on these conversions for
 * whole texts. Apart from the mask cached in DiagnosticFilter, nothing here keeps state between
 * calls; the callers own the records.
 */
#include "editor/view_model.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <unordered_set>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "editor/document.h"
#include "editor/rope.h"
#include "editor/sexp.h"
#include "util/utf8.h"

namespace nv::view {

// ---- Carrying positions through edits ----

std::uint64_t shift_start(std::uint64_t x, const TextChange& c) {
    if (x < c.start) return x;
    // The x == c.start test covers a pure insertion, where old_end equals start and the first test
    // alone would let the offset move.
    if (x < c.old_end || x == c.start) return c.start;
    // Here x is at least old_end, so the unsigned subtraction cannot wrap. Replacing [5, 8) by one
    // char takes 10 to 10 + 1 - 3 = 8.
    return x + c.new_len - (c.old_end - c.start);
}

std::uint64_t shift_end(std::uint64_t x, const TextChange& c) {
    if (x < c.start) return x;
    // Unlike shift_start, there is no special case for x == c.start: inserting 2 chars at 5 falls
    // through to the last line and takes 5 to 7.
    if (x < c.old_end) return c.start + c.new_len;
    return x + c.new_len - (c.old_end - c.start);
}

// Text inserted at either edge joins the range: 2 chars typed at 5 or at 8 both turn [5, 8) into
// [5, 10). A range deleted as a whole collapses to an empty one at the start of the change. The
// max only matters for a range that arrives with its end below its start.
void shift_range(std::uint64_t& start, std::uint64_t& end, const TextChange& c) {
    start = shift_start(start, c);
    end = std::max(shift_end(end, c), start);
}

bool overlaps(std::uint64_t start, std::uint64_t end, const TextChange& c) {
    // Both comparisons are strict, so touching is not overlapping: replacing [8, 10) leaves [5, 8)
    // alone.
    return c.start < end && start < c.old_end;
}

namespace {

template <class T>
void drop_overlapped_and_shift(std::vector<T>& entries, const TextChange& c, auto&& keep_anyway) {
    // Overlap is tested before any shifting, because the change is given in positions of the text
    // before the edit and the entries must still be in those too.
    std::erase_if(entries, [&](const T& t) { return !keep_anyway(t) && overlaps(t.start, t.end, c); });
    for (T& t : entries) shift_range(t.start, t.end, c);
}

}  // namespace

void apply_change(ViewDecorations& d, const TextChange& c) {
    // Check Syntax entries survive an overlapping edit and are only shifted; hidden_while_editing
    // keeps them out of sight meanwhile.
    drop_overlapped_and_shift(d.diagnostics, c, [](const Diagnostic& x) { return x.hide_while_editing; });
    drop_overlapped_and_shift(d.test_results, c, [](const TestResult&) { return false; });
    // Marks and the overlay ranges below are never dropped, so one whose text is deleted stays in
    // its list as an empty range.
    for (Mark& m : d.marks) shift_range(m.start, m.end, c);
    if (d.syntax_overlay) {
        for (BindingArrow& a : d.syntax_overlay->arrows) {
            shift_range(a.from_start, a.from_end, c);
            shift_range(a.to_start, a.to_end, c);
        }
        for (SyntaxTooltip& t : d.syntax_overlay->tooltips) shift_range(t.start, t.end, c);
        for (CharRange& r : d.syntax_overlay->unused_ranges) shift_range(r.start, r.end, c);
        for (DocLinkRange& l : d.syntax_overlay->doc_links) shift_range(l.start, l.end, c);
    }
    if (d.bluebox) d.bluebox->offset = shift_start(d.bluebox->offset, c);
    for (InlineNote& n : d.inline_notes) n.offset = shift_start(n.offset, c);
    // The end rule keeps this point behind text inserted exactly at it, where the start rule would
    // leave it in front.
    if (d.editing_at) d.editing_at = shift_end(*d.editing_at, c);
}

void shift_marks(ViewDecorations& decorations, Document& doc) {
    // Each change is measured against positions the earlier ones have already moved, so the list
    // must be applied front to back.
    for (const TextChange& c : doc.take_view_changes()) apply_change(decorations, c);
}

// ---- Which diagnostics are shown ----

std::string_view first_line(std::string_view message) {
    // The result is a view into message and lives no longer than it. Without a line feed the
    // message comes back whole, even with a carriage return at its end.
    const auto lf = message.find('\n');
    if (lf == std::string_view::npos) return message;
    std::string_view line = message.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool hidden_while_editing(const Diagnostic& d, std::optional<std::uint64_t> editing_at) {
    // Both ends count as inside: a diagnostic on [5, 8) is hidden for an editing point of 5
    // through 8, so typing right after its last char hides it as well.
    return d.hide_while_editing && editing_at && d.start <= *editing_at && *editing_at <= d.end;
}

namespace {

struct RepeatKey {
    std::uint64_t start;
    std::uint64_t end;
    DiagnosticSeverity severity;
    // Points into the diagnostic's own message, so a key must not outlive the list it was made
    // from. keep_mask holds its keys only for the length of one call.
    std::string_view line;
    bool operator==(const RepeatKey&) const = default;
};

struct RepeatKeyHash {
    std::size_t operator()(const RepeatKey& k) const {
        std::size_t h = std::hash<std::string_view>{}(k.line);
        // Every field compared by operator== may feed the hash, and nothing else may, or equal
        // keys could land in different buckets and repeats would be missed.
        for (std::uint64_t v : {k.start, k.end, static_cast<std::uint64_t>(k.severity)})
            h ^= std::hash<std::uint64_t>{}(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        return h;
    }
};

}  // namespace

std::vector<bool> keep_mask(std::span<const Diagnostic> diagnostics,
                            std::optional<std::uint64_t> editing_at) {
    // A diagnostic repeats an earlier one that is not hidden while editing;
    // such earlier ones, shown or themselves repeats, all share one key.
    std::vector<bool> mask(diagnostics.size(), false);
    std::unordered_set<RepeatKey, RepeatKeyHash> seen;
    seen.reserve(diagnostics.size());
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        const Diagnostic& d = diagnostics[i];
        // Hidden entries are skipped before they can claim a key. If a hidden entry is followed by
        // an equal one that is not hidden, the later one is still shown.
        if (hidden_while_editing(d, editing_at)) continue;
        // insert reports true only for the first entry with a key, which makes that one visible
        // and leaves its repeats off.
        mask[i] = seen.insert(RepeatKey{d.start, d.end, d.severity, first_line(d.message)}).second;
    }
    return mask;
}

}  // namespace nv::view

namespace nv {

void DiagnosticFilter::refresh(std::uint64_t frame, std::uint64_t revision,
                               const ViewDecorations& decorations) {
    // The list is represented by its size and address, which keeps the comparison cheap; the
    // address is only compared, never read through. A new frame number alone is enough to force a
    // recompute.
    const Key key{frame, revision, decorations.editing_at, decorations.diagnostics.size(),
                  decorations.diagnostics.data()};
    // key_ is empty before the first call and so equals no key, which makes the first refresh
    // compute the mask.
    if (key_ == key) return;
    key_ = key;
    mask_ = view::keep_mask(decorations.diagnostics, decorations.editing_at);
}

}  // namespace nv

namespace nv::view {

std::optional<std::uint64_t> next_editing_at(std::optional<std::uint64_t> editing_at,
                                             const EditingFrame& frame, const Document& doc) {
    // A text change is tested first, so it sets the point even when the view has no focus.
    if (frame.text_changed) return frame.caret;
    if (!editing_at) return std::nullopt;
    if (!frame.focused) return std::nullopt;
    // A caret that differs from the editing point is not enough to clear it; the selection must
    // also have changed during this frame.
    if (frame.caret == *editing_at || !frame.selection_changed) return editing_at;
    const TokenView tokens = doc.token_view();
    const std::optional<std::size_t> outer = sexp::outermost_open(tokens, *editing_at);
    // Outside any bracket there is no form to stay within, so the first caret move ends the
    // editing state.
    if (!outer) return std::nullopt;
    const Token& open = tokens[*outer];
    // The caret must lie strictly between the outer edges of the form. For a form over [10, 20),
    // carets 11 to 19 keep the point, while 10 and 20 clear it. An unclosed bracket has no right
    // edge, so every caret after its start counts as inside.
    if (frame.caret <= open.start) return std::nullopt;
    if (open.has_partner() && frame.caret >= tokens[open.partner].end) return std::nullopt;
    return editing_at;
}

// ---- Line geometry ----

LongLineLayout layout_from_advances(std::span<const float> advances, std::size_t piece_chars) {
    LongLineLayout layout;
    // A step of 0 would never advance the loop below.
    piece_chars = std::max<std::size_t>(piece_chars, 1);
    float x = 0;
    // The start == 0 test gives an empty line one empty piece with the single boundary 0, so
    // lookups still find a piece.
    for (std::size_t start = 0; start < advances.size() || start == 0; start += piece_chars) {
        const std::size_t end = std::min(advances.size(), start + piece_chars);
        auto xs = std::make_shared<std::vector<float>>();
        xs->reserve(end - start + 1);
        float w = 0;
        xs->push_back(0);
        // w restarts in each piece, so xs are relative to the piece while x is relative to the
        // line. Advances 5, 5, 5 cut by 2 give xs 0, 5, 10 at x 0, then xs 0, 5 at x 10, with a
        // total width of 15.
        for (std::size_t i = start; i < end; ++i) xs->push_back(w += advances[i]);
        layout.pieces.push_back(LinePiece{std::move(xs), start, end, x, w});
        x += w;
        if (end == advances.size()) break;
    }
    layout.total_width = x;
    return layout;
}

std::vector<CharRange> cut_pieces(std::u32string_view line, std::size_t byte_budget) {
    std::vector<CharRange> pieces;
    if (line.empty()) return pieces;
    byte_budget = std::max<std::size_t>(byte_budget, 1);
    const std::string text = utf8::encode(line);
    // Byte offset of every char boundary, to turn break positions into chars.
    std::vector<std::size_t> byte_at;
    byte_at.reserve(line.size() + 1);
    std::size_t b = 0;
    for (char32_t c : line) {
        byte_at.push_back(b);
        // These byte counts have to agree with what utf8::encode writes, or break positions would
        // map to the wrong chars.
        b += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    byte_at.push_back(b);
    auto char_of = [&](std::size_t byte) {
        // A byte offset on a char boundary maps to exactly that char's index; text.size() maps to
        // line.size() through the extra last entry.
        return static_cast<std::uint64_t>(std::lower_bound(byte_at.begin(), byte_at.end(), byte) - byte_at.begin());
    };

    // One status runs through the ICU calls. They do nothing once it holds a failure, so testing
    // it afterwards covers both opens.
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    UBreakIterator* bi = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(bi, ut, &status);
    std::uint64_t start = 0;
    std::size_t cut = byte_budget;
    // A text that fits in the budget skips the loop and becomes a single piece at the end.
    while (cut < text.size()) {
        std::size_t end_byte = text.size();
        if (U_SUCCESS(status)) {
            // ubrk_following looks strictly after its argument, so passing cut - 1 lets a boundary
            // exactly at cut be chosen. Over UTF-8 text the positions are byte offsets.
            const std::int32_t next = ubrk_following(bi, static_cast<std::int32_t>(cut - 1));
            if (next != UBRK_DONE) end_byte = static_cast<std::size_t>(next);
        } else {
            end_byte = cut;  // no segmentation: cut at the char boundary
            while (end_byte < text.size() && (static_cast<unsigned char>(text[end_byte]) & 0xC0) == 0x80) ++end_byte;
        }
        const std::uint64_t end = char_of(end_byte);
        if (end > start) pieces.push_back(CharRange{start, end});
        start = end;
        if (end_byte >= text.size()) break;
        // The next cut must lie past the break just made and is then rounded up to a multiple of
        // the budget. With a budget of 10, a break at 12 leads to a cut at 20, while a long
        // cluster ending at 25 leads to 30.
        cut = std::max(cut + byte_budget, end_byte + 1);
        cut = (cut + byte_budget - 1) / byte_budget * byte_budget;
    }
    if (start < line.size()) pieces.push_back(CharRange{start, line.size()});
    // Either handle can be null when opening failed.
    if (bi) ubrk_close(bi);
    if (ut) utext_close(ut);
    return pieces;
}

bool piece_needs_display(const LinePiece& piece, float scroll_x, float area_width,
                         std::span<const SelectionRange> ranges, std::uint64_t line_start) {
    // Touching an edge of the visible area counts as being in view.
    if (piece.x <= scroll_x + area_width && scroll_x <= piece.x + piece.width) return true;
    const std::uint64_t lo = line_start + piece.start, hi = line_start + piece.end;
    // Only the ends of a selection matter, not the text it spans. A caret on the join of two
    // pieces lies on both, so both are laid out.
    for (const SelectionRange& r : ranges)
        if ((r.anchor >= lo && r.anchor <= hi) || (r.head >= lo && r.head <= hi)) return true;
    return false;
}

float image_display_width(float width_px, float height_px, float row_height, float char_width) {
    const float g = std::max(row_height - 4, 8.0f);
    const float w = width_px * g / std::max(height_px, 1.0f);
    // The image is scaled to height g with its proportions kept: 200 by 100 in a row of 24 gives g
    // = 20 and a width of 40. The inner max keeps the upper limit from falling below the lower
    // one, which std::clamp requires.
    return std::clamp(w, 0.4f * g, std::max(16 * char_width, 0.4f * g));
}

float image_letter_spacing(float display_width, float char_width) {
    // For a width of 40 and a char width of 8 this is 36, so the placeholder advances 8 + 36 = 44.
    return std::max(display_width + 4 - char_width, 0.0f);
}

float horizontal_overflow(const OverflowInput& in) {
    // Note text size relative to the line's own, rounded to whole units as a font size: 14 gives
    // 12 / 14, about 0.857. The test avoids dividing by zero.
    const float note_char = in.font_size > 0 ? std::round(0.86f * in.font_size) / in.font_size : 0;
    float widest = static_cast<float>(in.longest_line);
    for (const OverflowInput::NotedLine& l : in.noted_lines) {
        // Each note costs 3 chars beyond its text. A 20-char line with one 7-char note at font
        // size 14 counts as 20 + 2 + 8.57 chars.
        const float extra = note_char * static_cast<float>(l.note_chars + 3 * l.notes);
        widest = std::max(widest, static_cast<float>(l.length) + 2 + extra);
    }
    const float content = std::max(in.char_width * widest, in.widest_long_line);
    // The visible width is reduced by 52 points, so scrolling becomes possible before the widest
    // line reaches the right edge. Content of 500 with the text between 60 and 500 gives 500 - 388
    // = 112.
    return std::max(content - (in.area_right - in.text_start_x - 12 - 40), 0.0f);
}

float long_line_x(const LongLineLayout& layout, std::uint64_t column) {
    // Pieces are in column and x order, so both lookups bisect.
    const auto it = std::partition_point(layout.pieces.begin(), layout.pieces.end(),
                                         [column](const LinePiece& p) { return p.end < column; });
    // Also the way out for a layout without pieces.
    if (it == layout.pieces.end()) return layout.total_width;
    // A column on a join belongs to the earlier piece, at its right edge. The comparison guards
    // the unsigned subtraction, and the min keeps the index within xs, which has one entry more
    // than the piece has chars.
    const std::uint64_t local = std::min(column > it->start ? column - it->start : 0, it->end - it->start);
    return it->x + (*it->xs)[local];
}

std::size_t nearest_boundary(std::span<const float> xs, float px) {
    if (xs.empty()) return 0;
    // The search needs xs in ascending order. For boundaries 0, 8, 16, a px of 5 gives index 1,
    // and the tie at 4 gives 0.
    const auto it = std::lower_bound(xs.begin(), xs.end(), px);
    if (it == xs.begin()) return 0;
    if (it == xs.end()) return xs.size() - 1;
    const std::size_t hi = static_cast<std::size_t>(it - xs.begin());
    return (px - xs[hi - 1] <= xs[hi] - px) ? hi - 1 : hi;
}

std::uint64_t long_line_column(const LongLineLayout& layout, float gx) {
    const auto it = std::partition_point(layout.pieces.begin(), layout.pieces.end(),
                                         [gx](const LinePiece& p) { return gx > p.x + p.width; });
    // Right of all the text, the column is the end of the last piece.
    if (it == layout.pieces.end()) return layout.pieces.empty() ? 0 : layout.pieces.back().end;
    const std::size_t c = nearest_boundary(*it->xs, gx - it->x);
    return it->start + std::min<std::uint64_t>(c, it->end - it->start);
}

float screen_x(const GeometryFrame& g, float lx) { return g.text_start_x - g.scroll_x + lx; }

// Inverse of screen_x; the two must change together, or clicks and drawing would disagree.
float local_x(const GeometryFrame& g, float x) { return x - g.text_start_x + g.scroll_x; }

std::uint64_t monospace_column(float lx, float char_width) {
    // Written as a negation so that a NaN width is caught as well as zero and negative ones.
    if (!(char_width > 0)) return 0;
    const float c = std::round(lx / char_width);
    // Negative values become 0 before the cast, since converting them to an unsigned type is
    // undefined. With a width of 8, x 11 gives column 1 and 12 gives 2: a tie goes right here,
    // unlike in nearest_boundary.
    return c > 0 ? static_cast<std::uint64_t>(c) : 0;
}

std::uint64_t line_at_y(const GeometryFrame& g, std::span<const float> line_tops, float y,
                        std::uint64_t line_count) {
    const float dy = y - g.text_top_y + g.scroll_y;
    std::uint64_t line = 0;
    if (!line_tops.empty()) {
        const auto it = std::upper_bound(line_tops.begin(), line_tops.end(), dy);
        line = it == line_tops.begin() ? 0 : static_cast<std::uint64_t>(it - line_tops.begin()) - 1;
    } else if (g.row_height > 0) {
        line = static_cast<std::uint64_t>(std::floor(std::max(dy / g.row_height, 0.0f)));
    }
    // The zero case is handled apart because line_count - 1 would wrap.
    return line_count == 0 ? 0 : std::min(line, line_count - 1);
}

namespace {

bool is_white_space(char32_t c) {
    switch (c) {
        case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000:
            return true;
        default:
            // The zero-width space U+200B is outside this range, so trimming stops at it.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// A line break ends at k: a line feed, or a carriage return not followed by one.
bool break_ends_at(const CharReader& chars, std::size_t k) {
    // In a CR LF pair only the line feed matches, so the pair counts as one break.
    return chars[k] == U'\n' || (chars[k] == U'\r' && (k + 1 >= chars.size() || chars[k + 1] != U'\n'));
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> displayed_span(const CharReader& chars, std::uint64_t s,
                                                       std::uint64_t e) {
    const std::uint64_t len = chars.size();
    // An empty range is widened to one char, even at the end of the text: s = e = 5 in a text of 5
    // chars gives an end of 6. Readers of the span must therefore allow for an end past the last
    // char.
    std::uint64_t end = std::min(std::max(len, s + 1), std::max(e, s + 1));
    bool later_line = false;
    // The last char of the range is not tested, so a range that merely ends with its line break
    // still counts as a single line.
    for (std::uint64_t k = s; k + 1 < end && k < len; ++k)
        if (break_ends_at(chars, k)) {
            later_line = true;
            break;
        }
    if (later_line) {
        std::uint64_t content_end = s;
        while (content_end < len && chars[content_end] != U'\n' && chars[content_end] != U'\r') ++content_end;
        // For "(a", two spaces, a line feed and more text, all in the range, the content ends at 4
        // and trimming brings the end to 2.
        end = content_end;
        while (end > s + 1 && is_white_space(chars[end - 1])) --end;
    }
    return {s, end};
}

float x_for_column(const GeometryFrame& g, LineShape shape, std::uint64_t column) {
    float lx = 0;
    if (shape.long_line) {
        lx = long_line_x(*shape.long_line, column);
    } else if (shape.row_xs && !shape.row_xs->empty()) {
        // Columns past the measured row stick to its last boundary, while the monospaced case
        // below keeps extending to the right.
        lx = (*shape.row_xs)[std::min<std::uint64_t>(column, shape.row_xs->size() - 1)];
    } else {
        lx = static_cast<float>(column) * g.char_width;
    }
    return screen_x(g, lx);
}

std::uint64_t column_at_x(const GeometryFrame& g, LineShape shape, float x) {
    const float lx = local_x(g, x);
    const float gx = std::max(lx, 0.0f);
    if (shape.long_line) return long_line_column(*shape.long_line, gx);
    if (shape.row_xs && !shape.row_xs->empty()) return nearest_boundary(*shape.row_xs, gx);
    // lx can be passed unclamped because monospace_column turns negative values into 0 itself.
    return monospace_column(lx, g.char_width);
}

float line_top_y(const GeometryFrame& g, std::span<const float> line_tops, std::uint64_t line) {
    const float top = line < line_tops.size() ? line_tops[line] : static_cast<float>(line) * g.row_height;
    return g.text_top_y + top - g.scroll_y;
}

std::uint64_t line_length(const Rope& text, std::uint64_t line) {
    const std::uint64_t start = text.line_to_char(line);
    // The last line has no following line start to measure against, so it runs to the end of the
    // text.
    if (line + 1 >= text.len_lines()) return text.len_chars() - start;
    std::uint64_t end = text.line_to_char(line + 1);
    if (end > start && text.char_at(end - 1) == U'\n') --end;
    // Runs after the line feed is removed, so "ab" with CR LF loses both chars and has length 2.
    if (end > start && text.char_at(end - 1) == U'\r') --end;
    return end - start;
}

std::uint64_t hit_test(const GeometryFrame& g, const Rope& text, std::span<const float> line_tops,
                       const std::function<LineShape(std::uint64_t)>& shape_of, float x, float y) {
    const std::uint64_t line = line_at_y(g, line_tops, y, text.len_lines());
    const std::uint64_t column = column_at_x(g, shape_of(line), x);
    // The conversions may return a column past the line's end; clamping here keeps the offset from
    // reaching the break or the next line.
    return text.line_to_char(line) + std::min(column, line_length(text, line));
}

ScreenRect range_rect_in_line(const GeometryFrame& g, LineShape shape, std::uint64_t line,
                              std::uint64_t s, std::uint64_t e) {
    // The empty line_tops selects fixed rows, so this does not fit wrapped text.
    const float top = line_top_y(g, {}, line);
    return ScreenRect{x_for_column(g, shape, s), top, x_for_column(g, shape, e), top + g.row_height};
}

std::vector<ScreenRect> range_rects(const GeometryFrame& g, const Rope& text,
                                    const std::function<LineShape(std::uint64_t)>& shape_of,
                                    std::uint64_t start, std::uint64_t end, std::uint64_t first,
                                    std::uint64_t last) {
    std::vector<ScreenRect> rects;
    if (end < start) return rects;
    const std::uint64_t end_line = text.char_to_line(end);
    for (std::uint64_t line = std::max(text.char_to_line(start), first); line <= std::min(end_line, last);
         ++line) {
        const std::uint64_t ls = text.line_to_char(line);
        const std::uint64_t le = ls + line_length(text, line);
        const std::uint64_t a = std::clamp(start, ls, le);
        const std::uint64_t b = std::clamp(end, ls, le);
        ScreenRect r = range_rect_in_line(g, shape_of(line), line, a - ls, b - ls);
        // The extra half char also makes an empty line inside the range visible: it has no width
        // of its own but gets 4 points at a char width of 8.
        if (line != end_line) r.right += g.char_width / 2;
        // A range ending at column 0 has no width on its last line, so nothing is painted there.
        if (r.right - r.left >= 1 || start == end)
            rects.push_back(ScreenRect{r.left, r.top + 1, r.right, r.bottom - 1});
    }
    return rects;
}

std::uint64_t vertical_target(const Rope& text, std::uint64_t head, std::uint64_t goal_column,
                              std::int64_t n) {
    // Signed arithmetic lets a move above the first line show up as a negative number instead of
    // wrapping.
    const std::int64_t line = static_cast<std::int64_t>(text.char_to_line(head)) + n;
    if (line < 0) return 0;
    if (static_cast<std::uint64_t>(line) >= text.len_lines()) return text.len_chars();
    const auto l = static_cast<std::uint64_t>(line);
    // Only the landing column is shortened, not the goal: a goal of 10 lands at 4 on a 4-char
    // line, and passing 10 again on a longer line returns to column 10.
    return text.line_to_char(l) + std::min(goal_column, line_length(text, l));
}

bool input_is_complete(const CharReader& chars, TokenView tokens, std::uint64_t caret) {
    std::size_t end = chars.size();
    while (end > 0 && is_white_space(chars[end - 1])) --end;
    std::size_t begin = 0;
    while (begin < end && is_white_space(chars[begin])) ++begin;
    if (begin == end) return false;
    for (const Token& t : tokens)
        if (t.kind == TokenKind::Open && !t.has_partner()) return false;
    if (!tokens.empty()) {
        const TokenKind last = tokens.back().kind;
        // The closing quote is looked for in the trimmed text, so white space typed after a
        // finished string does not matter.
        if ((last == TokenKind::String || last == TokenKind::StringEscape) && chars[end - 1] != U'"') return false;
        if (last == TokenKind::BlockComment && (end < 2 || chars[end - 2] != U'|' || chars[end - 1] != U'#'))
            return false;
    }
    // For "(+ 1 2)" followed by two spaces, end is 7, so carets 7 to 9 pass and 6 does not.
    return caret >= end;
}

std::pair<std::size_t, std::optional<Token>> token_at_offset(TokenView tokens,
                                                             std::uint64_t o) {
    // Bisecting needs tokens in text order. With tokens on [0, 3) and [5, 8), offset 4 gives index
    // 1 and no token, and 5 gives index 1 with its token. Past the last token the index equals
    // tokens.size(), so check it before using it.
    const auto it = std::partition_point(tokens.begin(), tokens.end(),
                                         [o](const Token& t) { return t.end <= o; });
    const std::size_t index = static_cast<std::size_t>(it - tokens.begin());
    if (it != tokens.end() && it->start <= o) return {index, *it};
    return {index, std::nullopt};
}

}  // namespace nv::view
