#pragma once

// Vim mode's state and key input: the modal key state of one editor, the
// parsed command record, the requests handed back to the editor view, and the
// entry that takes one key at a time. The parts that carry commands out are
// members of VimState, each defined in its own file beside this one.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace nv {

class Document;

// A key is one Unicode scalar value; named and control keys arrive as codes.
namespace vim_key {
inline constexpr char32_t ctrl_a = 1, ctrl_b = 2, ctrl_d = 4, ctrl_f = 6, backspace = 8, tab = 9,
                          ctrl_j = 10, enter = 13, ctrl_o = 15, ctrl_r = 18, ctrl_s = 19, ctrl_u = 21,
                          ctrl_v = 22, ctrl_x = 24, esc = 27;
}  // namespace vim_key

using VimKeys = std::u32string;

enum class VimMode : std::uint8_t { Normal = 0, Insert = 1, Replace = 2, Visual = 3, VisualLine = 4 };

enum class VimOperator : std::uint8_t {
    Delete = 0,
    Change = 1,
    Yank = 2,
    IndentRight = 3,
    IndentLeft = 4,
    Reindent = 5,
    Lowercase = 6,
    Uppercase = 7,
    ToggleCase = 8,
    Comment = 9,
};

// How an operator treats the end of a range.
enum class VimRangeKind : std::uint8_t { Exclusive = 0, Inclusive = 1, Linewise = 2 };

struct VimRegister {
    std::string text;
    bool linewise = false;
    bool operator==(const VimRegister&) const = default;
};

namespace vim_action {
// Every command that is neither a motion nor a text object, as its keys;
// the leader commands as "leader:" and the leader keys; an operator typed in
// a visual mode with an empty text.
struct Keys {
    VimKeys text;
    bool operator==(const Keys&) const = default;
};
struct Motion {
    char32_t key = 0;
    std::optional<char32_t> argument;
    bool operator==(const Motion&) const = default;
};
struct TextObject {
    char32_t object = 0;
    bool inner = false;
    bool operator==(const TextObject&) const = default;
};
// An operator typed twice: whole lines from the caret's line.
struct Lines {
    bool operator==(const Lines&) const = default;
};
}  // namespace vim_action

using VimAction = std::variant<vim_action::Keys, vim_action::Motion, vim_action::TextObject, vim_action::Lines>;

struct VimCommand {
    static constexpr std::uint32_t kMaxCount = 100'000;
    std::optional<std::uint32_t> count;
    VimAction action;
    std::optional<char32_t> register_name;
    std::optional<VimOperator> op;
    bool operator==(const VimCommand&) const = default;
};

// Requests only the editor view or the application can carry out.
namespace vim_effect {
struct Save {
    bool operator==(const Save&) const = default;
};
struct Close {
    bool force = false;
    bool operator==(const Close&) const = default;
};
// Puts the text on the system clipboard.
struct Yank {
    std::string text;
    bool operator==(const Yank&) const = default;
};
// kind 0 centres the caret line, 1 puts it at the top, 2 at the bottom,
// 3 scrolls by lines (positive downward).
struct Scroll {
    std::uint8_t kind = 0;
    std::int64_t lines = 0;
    bool operator==(const Scroll&) const = default;
};
// Runs the application Command of that variant name, e.g. "QuickOpen".
struct AppCommand {
    std::string name;
    bool operator==(const AppCommand&) const = default;
};
struct GoToDefinition {
    bool operator==(const GoToDefinition&) const = default;
};
struct Documentation {
    bool operator==(const Documentation&) const = default;
};
struct Rename {
    bool operator==(const Rename&) const = default;
};
}  // namespace vim_effect

using VimEffect = std::variant<vim_effect::Save, vim_effect::Close, vim_effect::Yank, vim_effect::Scroll,
                               vim_effect::AppCommand, vim_effect::GoToDefinition, vim_effect::Documentation,
                               vim_effect::Rename>;
using VimEffects = std::vector<VimEffect>;

// What the editor view passes with every key.
struct VimKeyContext {
    // The system clipboard text, or nothing when it cannot be read.
    std::function<std::optional<std::string>()> read_clipboard;
    std::uint64_t first_visible_line = 0;
    // Already clamped to the last line.
    std::uint64_t last_visible_line = 0;
    bool auto_close_brackets = true;
    bool match_closing_brackets = true;
};

// The size of a visual selection, to rebuild one of the same size when "."
// repeats a visual change.
struct VisualSpan {
    std::uint64_t lines = 0;  // lines spanned minus one
    std::uint64_t width = 0;  // one line: characters selected; else last column + 1
    bool linewise = false;
    bool operator==(const VisualSpan&) const = default;
};

struct VimReplayFrame {
    VimKeys keys;
    std::optional<VisualSpan> span;
    std::size_t position = 0;
    std::uint64_t passes = 0;
};

struct VimCommandLine {
    char32_t kind = U':';  // ':', '/' or '?'
    std::string text;
    bool operator==(const VimCommandLine&) const = default;
};

struct VimFind {
    char32_t key = 0;  // f, F, t or T
    char32_t character = 0;
    bool operator==(const VimFind&) const = default;
};

struct VimLastVisual {
    std::uint64_t anchor = 0;
    std::uint64_t head = 0;
    VimMode mode = VimMode::Visual;
};

struct VimRecording {
    char32_t register_name = 0;
    VimKeys keys;
};

// A motion's result: where it goes and how an operator treats that end.
struct VimTarget {
    std::uint64_t offset = 0;
    VimRangeKind kind = VimRangeKind::Exclusive;
    bool operator==(const VimTarget&) const = default;
};

// A text object's range, end exclusive.
struct VimObjectRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool linewise = false;
    bool operator==(const VimObjectRange&) const = default;
};

// The status label of a mode.
const char* vim_mode_label(VimMode mode, bool insert_one_command);

class VimState {
public:
    static constexpr std::uint64_t kInsertionBudget = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxPending = 127;

    VimMode mode = VimMode::Normal;
    VimKeys pending;
    std::optional<std::string> message;
    bool failed = false;
    std::optional<VimCommandLine> command_line;
    std::optional<std::size_t> completion_index;
    std::optional<std::string> last_search;
    bool last_search_forward = false;
    std::optional<VimFind> last_find;
    std::optional<std::uint64_t> preferred_column;
    std::map<char32_t, std::uint64_t> marks;
    // Names "a"-"z", "0"-"9" and the unnamed register '"'.
    std::map<char32_t, VimRegister> registers;
    std::uint64_t visual_anchor = 0;
    std::uint64_t visual_head = 0;  // the cursor's end, inclusive
    std::optional<VimLastVisual> last_visual;
    VimKeys last_change;
    std::optional<VisualSpan> last_visual_span;
    std::optional<VimKeys> insert_keys;
    bool insert_group_open = false;
    bool insert_one_command = false;
    bool awaiting_register = false;
    std::optional<VimRecording> recording;
    std::optional<char32_t> last_macro;
    std::vector<VimReplayFrame> replay_queue;
    bool replaying = false;
    std::uint64_t insertion_budget = kInsertionBudget;
    // The range just yanked; the view takes it and highlights it briefly.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> yank_flash;
    // The text of this state's latest Yank effect, and whether one was made
    // during the current outermost handle_key call: together they tell text
    // another program put on the clipboard from text yanked here.
    std::optional<std::string> last_yank_text;
    bool yank_in_call = false;

    // The only entry for keys (state.cpp).
    VimEffects handle_key(Document& doc, const VimKeyContext& ctx, char32_t key);
    // Records a key the view performed itself in insert mode.
    void record_key(char32_t key);
    // Runs one parsed command with its undo grouping and repeat bookkeeping.
    void run_command(Document& doc, const VimKeyContext& ctx, const VimCommand& cmd, VimKeys keys,
                     VimEffects& effects);

    // Motions (motions.cpp). count absent means 1.
    std::optional<VimTarget> motion_target(Document& doc, std::uint64_t first_visible, std::uint64_t last_visible,
                                           std::uint64_t caret, char32_t key, std::optional<char32_t> argument,
                                           std::optional<std::uint32_t> count, bool operator_pending,
                                           VimEffects& effects);

    // Text objects (text_objects.cpp).
    std::optional<VimObjectRange> text_object_range(Document& doc, std::uint64_t caret, bool inner, char32_t object,
                                                    std::optional<std::uint32_t> count) const;

    // Registers (registers.cpp): the register p and P read.
    std::optional<VimRegister> register_for(std::optional<char32_t> name,
                                            const std::function<std::optional<std::string>()>& read_clipboard) const;
    // Writes an operator's text by the register rules; adds the clipboard Yank.
    void write_registers(std::optional<char32_t> name, const std::string& text, bool linewise, bool is_yank,
                         VimEffects& effects);

    // Commands that are neither motions nor operators (execute.cpp). Returns
    // whether the text changed.
    bool execute(Document& doc, const VimKeyContext& ctx, const VimKeys& keys, std::uint64_t n, bool counted,
                 std::optional<char32_t> register_name, VimEffects& effects);

    // Visual modes.
    std::pair<std::uint64_t, std::uint64_t> visual_range(const Document& doc) const;
    void leave_visual(Document& doc);
    bool apply_visual(Document& doc, const VimKeyContext& ctx, const VimCommand& cmd, VimEffects& effects);

    // Insert and replace mode keys.
    void insert_key(Document& doc, const VimKeyContext& ctx, char32_t key, VimEffects& effects);

    // The ":" "/" "?" line.
    void command_line_key(Document& doc, const VimKeyContext& ctx, char32_t key, VimEffects& effects);

    // Macros and repeat, reached through execute.
    void start_recording(char32_t register_name);
    void stop_recording();
    void run_macro(Document& doc, const VimKeyContext& ctx, char32_t register_name, std::uint64_t n,
                   VimEffects& effects);
    void repeat_last_change(Document& doc, const VimKeyContext& ctx, std::uint64_t n, bool counted,
                            VimEffects& effects);
    void replay_macro(Document& doc, const VimKeyContext& ctx, const VimKeys& keys, std::uint64_t passes,
                      std::optional<VisualSpan> span, VimEffects& effects);

private:
    void normal_key(Document& doc, const VimKeyContext& ctx, char32_t key, VimEffects& effects);
    void end_of_key(Document& doc);
};

namespace vim {

// 0 white space, 1 word character, 2 Racket delimiter; in big-word mode
// every non-blank character is 1.
int char_class(char32_t c, bool big_word);
bool is_white(char32_t c);
// "<Esc>", "^R", "␣" ...
std::string key_display_name(char32_t key);
std::string keys_display(const VimKeys& keys);
VisualSpan selection_line_span(const VimState& state, const Document& doc);
// The offset stored under mark "^", if any.
std::optional<std::uint64_t> last_insert_mark(const VimState& state);
// The selection becomes one empty range at the offset.
void set_cursor(Document& doc, std::uint64_t offset);
std::string to_utf8(const VimKeys& keys);
VimKeys from_utf8(std::string_view text);

}  // namespace vim

}  // namespace nv
