/*
 * Carries out Vim operators on a document: it works out which characters a command covers, then
 * updates the buffer, registers, caret and mode. run_operator_command turns a motion, text object
 * or line count into two offsets and a range kind, and run_operator normalises these into a
 * half-open range from lo to hi. Text for the registers is read before the edit, since afterwards
 * it is gone from the buffer. Direct edits go through apply, which relexes the document once the
 * buffer has changed.
 */
#include "editor/vim/operators.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>

#include "editor/document.h"
#include "editor/indent.h"
#include "editor/vim/motions.h"
#include "util/utf8.h"

namespace nv {

namespace {

// ICU may map one character to several, so only the first code point of the result is kept: ß
// uppercases to "SS" and gives S. A failed or empty mapping returns c unchanged.
char32_t first_of_case(char32_t c, bool upper) {
    UChar src[2];
    int32_t len = 0;
    U16_APPEND_UNSAFE(src, len, static_cast<UChar32>(c));
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = upper ? u_strToUpper(dst, 8, src, len, "", &status) : u_strToLower(dst, 8, src, len, "", &status);
    if (U_FAILURE(status) || n <= 0) return c;
    UChar32 out;
    int32_t i = 0;
    U16_NEXT(dst, i, n, out);
    return static_cast<char32_t>(out);
}

// Callers that pass no selection set the caret themselves once the edit is in.
void apply(Document& doc, std::vector<Edit> edits, std::optional<Selection> sel = std::nullopt) {
    doc.buffer.apply_edits(std::move(edits), std::move(sel), UndoKind::Other);
    doc.relex();
}

// Both line numbers are included. The edits are collected first and applied in one call, because
// their offsets refer to the text before the change. Shifting left removes at most two characters:
// an indent of 1 loses 1, and a line without indent gets no edit.
void indent_lines(Document& doc, std::uint64_t first, std::uint64_t last, bool right) {
    const Buffer& b = doc.buffer;
    std::vector<Edit> edits;
    for (std::uint64_t l = first; l <= last; ++l) {
        if (vim::line_is_blank(doc, l)) continue;
        const std::uint64_t s = b.line_to_char(l);
        if (right)
            edits.push_back(Edit{"  ", s, s});
        else if (const std::uint64_t k = std::min<std::uint64_t>(b.line_indent(l), 2); k > 0)
            edits.push_back(Edit{"", s, s + k});
    }
    apply(doc, std::move(edits));
}

}  // namespace

namespace vim {

std::string map_case(std::string_view text, VimOperator op) {
    std::u32string chars = utf8::decode(text);
    for (char32_t& c : chars) {
        if (op == VimOperator::Lowercase) {
            c = first_of_case(c, false);
        } else if (op == VimOperator::Uppercase) {
            c = first_of_case(c, true);
        } else if (c >= U'A' && c <= U'Z') {
            // ASCII capitals lie 32 below their small letters: A is 65 and becomes 97.
            c += 32;
        } else if (c < 0xC0) {
            // ASCII capitals are already handled, and uppercasing leaves digits and punctuation as
            // they are.
            c = first_of_case(c, true);
        } else {
            c = first_of_case(c, !u_isUUppercase(static_cast<UChar32>(c)));
        }
    }
    return utf8::encode(chars);
}

// Line breaks stay in place, so "ab\ncd" with x becomes "xx\nxx".
std::string replace_chars_keep_newlines(std::string_view text, char32_t c) {
    std::u32string chars = utf8::decode(text);
    for (char32_t& x : chars)
        if (x != U'\n') x = c;
    return utf8::encode(chars);
}

std::vector<std::uint64_t> collect_lines(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t l = first; l <= last; ++l) out.push_back(l);
    return out;
}

void run_operator(VimState& state, Document& doc, VimOperator op, std::uint64_t a, std::uint64_t b_,
                  VimRangeKind kind, std::optional<char32_t> reg, VimEffects& effects) {
    Buffer& b = doc.buffer;
    const std::uint64_t N = b.len_chars();
    std::uint64_t lo = std::min({a, b_, N}), hi = std::min(std::max(a, b_), N);
    // Makes the end exclusive: in a long enough text, offsets 9 and 4 become lo 4 and hi 10.
    if (kind == VimRangeKind::Inclusive) hi = std::min(N, hi + 1);
    if (kind == VimRangeKind::Linewise) {
        lo = b.line_to_char(b.char_to_line(lo));
        // hi must be an offset on the last wanted line, not the start of the line after it,
        // because the whole line holding hi is taken along with its break.
        const std::uint64_t hl = b.char_to_line(hi);
        hi = hl + 1 < b.len_lines() ? b.line_to_char(hl + 1) : N;
    }
    const std::uint64_t first = b.char_to_line(lo);
    const std::uint64_t last = b.char_to_line(hi > lo ? hi - 1 : lo);
    const bool linewise = kind == VimRangeKind::Linewise;

    switch (op) {
        case VimOperator::IndentRight:
        case VimOperator::IndentLeft:
            indent_lines(doc, first, last, op == VimOperator::IndentRight);
            set_cursor(doc, first_non_blank(doc, first));
            return;
        case VimOperator::Reindent:
            // A refusal becomes the message; the relex and the caret move follow in either case.
            if (auto refusal =
                    document::checked_reindent_lines(doc, collect_lines(first, last), b.undo_group_depth > 0))
                state.message = std::move(*refusal);
            doc.relex();
            set_cursor(doc, first_non_blank(doc, first));
            return;
        case VimOperator::Lowercase:
        case VimOperator::Uppercase:
        case VimOperator::ToggleCase:
            apply(doc, {Edit{map_case(b.slice_to_string(lo, hi), op), lo, hi}}, Selection::single(lo, lo));
            return;
        case VimOperator::Comment:
            // The toggle takes no range, so the lines are handed over through the selection.
            b.selection = Selection::single(b.line_to_char(first), b.line_end(last));
            doc.toggle_line_comment();
            doc.relex();
            set_cursor(doc, first_non_blank(doc, first));
            return;
        // These three go on to the register write below; the cases above return before it.
        case VimOperator::Delete:
        case VimOperator::Change:
        case VimOperator::Yank: break;
    }

    std::string text = b.slice_to_string(lo, hi);
    // Linewise text ends in a break even when taken from a last line that has none: "foo" is
    // stored as "foo\n".
    if (linewise && (text.empty() || text.back() != '\n')) text.push_back('\n');
    state.write_registers(reg, text, linewise, op == VimOperator::Yank, effects);

    if (op == VimOperator::Yank) {
        // The max with lo keeps a linewise flash from ending before it starts on an empty last
        // line, where lo and hi are both N.
        state.yank_flash = linewise ? std::pair{lo, std::max(hi > 0 ? hi - 1 : 0, lo)} : std::pair{lo, hi};
        std::uint64_t caret = lo;
        // The caret keeps its column if it is already on the first yanked line; otherwise it goes
        // to the start of that line.
        if (linewise) {
            const std::uint64_t c = std::clamp(b.selection.head(), lo, hi);
            if (b.char_to_line(c) == first) caret = c;
        }
        set_cursor(doc, caret);
        return;
    }
    if (op == VimOperator::Delete) {
        if (!linewise) {
            apply(doc, {Edit{"", lo, hi}}, Selection::single(lo, lo));
            return;
        }
        // Deleting the last lines takes the break before them, so no empty
        // last line is left; lines that end with the final break keep it.
        std::uint64_t from = lo;
        const bool ends_with_break = hi > lo && b.char_at(hi - 1) == U'\n';
        if (hi == N && first > 0 && !ends_with_break) from = b.line_end(first - 1);
        apply(doc, {Edit{"", from, hi}}, Selection::single(from, from));
        // The line count is read after the edit, since first may now lie past the last line.
        set_cursor(doc, first_non_blank(doc, std::min(first, b.len_lines() - 1)));
        return;
    }
    if (!linewise) {
        apply(doc, {Edit{"", lo, hi}}, Selection::single(lo, lo));
    } else {
        // A linewise change keeps one line to type on: the break after the last line stays, and
        // the first line's indent is written back as spaces. With lo 20 and indent 4 the caret
        // lands on 24.
        const std::uint64_t indent = b.line_indent(first);
        const std::uint64_t end = b.line_end(last);
        const std::uint64_t at = lo + indent;
        apply(doc, {Edit{std::string(indent, ' '), lo, end}}, Selection::single(at, at));
    }
    state.mode = VimMode::Insert;
}

bool run_operator_command(VimState& state, Document& doc, const VimKeyContext& ctx, const VimCommand& cmd,
                          VimEffects& effects) {
    const Buffer& b = doc.buffer;
    const std::uint64_t caret = b.selection.head();
    const std::uint64_t n = cmd.count.value_or(1);
    const std::uint64_t L = b.char_to_line(caret);
    // cmd.op must be set; it is read without a check.
    const VimOperator op = *cmd.op;
    if (const auto* m = std::get_if<vim_action::Motion>(&cmd.action)) {
        auto target = state.motion_target(doc, ctx.first_visible_line, ctx.last_visible_line, caret, m->key,
                                          m->argument, cmd.count, true, effects);
        if (!target) return false;
        if (m->key == U'w' || m->key == U'W') {
            const CharReader t = doc.char_reader();
            const std::uint64_t N = t.size();
            const bool big = m->key == U'W';
            // Changing from inside a word stops at the word's end and spares the white space after
            // it. In "foo bar" from offset 0, a count of 1 ends at p = 2; a count of 2 first skips
            // to 4, then runs to 6.
            if (op == VimOperator::Change && caret < N && !is_white(t[caret])) {
                std::uint64_t p = caret;
                for (std::uint64_t i = 0; i < n; ++i) {
                    if (i > 0) p = skip_class_run(t, p, big);
                    const int cls = p < N ? char_class(t[p], big) : 0;
                    while (p + 1 < N && !is_white(t[p + 1]) && char_class(t[p + 1], big) == cls) ++p;
                }
                target = VimTarget{p, VimRangeKind::Inclusive};
            } else {
                const std::uint64_t tl = b.char_to_line(target->offset);
                // A w that lands on the start or first non-blank of a later line is cut back to
                // the end of the caret's line. In "ab\n  cd" from offset 0, the target 5 becomes
                // 2, so the break and the next indent survive.
                if (tl > L && (target->offset == first_non_blank(doc, tl) || target->offset == b.line_to_char(tl)))
                    target->offset = std::max(b.line_end(L), caret);
            }
        }
        run_operator(state, doc, op, caret, target->offset, target->kind, cmd.register_name, effects);
        return true;
    }
    if (const auto* o = std::get_if<vim_action::TextObject>(&cmd.action)) {
        auto range = state.text_object_range(doc, caret, o->inner, o->object, cmd.count);
        if (!range) return false;
        // The object's end is exclusive, while a linewise range takes the whole line holding its
        // end offset, so one is subtracted to keep the following line out.
        if (range->linewise)
            run_operator(state, doc, op, range->start, range->end > range->start ? range->end - 1 : range->start,
                         VimRangeKind::Linewise, cmd.register_name, effects);
        else
            run_operator(state, doc, op, range->start, range->end, VimRangeKind::Exclusive, cmd.register_name,
                         effects);
        return true;
    }
    if (std::holds_alternative<vim_action::Lines>(cmd.action)) {
        const std::uint64_t last = std::min(L + n - 1, b.len_lines() - 1);
        run_operator(state, doc, op, b.line_to_char(L), b.line_to_char(last), VimRangeKind::Linewise,
                     cmd.register_name, effects);
        return true;
    }
    return false;
}

}  // namespace vim

}  // namespace nv
