#pragma once

// The automation runner: executes a script's steps inside the normal frame
// loop. Each frame it adds synthetic input to the frame's raw input and calls
// the application's operations for everything else. The frame-by-frame rules
// live in `automation::run_frame`, which reaches the application only through
// `RunnerHost`, so they are checked without a window.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/automation.h"
#include "app/recording.h"

namespace nv {
namespace automation {

// Synthetic input, in the order the runner adds it to the frame.
struct PointerMoved { Point at; bool operator==(const PointerMoved&) const = default; };
enum class Button : std::uint8_t { Primary, Secondary };
struct PointerButton {
    Point at;
    Button button = Button::Primary;
    bool pressed = true;
    bool operator==(const PointerButton&) const = default;
};
struct KeyInput {
    KeyCombo combo;  // the key and the modifiers held with it
    bool pressed = true;
    bool operator==(const KeyInput&) const = default;
};
struct TextInput { std::string text; bool operator==(const TextInput&) const = default; };
// The set of modifier keys now held (the key's own field is unused).
struct ModifierState { KeyCombo mods; bool operator==(const ModifierState&) const = default; };
struct Wheel { Point delta; bool operator==(const Wheel&) const = default; };

using SyntheticEvent = std::variant<PointerMoved, PointerButton, KeyInput, TextInput, ModifierState, Wheel>;

// Time limits. The whole run has one; a pending screenshot and a recording
// have their own, so that a capture that never arrives or an encoder that
// stops reading cannot hold the run forever.
// The run's limit counts GUI seconds from the first frame, and real ones
// while a `hold_clock` holds the GUI clock.
inline constexpr double kRunTimeLimit = 300.0;
inline constexpr double kScreenshotTimeLimit = 30.0;  // real seconds from the step
// Real seconds a recording may take: a fixed allowance plus a share per
// recorded second.
double recording_time_limit(double seconds);

struct DragState {
    Point from, to;
    std::uint32_t moved = 0;  // frames moved so far, 0..8
};

// One screenshot in flight: the flag the capture callback sets.
struct PendingScreenshot {
    std::shared_ptr<std::atomic<bool>> done;
    std::string path;
    double requested_at = 0;  // real time
};

// The GUI clock held by `hold_clock`: its value, and the real time the hold
// began.
struct HeldClock {
    double at = 0;
    double real_since = 0;
};

struct AutomationRun {
    std::vector<Step> steps;
    std::size_t next_step = 0;
    std::uint64_t frames_to_wait = 3;
    std::optional<double> sleep_until;
    std::optional<double> started_at;
    std::optional<HeldClock> held_clock;
    std::optional<DragState> drag;
    bool release_modifiers = false;
    std::optional<PendingScreenshot> screenshot;
    std::unique_ptr<Recording> recording;
    bool restore_session = false;  // the script's own, read at start

    explicit AutomationRun(std::vector<Step> s = {}) : steps(std::move(s)) {}
};

// What the runner needs of the application and the window. The App's host
// forwards to the App, the toolkit and the window shell; tests record.
class RunnerHost {
public:
    virtual ~RunnerHost() = default;
    // The GUI clock ("now") and a monotonic real clock, in seconds.
    virtual double now() = 0;
    virtual double real_now() = 0;
    virtual void request_repaint() = 0;
    virtual void request_repaint_after(double seconds) = 0;
    // A repaint request that stays valid after this frame and may be called
    // from any thread (for capture callbacks).
    virtual std::function<void()> repaint_requester() = 0;
    // Appends one synthetic event to this frame's raw input.
    virtual void add_event(SyntheticEvent event) = 0;
    // Sets this frame's input clock and predicted frame interval.
    virtual void set_frame_clock(double time, float interval) = 0;
    // Sets this frame's clock alone, behind real time for a held clock.
    virtual void set_clock(double time) = 0;
    virtual bool file_exists(const std::string& path) = 0;
    // Asks for a capture of the next rendered frame.
    virtual void request_capture(CaptureCallback callback) = 0;
    // One standard-error line, without its line end.
    virtual void log(std::string_view line) = 0;
    // Ends the program with this exit status once the frame is over, through
    // its normal teardown; `quit` marks an orderly quit (exit code 0).
    virtual void exit(int code) = 0;

    virtual void open_file(const std::string& path) = 0;
    virtual void open_folder(const std::string& path) = 0;
    virtual void new_file() = 0;
    virtual void run_command(Command command) = 0;
    virtual void set_theme(const std::string& name) = 0;
    // Applies a known language to the current document.
    virtual void apply_language(Language language) = 0;
    virtual void show_viz_step(std::uint64_t step) = 0;
    virtual void viz_play(bool on) = 0;
    virtual void set_right_panel_width(float width) = 0;
    virtual bool condition_met(std::string_view name) = 0;
    // The diagnostics of the current document as "{}..{} {}{}" entries.
    virtual std::vector<std::string> diagnostics() = 0;
    virtual void set_quit_confirmed() = 0;
    // What `log_docs`, `log_modules`, `log_bluebox`, `log_terminal` and
    // `log_state` print after their tag: one line of JSON ("docs", "modules",
    // "bluebox", "terminal", "state").
    virtual std::string report(std::string_view what) {
        (void)what;
        return "null";
    }
    // The centre of the area last drawn as the region `name` with salt `n`;
    // none when no such region has been drawn.
    virtual std::optional<Point> region_centre(std::string_view name, std::uint32_t n) {
        (void)name;
        (void)n;
        return std::nullopt;
    }
};

// One frame of the run, from reading the clock to executing at most one
// step. Returns without having run a step when the run waits.
void run_frame(AutomationRun& run, RunnerHost& host);

// The diagnostics list as written by `log_diagnostics`: a quoted-string list.
std::string diagnostics_list(const std::vector<std::string>& entries);

// One diagnostics entry: "{start}..{end} {held marker}{message}".
std::string diagnostic_entry(std::uint64_t start, std::uint64_t end, bool held, std::string_view message);

}  // namespace automation

// The App's automation state. The raw input hook takes the run out for each
// frame, so the steps' operations see none while they run.
struct AutomationState {
    // The script's run, when NORVALEN_AUTOMATION named one.
    std::unique_ptr<automation::AutomationRun> run;
    // Set when the script ended the program (its quit or the time limit):
    // the process then ends without the exit hook, so a script run never
    // writes settings.json or installs a downloaded update.
    bool ended_program = false;
};

}  // namespace nv
