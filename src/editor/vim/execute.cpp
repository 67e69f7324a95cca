/*
 * Carries out a complete normal-mode command once its keys, count and register have been parsed.
 * VimState::execute takes a snapshot of the caret's surroundings, then dispatches on leader
 * bindings, single keys and two-key commands, in that order. Deletes, changes, yanks and similar
 * commands become ranges for run_operator, while joins, pastes, number changes and character
 * replacement build their own edits in the helpers above it and relex afterwards. Requests for the
 * application go into the effects list. A command that cannot be done may set failed, which ends a
 * running macro replay.
 */
#include <charconv>
#include <limits>
#include <new>

#include "editor/document.h"
#include "editor/vim/leader.h"
#include "editor/vim/motions.h"
#include "editor/vim/operators.h"
#include "editor/vim/state.h"

namespace nv {

namespace {

using i64 = std::int64_t;

// A snapshot in character offsets: caret, its line, that line's start and end, the text length and
// the index of the last line. It is not updated by edits, so after one its values describe the old
// text.
struct Caret {
    std::uint64_t c, L, ls, le, N, last_line;
};

Caret caret_of(const Document& doc) {
    const Buffer& b = doc.buffer;
    Caret k{};
    k.N = b.len_chars();
    // Clamped to the text length, so that the line lookups below stay within the buffer.
    k.c = std::min(b.selection.head(), k.N);
    k.L = b.char_to_line(k.c);
    k.ls = b.line_to_char(k.L);
    k.le = b.line_end(k.L);
    k.last_line = b.len_lines() - 1;
    return k;
}

void insert_at(VimState& s, Document& doc, std::uint64_t p) {
    vim::set_cursor(doc, p);
    s.mode = VimMode::Insert;
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The last line of a text that ends with a line break is empty; joining
// onto it would only strip that break.
bool no_line_to_join(const Document& doc, std::uint64_t line) {
    const Buffer& b = doc.buffer;
    const std::uint64_t last = b.len_lines() - 1;
    // This test also guards the callers' reads of the following line, which does not exist past
    // this point.
    if (line >= last) return true;
    return line + 1 == last && b.line_len(last) == 0;
}

// A count names the lines to be joined, so n = 3 makes two joins, while 1 and 2 both make one.
// Running out of lines sets failed, yet the result still reports joins made before that. With
// spaces unset, just the line break is removed.
bool join_lines(VimState& s, Document& doc, std::uint64_t n, bool spaces) {
    Buffer& b = doc.buffer;
    std::optional<CharReader> t(doc.char_reader());
    bool changed = false;
    for (std::uint64_t i = 0; i < std::max<std::uint64_t>(n > 0 ? n - 1 : 0, 1); ++i) {
        const std::uint64_t L = b.char_to_line(b.selection.head());
        if (no_line_to_join(doc, L)) {
            s.failed = true;
            break;
        }
        const std::uint64_t ls = b.line_to_char(L);
        std::uint64_t e = b.line_end(L);
        const std::uint64_t ns = b.line_to_char(L + 1), ne = b.line_end(L + 1);
        // The indent is limited to the line's length, so a line of nothing but blanks is skipped
        // up to its end and not beyond.
        const std::uint64_t ind = std::min(b.line_indent(L + 1), ne - ns);
        std::string put;
        std::uint64_t to = ns;
        if (spaces) {
            while (e > ls && ((*t)[e - 1] == U' ' || (*t)[e - 1] == U'\t')) --e;
            to = ns + ind;
            const char32_t next = ns + ind < ne ? (*t)[ns + ind] : 0;
            // No space is added when the next line is blank, the current one is empty, or a
            // closing bracket follows. "foo  " and "  bar" become "foo bar": e goes back from 5 to
            // 3, the text from 3 to 8 is replaced by one space, and the caret stays at 3.
            if (ns + ind < ne && e != ls && next != U')' && next != U']' && next != U'}') put.push_back(' ');
        }
        b.apply_edits({Edit{put, e, to}}, Selection::single(e, e), UndoKind::Other);
        doc.relex();
        // The reader was made for the text before the edit, so the next round needs a new one. The
        // caret is still on the joined line, which is how the next round finds its successor.
        t.emplace(doc.char_reader());
        changed = true;
    }
    return changed;
}

// Inserts the register n times as one edit. An absent register returns false without setting
// failed, whereas a text that is too large sets it.
bool paste(VimState& s, Document& doc, const VimKeyContext& ctx, bool after, std::uint64_t n,
           std::optional<char32_t> reg) {
    auto r = s.register_for(reg, ctx.read_clipboard);
    if (!r) return false;
    const std::uint64_t size = r->text.size();
    // The division is tested first because size * n could wrap around and then pass the budget
    // test. Size counts bytes; an empty register skips the test, which would divide by zero.
    if (size != 0 && (n > std::numeric_limits<std::uint64_t>::max() / size || size * n > s.insertion_budget)) {
        s.message = "Repeated insertion exceeds the 8 MiB command limit";
        s.failed = true;
        return false;
    }
    std::string text;
    try {
        // Reserving the full size first brings an allocation failure here, before the buffer is
        // touched, and the loop below then appends within that capacity.
        text.reserve(size * n);
    } catch (const std::bad_alloc&) {
        s.message = "Unable to allocate repeated insertion";
        s.failed = true;
        return false;
    }
    for (std::uint64_t i = 0; i < n; ++i) text += r->text;
    Buffer& b = doc.buffer;
    const Caret k = caret_of(doc);
    if (r->linewise) {
        std::uint64_t at;
        if (!after) {
            at = k.ls;
        } else if (k.L < k.last_line) {
            at = b.line_to_char(k.L + 1);
        } else {
            while (!text.empty() && text.back() == '\n') text.pop_back();
            // The last line has no line break to paste behind, so the break moves from the end of
            // the text to its front: "x\n" pasted twice becomes "\nx\nx".
            std::string after_break(1, '\n');
            after_break.append(text);
            text = std::move(after_break);
            at = k.N;
        }
        b.apply_edits({Edit{text, at, at}}, Selection::single(at, at), UndoKind::Other);
        doc.relex();
        // Pasted lines start one below the old line for p and on the old line's index for P, so
        // the caret goes to the first of them.
        const std::uint64_t line = std::min(k.L + (after ? 1 : 0), b.len_lines() - 1);
        vim::set_cursor(doc, vim::first_non_blank(doc, line));
        return true;
    }
    // On an empty line there is no character to paste behind, so p acts there like P.
    const std::uint64_t at = after && k.le > k.ls ? std::min(k.N, k.c + 1) : k.c;
    // Offsets count characters, so the byte length would put the caret too far right after
    // non-ASCII text. "ab" pasted with p at caret 4 goes in at 5 and leaves the caret on its last
    // character, 6.
    const std::uint64_t len = vim::from_utf8(text).size();
    // As in vim, text of several lines leaves the caret at its start.
    const bool several_lines = text.find('\n') != std::string::npos;
    const std::uint64_t caret = len == 0 || several_lines ? at : at + len - 1;
    b.apply_edits({Edit{text, at, at}}, Selection::single(caret, caret), UndoKind::Other);
    doc.relex();
    return true;
}

// Changes a decimal number on the caret's line, looking to the right if the caret is not at one.
// Returns false and leaves the text alone if there is none or it does not fit in 64 signed bits.
bool change_number(Document& doc, i64 delta) {
    const Caret k = caret_of(doc);
    const CharReader t = doc.char_reader();
    std::uint64_t p = k.c;
    // From the middle of a number the scan goes back to its first digit, so the whole number is
    // changed and not just its tail.
    if (p > k.ls && p - 1 < k.le && is_digit(t[p - 1]))
        while (p > k.ls && is_digit(t[p - 1])) --p;
    while (p < k.le && !is_digit(t[p])) ++p;
    if (p >= k.le) return false;
    std::uint64_t start = p, end = p;
    while (end < k.le && is_digit(t[end])) ++end;
    // A minus directly in front belongs to the number: adding 10 to "x-9" reads -9 and writes
    // "x1", with the caret on the last digit.
    if (start > k.ls && t[start - 1] == U'-') --start;
    std::string digits = doc.buffer.slice_to_string(start, end);
    i64 value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || ptr != digits.data() + digits.size()) return false;
    i64 next;
    // A sum outside the 64-bit range stops at the limit in the direction of delta instead of
    // wrapping.
    if (__builtin_add_overflow(value, delta, &next))
        next = delta > 0 ? std::numeric_limits<i64>::max() : std::numeric_limits<i64>::min();
    const std::string out = std::to_string(next);
    const std::uint64_t caret = start + out.size() - 1;
    doc.buffer.apply_edits({Edit{out, start, end}}, Selection::single(caret, caret), UndoKind::Other);
    doc.relex();
    return true;
}

// The n characters must all lie on the caret's line; otherwise nothing is replaced and the command
// fails. In "abcd" with the caret at 1, a count of 3 gives 1 + 3 = 4, which just fits, and the
// caret ends at 3.
bool replace_chars(VimState& s, Document& doc, char32_t x, std::uint64_t n) {
    const Caret k = caret_of(doc);
    if (x == vim_key::esc || k.c + n > k.le) {
        s.failed = true;
        return false;
    }
    if (x == vim_key::enter) {
        // Enter replaces all n characters by a single line break, and the caret goes to the start
        // of the new line.
        doc.buffer.apply_edits({Edit{"\n", k.c, k.c + n}}, Selection::single(k.c + 1, k.c + 1), UndoKind::Other);
    } else {
        std::string text;
        const std::string one = vim::to_utf8(VimKeys(1, x));
        for (std::uint64_t i = 0; i < n; ++i) text += one;
        doc.buffer.apply_edits({Edit{text, k.c, k.c + n}}, Selection::single(k.c + n - 1, k.c + n - 1),
                               UndoKind::Other);
    }
    doc.relex();
    return true;
}

// Stops at the first step that is not available; steps already taken stand, so the relex runs in
// either case.
void undo_redo(VimState& s, Document& doc, std::uint64_t n, bool redo) {
    Buffer& b = doc.buffer;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (!(redo ? b.redo() : b.undo())) {
            s.message = redo ? "Already at newest change" : "Already at oldest change";
            s.failed = true;
            break;
        }
    }
    b.selection.collapse_to_start();
    doc.relex();
}

}  // namespace

namespace vim {

std::optional<std::uint64_t> last_insert_mark(const VimState& s) {
    auto it = s.marks.find(U'^');
    if (it == s.marks.end()) return std::nullopt;
    return it->second;
}

}  // namespace vim

// Returns true for commands that edit the text themselves. Mode switches, yanks and effects return
// false, and so do undo, redo, "." and macros, although these can change the text. The snapshot k
// is taken before any edit.
bool VimState::execute(Document& doc, const VimKeyContext& ctx, const VimKeys& keys, std::uint64_t n, bool counted,
                       std::optional<char32_t> reg, VimEffects& effects) {
    if (keys.empty()) return false;
    Buffer& b = doc.buffer;
    const Caret k = caret_of(doc);
    auto op = [&](VimOperator o, std::uint64_t a, std::uint64_t e, VimRangeKind kind) {
        vim::run_operator(*this, doc, o, a, e, kind, reg, effects);
    };
    // A count of 1 means the caret's own line, and counts reaching past the end stop at the last
    // line. Linewise operators take the start of the last line as their end, because a position
    // within that line is enough.
    auto line_end_at = [&](std::uint64_t lines) { return b.line_end(std::min(k.L + lines - 1, k.last_line)); };
    auto line_start_at = [&](std::uint64_t lines) { return b.line_to_char(std::min(k.L + lines - 1, k.last_line)); };

    static constexpr std::u32string_view kLeader = U"leader:";
    if (keys.starts_with(kLeader)) {
        auto row = vim::find_leader_binding(vim::to_utf8(keys.substr(kLeader.size())));
        if (!row) return false;
        switch (row->kind) {
            case 0: effects.emplace_back(vim_effect::AppCommand{std::string(row->name)}); return false;
            case 1: effects.emplace_back(vim_effect::Rename{}); return false;
            case 2: op(VimOperator::Comment, k.ls, line_start_at(n), VimRangeKind::Linewise); return true;
            default: return false;
        }
    }

    if (keys.size() == 1) {
        switch (keys[0]) {
            case U'i': insert_at(*this, doc, k.c); return false;
            // Appending goes behind the caret's character, except on an empty line, where one step
            // further would cross the line break.
            case U'a': insert_at(*this, doc, k.le > k.ls ? std::min(k.c + 1, k.le) : k.c); return false;
            case U'A': insert_at(*this, doc, k.le); return false;
            case U'I': insert_at(*this, doc, vim::first_non_blank(doc, k.L)); return false;
            case U'o':
            case U'O':
                // Unlike i and a, opening a line has already changed the text before anything is
                // typed, hence the true.
                doc.open_line(keys[0] == U'O');
                doc.relex();
                mode = VimMode::Insert;
                return true;
            case U'R': mode = VimMode::Replace; return false;
            case U'v':
            case vim_key::ctrl_v:
            case U'V':
                mode = keys[0] == U'V' ? VimMode::VisualLine : VimMode::Visual;
                visual_anchor = visual_head = k.c;
                return false;
            case U'x':
            case U'X': {
                // The subtraction is done signed so that a large count cannot wrap: at offset 2 in
                // a line starting at 0, 5X gives -3, which the max raises to 0.
                const std::uint64_t a = keys[0] == U'x' ? k.c : static_cast<std::uint64_t>(std::max<i64>(
                                                                     static_cast<i64>(k.c) - static_cast<i64>(n),
                                                                     static_cast<i64>(k.ls)));
                const std::uint64_t e = keys[0] == U'x' ? std::min(k.le, k.c + n) : k.c;
                if (a >= e) {
                    failed = true;
                    return false;
                }
                op(VimOperator::Delete, a, e, VimRangeKind::Exclusive);
                return true;
            }
            case U'~': {
                const std::uint64_t e = std::min(k.le, k.c + n);
                if (k.c >= e) {
                    failed = true;
                    return false;
                }
                op(VimOperator::ToggleCase, k.c, e, VimRangeKind::Exclusive);
                // The caret moves past the toggled characters but stays on the line: in "abc",
                // from 1 it goes to 2, and from 2 it stays at 2.
                const std::uint64_t to = std::max(std::min(k.le - 1, k.c + n), k.c);
                vim::set_cursor(doc, to);
                return true;
            }
            case U's': op(VimOperator::Change, k.c, std::min(k.le, k.c + n), VimRangeKind::Exclusive); return true;
            case U'D': op(VimOperator::Delete, k.c, line_end_at(n), VimRangeKind::Exclusive); return true;
            case U'C': op(VimOperator::Change, k.c, line_end_at(n), VimRangeKind::Exclusive); return true;
            case U'S': op(VimOperator::Change, k.ls, line_start_at(n), VimRangeKind::Linewise); return true;
            case U'Y':
                op(VimOperator::Yank, k.ls, line_start_at(n), VimRangeKind::Linewise);
                // Puts the caret back where it was before the yank; k.c is still right because
                // yanking leaves the text unchanged.
                vim::set_cursor(doc, k.c);
                return false;
            case U'p':
            case U'P': return paste(*this, doc, ctx, keys[0] == U'p', n, reg);
            case U'J': return join_lines(*this, doc, n, true);
            case U'u': undo_redo(*this, doc, n, false); return false;
            case vim_key::ctrl_r: undo_redo(*this, doc, n, true); return false;
            case vim_key::ctrl_a:
            case vim_key::ctrl_x:
                return change_number(doc, keys[0] == vim_key::ctrl_a ? static_cast<i64>(n) : -static_cast<i64>(n));
            case vim_key::ctrl_s: effects.emplace_back(vim_effect::Save{}); return false;
            case U'K': effects.emplace_back(vim_effect::Documentation{}); return false;
            case U'.': repeat_last_change(doc, ctx, n, counted, effects); return false;
            case U'/':
            case U'?':
            case U':': command_line = VimCommandLine{keys[0], ""}; return false;
            // A lone q ends a recording; q followed by a register name starts one, further down.
            case U'q': stop_recording(); return false;
            default: return false;
        }
    }

    // Safe to read: empty keys returned at the top, and the single-key switch returns in every
    // branch.
    const char32_t x = keys[1];
    switch (keys[0]) {
        case U'g':
            switch (x) {
                case U'd':
                case U'D': effects.emplace_back(vim_effect::GoToDefinition{}); return false;
                case U'r': effects.emplace_back(vim_effect::Rename{}); return false;
                case U'I': insert_at(*this, doc, k.ls); return false;
                case U'i':
                    // The mark may lie behind the end of a text that has since become shorter,
                    // hence the clamp. Without a mark, insertion starts at the current caret.
                    if (auto m = vim::last_insert_mark(*this)) vim::set_cursor(doc, std::min(*m, k.N));
                    mode = VimMode::Insert;
                    return false;
                case U'J': return join_lines(*this, doc, n, false);
                case U'v':
                    if (last_visual) {
                        mode = last_visual->mode;
                        // The saved ends are offsets from an earlier state of the text, so they
                        // are clamped before they are used again.
                        visual_anchor = std::min(last_visual->anchor, k.N);
                        visual_head = std::min(last_visual->head, k.N);
                    }
                    return false;
                default: return false;
            }
        case U'Z':
            if (x == U'Z') {
                effects.emplace_back(vim_effect::Save{});
                effects.emplace_back(vim_effect::Close{false});
            } else if (x == U'Q') {
                effects.emplace_back(vim_effect::Close{true});
            }
            return false;
        case U'[':
        case U']':
            effects.emplace_back(vim_effect::AppCommand{x == U'b' ? (keys[0] == U'[' ? "PrevTab" : "NextTab")
                                                                 : "NextProblem"});
            return false;
        case U'z': {
            const std::uint8_t kind = (x == U't' || x == vim_key::enter) ? 1 : (x == U'z' || x == U'.') ? 0 : 2;
            effects.emplace_back(vim_effect::Scroll{kind, 0});
            return false;
        }
        case U'm': marks[x] = k.c; return false;
        case U'r': return replace_chars(*this, doc, x, n);
        case U'q': start_recording(x); return false;
        case U'@': run_macro(doc, ctx, x, n, effects); return false;
        default: return false;
    }
}

}  // namespace nv
