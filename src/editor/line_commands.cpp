// Commands over whole lines, comments and data: move, copy and delete
// lines, line/block/datum comments, transpose and kill datum.

#include <algorithm>

#include "editor/document.h"
#include "editor/sexp.h"
#include "util/utf8.h"

namespace nv {

namespace {

// Moves every range end of the selection by `by` characters.
Selection shifted(Selection sel, std::int64_t by) {
    // The offsets are unsigned, so the sum goes through signed arithmetic to allow a negative
    // `by`. Nothing is clamped here: the caller must make sure the result stays within the text.
    for (SelectionRange& r : sel.ranges) {
        r.anchor = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.anchor) + by);
        r.head = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.head) + by);
    }
    return sel;
}

// Counts characters, not bytes, to match buffer offsets, and returns a signed value so that
// move_lines can negate it.
std::int64_t char_count(std::string_view s) { return static_cast<std::int64_t>(utf8::count_chars(s)); }

}  // namespace

std::vector<std::uint64_t> Document::selected_line_ranges() const {
    std::vector<std::uint64_t> lines;
    for (const SelectionRange& r : buffer.selection.ranges) {
        const std::uint64_t a = buffer.char_to_line(r.min());
        std::uint64_t b = buffer.char_to_line(r.max());
        // A range that ends right at the start of line b holds none of its characters, so b is
        // left out. The b > a test keeps a bare cursor at a line start on its own line.
        if (b > a && r.max() == buffer.line_to_char(b)) --b;
        for (std::uint64_t l = a; l <= b; ++l) lines.push_back(l);
    }
    // Ranges can share a line or come in any order; callers rely on ascending, unique numbers, for
    // example to take front() and back() as the block's limits.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

void Document::move_lines(bool down) {
    const auto lines = selected_line_ranges();
    if (lines.empty()) return;
    // Everything from the first to the last selected line moves as one block, including unselected
    // lines between separate ranges.
    const std::uint64_t first = lines.front(), last = lines.back();
    const std::string block = buffer.slice_to_string(buffer.line_to_char(first), buffer.line_end(last));
    Edit edit;
    Selection sel;
    if (!down) {
        if (first == 0) return;
        const std::string prev = buffer.line_text(first - 1);
        // Swaps block and neighbour in a single replacement that ends before the final line break,
        // so it also works on a last line without one. Moving "b" up in "a\nb" gives "b\na" and
        // shifts the selection by -2.
        edit = Edit{block + "\n" + prev, buffer.line_to_char(first - 1), buffer.line_end(last)};
        sel = shifted(buffer.selection, -(char_count(prev) + 1));
    } else {
        if (last + 1 >= buffer.len_lines()) return;
        const std::string next = buffer.line_text(last + 1);
        edit = Edit{next + "\n" + block, buffer.line_to_char(first), buffer.line_end(last + 1)};
        sel = shifted(buffer.selection, char_count(next) + 1);
    }
    // A range ending at the start of the line after the block would move
    // past the text when the block becomes the last line (it has no break).
    const std::uint64_t new_len = buffer.len_chars() - (edit.end - edit.start) + utf8::count_chars(edit.text);
    // In "a\nb" with 0 to 2 selected, moving down shifts the range to 2 to 4, and the end is cut
    // back to the length, 3.
    for (SelectionRange& r : sel.ranges) {
        r.anchor = std::min(r.anchor, new_len);
        r.head = std::min(r.head, new_len);
    }
    buffer.break_merge = true;
    document::apply_batch(*this, {std::move(edit)}, std::move(sel), UndoKind::Other);
    buffer.break_merge = true;
}

void Document::copy_lines(bool down) {
    const auto lines = selected_line_ranges();
    if (lines.empty()) return;
    const std::uint64_t first = lines.front(), last = lines.back();
    const std::string block = buffer.slice_to_string(buffer.line_to_char(first), buffer.line_end(last));
    const std::uint64_t at = buffer.line_end(last);
    // The copy always goes in below the block. Copying down shifts the selection onto it; copying
    // up leaves the selection on the upper of the two.
    Selection sel = down ? shifted(buffer.selection, char_count(block) + 1) : buffer.selection;
    buffer.break_merge = true;
    document::apply_batch(*this, {Edit{"\n" + block, at, at}}, std::move(sel), UndoKind::Other);
}

void Document::delete_lines() {
    const auto lines = selected_line_ranges();
    const std::uint64_t count = buffer.len_lines();
    std::vector<Edit> edits;
    for (std::uint64_t line : lines) {
        std::uint64_t s = buffer.line_to_char(line);
        if (line + 1 < count) {
            edits.push_back(Edit{{}, s, buffer.line_to_char(line + 1)});
        } else {
            // The last line has no break after it, so the one before it is removed instead:
            // deleting "b" from "a\nb" leaves "a". A text of one line has no such break, hence the
            // test.
            if (s > 0) --s;
            edits.push_back(Edit{{}, s, buffer.len_chars()});
        }
    }
    buffer.break_merge = true;
    document::apply_batch(*this, std::move(edits), std::nullopt, UndoKind::Other);
    document::collapse_to_heads(*this, true);
}

void Document::toggle_line_comment() {
    std::vector<std::uint64_t> lines;
    for (std::uint64_t l : selected_line_ranges())
        if (buffer.line_indent(l) < buffer.line_len(l)) lines.push_back(l);
    // Blank lines were filtered out above, so they get no marker and don't affect the choice
    // between commenting and uncommenting.
    if (lines.empty()) return;
    bool commented = true;
    std::uint64_t min_indent = ~std::uint64_t{0};
    for (std::uint64_t l : lines) {
        const std::uint64_t w = buffer.line_indent(l);
        min_indent = std::min(min_indent, w);
        // One uncommented line is enough to make the whole selection be commented, which adds a
        // further marker to lines that already have one.
        if (buffer.char_at(buffer.line_to_char(l) + w) != U';') commented = false;
    }
    std::vector<Edit> edits;
    for (std::uint64_t l : lines) {
        const std::uint64_t s = buffer.line_to_char(l);
        if (!commented) {
            // Inserting at the smallest indent lines the markers up: with indents 2 and 4, both go
            // in at column 2.
            edits.push_back(Edit{"; ", s + min_indent, s + min_indent});
            continue;
        }
        const std::uint64_t from = s + buffer.line_indent(l);
        std::uint64_t e = from;
        while (e - from < 2 && buffer.char_at(e) == U';') ++e;
        // At most two semicolons and one space are removed, so ";; x" becomes "x" but ";;; x"
        // becomes "; x".
        if (buffer.char_at(e) == U' ') ++e;
        edits.push_back(Edit{{}, from, e});
    }
    buffer.break_merge = true;
    document::apply_batch(*this, std::move(edits), std::nullopt, UndoKind::Other);
    buffer.break_merge = true;
}

void Document::comment_out_with_box() {
    const TokenView t = token_view();
    const SelectionRange primary = buffer.selection.primary_range();
    const std::uint64_t lo = primary.min(), hi = primary.max();
    const std::size_t i = sexp::token_index_at(t, lo);
    std::vector<Edit> edits;
    if (i < t.size() && t[i].start <= lo && t[i].kind == TokenKind::BlockComment) {
        edits.push_back(Edit{{}, t[i].start, t[i].start + 2});
        // The length test keeps the two deletions from overlapping; an unfinished comment loses
        // only its opener.
        if (t[i].closed && t[i].end >= t[i].start + 4) edits.push_back(Edit{{}, t[i].end - 2, t[i].end});
    } else if (lo == hi) {
        return;
    } else {
        edits.push_back(Edit{"#|", lo, lo});
        // Both offsets refer to the text before the batch, so hi is not raised by the two
        // characters inserted at lo.
        edits.push_back(Edit{"|#", hi, hi});
    }
    document::apply_batch(*this, std::move(edits), std::nullopt, UndoKind::Other);
}

void Document::comment_out_with_datum() {
    const TokenView t = token_view();
    const std::uint64_t h = buffer.selection.head();
    const std::size_t i = sexp::token_index_at(t, h);
    // The token may begin up to two characters past the cursor: with the cursor at 10, one
    // starting at 12 is removed, while one at 13 leads to an insertion.
    if (i < t.size() && t[i].kind == TokenKind::DatumComment && t[i].start <= h + 2) {
        document::apply_batch(*this, {Edit{{}, t[i].start, t[i].end}}, std::nullopt, UndoKind::Other);
    } else {
        document::apply_batch(*this, {Edit{"#;", h, h}}, std::nullopt, UndoKind::Other);
    }
}

void Document::transpose_sexps() {
    const TokenView t = token_view();
    const std::uint64_t h = buffer.selection.head();
    const auto a0 = sexp::backward_sexp(t, h);
    if (!a0) return;
    const auto a1 = sexp::forward_sexp(t, *a0);
    if (!a1) return;
    const auto b1 = sexp::forward_sexp(t, *a1);
    if (!b1) return;
    const auto b0 = sexp::backward_sexp(t, *b1);
    // Going back from b1 must not land before the end of the first datum, or the two replacements
    // would overlap.
    if (!b0 || *b0 < *a1) return;
    std::string first = buffer.slice_to_string(*a0, *a1);
    std::string second = buffer.slice_to_string(*b0, *b1);
    // The text between the data stays put and the total length is unchanged, so b1 is still the
    // end of the swapped pair. With data at 0 to 3 and 4 to 5, the cursor ends at 5.
    document::apply_batch(*this, {Edit{std::move(second), *a0, *a1}, Edit{std::move(first), *b0, *b1}},
                          Selection::single(*b1, *b1), UndoKind::Other);
}

void Document::kill_sexp() {
    // The edits are worked out for all ranges against the unchanged text, then applied as one
    // batch.
    auto edits = sexp::first_subform_ends(buffer.selection.ranges, *this);
    document::apply_batch(*this, std::move(edits), std::nullopt, UndoKind::Other);
    document::collapse_to_heads(*this, true);
}

}  // namespace nv
