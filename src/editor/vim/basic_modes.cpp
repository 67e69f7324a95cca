// What the normal-mode commands lead into: typing in insert and replace
// mode up to its Esc, the visual selection with the operators on it, the
// ":" "/" "?" line's file and search commands, and macro recording and
// replay, which feeds recorded keys back through handle_key.

#include <charconv>

#include "editor/document.h"
#include "editor/vim/motions.h"
#include "editor/vim/operators.h"
#include "editor/vim/state.h"

namespace nv {

namespace {

// The count covers one outermost replay with its nested macros, so a macro that calls itself ends
// after 100,000 keys instead of running forever.
constexpr std::uint64_t kMacroKeyLimit = 100'000;

// Expects the Esc to be in insert_keys already: that list becomes last_change, and a later "." has
// to leave insert mode by its own keys.
void end_insertion(VimState& s, Document& doc) {
    Buffer& b = doc.buffer;
    if (s.insert_group_open) {
        b.end_undo_group();
        s.insert_group_open = false;
    }
    b.break_merge = true;
    const std::uint64_t c = b.selection.head();
    const std::uint64_t ls = b.line_to_char(b.char_to_line(c));
    // The caret steps back onto the last typed character but not over a line break: in a line
    // starting at 10, a caret at 14 goes to 13 and one at 10 stays.
    vim::set_cursor(doc, c > ls ? c - 1 : c);
    s.mode = VimMode::Normal;
    // Keys fed by a replay are not collected, so last_change stays what was last typed by hand and
    // "." can be repeated.
    if (!s.replaying && s.insert_keys) s.last_change = *s.insert_keys;
    s.insert_keys.reset();
}

}  // namespace

void VimState::insert_key(Document& doc, const VimKeyContext& ctx, char32_t key, VimEffects&) {
    if (key == vim_key::esc) {
        if (!replaying && insert_keys) insert_keys->push_back(key);
        end_insertion(*this, doc);
        return;
    }
    // handle_key has already added the key to a recording.
    if (!replaying && insert_keys) insert_keys->push_back(key);
    Buffer& b = doc.buffer;
    switch (key) {
        case vim_key::backspace: doc.delete_backward(Motion::CharLeft); break;
        case vim_key::enter:
        case vim_key::ctrl_j: doc.insert_newline(true); break;
        case vim_key::tab: doc.indent_selection(); break;
        default:
            // Other control keys insert nothing. They are in insert_keys by now, but a replay
            // drops them at this same test.
            if (key < 32) return;
            // The old character goes first, so that the new one lands in its place.
            if (mode == VimMode::Replace) b.delete_char_under_cursor();
            doc.insert_text(vim::to_utf8(VimKeys(1, key)), ctx.auto_close_brackets, ctx.match_closing_brackets);
    }
    doc.relex();
}

// Turns anchor and head, both inclusive and in either order, into a half-open range clamped to the
// text. Anchor 7 and head 3 give {3, 8}; with N = 10, a head at 10 ends the range at 10, not 11.
// In line mode the range ends where the line after the last one starts, or at N if there is none.
std::pair<std::uint64_t, std::uint64_t> VimState::visual_range(const Document& doc) const {
    const Buffer& b = doc.buffer;
    const std::uint64_t N = b.len_chars();
    const std::uint64_t lo = std::min({visual_anchor, visual_head, N});
    const std::uint64_t hi = std::min(std::max(visual_anchor, visual_head), N);
    if (mode == VimMode::VisualLine) {
        const std::uint64_t last = b.char_to_line(hi);
        return {b.line_to_char(b.char_to_line(lo)), last + 1 < b.len_lines() ? b.line_to_char(last + 1) : N};
    }
    return {lo, std::min(hi + 1, N)};
}

// The mode is part of what "gv" restores, so it is saved before being overwritten. Callers that
// need visual_range or the linewise flag must read them before this call, since both depend on the
// mode.
void VimState::leave_visual(Document& doc) {
    if (mode != VimMode::Visual && mode != VimMode::VisualLine) return;
    last_visual = VimLastVisual{visual_anchor, visual_head, mode};
    mode = VimMode::Normal;
    vim::set_cursor(doc, std::min(visual_head, doc.buffer.len_chars()));
}

// Returns true when an operator other than yank was run. Motions and text objects reshape the
// selection and return false; one without a target leaves it as it was and sets failed, which also
// stops a running replay.
bool VimState::apply_visual(Document& doc, const VimKeyContext& ctx, const VimCommand& cmd, VimEffects& effects) {
    if (const auto* m = std::get_if<vim_action::Motion>(&cmd.action)) {
        auto t = motion_target(doc, ctx.first_visible_line, ctx.last_visible_line, visual_head, m->key, m->argument,
                               cmd.count, false, effects);
        if (!t) {
            failed = true;
            return false;
        }
        visual_head = std::min(t->offset, doc.buffer.len_chars());
        return false;
    }
    if (const auto* o = std::get_if<vim_action::TextObject>(&cmd.action)) {
        auto r = text_object_range(doc, visual_head, o->inner, o->object, cmd.count);
        if (!r) {
            failed = true;
            return false;
        }
        visual_anchor = r->start;
        // The object's end is exclusive, while visual_head is the last selected character: 4 to 9
        // gives head 8. For an empty object at 4 the max keeps the head at 4 instead of 3.
        visual_head = std::max(r->end > 0 ? r->end - 1 : 0, r->start);
        return false;
    }
    const auto* k = std::get_if<vim_action::Keys>(&cmd.action);
    std::optional<VimOperator> op = cmd.op;
    if (!op && k && k->text.size() == 1) {
        switch (k->text[0]) {
            case U'x': op = VimOperator::Delete; break;
            case U'y': op = VimOperator::Yank; break;
            case U'~': op = VimOperator::ToggleCase; break;
            case U'o': std::swap(visual_anchor, visual_head); return false;
            case U'v':
            case U'V': {
                const VimMode want = k->text[0] == U'V' ? VimMode::VisualLine : VimMode::Visual;
                // The key of the current mode ends the selection; the other one changes its kind
                // and keeps both ends.
                if (mode == want)
                    leave_visual(doc);
                else
                    mode = want;
                return false;
            }
            default: break;
        }
    }
    if (!op) return false;
    const auto [start, end] = visual_range(doc);
    const bool linewise = mode == VimMode::VisualLine;
    leave_visual(doc);
    // The linewise form gets the last character of the range, because the exclusive end may
    // already lie on the following line. An empty range falls back to start, so nothing is
    // subtracted from it.
    if (linewise)
        vim::run_operator(*this, doc, *op, start, end > start ? end - 1 : start, VimRangeKind::Linewise,
                          cmd.register_name, effects);
    else
        vim::run_operator(*this, doc, *op, start, end, VimRangeKind::Exclusive, cmd.register_name, effects);
    return *op != VimOperator::Yank;
}

void VimState::command_line_key(Document& doc, const VimKeyContext& ctx, char32_t key, VimEffects& effects) {
    VimCommandLine& line = *command_line;
    if (key == vim_key::esc) {
        command_line.reset();
        return;
    }
    if (key == vim_key::backspace) {
        if (line.text.empty()) {
            command_line.reset();
            return;
        }
        VimKeys chars = vim::from_utf8(line.text);
        chars.pop_back();
        line.text = vim::to_utf8(chars);
        return;
    }
    if (key != vim_key::enter && key != vim_key::ctrl_j) {
        if (key >= 32) line.text += vim::to_utf8(VimKeys(1, key));
        return;
    }
    // A copy is needed because line refers into command_line, which the reset below destroys.
    const VimCommandLine done = line;
    command_line.reset();
    message.reset();
    if (done.kind == U':') {
        const std::string& c = done.text;
        if (c == "w") {
            effects.emplace_back(vim_effect::Save{});
        } else if (c == "q") {
            effects.emplace_back(vim_effect::Close{false});
        } else if (c == "q!") {
            effects.emplace_back(vim_effect::Close{true});
        } else if (c == "wq" || c == "x") {
            effects.emplace_back(vim_effect::Save{});
            effects.emplace_back(vim_effect::Close{false});
        } else if (std::uint64_t n = 0;
                   !c.empty() && std::from_chars(c.data(), c.data() + c.size(), n).ptr == c.data() + c.size()) {
            // Typed numbers count from 1: "5" goes to line index 4, "0" to index 0, and a number
            // past the end to the last line.
            const std::uint64_t l = std::min(n > 0 ? n - 1 : 0, doc.buffer.len_lines() - 1);
            vim::set_cursor(doc, vim::first_non_blank(doc, l));
        } else if (!c.empty()) {
            message = "E492: Not an editor command: " + c;
        }
        return;
    }
    if (!done.text.empty()) last_search = done.text;
    last_search_forward = done.kind == U'/';
    auto t = motion_target(doc, ctx.first_visible_line, ctx.last_visible_line, doc.buffer.selection.head(), U'n',
                           std::nullopt, std::nullopt, false, effects);
    if (t)
        vim::set_cursor(doc, t->offset);
    else
        failed = true;
}

// Upper-case names are folded to lower case, 'A' (65) to 'a' (97), matching the folding in
// run_macro. The register is assigned when recording stops, which replaces its earlier text.
void VimState::start_recording(char32_t name) {
    if (name >= U'A' && name <= U'Z') name += 32;
    recording = VimRecording{name, {}};
}

void VimState::stop_recording() {
    if (!recording) return;
    VimKeys keys = std::move(recording->keys);
    // The q that ends the recording has been recorded too; left in, it would be played back with
    // the macro.
    if (!keys.empty() && keys.back() == U'q') keys.pop_back();
    registers[recording->register_name] = VimRegister{vim::to_utf8(keys), false};
    recording.reset();
}

// "@@" runs the last macro again, or register q if none was run. The name is remembered even if
// its register does not exist, in which case nothing is replayed and failed is not set.
void VimState::run_macro(Document& doc, const VimKeyContext& ctx, char32_t name, std::uint64_t n,
                         VimEffects& effects) {
    if (name == U'@') name = last_macro.value_or(U'q');
    if (name >= U'A' && name <= U'Z') name += 32;
    last_macro = name;
    auto it = registers.find(name);
    if (it == registers.end()) return;
    replay_macro(doc, ctx, vim::from_utf8(it->second.text), n, std::nullopt, effects);
}

void VimState::repeat_last_change(Document& doc, const VimKeyContext& ctx, std::uint64_t n, bool,
                                  VimEffects& effects) {
    replay_macro(doc, ctx, last_change, n, last_visual_span, effects);
}

// Replays run from a stack of frames, not by recursion. A call made while keys are being fed
// pushes its frame and returns; the loop of the outermost call then plays that frame to its end
// before it resumes the one below.
void VimState::replay_macro(Document& doc, const VimKeyContext& ctx, const VimKeys& keys, std::uint64_t passes,
                            std::optional<VisualSpan> span, VimEffects& effects) {
    // An empty frame would have no key to read.
    if (keys.empty() || passes == 0) return;
    replay_queue.push_back(VimReplayFrame{keys, span, 0, passes});
    if (replaying) return;  // the running replay takes the frame next
    replaying = true;
    failed = false;
    std::uint64_t fed = 0;
    while (!replay_queue.empty()) {
        VimReplayFrame& f = replay_queue.back();
        // The end of a frame is handled before a key is read. With passes = 2 the first end leaves
        // 1 and rewinds, the second leaves 0 and pops. The early return on zero passes keeps this
        // decrement from wrapping.
        if (f.position >= f.keys.size()) {
            if (--f.passes == 0)
                replay_queue.pop_back();
            else
                f.position = 0;
            continue;
        }
        // The key is copied and the position advanced before handle_key, which may push a frame
        // and so invalidate f.
        const char32_t key = f.keys[f.position++];
        if (++fed > kMacroKeyLimit) {
            message = "Macro key limit reached";
            failed = true;
            break;
        }
        VimEffects more = handle_key(doc, ctx, key);
        effects.insert(effects.end(), more.begin(), more.end());
        // A failed command ends the whole replay, including the outer frames, which the clear
        // below discards.
        if (failed) break;
    }
    replay_queue.clear();
    replaying = false;
    insertion_budget = kInsertionBudget;
}

}  // namespace nv
