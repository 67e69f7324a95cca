// The runner frame by frame, through a host that records what the runner
// asks of the application and the window.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <variant>

#include <stdlib.h>

#include "app/automation_runner.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using namespace automation;

struct Exited {
    int code;
};

// Time moves only when a test or the runner sets it, and requests are recorded instead of carried
// out. That lets a test count frames exactly and run through a limit of minutes at once.
class FakeHost final : public RunnerHost {
public:
    double gui_time = 10.0;
    double real_time = 1000.0;
    // The host only appends here; a test has to clear the list before each frame it wants to look
    // at alone.
    std::vector<SyntheticEvent> events;  // of the current frame
    std::vector<std::string> lines, calls;
    // Captures are never answered by the host itself. A test calls the stored callback to deliver
    // a frame, or leaves it alone to play a capture that got lost.
    std::vector<CaptureCallback> captures;
    std::vector<double> clocks;
    bool document = false;
    int repaints = 0;
    std::optional<int> exit_code;

    double now() override { return gui_time; }
    double real_now() override { return real_time; }
    void request_repaint() override { ++repaints; }
    void request_repaint_after(double) override { ++repaints; }
    std::function<void()> repaint_requester() override {
        return [this] { ++repaints; };
    }
    void add_event(SyntheticEvent e) override { events.push_back(std::move(e)); }
    // Only records the time and leaves gui_time as it is, so the clock of a recording can be
    // checked apart from the GUI clock.
    void set_frame_clock(double t, float interval) override {
        clocks.push_back(t);
        EXPECT_FLOAT_EQ(interval, 1.0f / 30.0f);
    }
    // Writes the same field that now() reads, which is how a held clock gets put back in the tests
    // below.
    void set_clock(double t) override { gui_time = t; }
    bool file_exists(const std::string& path) override { return fs::exists(path); }
    void request_capture(CaptureCallback cb) override { captures.push_back(std::move(cb)); }
    void log(std::string_view line) override { lines.emplace_back(line); }
    void exit(int code) override { exit_code = code; }
    void open_file(const std::string& p) override { calls.push_back("open " + p); }
    void open_folder(const std::string& p) override { calls.push_back("folder " + p); }
    void new_file() override { calls.push_back("new"); }
    void run_command(Command c) override { calls.push_back("command " + std::string(commands::name(c))); }
    void set_theme(const std::string& n) override { calls.push_back("theme " + n); }
    void apply_language(Language l) override { calls.push_back("language " + std::string(language::id(l))); }
    void show_viz_step(std::uint64_t n) override { calls.push_back("viz " + std::to_string(n)); }
    void viz_play(bool on) override { calls.push_back(on ? "play" : "pause"); }
    void set_right_panel_width(float w) override { calls.push_back("width " + std::to_string(int(w))); }
    // Only has_document is under the test's control; the other fields of the state keep their
    // defaults.
    bool condition_met(std::string_view name) override {
        ConditionState s;
        s.has_document = document;
        return condition_holds(s, name);
    }
    std::vector<std::string> diagnostics() override { return {}; }
    void set_quit_confirmed() override { calls.push_back("quit confirmed"); }
    std::string report(std::string_view what) override { return "{\"of\":\"" + std::string(what) + "\"}"; }
    // Knows a single area, docs-hit number 2. Any other name or number counts as not drawn.
    std::optional<Point> region_centre(std::string_view name, std::uint32_t n) override {
        if (name != "docs-hit" || n != 2) return std::nullopt;
        return Point{40, 60};
    }
};

// The check is an EXPECT because ASSERT cannot be used in a function that returns a value. A
// script that fails to parse is reported and then gives a run with no steps.
AutomationRun run_of(const char* json) {
    auto script = Script::deserialize(json);
    EXPECT_TRUE(script) << script.error();
    return AutomationRun(script ? script->steps : std::vector<Step>{});
}

// Runs frames until a step has run (it left events or calls) or `limit`
// frames passed; returns the frame count, 1-based.
int frames_until_action(AutomationRun& run, FakeHost& host, int limit = 50) {
    for (int f = 1; f <= limit; ++f) {
        // Cleared before each frame, so after the return host.events holds just what the acting
        // frame sent.
        host.events.clear();
        const auto calls = host.calls.size();
        const auto step = run.next_step;
        run_frame(run, host);
        // A change of next_step also counts as action, so steps that only wait or log are noticed
        // although they leave no call.
        if (run.next_step != step || host.calls.size() != calls) return f;
    }
    // No real count can be -1, so a run that is stuck fails the comparison in the test.
    return -1;
}

TEST(AutomationRunnerTest, StepsRunAfterThreeFramesThenEveryThird) {
    auto run = run_of(R"({"steps": [{"click": [5, 6]}, {"click": [7, 8]}]})");
    FakeHost host;
    EXPECT_EQ(frames_until_action(run, host), 4);  // three frames of waiting at start
    const std::vector<SyntheticEvent> click = {PointerMoved{{5, 6}}, PointerButton{{5, 6}, Button::Primary, true},
                                               PointerButton{{5, 6}, Button::Primary, false}};
    EXPECT_EQ(host.events, click);
    // Two idle frames and then the step, so the third frame acts.
    EXPECT_EQ(frames_until_action(run, host), 3);  // two frames between steps
    EXPECT_EQ(std::get<PointerMoved>(host.events[0]).at, (Point{7, 8}));
}

TEST(AutomationRunnerTest, WaitFramesReplacesTheTwoFrames) {
    // A wait step takes its own turn first, and its number then stands in for the usual gap before
    // the next step.
    auto run = run_of(R"({"steps": [{"wait_frames": 0}, {"log": "a"}, {"wait_frames": 5}, {"log": "b"}]})");
    FakeHost host;
    EXPECT_EQ(frames_until_action(run, host), 4);
    EXPECT_EQ(frames_until_action(run, host), 1);  // 0: the very next frame
    EXPECT_EQ(host.lines, std::vector<std::string>{"automation: a"});
    EXPECT_EQ(frames_until_action(run, host), 3);
    // Five idle frames, with the log step in the sixth.
    EXPECT_EQ(frames_until_action(run, host), 6);  // 5 frames of waiting, not 7
    EXPECT_EQ(host.lines.back(), "automation: b");
}

TEST(AutomationRunnerTest, TypeKeyAndModifierRelease) {
    // The string is raw, so the backslash sequences reach the JSON parser, which turns them into a
    // line break and a single accented letter.
    auto run = run_of(R"({"steps": [{"type": "ab\ncd\u00e9"}, {"key": "ctrl+s"}, {"key": "ctrl+nosuch"}]})");
    FakeHost host;
    frames_until_action(run, host);
    KeyCombo enter{.key = InputKey::Enter};
    // Text is sent one character at a time, and the accented letter stays one event although it
    // takes two bytes in UTF-8. The line break becomes a press of Enter instead of text.
    const std::vector<SyntheticEvent> typed = {TextInput{"a"}, TextInput{"b"}, KeyInput{enter, true},
                                               TextInput{"c"}, TextInput{"d"}, TextInput{"\u00e9"}};
    EXPECT_EQ(host.events, typed);

    frames_until_action(run, host);
    const KeyCombo ctrl_s{.key = InputKey::S, .ctrl = true};
    // The modifier state has to come before the key press, and press and release share one frame.
    const std::vector<SyntheticEvent> keyed = {ModifierState{KeyCombo{.ctrl = true}}, KeyInput{ctrl_s, true},
                                               KeyInput{ctrl_s, false}};
    EXPECT_EQ(host.events, keyed);
    host.events.clear();
    run_frame(run, host);  // the next frame lets go of the modifiers
    EXPECT_EQ(host.events, std::vector<SyntheticEvent>{ModifierState{}});

    frames_until_action(run, host);
    // An unknown key sends nothing at all, not even the ctrl part, and only leaves a line in the
    // log.
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(host.lines.back(), "automation: unknown key ctrl+nosuch");
}

TEST(AutomationRunnerTest, DragMovesOverEightFramesAndReleasesInTheNinth) {
    auto run = run_of(R"({"steps": [{"drag": [[0, 0], [80, 0]]}, {"log": "after"}]})");
    FakeHost host;
    frames_until_action(run, host);
    // The step's own frame moves to the start and presses. The following moves come from plain
    // run_frame calls, after next_step has already gone on.
    EXPECT_EQ(host.events, (std::vector<SyntheticEvent>{PointerMoved{{0, 0}},
                                                        PointerButton{{0, 0}, Button::Primary, true}}));
    for (int k = 1; k <= 8; ++k) {
        host.events.clear();
        run_frame(run, host);
        ASSERT_EQ(host.events.size(), 1u);
        // The 80 units are split into eight equal moves of 10, so the third one is at x = 30 and
        // the eighth reaches the end point.
        EXPECT_EQ(std::get<PointerMoved>(host.events[0]).at, (Point{10.0f * k, 0})) << k;
    }
    host.events.clear();
    run_frame(run, host);
    EXPECT_EQ(host.events, (std::vector<SyntheticEvent>{PointerButton{{80, 0}, Button::Primary, false}}));
    // The usual gap is counted from the release, so the next step cannot run while the button is
    // down.
    EXPECT_EQ(frames_until_action(run, host), 3);
    EXPECT_EQ(host.lines.back(), "automation: after");
}

TEST(AutomationRunnerTest, OperationsAndPerStepReports) {
    auto run = run_of(R"({"steps": [
        {"open": "a.rkt"}, {"open_folder": "/p"}, {"new_file": false}, {"new_file": true},
        {"command": "ReindentAll"}, {"command": "no such"}, {"menu": ["File", "Save"]},
        {"theme": "One"}, {"language": "beginner"}, {"language": "klingon"},
        {"show_viz_step": 99}, {"viz_play": true}, {"right_panel_width": 320},
        {"double_click": [1, 2]}, {"right_click": [3, 4]}, {"scroll": [0, -3]},
        {"log_diagnostics": true}, {"log_diagnostics": false}]})");
    // A command may also be given by its label. The step added here uses the label from the table
    // and must lead to the same command, which is why ReindentAll ends the expected calls a second
    // time.
    const std::string reindent_label(find_by_label(commands::table(), "ReindentAll")->label);
    run.steps.push_back(Step{Step::Command{reindent_label}});
    FakeHost host;
    std::vector<std::vector<SyntheticEvent>> events;
    // At three frames a step the 19 steps take about 58 frames; the cap of 200 only stops a run
    // that hangs.
    for (int f = 0; f < 200 && run.next_step < run.steps.size(); ++f) {
        host.events.clear();
        run_frame(run, host);
        if (!host.events.empty()) events.push_back(host.events);
    }
    // There is one "new" for two new_file steps, since false turns the step into a no-op. Unknown
    // commands, menu items and languages are missing here because they only get logged.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"open a.rkt", "folder /p", "new", "command ReindentAll",
                                                    "theme One", "language beginner", "viz 99", "play",
                                                    "width 320", "command ReindentAll"}));
    // None of these failures ends the run: the steps after them still act. The log_diagnostics
    // step set to false adds no line.
    EXPECT_EQ(host.lines, (std::vector<std::string>{"automation: unknown command no such",
                                                    "automation: no menu item File / Save",
                                                    "automation: unknown language klingon",
                                                    "automation: diagnostics []"}));
    // Only the double click, the right click and the scroll send events, each within a single
    // frame.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].size(), 5u);  // move and two clicks in one frame
    EXPECT_EQ(events[1][1], (SyntheticEvent{PointerButton{{3, 4}, Button::Secondary, true}}));
    EXPECT_EQ(events[2], (std::vector<SyntheticEvent>{Wheel{{0, -3}}}));
    EXPECT_FALSE(host.exit_code);
}

TEST(AutomationRunnerTest, ReportsAndClicksById) {
    auto run = run_of(R"({"steps": [
        {"log_docs": true}, {"log_modules": true}, {"log_bluebox": true}, {"log_terminal": true},
        {"log_state": true}, {"log_docs": false}, {"click_id": ["docs-hit", 2]}, {"click_id": "modules-libs"}, {"log": "after"}]})");
    FakeHost host;
    std::vector<std::vector<SyntheticEvent>> events;
    // The loop has to stop at the exit code as well, because the fake exit() returns and the
    // runner could be called again.
    for (int f = 0; f < 100 && run.next_step < run.steps.size() && !host.exit_code; ++f) {
        host.events.clear();
        run_frame(run, host);
        if (!host.events.empty()) events.push_back(host.events);
    }
    // The log_docs step set to false adds no line, so docs appears once. An id given as a bare
    // string means number 0, as the last line shows.
    EXPECT_EQ(host.lines, (std::vector<std::string>{R"(automation: docs {"of":"docs"})",
                                                    R"(automation: modules {"of":"modules"})",
                                                    R"(automation: bluebox {"of":"bluebox"})",
                                                    R"(automation: terminal {"of":"terminal"})",
                                                    R"(automation: state {"of":"state"})",
                                                    "automation: no area drawn as modules-libs 0"}))
        << "a click on an area never drawn ends the run before its next step";
    EXPECT_EQ(host.exit_code, 2);
    // The first click_id finds its area and clicks its centre; the second sends no events before
    // the run ends.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::vector<SyntheticEvent>{PointerMoved{{40, 60}}, PointerButton{{40, 60}, Button::Primary, true},
                                                      PointerButton{{40, 60}, Button::Primary, false}}));
}

TEST(AutomationRunnerTest, WaitUntilHoldsTheStepUntilTheConditionHolds) {
    auto run = run_of(R"({"steps": [{"wait_until": "run-finished"}, {"log": "ran"}]})");
    FakeHost host;
    // Far more frames than the gap at the start needs, so only the condition can be holding the
    // step back.
    for (int f = 0; f < 20; ++f) run_frame(run, host);
    EXPECT_EQ(run.next_step, 0u);  // no document: the program cannot have finished
    host.document = true;
    // The condition is asked again in each frame, so the step ends in the first frame after it
    // becomes true. The log step then waits out the usual gap.
    EXPECT_EQ(frames_until_action(run, host), 1);
    EXPECT_EQ(frames_until_action(run, host), 3);
    EXPECT_EQ(host.lines, std::vector<std::string>{"automation: ran"});
}

TEST(AutomationRunnerTest, WaitMsSleepsOnTheGuiClock) {
    auto run = run_of(R"({"steps": [{"wait_ms": 500}, {"log": "woke"}]})");
    FakeHost host;
    frames_until_action(run, host);
    // Frames alone do not end the wait while the clock stands still.
    for (int f = 0; f < 10; ++f) run_frame(run, host);
    EXPECT_TRUE(host.lines.empty());
    host.gui_time += 0.5;
    // Reaching the deadline exactly is enough. The log step follows at once because the gap
    // between steps passed during the ten idle frames.
    EXPECT_EQ(frames_until_action(run, host), 1);
    EXPECT_EQ(host.lines, std::vector<std::string>{"automation: woke"});
}

TEST(AutomationRunnerTest, QuitEndsWithZeroAndTheTimeLimitWithTwo) {
    auto quit = run_of(R"({"steps": [{"quit": false}, {"quit": true}]})");
    FakeHost host;
    // The quit with false is skipped in frame 4 and the real one comes by frame 7, within the ten
    // frames allowed.
    for (int f = 0; f < 10 && !host.exit_code; ++f) run_frame(quit, host);
    EXPECT_EQ(host.exit_code, 0);
    EXPECT_EQ(host.calls, std::vector<std::string>{"quit confirmed"});

    // Without a quit the run stays after its last step until the limit.
    auto idle = run_of(R"({"steps": [{"log": "only"}]})");
    FakeHost h2;
    // These frames run the only step and let the run take its starting time of 10.0 before the
    // clock jumps.
    for (int f = 0; f < 10; ++f) run_frame(idle, h2);
    h2.gui_time += 300.0;
    run_frame(idle, h2);
    EXPECT_FALSE(h2.exit_code);  // exactly 300 seconds is still within
    h2.gui_time += 0.01;
    run_frame(idle, h2);
    EXPECT_EQ(h2.exit_code, 2);
    EXPECT_EQ(h2.lines.back(), "automation: timeout");
}

TEST(AutomationRunnerTest, HeldClockStaysForTheProgramAndTheLimitRunsOnRealTime) {
    auto run = run_of(R"({"steps": [{"hold_clock": true}, {"wait_ms": 100}, {"log": "woke"}]})");
    FakeHost host;
    // Runs the hold_clock step, which fixes the program's time at 10.0.
    frames_until_action(run, host);
    ASSERT_TRUE(run.held_clock);
    // Each frame the window moves the clock on; the run puts it back.
    for (int f = 0; f < 10; ++f) {
        host.gui_time += 1.0;
        run_frame(run, host);
        EXPECT_DOUBLE_EQ(host.gui_time, 10.0);
    }
    EXPECT_TRUE(host.lines.empty());  // a wait on the held clock never ends
    // The GUI clock is stuck at 10.0 and could never reach the limit, so the time limit must be
    // measured on the real clock while the hold lasts.
    host.real_time += 300.01;
    run_frame(run, host);
    EXPECT_EQ(host.exit_code, 2);

    auto released = run_of(R"({"steps": [{"hold_clock": true}, {"hold_clock": false}, {"wait_ms": 100}, {"log": "woke"}]})");
    FakeHost h2;
    frames_until_action(released, h2);
    frames_until_action(released, h2);
    EXPECT_FALSE(released.held_clock);
    frames_until_action(released, h2);  // the wait, on a clock that runs again
    h2.gui_time += 0.1;
    // The wait is over at once, but no frame has passed since it began, so the two idle frames
    // still come first.
    EXPECT_EQ(frames_until_action(released, h2), 3);
    EXPECT_EQ(h2.lines, std::vector<std::string>{"automation: woke"});
}

// Gives each test a fresh directory of its own for the files it writes.
class RunnerFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and the
        // result is read back from the same variable.
        std::string templ = (fs::temp_directory_path() / "nv-runner-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Makes a frame of two pixels, 8 bytes in all. The first byte is the shade, by which a test can
// tell frames apart after they went through a pipe.
FramePtr small_frame(std::uint8_t shade) {
    auto f = std::make_shared<kit::CapturedFrame>();
    f->width = 2;
    f->height = 1;
    f->rgba = {shade, shade, shade, 255, shade, shade, shade, 255};
    return f;
}

TEST_F(RunnerFilesTest, ScreenshotHoldsTheRunUntilSavedAndHasItsOwnLimit) {
    // The shots directory does not exist yet, so saving has to create it.
    const std::string shot = (dir_ / "shots" / "one.png").string();
    const std::string lost = (dir_ / "lost.png").string();
    std::string json = R"({"steps": [{"screenshot": ")" + shot + R"("}, {"screenshot": ")" + lost +
                       R"("}, {"log": "went on"}]})";
    auto run = run_of(json.c_str());
    FakeHost host;
    frames_until_action(run, host);
    ASSERT_EQ(host.captures.size(), 1u);
    for (int f = 0; f < 10; ++f) run_frame(run, host);
    // next_step went on to 1 when the capture was requested. It must stay there, because the
    // second screenshot may not start while the first is pending.
    EXPECT_EQ(run.next_step, 1u);
    // A pending screenshot is not cut short by the run's own limit.
    host.gui_time += 400;
    run_frame(run, host);
    EXPECT_FALSE(host.exit_code);

    testing::internal::CaptureStderr();
    // The callback writes the file before it returns, and it reports to stderr rather than through
    // the host's log.
    host.captures[0](small_frame(7));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "automation: saved " + shot + "\n");
    EXPECT_GT(fs::file_size(shot), 0u);
    // Once the screenshot is done the run's own limit of 300 seconds applies again, and a clock
    // 400 seconds ahead would end the run.
    host.gui_time -= 400;
    EXPECT_EQ(frames_until_action(run, host), 1);  // the flag is set: the next step runs
    ASSERT_EQ(host.captures.size(), 2u);

    // The second capture never comes: the step gives up after its limit.
    for (int f = 0; f < 10; ++f) run_frame(run, host);
    EXPECT_EQ(run.next_step, 2u);
    // The limit of a screenshot counts on the real clock; the GUI clock is left alone here.
    host.real_time += kScreenshotTimeLimit + 1;
    for (int f = 0; f < 5; ++f) run_frame(run, host);
    // A lost capture costs only its own step: the failure is logged and the run goes on to the
    // next one.
    EXPECT_EQ(host.lines, (std::vector<std::string>{
                              "automation: screenshot failed: no frame was captured for " + lost,
                              "automation: went on"}));
    EXPECT_FALSE(fs::exists(lost));
}

// A stand-in ffmpeg on PATH that keeps the bytes it is sent.
class FakeFfmpeg {
public:
    explicit FakeFfmpeg(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir_);
        const fs::path p = dir_ / "ffmpeg";
        // The script ignores its arguments and writes its standard input to a file beside itself.
        // The temporary stream closes with this statement, so the script is complete before
        // anything runs it.
        std::ofstream(p) << "#!/bin/sh\ncat > \"$(dirname \"$0\")/frames.raw\"\n";
        fs::permissions(p, fs::perms::owner_all);
        // Copied into a string before setenv runs, because a pointer from getenv may no longer
        // hold once the variable is changed.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
    }
    // Environment variables belong to the whole process, so the old value has to be back before
    // another test runs.
    ~FakeFfmpeg() { ::setenv("PATH", old_path_.c_str(), 1); }
    std::string frames() const {
        // A file that was never written reads as an empty string, which then fails the size check
        // in the test.
        std::ifstream in(dir_ / "frames.raw", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path dir_;
    std::string old_path_;
};

TEST_F(RunnerFilesTest, RecordingRequestsOneCapturePerFrameOnItsOwnClock) {
    FakeFfmpeg ffmpeg(dir_ / "bin");
    const std::string out = (dir_ / "v.mp4").string();
    std::string json = R"({"steps": [{"record": {"path": ")" + out +
                       R"(", "seconds": 3}}, {"record": {"path": "none.mp4", "seconds": 0}}, {"log": "after"}]})";
    // Three seconds at 30 frames a second make 90 captures. The second recording has zero seconds
    // and must leave neither a capture nor a file.
    auto run = run_of(json.c_str());
    FakeHost host;
    testing::internal::CaptureStderr();
    frames_until_action(run, host);
    const double start = host.gui_time;
    host.gui_time += 100;  // the run's limit does not apply while recording
    for (int f = 0; f < 90; ++f) {
        run_frame(run, host);
        // Exactly one new request per frame; a skipped or doubled request shows in the frame where
        // it happens.
        ASSERT_EQ(host.captures.size(), static_cast<std::size_t>(f + 1));
        // Delivered and dropped, as the shell does: the last dropped
        // callback closes the channel.
        auto deliver = std::exchange(host.captures.back(), nullptr);
        deliver(small_frame(static_cast<std::uint8_t>(f)));
    }
    // The encoder is a real process, so its end cannot be reached by moving the fake clock. The
    // loop polls for up to about ten seconds of sleep.
    for (int f = 0; f < 2000 && run.recording; ++f) {
        run_frame(run, host);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(run.recording);
    host.gui_time -= 100;
    for (int f = 0; f < 2000 && host.lines.empty(); ++f) {
        run_frame(run, host);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "automation: recorded " + out + " (90 frames)\n");
    ASSERT_EQ(host.clocks.size(), 90u);
    // Frame n is drawn at start + n / 30, so frame 45 is at start + 1.5. The jump of 100 seconds
    // in the GUI clock must not show up here.
    for (std::size_t n = 0; n < 90; ++n) EXPECT_NEAR(host.clocks[n], start + n / 30.0, 1e-9) << n;
    EXPECT_EQ(host.captures.size(), 90u);  // the 0-second recording asked for none
    EXPECT_EQ(host.lines, std::vector<std::string>{"automation: after"});
    EXPECT_FALSE(host.exit_code);
    const std::string bytes = ffmpeg.frames();
    ASSERT_EQ(bytes.size(), 90u * 8);
    // Frame n was filled with shade n, so its first byte tells its place. Together with the total
    // size this shows that no frame was lost, repeated or swapped.
    for (std::size_t n = 0; n < 90; ++n) EXPECT_EQ(static_cast<std::uint8_t>(bytes[n * 8]), n) << n;
    EXPECT_FALSE(fs::exists("none.mp4"));
}

TEST_F(RunnerFilesTest, RecordingWhoseCapturesNeverComeEndsAtItsOwnLimit) {
    FakeFfmpeg ffmpeg(dir_ / "bin");
    auto run = run_of(R"({"steps": [{"record": {"path": "lost.mp4", "seconds": 1}}, {"log": "after"}]})");
    FakeHost host;
    frames_until_action(run, host);
    for (int f = 0; f < 100; ++f) run_frame(run, host);  // 30 requests, then draining
    ASSERT_TRUE(run.recording);  // no capture came: the writer still waits
    // The limit depends on the length of the recording and is measured on the real clock.
    host.real_time += recording_time_limit(1) + 1;
    for (int f = 0; f < 10; ++f) run_frame(run, host);
    EXPECT_FALSE(run.recording);
    host.captures.clear();  // the lost captures' senders: the writer ends
    // A failed recording is logged through the host and, like a failed screenshot, does not end
    // the run.
    EXPECT_EQ(host.lines, (std::vector<std::string>{"automation: recording failed: lost.mp4: out of time",
                                                    "automation: after"}));
}

TEST(AutomationDiagnosticsTest, QuotedList) {
    EXPECT_EQ(diagnostics_list({}), "[]");
    // The range is written as start..end, and the held mark appears only when the flag is set, as
    // the next check shows.
    EXPECT_EQ(diagnostic_entry(3, 7, true, "unbound"), "3..7 (held) unbound");
    // Quotes, backslashes and line breaks are escaped so that the list stays on one log line.
    // Entries are separated by a comma and a space.
    EXPECT_EQ(diagnostics_list({diagnostic_entry(0, 1, false, "say \"hi\"\\\n"), "b"}),
              R"(["0..1 say \"hi\"\\\n", "b"])");
}

TEST_F(RunnerFilesTest, WaitFileHoldsTheRunUntilTheFileExists) {
    const std::string go = (dir_ / "go").string();
    const std::string json = R"({"steps": [{"wait_file": ")" + go + R"("}, {"log": "went"}]})";
    auto run = run_of(json.c_str());
    FakeHost host;
    for (int f = 0; f < 20; ++f) run_frame(run, host);
    // The wait keeps its place in the script for as long as the file is missing.
    EXPECT_EQ(run.next_step, 0u);
    std::ofstream(go).put('x');
    // The file is looked for in each frame, so one frame is enough once it exists; the log step
    // then follows after the usual gap.
    EXPECT_EQ(frames_until_action(run, host), 1);
    EXPECT_EQ(frames_until_action(run, host), 3);
    EXPECT_EQ(host.lines, std::vector<std::string>{"automation: went"});
}

}  // namespace
}  // namespace nv
