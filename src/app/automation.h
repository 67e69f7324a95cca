#pragma once

// Automation scripts: the JSON script format that drives the program without
// a user, how it is found at start-up, and the vocabulary its steps use (key
// combinations, command names, wait conditions).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/commands.h"
#include "util/result.h"

namespace nv {

// The logical keys a `key` step can press. The runner maps them onto the
// toolkit's key codes.
enum class InputKey : std::uint8_t {
    ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
    Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
    Comma, Backslash, Slash, OpenBracket, CloseBracket, Backtick, Minus, Period, Equals,
    Semicolon, Quote,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13, F14, F15, F16, F17, F18, F19, F20,
};

// A key with the toolkit's five modifier flags. `command` is the platform's
// shortcut modifier (Control here); `mac_cmd` is never set by a script.
struct KeyCombo {
    InputKey key = InputKey::A;
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;

    bool operator==(const KeyCombo&) const = default;
};

namespace automation {

struct Point {
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// One step of a script: a JSON object with exactly one key, the step's
// name, whose value is its content. The alternatives are in the order that
// numbers the steps.
struct Step {
    struct Open { std::string path; };
    struct OpenFolder { std::string path; };
    struct NewFile { bool on = false; };
    struct Type { std::string text; };
    struct Key { std::string combo; };
    struct Command { std::string name; };
    struct Menu { std::string menu, item; };
    struct Click { Point at; };
    struct DoubleClick { Point at; };
    struct RightClick { Point at; };
    struct Hover { Point at; };
    struct ShowVizStep { std::uint64_t step = 0; };
    struct VizPlay { bool on = false; };
    struct RightPanelWidth { float width = 0; };
    struct MouseDown { Point at; };
    struct MouseUp { Point at; };
    struct Drag { Point from, to; };
    struct Scroll { Point delta; };
    struct WaitMs { std::uint64_t ms = 0; };
    struct WaitFrames { std::uint64_t frames = 0; };
    struct WaitUntil { std::string condition; };
    struct Screenshot { std::string path; };
    struct Record {
        std::string path;
        double seconds = 0;
    };
    struct Theme { std::string name; };
    struct Language { std::string id; };
    struct LogDiagnostics { bool on = false; };
    struct Log { std::string text; };
    struct Quit { bool on = false; };
    // One-line JSON of the Docs panel, the current document's module graph,
    // the blue box card and the newest terminal tab.
    struct LogDocs { bool on = false; };
    struct LogModules { bool on = false; };
    struct LogBluebox { bool on = false; };
    struct LogTerminal { bool on = false; };
    // One-line JSON of the documents, the open dialog and the notices.
    struct LogState { bool on = false; };
    // Clicks the centre of the area last drawn as region `name` (salt `n`):
    // the content is the name, or [name, n].
    struct ClickId {
        std::string name;
        std::uint32_t n = 0;
    };
    // true holds the GUI clock, which the program's timers read (a notice's
    // lifetime, the caret's blink, autosave and check delays, `wait_ms`), at
    // its value now, for as long as the later steps take; false lets it run
    // again, caught up with real time at once.
    struct HoldClock { bool on = false; };
    // Waits until a file exists at the path: a case's own process beside the
    // program holds the script there until it has done its part.
    struct WaitFile { std::string path; };

    using Kind = std::variant<Open, OpenFolder, NewFile, Type, Key, Command, Menu, Click, DoubleClick,
                              RightClick, Hover, ShowVizStep, VizPlay, RightPanelWidth, MouseDown,
                              MouseUp, Drag, Scroll, WaitMs, WaitFrames, WaitUntil, Screenshot, Record,
                              Theme, Language, LogDiagnostics, Log, Quit, LogDocs, LogModules, LogBluebox,
                              LogTerminal, ClickId, LogState, HoldClock, WaitFile>;
    Kind kind;
};

// The step names, indexed like `Step::Kind`.
std::span<const std::string_view> step_names();

}  // namespace automation

struct Script {
    std::vector<automation::Step> steps;
    // The window's initial inner size in points; none keeps the default.
    std::optional<std::pair<float, float>> window;
    // Whether the start reopens the last session as a start without a
    // script does (a script otherwise starts with nothing open).
    bool restore_session = false;

    // Reads a script file's text. Keys other than `steps`, `window` and
    // `restore_session` are ignored; a key given twice anywhere, and
    // anything after the object, are errors. The error text is meant to follow "automation script
    // error: ".
    static Result<Script> deserialize(std::string_view text);
};

namespace automation {

inline constexpr float kDefaultWindowWidth = 1480;
inline constexpr float kDefaultWindowHeight = 940;

// What start-up does with the value of NORVALEN_AUTOMATION (null when
// unset). None: no script runs and nothing is reported (unset, not UTF-8,
// the file cannot be read as UTF-8 text). Otherwise the parsed script or
// its error text.
std::optional<Result<Script>> load(const char* env_value);

// The window's initial inner size before the window exists: the script's
// `window` when the script loads and has one, else 1480 x 940. Never
// reports anything.
std::pair<float, float> initial_window_size(const char* env_value);

// The standard-error line (without its line end) for a script that does
// not parse.
std::string error_line(std::string_view error);

// `text` split at every "+": modifier parts set their flags, every other
// part sets the key anew. None when the last key part is not recognised or
// there is none.
std::optional<KeyCombo> parse_key_combo(std::string_view text);

// The key-name table ("Enter", "ArrowUp", "A", "F5", "0"), case-sensitive.
std::optional<InputKey> key_from_name(std::string_view name);
std::string_view key_name(InputKey key);

// First entry of `table`, in its order, whose command name or label equals
// `text` exactly.
const CommandInfo* find_by_label(std::span<const CommandInfo> table, std::string_view text);

// The states the wait conditions read, gathered from the App each frame.
// The default is a program with no Racket backend and no open document.
struct ConditionState {
    bool has_document = false;
    // Of the current document:
    bool check_result = false, check_in_flight = false, check_scheduled = false;
    bool program_running = false;
    bool program_printed = false;  // its run wrote to standard output
    bool memory_paused = false;  // the program stopped at its memory limit
    bool stepper_session = false, stepper_has_step = false, stepper_ended = false;
    bool stepper_awaits_more = false;  // paused after a batch, until "more"
    bool macro_started = false, macro_waiting = false;
    // The Debugger panel's document holds a pause no debug action answered.
    bool debug_paused = false;
    bool modules_loading = false;  // no graph asked for also counts as loading
    bool unsaved = false;          // its tab shows unsaved changes, or a save of it is queued
    // Its file holds what it loaded or last saved (read again to see).
    bool matches_disk = false;
    bool disk_change_noticed = false;  // told its file changed or went; autosave paused
    // A visualizer recording that is finished, not playing, and whose
    // diagram asked for no repaint in its last frame.
    bool viz_settled = false;
    // Of the program:
    bool docs_search_waiting = false;
    bool server_busy = false;  // a follow-up pending or a check due
    bool terminal_running = false;  // the newest terminal tab's program, or no tab
    bool backend_located = false;
    bool scripts_settled = false;  // the backend's scripts compiled, or failed to
    bool language_server = false;
    bool notice_drawn = false;  // a notice is on screen, drawn with its own fonts
    bool settings_save_waiting = false;  // a change to settings.json not yet written
    bool racket_missing = false;  // the bring-up ran and found no racket
    bool racket_version_known = false;  // racket's version check has answered with its version
    bool update_answered = false;  // an update check ran and gave its answer
    bool project_indexed = false;  // a folder is open, its file index published, no re-index due
    bool terminal_printed = false;  // the newest terminal tab's screen shows some text
    bool confirmation_shown = false;  // an unsaved-changes confirmation is up
};

// Whether the named condition holds; the script reader refuses other names.
bool condition_holds(const ConditionState& state, std::string_view name);

}  // namespace automation
}  // namespace nv
