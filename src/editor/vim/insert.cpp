// The keys that reach Vim in insert and replace mode: Esc, the Ctrl keys,
// the register name after Ctrl+R, and every key a replay feeds back (the
// view types ordinary text itself and only records it).

#include <algorithm>

#include "editor/document.h"
#include "editor/vim/state.h"
#include "util/utf8.h"

namespace nv {

namespace {

bool printable(char32_t key) { return key >= 32 && !(key >= 127 && key <= 159); }

std::uint64_t caret_of(const Document& doc) { return doc.buffer.selection.head(); }

// One line edit with the caret that follows it, never merged with typing.
void apply_line_edit(Document& doc, Edit edit, std::uint64_t caret) {
    doc.buffer.apply_edits({std::move(edit)}, Selection::single(caret, caret), UndoKind::Other);
}

// Ctrl+D: up to two blanks off the line start.
void dedent_line(Document& doc) {
    const Buffer& buf = doc.buffer;
    const std::uint64_t c = caret_of(doc);
    const std::uint64_t line = buf.char_to_line(c);
    const std::uint64_t ls = buf.line_to_char(line);
    const std::uint64_t n = std::min<std::uint64_t>(buf.line_indent(line), 2);
    if (n == 0) return;
    const std::uint64_t caret = c >= ls + n ? c - n : ls;
    apply_line_edit(doc, Edit{"", ls, ls + n}, caret);
}

// Ctrl+T: two spaces at the line start.
void indent_line(Document& doc) {
    const Buffer& buf = doc.buffer;
    const std::uint64_t c = caret_of(doc);
    const std::uint64_t ls = buf.line_to_char(buf.char_to_line(c));
    apply_line_edit(doc, Edit{"  ", ls, ls}, c + 2);
}

// Ctrl+U: back to the first non-blank, or to the line start from inside
// the indentation.
void delete_to_line_start(Document& doc) {
    const Buffer& buf = doc.buffer;
    const std::uint64_t c = caret_of(doc);
    const std::uint64_t line = buf.char_to_line(c);
    const std::uint64_t ls = buf.line_to_char(line);
    const std::uint64_t fnb = ls + std::min(buf.line_indent(line), buf.line_len(line));
    const std::uint64_t start = c > fnb ? fnb : ls;
    if (start >= c) return;
    apply_line_edit(doc, Edit{"", start, c}, start);
}

// Ctrl+E and Ctrl+Y: the character at the caret's column in the line below
// or above.
void copy_from_neighbour(Document& doc, bool below) {
    const Buffer& buf = doc.buffer;
    const std::uint64_t c = caret_of(doc);
    const std::uint64_t line = buf.char_to_line(c);
    if (below ? line + 1 >= buf.len_lines() : line == 0) return;
    const std::uint64_t other = below ? line + 1 : line - 1;
    const std::uint64_t column = c - buf.line_to_char(line);
    if (column >= buf.line_len(other)) return;
    const std::uint64_t at = buf.line_to_char(other) + column;
    doc.insert_text(buf.slice_to_string(at, at + 1), false, false);
}

// Esc and Ctrl+O: the insertion's keys, closed by Esc, become the last
// change ("." replays them), its undo group closes and normal mode begins.
// Ctrl+O's own key, already recorded, is not part of the change.
void end_insertion(VimState& state, Buffer& buf, bool drop_last_key) {
    if (std::optional<VimKeys> keys = std::exchange(state.insert_keys, std::nullopt)) {
        if (drop_last_key && !keys->empty()) keys->pop_back();
        keys->push_back(vim_key::esc);
        state.last_change = std::move(*keys);
    }
    if (state.insert_group_open) {
        buf.end_undo_group();
        state.insert_group_open = false;
    }
    // Mark "^": where Insert mode was left, which gi resumes at.
    state.marks[U'^'] = buf.selection.head();
    state.mode = VimMode::Normal;
    buf.break_merge = true;
}

}  // namespace

void VimState::insert_key(Document& doc, const VimKeyContext& ctx, char32_t key, VimEffects&) {
    Buffer& buf = doc.buffer;
    if (key != vim_key::esc && !replaying && insert_keys) insert_keys->push_back(key);

    if (awaiting_register) {
        awaiting_register = false;
        const bool unnamed = key == 23;
        if (!unnamed && !printable(key)) return;
        const std::optional<VimRegister> reg = register_for(unnamed ? U'"' : key, ctx.read_clipboard);
        if (reg) doc.insert_text(reg->text, false, false);
        return;
    }

    if (key == vim_key::esc) {
        end_insertion(*this, buf, false);
        const std::uint64_t c = caret_of(doc);
        const std::uint64_t ls = buf.line_to_char(buf.char_to_line(c));
        vim::set_cursor(doc, c > ls ? c - 1 : c);
        return;
    }

    switch (key) {
        case vim_key::ctrl_d: dedent_line(doc); return;
        case 20: indent_line(doc); return;
        case vim_key::ctrl_u: delete_to_line_start(doc); return;
        case 5: copy_from_neighbour(doc, true); return;
        case 25: copy_from_neighbour(doc, false); return;
        case vim_key::backspace: doc.delete_backward(Motion::CharLeft); return;
        case 23: doc.delete_backward(Motion::WordLeft); return;
        case vim_key::tab: doc.indent_selection(); return;
        case vim_key::enter:
        case vim_key::ctrl_j: doc.insert_newline(true); return;
        case vim_key::ctrl_r: awaiting_register = true; return;
        case vim_key::ctrl_o:
            end_insertion(*this, buf, true);
            insert_one_command = true;
            return;
        default: break;
    }
    if (!printable(key)) return;
    if (mode == VimMode::Replace) buf.delete_char_under_cursor();
    std::string text;
    utf8::append(text, key);
    doc.insert_text(text, ctx.auto_close_brackets, ctx.match_closing_brackets);
}

}  // namespace nv
