/*
 * Holds an editable text with its carets and its undo history. Edits go through apply_edits, which
 * changes the rope, moves the selection, logs the change in `changes` and either extends the
 * newest undo step or pushes a new one. undo and redo share replay, which moves a step between the
 * two stacks while applying it. Positions count characters, not bytes. `revision` grows with each
 * text change, undo included, whereas state() returns to an earlier value when the history does.
 */
#include "editor/buffer.h"

#include <algorithm>
#include <cassert>

#include "util/utf8.h"

namespace nv {

Selection Selection::single(std::uint64_t anchor, std::uint64_t head) {
    Selection s;
    s.ranges = {SelectionRange{anchor, head}};
    s.primary = 0;
    return s;
}

void Selection::set_primary(std::uint64_t anchor, std::uint64_t head) {
    ranges[primary] = SelectionRange{anchor, head};
    normalize();
}

void Selection::collapse_to_start() {
    const std::uint64_t p = ranges[primary].min();
    ranges = {SelectionRange{p, p}};
    primary = 0;
}

// Ranges that only touch stay apart, since the comparison is strict: 2..6 and 4..9 become 2..9,
// but 2..5 and 5..8 remain two. A merged range takes its direction from the earlier one. The
// primary is found again by value, and if it was absorbed the index names the range that took it
// in. `ranges` must not be empty.
void Selection::normalize() {
    const SelectionRange remembered = ranges[primary];
    std::vector<SelectionRange> sorted = ranges;
    std::stable_sort(sorted.begin(), sorted.end(), [](const SelectionRange& a, const SelectionRange& b) {
        return std::pair(a.min(), a.max()) < std::pair(b.min(), b.max());
    });
    std::vector<SelectionRange> out;
    std::size_t new_primary = 0;
    for (const SelectionRange& r : sorted) {
        if (!out.empty()) {
            SelectionRange& last = out.back();
            const bool caret_at_start = last.empty() && last.anchor == r.min();
            if (r.min() < last.max() || caret_at_start) {
                const std::uint64_t lo = std::min(last.min(), r.min());
                const std::uint64_t hi = std::max(last.max(), r.max());
                last = last.head < last.anchor ? SelectionRange{hi, lo} : SelectionRange{lo, hi};
                if (r == remembered) new_primary = out.size() - 1;
                continue;
            }
        }
        out.push_back(r);
        if (r == remembered) new_primary = out.size() - 1;
    }
    ranges = std::move(out);
    primary = std::min(new_primary, ranges.size() - 1);
}

namespace {

// Moves a range through one applied edit [s, e) that now holds n characters.
SelectionRange carry(SelectionRange r, std::uint64_t s, std::uint64_t e, std::uint64_t n) {
    // Used only for p >= e, and the subtraction comes last, so the unsigned result does not go
    // below zero.
    auto shift = [&](std::uint64_t p) { return p + s + n - e; };
    std::uint64_t a = r.anchor;
    if (a >= s && a < e) a = s;
    else if (a == e) a = s < e ? s + n : s;
    else if (a > e) a = shift(a);
    std::uint64_t h = r.head;
    if (h >= s && h < e) h = s + n;
    else if (h >= e) h = shift(h);
    return {a, h};
}

std::uint64_t nchars(std::string_view s) { return utf8::count_chars(s); }

}  // namespace

Buffer::Buffer(std::string_view text) : rope(text) {}

void Buffer::apply_edits(std::vector<Edit> edits, std::optional<Selection> given, UndoKind kind) {
    // Edits that remove and insert nothing are dropped; if none remain, the selection may change
    // but no undo step or revision is made.
    std::erase_if(edits, [](const Edit& e) { return !(e.start < e.end || !e.text.empty()); });
    if (edits.empty()) {
        if (given) selection = std::move(*given);
        return;
    }
    // The stable sort keeps insertions at one position in the order given.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
#ifndef NDEBUG
    for (std::size_t i = 1; i < edits.size(); ++i)
        assert(edits[i].start >= edits[i - 1].end && "edits of one batch overlap");
#endif
    const Selection before = selection;

    std::vector<AppliedEdit> applied;
    applied.reserve(edits.size());
    // Works from the back so that the positions of edits not yet applied still hold. The removed
    // text must be sliced out before the rope changes, since undo needs it.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        const std::uint64_t len = rope.len_chars();
        const std::uint64_t s = std::min(it->start, len), e = std::min(it->end, len);
        AppliedEdit a;
        a.removed = rope.slice(s, e);
        rope.remove(s, e);
        rope.insert(s, it->text);
        a.inserted = std::move(it->text);
        a.start = s;
        a.end = e;
        applied.push_back(std::move(a));
    }
    std::reverse(applied.begin(), applied.end());

    // Converts positions in the old text to those left by earlier edits of the batch, as replay
    // needs. Inserting 3 characters at 2 and again at 10 records the second at 13.
    std::int64_t delta = 0;
    for (AppliedEdit& a : applied) {
        a.start += delta;
        a.end += delta;
        delta += static_cast<std::int64_t>(nchars(a.inserted)) - static_cast<std::int64_t>(a.end - a.start);
    }

    Selection after;
    if (given) {
        after = std::move(*given);
    } else {
        after = before;
        for (const AppliedEdit& a : applied) {
            const std::uint64_t n = nchars(a.inserted);
            for (SelectionRange& r : after.ranges) r = carry(r, a.start, a.end, n);
        }
        after.normalize();
    }
    for (const AppliedEdit& a : applied) changes.push_back({a.start, a.end, nchars(a.inserted)});
    selection = after;
    ++revision;
    redo_stack.clear();

    const MonoTime now = clock();
    bool merge = false;
    // Within a group, batches after the first join its step whatever their kind or timing. Outside
    // one, the kind must match and not be Other, the gap must be under kMergeWindow, and the
    // selection must be the one the newest step left.
    if (undo_group_depth > 0 && group_has_entry) {
        merge = !undo_stack.empty();
    } else if (kind != UndoKind::Other && !break_merge && !undo_stack.empty()) {
        const UndoEntry& top = undo_stack.back();
        const auto elapsed = now < top.time ? MonoTime::duration::zero() : now - top.time;
        merge = top.kind == kind && elapsed < kMergeWindow && top.selection_after == before;
    }
    if (merge) {
        UndoEntry& top = undo_stack.back();
        for (AppliedEdit& a : applied) top.edits.push_back(std::move(a));
        top.selection_after = std::move(after);
        // Renewing the time makes the window run from the latest batch, so steady typing can stay
        // one step for longer than the window. selection_before stays that of the first batch.
        top.time = now;
        top.state = ++last_state_;
    } else {
        if (undo_stack.size() >= kUndoLimit) {
            // The dropped step can no longer be undone, so the state it left becomes the one
            // state() reports once the undo stack is empty.
            base_state_ = undo_stack.front().state;
            undo_stack.pop_front();
        }
        undo_stack.push_back(UndoEntry{std::move(applied), before, std::move(after), now, kind, ++last_state_});
    }
    // A requested break holds back one batch only.
    break_merge = false;
    if (undo_group_depth > 0) group_has_entry = true;
}

bool Buffer::undo() { return replay(false); }
bool Buffer::redo() { return replay(true); }

// Undo walks a step's edits backwards putting back what they removed; redo
// walks them forwards putting back what they inserted.
bool Buffer::replay(bool forward) {
    // Undo or redo closes an open group, even when there is nothing to replay, and the next edit
    // starts a new step.
    undo_group_depth = 0;
    break_merge = true;
    group_has_entry = false;
    auto& from = forward ? redo_stack : undo_stack;
    if (from.empty()) return false;
    UndoEntry entry = std::move(from.back());
    from.pop_back();
    auto apply = [&](const AppliedEdit& a) {
        const std::string& gone = forward ? a.removed : a.inserted;
        const std::string& back = forward ? a.inserted : a.removed;
        const std::uint64_t n = nchars(gone);
        rope.remove(a.start, a.start + n);
        rope.insert(a.start, back);
        changes.push_back({a.start, a.start + n, nchars(back)});
    };
    if (forward) std::for_each(entry.edits.begin(), entry.edits.end(), apply);
    else std::for_each(entry.edits.rbegin(), entry.edits.rend(), apply);
    selection = forward ? entry.selection_after : entry.selection_before;
    ++revision;
    (forward ? undo_stack : redo_stack).push_back(std::move(entry));
    return true;
}

// Groups nest, and only the outermost call starts a new step. Clearing group_has_entry makes the
// first batch push its own entry for later batches to join.
void Buffer::begin_undo_group() {
    if (undo_group_depth == 0) {
        break_merge = true;
        group_has_entry = false;
    }
    ++undo_group_depth;
}

void Buffer::end_undo_group() {
    if (undo_group_depth > 0) --undo_group_depth;
    if (undo_group_depth == 0) break_merge = true;
}

void Buffer::set_selection(Selection s) {
    // Updating the newest step as well means a caret moved this way does not by itself stop the
    // next typing from merging, and redo restores the moved caret.
    if (!undo_stack.empty()) undo_stack.back().selection_after = s;
    selection = std::move(s);
}

void Buffer::set_text(std::string_view text) {
    apply_edits({Edit{std::string(text), 0, len_chars()}}, Selection::single(0, 0), UndoKind::Other);
}

void Buffer::replace_ranges(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                            std::string_view text) {
    break_merge = true;
    apply_edits(buffer::edits_replacing_ranges(ranges, text), std::nullopt, UndoKind::Other);
    break_merge = true;
}

void Buffer::select_all() { selection = Selection::single(0, len_chars()); }

// The new caret becomes the primary, so repeated calls continue from it. Its column is cut to the
// target line: from column 10 to a line of 4 characters it lands at 4.
void Buffer::add_cursor_vertical(bool down) {
    const std::uint64_t h = selection.head();
    const std::uint64_t line = char_to_line(h);
    const std::uint64_t column = h - line_to_char(line);
    if (!down && line == 0) return;
    const std::uint64_t target = down ? line + 1 : line - 1;
    if (target >= len_lines()) return;
    const std::uint64_t p = line_to_char(target) + std::min(line_len(target), column);
    selection.ranges.push_back({p, p});
    selection.primary = selection.ranges.size() - 1;
    selection.normalize();
}

void Buffer::delete_char_under_cursor() {
    const std::uint64_t p = selection.head();
    // At the end of a line nothing is deleted, so lines are not joined. Otherwise only the primary
    // caret remains.
    if (p < line_end(char_to_line(p)))
        apply_edits({Edit{"", p, p + 1}}, Selection::single(p, p), UndoKind::Typing);
}

std::uint64_t Buffer::char_to_column(std::uint64_t pos) const { return pos - line_to_char(char_to_line(pos)); }

std::uint64_t Buffer::line_end(std::uint64_t line) const {
    if (line + 1 >= len_lines()) return len_chars();
    // Every break the rope counts ends its line; only CR LF is two characters.
    const std::uint64_t next = line_to_char(line + 1);
    if (next >= 2 && char_at(next - 1) == U'\n' && char_at(next - 2) == U'\r') return next - 2;
    return next - 1;
}

std::string Buffer::line_text(std::uint64_t line) const {
    return rope.slice(line_to_char(line), line_end(line));
}

std::string Buffer::line_break(std::uint64_t line) const {
    const std::uint64_t lines = len_lines();
    if (lines < 2) return "\n";
    const std::uint64_t closed = std::min(line, lines - 2);
    return rope.slice(line_end(closed), line_to_char(closed + 1));
}

std::uint64_t Buffer::line_indent(std::uint64_t line) const {
    const std::uint64_t start = line_to_char(line);
    std::uint64_t n = 0;
    for (;;) {
        const auto c = char_at(start + n);
        // An empty optional equals neither character, so the count also stops where char_at has
        // nothing to give. A tab counts as one.
        if (c != U' ' && c != U'\t') return n;
        ++n;
    }
}

std::string Buffer::slice_to_string(std::uint64_t start, std::uint64_t end) const {
    return rope.slice(start, end);
}

std::string Buffer::head_text(std::uint64_t n) const { return rope.slice(0, n); }

namespace buffer {

std::vector<Edit> edits_replacing_ranges(
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, std::string_view text) {
    std::vector<Edit> out;
    out.reserve(ranges.size());
    for (const auto& [s, e] : ranges) out.push_back(Edit{std::string(text), s, e});
    return out;
}

std::vector<Edit> edits_at_selection(const std::vector<SelectionRange>& ranges, std::string_view text) {
    std::vector<Edit> out;
    out.reserve(ranges.size());
    // min and max put a backward range in order, and a caret becomes a plain insertion.
    for (const SelectionRange& r : ranges) out.push_back(Edit{std::string(text), r.min(), r.max()});
    return out;
}

}  // namespace buffer

}  // namespace nv
