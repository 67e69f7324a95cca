// Macros and ".": recording keys into a register, and feeding recorded keys
// back through handle_key, bounded by a key allowance and a growth budget so
// that a macro that runs itself or keeps pasting ends.

#include <algorithm>

#include "editor/document.h"
#include "editor/vim/state.h"

namespace nv {

namespace {

// Counts single keys over a whole replay, nested macros and repeated passes included.
constexpr std::uint64_t kReplayKeyAllowance = 100'000;

// Upper-case names share the register of their lower-case letter, so recording into "A" replaces
// what "a" held.
char32_t fold_register(char32_t name) { return name >= U'A' && name <= U'Z' ? name - U'A' + U'a' : name; }

// A selection the size of `span` from the caret, for "." after a visual change.
void rebuild_visual(VimState& state, Document& doc, const VisualSpan& span) {
    const Buffer& buf = doc.buffer;
    const std::uint64_t c = buf.selection.head();
    const std::uint64_t line = buf.char_to_line(c);
    const auto width = static_cast<std::int64_t>(span.width);
    std::uint64_t head = c;
    if (span.lines != 0) {
        // Near the end of the text the span is cut short at the last line.
        const std::uint64_t target = std::min(line + span.lines, buf.len_lines() - 1);
        const auto len = static_cast<std::int64_t>(buf.line_len(target));
        // The width gives the column on the last line, held to its last character: width 5 on a
        // line of 3 characters gives min(2, 4) = 2, and an empty line gives 0.
        const std::int64_t column = std::max<std::int64_t>(std::min(len - 1, width - 1), 0);
        head = std::max(c, buf.line_to_char(target) + static_cast<std::uint64_t>(column));
    } else {
        const auto ci = static_cast<std::int64_t>(c);
        const auto le = static_cast<std::int64_t>(buf.line_end(line));
        // Within one line the width counts characters from the caret: caret 10 and width 3 end at
        // 12, or at 11 if the line ends at 12. The next line keeps the head from falling before
        // the caret on an empty line or with width 0.
        const std::int64_t h = std::min(std::max(le - 1, ci), ci + width - 1);
        head = static_cast<std::uint64_t>(std::max(h, ci));
    }
    state.visual_anchor = c;
    state.visual_head = head;
    state.mode = span.linewise ? VimMode::VisualLine : VimMode::Visual;
    const auto [s, e] = state.visual_range(doc);
    doc.buffer.set_selection(head < c ? Selection::single(e, s) : Selection::single(s, e));
}

}  // namespace

void VimState::start_recording(char32_t register_name) {
    recording = VimRecording{fold_register(register_name), {}};
}

void VimState::stop_recording() {
    if (!recording) return;
    // The keys are moved out first, and the recording is reset only after its register name has
    // been used.
    VimKeys keys = std::move(recording->keys);
    if (!keys.empty()) keys.pop_back();  // the stopping "q"
    registers[recording->register_name] = VimRegister{vim::to_utf8(keys), false};
    recording.reset();
}

void VimState::run_macro(Document& doc, const VimKeyContext& ctx, char32_t register_name, std::uint64_t n,
                         VimEffects& effects) {
    const char32_t name = register_name == U'@' ? last_macro.value_or(U'q') : fold_register(register_name);
    // Remembered before the lookup, so "@@" names this register again even if it holds nothing
    // yet.
    last_macro = name;
    auto it = registers.find(name);
    if (it == registers.end()) return;
    // Decoded into a local list, so a macro that rewrites its own register does not change the
    // keys of this run.
    const VimKeys keys = vim::from_utf8(it->second.text);
    replay_macro(doc, ctx, keys, n, std::nullopt, effects);
}

void VimState::repeat_last_change(Document& doc, const VimKeyContext& ctx, std::uint64_t n, bool counted,
                                  VimEffects& effects) {
    if (last_change.empty()) return;
    const VimKeys keys = last_change;
    replay_macro(doc, ctx, keys, counted ? n : 1, last_visual_span, effects);
}

void VimState::replay_macro(Document& doc, const VimKeyContext& ctx, const VimKeys& keys, std::uint64_t passes,
                            std::optional<VisualSpan> span, VimEffects& effects) {
    // A frame without keys would be read past its end.
    if (keys.empty() || passes == 0) return;
    // The queue works as a stack: the frame pushed last runs first. A macro called from within a
    // macro therefore finishes before the rest of its caller.
    replay_queue.push_back(VimReplayFrame{keys, span, 0, passes});
    if (replaying) return;  // the running replay takes the new frame next

    replaying = true;
    failed = false;
    insertion_budget = kInsertionBudget;
    std::uint64_t allowance = kReplayKeyAllowance;
    bool out_of_keys = false;
    while (!replay_queue.empty()) {
        VimReplayFrame frame = std::move(replay_queue.back());
        replay_queue.pop_back();
        if (failed) break;
        // Tested only while a frame is left, so a replay that ends on exactly the last allowed key
        // gives no message.
        if (allowance == 0) {
            out_of_keys = true;
            break;
        }
        --allowance;
        // Position 0 comes round once per pass, so each pass selects afresh from where the caret
        // then is.
        if (frame.position == 0 && frame.span) rebuild_visual(*this, doc, *frame.span);
        const char32_t key = frame.keys[frame.position];
        if (++frame.position == frame.keys.size()) {
            frame.position = 0;
            --frame.passes;
        }
        // The rest of the frame must be back on the stack before the key is handled, because
        // handle_key may push a nested frame that has to lie above it.
        if (frame.passes > 0) replay_queue.push_back(std::move(frame));

        const std::uint64_t bytes_before = doc.buffer.rope.len_bytes();
        VimEffects more = handle_key(doc, ctx, key);
        std::move(more.begin(), more.end(), std::back_inserter(effects));
        const std::uint64_t bytes_after = doc.buffer.rope.len_bytes();
        const std::uint64_t growth = bytes_after > bytes_before ? bytes_after - bytes_before : 0;
        // Only net growth in bytes counts. With 100 bytes left, a key adding 30 leaves 70, and one
        // adding 100 ends the replay after its text is already in. The test for growth above 0
        // lets keys that add nothing pass when the budget is 0.
        if (growth >= insertion_budget && growth > 0) failed = true;
        insertion_budget -= std::min(growth, insertion_budget);
    }
    if (out_of_keys) message = "Macro key limit reached";
    // A replay that stops early leaves frames and perhaps half a command behind; both are dropped
    // so that the next typed key starts afresh.
    replay_queue.clear();
    pending.clear();
    insertion_budget = kInsertionBudget;
    replaying = false;
}

}  // namespace nv
