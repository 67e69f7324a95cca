/*
 * Takes one key at a time and turns it into edits, caret moves and mode changes on a document.
 * handle_key sends the key to the command line, to insert mode or to normal_key, which gathers
 * keys in pending until the parser accepts them and run_command carries the command out. Requests
 * for the view collect in one effects list along the way. The tokens are refreshed before and
 * after a key, and end_of_key then brings the buffer's selection back in line with the mode.
 * Replayed keys take the same path, with the replaying flag holding back recording and repeat
 * bookkeeping.
 */
#include "editor/vim/state.h"

#include <fmt/format.h>

#include "editor/document.h"
#include "editor/lexer.h"
#include "editor/vim/motions.h"
#include "editor/vim/operators.h"
#include "editor/vim/parser.h"
#include "util/utf8.h"

namespace nv {

const char* vim_mode_label(VimMode mode, bool insert_one_command) {
    switch (mode) {
        case VimMode::Normal: return insert_one_command ? "(INSERT)" : "NORMAL";
        case VimMode::Insert: return "INSERT";
        case VimMode::Replace: return "REPLACE";
        case VimMode::Visual: return "VISUAL";
        case VimMode::VisualLine: return "V-LINE";
    }
    return "NORMAL";
}

namespace vim {

bool is_white(char32_t c) { return document::is_white_space(c); }

int char_class(char32_t c, bool big_word) {
    if (document::is_white_space(c)) return 0;
    // Delimiters join the word characters here, so white space alone separates big words.
    if (big_word) return 1;
    return document::is_delimiter(c) ? 2 : 1;
}

std::string key_display_name(char32_t key) {
    switch (key) {
        case vim_key::backspace: return "<BS>";
        case vim_key::tab: return "<Tab>";
        case vim_key::enter: return "<CR>";
        case vim_key::esc: return "<Esc>";
        case U' ': return "\u2423";
        default: break;
    }
    std::string out;
    // Control codes print as a caret and the character 64 places higher: ctrl_r is 18, and 18 + 64
    // = 82 gives "^R".
    if (key < 32) {
        out = "^";
        out.push_back(static_cast<char>(key + 64));
        return out;
    }
    utf8::append(out, key);
    return out;
}

std::string keys_display(const VimKeys& keys) {
    std::string out;
    for (char32_t k : keys) out += key_display_name(k);
    return out;
}

VisualSpan selection_line_span(const VimState& state, const Document& doc) {
    auto [start, end] = state.visual_range(doc);
    const Buffer& b = doc.buffer;
    const std::uint64_t first = b.char_to_line(start);
    const std::uint64_t last = b.char_to_line(end > 0 ? end - 1 : 0);
    VisualSpan span;
    span.lines = last > first ? last - first : 0;
    span.width = span.lines == 0 ? end - start : b.char_to_column(end > 0 ? end - 1 : 0) + 1;
    span.linewise = state.mode == VimMode::VisualLine;
    return span;
}

void set_cursor(Document& doc, std::uint64_t offset) { doc.buffer.selection = Selection::single(offset, offset); }

std::string to_utf8(const VimKeys& keys) { return utf8::encode(keys); }
VimKeys from_utf8(std::string_view text) { return utf8::decode(text); }

}  // namespace vim

VimEffects VimState::handle_key(Document& doc, const VimKeyContext& ctx, char32_t key) {
    doc.relex();
    VimEffects effects;
    // A replay feeds its keys back through here; only the outermost call
    // starts a fresh view of which yanks this call made.
    if (!replaying) yank_in_call = false;
    // The key is stored before it runs, so the key that ends a recording is already in the list
    // when its command executes, while the key that starts one is not.
    if (!replaying && recording && !command_line) recording->keys.push_back(key);
    if (command_line) {
        command_line_key(doc, ctx, key, effects);
        return effects;
    }
    // A selection that exists while no visual mode is on, and with no command half typed, becomes
    // a visual one so that the key acts on it. The buffer's head is exclusive and visual_head
    // inclusive: anchor 3 and head 8 give visual_head 7.
    if (mode == VimMode::Normal && pending.empty() && doc.buffer.selection.ranges.size() == 1 &&
        !doc.buffer.selection.ranges[0].empty()) {
        const SelectionRange r = doc.buffer.selection.ranges[0];
        mode = VimMode::Visual;
        visual_anchor = r.anchor;
        visual_head = r.anchor < r.head ? r.head - 1 : r.head;
    }
    if (mode == VimMode::Insert || mode == VimMode::Replace)
        insert_key(doc, ctx, key, effects);
    else
        normal_key(doc, ctx, key, effects);
    end_of_key(doc);
    return effects;
}

void VimState::record_key(char32_t key) {
    if (replaying) return;
    if (insert_keys) insert_keys->push_back(key);
    if (recording) recording->keys.push_back(key);
}

void VimState::normal_key(Document& doc, const VimKeyContext& ctx, char32_t key, VimEffects& effects) {
    // Esc counts as a cancel only with nothing pending; after a partial command it goes to the
    // parser like other keys. During a one-command excursion it returns straight to insert mode.
    if (key == vim_key::esc && pending.empty()) {
        if (insert_one_command && mode == VimMode::Normal) {
            insert_one_command = false;
            mode = VimMode::Insert;
            return;
        }
        if (mode == VimMode::Visual || mode == VimMode::VisualLine) leave_visual(doc);
        message.reset();
        return;
    }
    // Tested before the push, so pending can reach kMaxPending + 1 keys. The next key is dropped
    // together with them.
    if (pending.size() > kMaxPending) {
        pending.clear();
        message = "Command count is too long";
        failed = true;
        return;
    }
    pending.push_back(key);
    VimParse parsed = vim::parse_keys(pending, mode, recording.has_value());
    if (std::holds_alternative<vim_parse::Pending>(parsed)) return;
    if (std::holds_alternative<vim_parse::Invalid>(parsed)) {
        pending.clear();
        failed = true;
        // A bad sequence uses up the one command allowed from insert mode, so the user is not left
        // in normal mode.
        if (insert_one_command) {
            insert_one_command = false;
            if (mode == VimMode::Normal) mode = VimMode::Insert;
        }
        return;
    }
    VimKeys keys = std::move(pending);
    // A moved-from string has unspecified content, so it is cleared explicitly. This must precede
    // run_command, because a replay re-enters handle_key and would otherwise add its keys to
    // leftovers.
    pending.clear();
    run_command(doc, ctx, std::get<VimCommand>(parsed), std::move(keys), effects);
}

// Runs inside an undo group, so the edits of one command undo together. The command's keys are
// kept for a later repeat, but not while replaying, since a replay would then overwrite the change
// it repeats.
void VimState::run_command(Document& doc, const VimKeyContext& ctx, const VimCommand& cmd, VimKeys keys,
                           VimEffects& effects) {
    message.reset();
    Buffer& b = doc.buffer;
    b.begin_undo_group();
    // Copied first because the command may change the flag itself; the copy tells whether this
    // command began as the single one allowed from insert mode.
    const bool one_command = insert_one_command;
    std::optional<VisualSpan> span;
    bool repeatable = false;
    if (mode == VimMode::Visual || mode == VimMode::VisualLine) {
        // Measured before the command runs, which can edit the text or leave visual mode and so
        // lose the selection's size.
        span = vim::selection_line_span(*this, doc);
        repeatable = apply_visual(doc, ctx, cmd, effects);
    } else if (!cmd.op) {
        if (const auto* k = std::get_if<vim_action::Keys>(&cmd.action)) {
            // The count is passed both as a number and as a flag, so a command can tell a typed 1
            // from no count.
            repeatable = execute(doc, ctx, k->text, cmd.count.value_or(1), cmd.count.has_value(), cmd.register_name,
                                 effects);
        } else if (const auto* m = std::get_if<vim_action::Motion>(&cmd.action)) {
            auto target = motion_target(doc, ctx.first_visible_line, ctx.last_visible_line, b.selection.head(), m->key,
                                        m->argument, cmd.count, false, effects);
            if (!target) {
                failed = true;
            } else {
                vim::set_cursor(doc, vim::plain_move_offset(doc, *m, *target));
                b.break_merge = true;
            }
        }
    } else if (!std::holds_alternative<vim_action::Keys>(cmd.action)) {
        if (vim::run_operator_command(*this, doc, ctx, cmd, effects))
            repeatable = *cmd.op != VimOperator::Yank;
        else
            failed = true;
    }
    // Only vertical moves keep a remembered column; a command that edits
    // or jumps leaves the caret's own column for the next j or k.
    if (cmd.op || !std::holds_alternative<vim_action::Motion>(cmd.action)) preferred_column.reset();
    if (mode == VimMode::Insert || mode == VimMode::Replace) {
        // The undo group stays open when the command enters insert or replace mode, so the text
        // typed next joins the same undo step. insert_keys starts with the command's own keys, and
        // record_key appends to it.
        insert_group_open = true;
        if (!replaying) {
            insert_keys = keys;
            last_visual_span = span;
        }
    } else {
        b.end_undo_group();
        if (!replaying && repeatable) {
            last_change = std::move(keys);
            last_visual_span = span;
        }
    }
    if (one_command) {
        insert_one_command = false;
        // A command that itself moved to another mode keeps that mode; only one that ended in
        // normal mode goes back to insert.
        if (mode == VimMode::Normal) mode = VimMode::Insert;
    }
}

void VimState::end_of_key(Document& doc) {
    doc.relex();
    Buffer& b = doc.buffer;
    if (mode == VimMode::Normal && !insert_one_command && b.selection.ranges.size() == 1 &&
        b.selection.ranges[0].empty()) {
        std::uint64_t c = std::min(b.selection.head(), b.len_chars());
        const std::uint64_t line = b.char_to_line(c);
        const std::uint64_t ls = b.line_to_char(line), le = b.line_end(line);
        // A normal-mode caret rests on a character, not after the last one: on a line from 10 to
        // 15, caret 15 becomes 14. An empty line keeps its caret at the start. The one-command
        // state skips this, so a caret at the line's end survives the trip from insert mode.
        if (le > ls && c >= le) c = le - 1;
        b.selection = Selection::single(c, c);
    } else if (mode == VimMode::Visual || mode == VimMode::VisualLine) {
        auto [start, end] = visual_range(doc);
        // The buffer's selection is rebuilt from the visual anchor and head, with its direction
        // kept: when the head lies before the anchor, the range runs from end to start.
        b.selection = visual_head < visual_anchor ? Selection::single(end, start) : Selection::single(start, end);
    }
}

}  // namespace nv
