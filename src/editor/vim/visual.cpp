// The two visual modes: the range a selection covers, leaving the mode, and
// one complete command applied to the selection.

#include <algorithm>

#include "editor/document.h"
#include "editor/vim/operators.h"
#include "editor/vim/state.h"
#include "util/utf8.h"

namespace nv {

namespace {

bool visual_mode(VimMode mode) { return mode == VimMode::Visual || mode == VimMode::VisualLine; }

// The caret on the head, never on a line break of a non-empty line.
std::uint64_t resting_caret(const Buffer& buf, std::uint64_t head) {
    // The clamp comes first so that a head past the text still yields a line to look up.
    const std::uint64_t c = std::min(head, buf.len_chars());
    const std::uint64_t line = buf.char_to_line(c);
    const std::uint64_t ls = buf.line_to_char(line), le = buf.line_end(line);
    // For a line holding characters 10 to 12 with its break at 13, a head of 13 rests on 12. An
    // empty line has le equal to ls and keeps the caret at its start, since it has no character to
    // step back to.
    return le > ls && c >= le ? le - 1 : c;
}

struct VisualKeyOperator {
    char32_t key;
    VimOperator op;
    bool whole_lines;  // the uppercase rows act on whole lines
};

constexpr VisualKeyOperator kKeyOperators[] = {
    {U'd', VimOperator::Delete, false},    {U'x', VimOperator::Delete, false},
    {U'c', VimOperator::Change, false},    {U's', VimOperator::Change, false},
    {U'y', VimOperator::Yank, false},      {U'u', VimOperator::Lowercase, false},
    {U'U', VimOperator::Uppercase, false}, {U'~', VimOperator::ToggleCase, false},
    {U'D', VimOperator::Delete, true},     {U'X', VimOperator::Delete, true},
    {U'C', VimOperator::Change, true},     {U'S', VimOperator::Change, true},
    {U'Y', VimOperator::Yank, true},
};

}  // namespace

// Anchor and head both name selected characters, in either order, while the returned end is
// exclusive: anchor 7 and head 3 give {3, 8}. The minimum with n keeps the end inside the text
// when the head sits at the very end.
std::pair<std::uint64_t, std::uint64_t> VimState::visual_range(const Document& doc) const {
    const Buffer& buf = doc.buffer;
    const std::uint64_t n = buf.len_chars();
    const std::uint64_t lo = std::min(visual_anchor, visual_head), hi = std::max(visual_anchor, visual_head);
    if (mode != VimMode::VisualLine) return {std::min(n, lo), std::min(n, hi + 1)};
    const std::uint64_t first = buf.char_to_line(lo), last = buf.char_to_line(hi);
    // In line mode the end is the start of the following line, so the last line's break is
    // included; the final line has no follower and ends at n.
    const std::uint64_t end = last + 1 < buf.len_lines() ? buf.line_to_char(last + 1) : n;
    return {buf.line_to_char(first), end};
}

void VimState::leave_visual(Document& doc) {
    // Saved before the mode changes, because the record holds the mode as well as both ends.
    if (visual_mode(mode)) last_visual = VimLastVisual{visual_anchor, visual_head, mode};
    mode = VimMode::Normal;
    vim::set_cursor(doc, resting_caret(doc.buffer, visual_head));
}

bool VimState::apply_visual(Document& doc, const VimKeyContext& ctx, const VimCommand& cmd, VimEffects& effects) {
    Buffer& buf = doc.buffer;
    const std::uint64_t n = buf.len_chars();
    const auto [s, e] = visual_range(doc);
    const bool line_mode = mode == VimMode::VisualLine;
    const VimRangeKind kind = line_mode ? VimRangeKind::Linewise : VimRangeKind::Exclusive;
    // In line mode e is already the start of the next line, so linewise operators get e_last,
    // which still lies on the last selected line. An empty selection keeps e_last at s.
    const std::uint64_t e_last = e > s ? e - 1 : s;  // the last selected character
    const std::uint64_t e_op = line_mode ? e_last : e;
    const std::optional<char32_t> reg = cmd.register_name;

    // Runs an operator on the selection and leaves visual mode.
    auto finish = [&](VimOperator op, std::uint64_t a, std::uint64_t b, VimRangeKind k) {
        // Copied before the operator runs and stored after it, so the record describes the
        // selection as it was even if the operator changes these members.
        const VimLastVisual remembered{visual_anchor, visual_head, mode};
        vim::run_operator(*this, doc, op, a, b, k, reg, effects);
        last_visual = remembered;
        // Insert survives, so typing can follow an operator that entered it.
        if (mode != VimMode::Insert) mode = VimMode::Normal;
        return op != VimOperator::Yank;
    };

    if (cmd.op) return finish(*cmd.op, s, e_op, kind);

    if (auto* motion = std::get_if<vim_action::Motion>(&cmd.action)) {
        auto target = motion_target(doc, ctx.first_visible_line, ctx.last_visible_line, visual_head, motion->key,
                                    motion->argument, cmd.count, false, effects);
        if (!target) {
            failed = true;
            return false;
        }
        // The anchor stays, so the selection grows or shrinks around it and visual mode goes on.
        visual_head = std::min(n, target->offset);
        return false;
    }
    if (auto* object = std::get_if<vim_action::TextObject>(&cmd.action)) {
        if (auto range = text_object_range(doc, visual_head, object->inner, object->object, cmd.count)) {
            visual_anchor = range->start;
            // The object's end is exclusive but the head is a selected character: 4 to 9 gives
            // anchor 4 and head 8. For an empty range the maximum keeps the head from falling
            // before the anchor.
            visual_head = std::max(range->end > 0 ? range->end - 1 : 0, range->start);
        }
        return false;
    }
    const auto* keys = std::get_if<vim_action::Keys>(&cmd.action);
    if (!keys || keys->text.empty()) return false;
    const VimKeys& text = keys->text;

    if (text.size() >= 2) {
        if (text[0] != U'r') return false;
        const char32_t with = text[1];
        const std::string replaced = vim::replace_chars_keep_newlines(buf.slice_to_string(s, e), with);
        const VimLastVisual remembered{visual_anchor, visual_head, mode};
        buf.apply_edits({Edit{replaced, s, e}}, Selection::single(s, s), UndoKind::Other);
        doc.relex();
        last_visual = remembered;
        mode = VimMode::Normal;
        return true;
    }

    const char32_t key = text[0];
    for (const VisualKeyOperator& row : kKeyOperators)
        if (row.key == key)
            return row.whole_lines ? finish(row.op, s, e_last, VimRangeKind::Linewise) : finish(row.op, s, e_op, kind);

    switch (key) {
        case U':':
            leave_visual(doc);
            marks[U'<'] = s;
            marks[U'>'] = e_last;
            command_line = VimCommandLine{U':', "'<,'>"};
            return false;
        case U'J': {
            const std::uint64_t lines = buf.char_to_line(e_last) - buf.char_to_line(s) + 1;
            vim::set_cursor(doc, s);
            mode = VimMode::Normal;
            return execute(doc, ctx, VimKeys(U"J"), std::max<std::uint64_t>(lines, 2), true, std::nullopt, effects);
        }
        case U'o':
        // visual_range orders the two ends itself, so the swap leaves the range as it was and lets
        // the next motion move the other end.
        case U'O': std::swap(visual_anchor, visual_head); return false;
        case U'v':
            if (line_mode) mode = VimMode::Visual;
            else leave_visual(doc);
            return false;
        case U'V':
            if (line_mode) leave_visual(doc);
            else mode = VimMode::VisualLine;
            return false;
        case U'p':
        case U'P': {
            const std::optional<VimRegister> pasted = register_for(reg, ctx.read_clipboard);
            const VimLastVisual remembered{visual_anchor, visual_head, mode};
            buf.apply_edits({Edit{"", s, e}}, Selection::single(s, s), UndoKind::Other);
            doc.relex();
            last_visual = remembered;
            mode = VimMode::Normal;
            if (pasted) {
                std::string inserted = pasted->text;
                // A linewise selection took its line break with it, so characterwise text gets one
                // to keep the following line separate.
                if (line_mode && !pasted->linewise) inserted.push_back('\n');
                const std::uint64_t chars = utf8::count_chars(inserted);
                // The caret lands on the last inserted character: three characters at s = 10 put
                // it on 12.
                const std::uint64_t caret = chars > 0 ? s + chars - 1 : s;
                buf.apply_edits({Edit{std::move(inserted), s, s}}, Selection::single(caret, caret),
                                UndoKind::Other);
                doc.relex();
            }
            return true;
        }
        default: return false;
    }
}

}  // namespace nv
