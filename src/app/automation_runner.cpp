/*
 * Plays an automation script from inside the GUI's frames, at most one new step per frame.
 * App::raw_input_hook hands the run to run_frame, which first carries on what earlier steps left
 * going (a held clock, a drag, modifiers, a recording, waits, a screenshot) and only then lets
 * execute perform the next step. Steps reach the program through the RunnerHost interface, which
 * AppHost implements on the App and the GuiContext. What has to last from one frame to the next
 * lives in AutomationRun, because the host is made anew for each call.
 */
#include "app/automation_runner.h"
#include "app/racket_ui.h"

#include <algorithm>
#include <cmath>

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "app/app.h"
#include "app/automation_reports.h"
#include "app/confirmations.h"
#include "app/documents.h"
#include "app/project_tab.h"
#include "app/debugger.h"
#include "app/documents.h"
#include "app/saves.h"
#include "app/test_messages.h"
#include "kit/context.h"
#include "platform/file_safety.h"
#include "platform/fs.h"
#include "util/json.h"
#include "kit/input.h"
#include "kit/region.h"
#include "kit/region_lookup.h"

namespace nv::automation {

namespace {

// Joins the call operators of several lambdas into one visitor, so that std::visit picks the
// lambda by the step's type. No lambda in execute takes a generic argument, so a new alternative
// in Step::Kind does not compile until it gets its own.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

// The modifiers of a combination as the state event carries them.
KeyCombo only_modifiers(const KeyCombo& c) {
    // The key goes back to the default, so Ctrl+Z becomes Ctrl with key A. AppHost reads only the
    // flags of a modifier state.
    KeyCombo m = c;
    m.key = InputKey::A;
    return m;
}

// The pointer is moved first so that the press finds it at the target. With times 2 the queue gets
// move, press, release, press, release, all within one frame.
void click(RunnerHost& host, Point at, Button button, int times) {
    host.add_event(PointerMoved{at});
    for (int i = 0; i < times; ++i) {
        host.add_event(PointerButton{at, button, true});
        host.add_event(PointerButton{at, button, false});
    }
}

// The same word selects the report and labels the line, so a new report needs the name in
// AppHost::report as well. A step given false prints nothing and still counts as done.
void log_report(RunnerHost& host, bool on, std::string_view what) {
    if (on) host.log(fmt::format("automation: {} {}", what, host.report(what)));
}

// Executes one step; false when the step stays current (an unmet wait).
bool execute(AutomationRun& run, RunnerHost& host, const Step& step) {
    // Only wait_until and wait_file can return false, which keeps the step current. The other
    // steps return true even when they could not do their work: they log a line and the script
    // goes on, unless the step also asked the program to exit.
    return std::visit(
        Overload{
            [&](const Step::Open& s) { host.open_file(s.path); return true; },
            [&](const Step::OpenFolder& s) { host.open_folder(s.path); return true; },
            [&](const Step::NewFile& s) {
                if (s.on) host.new_file();
                return true;
            },
            [&](const Step::Type& s) {
                // Text events per character; a line feed is an Enter press.
                std::string pending;
                for (std::size_t i = 0; i < s.text.size();) {
                    const unsigned char c = static_cast<unsigned char>(s.text[i]);
                    // The lead byte gives the length of the UTF-8 sequence: 0x41 is 1 byte, 0xC3
                    // shifted by 5 is 0x6 and means 2, 0xE2 shifted by 4 is 0xE and means 3,
                    // anything else counts as 4. For a sequence cut off at the end, substr returns
                    // what is left, and i passes the size, which ends the loop.
                    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
                    const std::string ch = s.text.substr(i, len);
                    i += len;
                    if (ch == "\n") {
                        KeyCombo enter;
                        enter.key = InputKey::Enter;
                        host.add_event(KeyInput{enter, true});
                    } else {
                        host.add_event(TextInput{ch});
                    }
                }
                return true;
            },
            [&](const Step::Key& s) {
                auto combo = parse_key_combo(s.combo);
                if (!combo) {
                    host.log(fmt::format("automation: unknown key {}", s.combo));
                    return true;
                }
                // The modifier state goes in ahead of the key, so it is already set when the press
                // is handled. It stays set until run_frame sees release_modifiers in a later frame
                // and sends an empty state.
                host.add_event(ModifierState{only_modifiers(*combo)});
                host.add_event(KeyInput{*combo, true});
                host.add_event(KeyInput{*combo, false});
                run.release_modifiers = true;
                return true;
            },
            [&](const Step::Command& s) {
                if (const CommandInfo* info = find_by_label(commands::table(), s.name))
                    host.run_command(info->command);
                else
                    host.log(fmt::format("automation: unknown command {}", s.name));
                return true;
            },
            [&](const Step::Menu& s) {
                host.log(fmt::format("automation: no menu item {} / {}", s.menu, s.item));
                return true;
            },
            [&](const Step::Click& s) { click(host, s.at, Button::Primary, 1); return true; },
            [&](const Step::DoubleClick& s) { click(host, s.at, Button::Primary, 2); return true; },
            [&](const Step::RightClick& s) { click(host, s.at, Button::Secondary, 1); return true; },
            [&](const Step::Hover& s) { host.add_event(PointerMoved{s.at}); return true; },
            [&](const Step::ShowVizStep& s) { host.show_viz_step(s.step); return true; },
            [&](const Step::VizPlay& s) { host.viz_play(s.on); return true; },
            [&](const Step::RightPanelWidth& s) { host.set_right_panel_width(s.width); return true; },
            [&](const Step::MouseDown& s) {
                host.add_event(PointerMoved{s.at});
                host.add_event(PointerButton{s.at, Button::Primary, true});
                return true;
            },
            [&](const Step::MouseUp& s) {
                host.add_event(PointerMoved{s.at});
                host.add_event(PointerButton{s.at, Button::Primary, false});
                return true;
            },
            [&](const Step::Drag& s) {
                // Only the press happens here. run_frame makes the moves and the release over the
                // following frames, so the program sees a drag in progress and not a jump within
                // one frame.
                host.add_event(PointerMoved{s.from});
                host.add_event(PointerButton{s.from, Button::Primary, true});
                run.drag = DragState{s.from, s.to, 0};
                return true;
            },
            [&](const Step::Scroll& s) { host.add_event(Wheel{s.delta}); return true; },
            [&](const Step::WaitMs& s) {
                // The step is done at once; the deadline is what holds back the next one. It is on
                // the GUI clock in seconds: 250 ms asked for at 10.0 ends at 10.25.
                run.sleep_until = host.now() + static_cast<double>(s.ms) / 1000.0;
                return true;
            },
            [&](const Step::WaitFrames&) { return true; },
            [&](const Step::WaitUntil& s) { return host.condition_met(s.condition); },
            [&](const Step::Screenshot& s) {
                // The flag is shared by the run and the capture's callback. Shared ownership
                // matters because run_frame may give up on the screenshot and drop its half while
                // the callback is still to come. The request is stamped with real time, so a held
                // clock cannot stop its time limit.
                auto done = std::make_shared<std::atomic<bool>>(false);
                run.screenshot = PendingScreenshot{done, s.path, host.real_now()};
                // The callback owns copies of the path, the flag and the repaint function. It can
                // run after this step and its host are gone, so it must not refer to either.
                host.request_capture([path = s.path, done, repaint = host.repaint_requester()](FramePtr frame) {
                    save_screenshot(path, done, repaint, frame);
                });
                return true;
            },
            [&](const Step::Record& s) {
                // A recording that cannot start is logged and the script goes on. One that starts
                // is moved into the run, and advance_recording then holds back the later steps
                // until it ends.
                auto rec = Recording::start(s.path, s.seconds, host.now(), host.real_now());
                if (!rec)
                    host.log(fmt::format("automation: recording failed: {}", rec.error()));
                else
                    run.recording = std::move(*rec);
                return true;
            },
            [&](const Step::Theme& s) { host.set_theme(s.name); return true; },
            [&](const Step::Language& s) {
                if (auto lang = language::from_id(s.id))
                    host.apply_language(*lang);
                else
                    host.log(fmt::format("automation: unknown language {}", s.id));
                return true;
            },
            [&](const Step::LogDiagnostics& s) {
                if (s.on) host.log(fmt::format("automation: diagnostics {}", diagnostics_list(host.diagnostics())));
                return true;
            },
            [&](const Step::Log& s) {
                host.log(fmt::format("automation: {}", s.text));
                return true;
            },
            [&](const Step::LogDocs& s) { log_report(host, s.on, "docs"); return true; },
            [&](const Step::LogModules& s) { log_report(host, s.on, "modules"); return true; },
            [&](const Step::LogBluebox& s) { log_report(host, s.on, "bluebox"); return true; },
            [&](const Step::LogTerminal& s) { log_report(host, s.on, "terminal"); return true; },
            [&](const Step::LogState& s) { log_report(host, s.on, "state"); return true; },
            [&](const Step::HoldClock& s) {
                // A second true keeps the first hold, so neither the held time nor the start of
                // the real-time count moves. After false, run_frame no longer sets the clock back.
                if (!s.on)
                    run.held_clock.reset();
                else if (!run.held_clock)
                    run.held_clock = HeldClock{host.now(), host.real_now()};
                return true;
            },
            [&](const Step::WaitFile& s) { return host.file_exists(s.path); },
            [&](const Step::ClickId& s) {
                // The area is looked up when the step runs, so it has to have been drawn by an
                // earlier frame.
                if (auto at = host.region_centre(s.name, s.n)) {
                    click(host, *at, Button::Primary, 1);
                } else {
                    // A click that lands nowhere would let the rest of the
                    // script check a screen it never reached.
                    host.log(fmt::format("automation: no area drawn as {} {}", s.name, s.n));
                    host.exit(2);
                }
                return true;
            },
            [&](const Step::Quit& s) {
                if (s.on) {
                    // Set before exit asks the shell to quit, so the flag is already in place when
                    // the window closes.
                    host.set_quit_confirmed();
                    host.exit(0);
                }
                return true;
            },
        },
        step.kind);
}

// A recording in progress. True while it holds the run.
bool advance_recording(AutomationRun& run, RunnerHost& host) {
    // The caller must have checked that there is a recording. The time limit comes first and uses
    // real time, because the recording sets the GUI clock itself, so that clock cannot tell how
    // long the work really takes.
    Recording& rec = *run.recording;
    if (host.real_now() - rec.started_real() > recording_time_limit(rec.seconds())) {
        // Captures that never come or an encoder that stopped reading.
        host.log(fmt::format("automation: recording failed: {}: out of time", rec.path()));
        rec.abandon();
        run.recording.reset();
        return false;
    }
    // One capture is asked for per frame. The GUI gets the request's own clock value and a fixed
    // interval of 1 / kRecordingFps, so timing within the recording does not depend on how long a
    // frame really took to draw and capture.
    if (rec.requesting()) {
        Recording::Request r = rec.next_request();
        host.set_frame_clock(r.clock, static_cast<float>(1.0 / kRecordingFps));
        host.request_capture(std::move(r.callback));
        host.request_repaint();
        return true;
    }
    // Reached on each frame while the writer drains, so close_sender has to accept repeated calls.
    rec.close_sender();
    if (!rec.writer_ended()) {
        // Draining: look again soon; the writer has no way to wake us.
        host.request_repaint_after(0.05);
        return true;
    }
    // Returning false lets run_frame go on in this same frame, with the frame wait that followed
    // the record step.
    run.recording.reset();
    return false;
}

}  // namespace

// Real seconds a recording may take: 120 plus 20 for each second recorded, so 3 seconds get 180. A
// length that is negative, infinite or not a number counts as 0 and gets 120.
double recording_time_limit(double seconds) {
    const double s = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    return 120.0 + 20.0 * s;
}

// The order of the checks is what makes the steps wait for each other. A drag, a recording and a
// frame wait return before the run's time limit is looked at, so an overdue run ends only after
// they are done; a sleep and a screenshot test limits of their own kind while they wait.
void run_frame(AutomationRun& run, RunnerHost& host) {
    // The window's frame has set the clock to real time: held, it goes back.
    if (run.held_clock) host.set_clock(run.held_clock->at);
    // Read after the held clock is put back, so it is the held value. If the run started at 2 and
    // the clock is held at 12, the first part of elapsed stays 10; after 30 real seconds of
    // holding, elapsed is 40.
    const double now = host.now();
    if (!run.started_at) run.started_at = now;
    // While held, the limit runs on real time.
    const double elapsed = now - *run.started_at + (run.held_clock ? host.real_now() - run.held_clock->real_since : 0.0);

    if (run.drag) {
        DragState& d = *run.drag;
        // Eight frames move the pointer in equal parts and a ninth releases it. A drag from x 0 to
        // x 80 moves to 10, 20 and so on up to 80, so the release happens where the pointer
        // already is.
        if (d.moved < 8) {
            ++d.moved;
            const float k = static_cast<float>(d.moved) / 8.0f;
            host.add_event(PointerMoved{Point{d.from.x + (d.to.x - d.from.x) * k, d.from.y + (d.to.y - d.from.y) * k}});
        } else {
            host.add_event(PointerButton{d.to, Button::Primary, false});
            run.drag.reset();
            // The drag step's own wait was not counted down while the drag ran; setting it again
            // gives the program two frames after the release.
            run.frames_to_wait = 2;
        }
        host.request_repaint();
        return;
    }
    // This is a later frame than the key step's, so the key was handled with its modifiers. It
    // comes before the frame wait below, so the modifiers are cleared before another step runs.
    if (run.release_modifiers) {
        host.add_event(ModifierState{});
        run.release_modifiers = false;
    }
    if (run.recording && advance_recording(run, host)) return;
    // A count of 2 set in frame 10 is used up in frames 11 and 12, and the next step runs in frame
    // 13. The repaint request is needed since an idle GUI might not draw those frames by itself.
    if (run.frames_to_wait > 0) {
        --run.frames_to_wait;
        host.request_repaint();
        return;
    }
    if (run.sleep_until) {
        // A sleep on a held clock ends only with the limit.
        if (now < *run.sleep_until && elapsed <= kRunTimeLimit) {
            // Wakes for whichever comes first, the end of the sleep or the time limit. With 5
            // seconds of sleep left and 2 until the limit, the next look is in 2 seconds; the
            // extra 0.01 puts it past the limit, not just on it.
            host.request_repaint_after(std::min(*run.sleep_until - now, kRunTimeLimit - elapsed + 0.01));
            return;
        }
        // Dropped also when the limit ended the sleep; the limit check further down then ends the
        // run before another step starts.
        run.sleep_until.reset();
    }
    const bool steps_remain = run.next_step < run.steps.size();
    // Asked for before the step runs, so an unmet wait is tested again in the next frame even if
    // nothing else makes the GUI draw.
    if (steps_remain) host.request_repaint();
    if (run.screenshot) {
        // The next step waits for the screenshot, so it cannot change the screen before the
        // picture is taken. If the time limit passes on real time, the request is forgotten, the
        // failure is logged and the script goes on.
        if (!run.screenshot->done->load()) {
            if (host.real_now() - run.screenshot->requested_at > kScreenshotTimeLimit) {
                host.log(fmt::format("automation: screenshot failed: no frame was captured for {}", run.screenshot->path));
                run.screenshot.reset();
            } else {
                // The capture's callback asks for a frame; this one only
                // guards against a capture that never comes.
                host.request_repaint_after(0.25);
                return;
            }
        } else {
            run.screenshot.reset();
        }
    }
    // Tested even when no steps are left, so a script that ends without a quit step also closes
    // the program here, with exit code 2.
    if (elapsed > kRunTimeLimit) {
        host.log("automation: timeout");
        host.exit(2);
        return;
    }
    if (!steps_remain) {
        // Nothing left but the time limit: a frame is due when it runs out.
        host.request_repaint_after(std::max(0.0, kRunTimeLimit - elapsed) + 0.01);
        return;
    }
    const Step& step = run.steps[run.next_step];
    // An unmet wait leaves next_step and the frame wait as they were, so the same step is executed
    // again. It must therefore have no side effects before it returns false.
    if (!execute(run, host, step)) return;  // an unmet wait: again next frame
    ++run.next_step;
    // A wait_frames step replaces the usual pause with its own count: 0 runs the next step in the
    // following frame, 5 leaves five frames between. After other steps, two frames pass so that
    // the program can react and draw.
    if (const auto* w = std::get_if<Step::WaitFrames>(&step.kind))
        run.frames_to_wait = w->frames;
    else
        run.frames_to_wait = 2;
}

// One diagnostic as text, for example "12..15 (held) message"; the offsets are printed as given.
std::string diagnostic_entry(std::uint64_t start, std::uint64_t end, bool held, std::string_view message) {
    return fmt::format("{}..{} {}{}", start, end, held ? "(held) " : "", message);
}

std::string diagnostics_list(const std::vector<std::string>& entries) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        // Read as unsigned so that bytes from 0x80 up do not look negative and fall under the 0x20
        // test; the bytes of UTF-8 text pass through unchanged.
        for (unsigned char c : entries[i]) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
                    else out += static_cast<char>(c);
            }
        }
        out += '"';
    }
    out += "]";
    return out;
}

}  // namespace nv::automation

namespace nv {

namespace {

OpenDocument* current_document(App& app) { return app.active_document(); }

kit::Modifiers modifiers_of(const KeyCombo& c) {
    kit::Modifiers m;
    m.alt = c.alt;
    // Command is Control here: either flag means the Control key.
    m.ctrl = m.command = c.ctrl || c.command || c.mac_cmd;
    m.shift = c.shift;
    return m;
}

ImVec2 vec(automation::Point p) { return ImVec2(p.x, p.y); }

// Looks at the visible rows only, not the history, and stops at the first cell above a space.
// Blank and control cells do not count as text.
bool screen_shows_text(TerminalSession& session) {
    auto screen = session.screen();
    for (int y = 0; y < screen->rows(); ++y)
        for (int x = 0; x < screen->columns(); ++x)
            if (screen->view_cell(y, x).ch > U' ') return true;
    return false;
}

// What a `log_state` step prints: {frame, documents [{name, unsaved, caret,
// chars}], current, projects, dialog, notices [{text, drawn}], server_busy,
// viz_zoom} (the current document's Visualizer zoom, null without one).
// The dialog is null or the confirmation drawn: {title, message, buttons}.
std::string state_report(App& app, kit::GuiContext& gui) {
    using json::OrderedValue;
    OrderedValue docs = OrderedValue::array();
    for (const OpenDocument& d : app.documents)
        docs.push_back({{"name", app::document_display_name(d)},
                        {"unsaved", app::has_unsaved_changes(d)},
                        {"caret", d.editor.document.buffer.selection.head()},
                        {"chars", d.editor.document.buffer.len_chars()}});
    // The index of the active document in the list above, found by its address; null when no
    // document is active.
    OrderedValue current = nullptr;
    for (std::size_t i = 0; i < app.documents.size(); ++i)
        if (&app.documents[i] == app.active_document()) current = i;
    OrderedValue projects = OrderedValue::array();
    for (const auto& tab : app.project_tabs) projects.push_back(project_tab_name(tab.root));
    // Asked only while something is unsaved: with nothing left to ask, the
    // confirmation would act (close the folder, quit) instead of answering.
    OrderedValue dialog = nullptr;
    // A close-tab confirmation is always asked about. Other overlays are asked about only while
    // some document has unsaved changes.
    const bool asks = std::holds_alternative<overlays::CloseTabConfirm>(app.overlay) ||
                      !palette::unsaved_names_of(app.documents).empty();
    if (asks)
        if (auto c = palette::prepare_confirm(app, app.overlay))
            dialog = {{"title", c->title}, {"message", c->message},
                      {"buttons", OrderedValue::array({c->discard, "Cancel", c->save})}};
    OrderedValue notices = OrderedValue::array();
    for (const Toast& t : app.toasts) notices.push_back({{"text", t.message}, {"drawn", t.drawn}});
    OrderedValue out;
    out["frame"] = gui.frame();
    out["documents"] = std::move(docs);
    out["current"] = std::move(current);
    out["projects"] = std::move(projects);
    out["dialog"] = std::move(dialog);
    out["notices"] = std::move(notices);
    // Same rule as server_busy in AppHost::condition_met: a pending continuation, or a check
    // deadline in some open document, not just the current one. A change to one belongs in both.
    bool busy = !app.racket.continuations.empty();
    for (const OpenDocument& d : app.documents) busy = busy || d.racket.check_deadline;
    out["server_busy"] = busy;
    OrderedValue zoom = nullptr;
    if (const OpenDocument* d = app.active_document(); d && d->racket.viz) zoom = d->racket.viz->canvas.zoom;
    out["viz_zoom"] = std::move(zoom);
    // With the replace handler, a name or message that is not valid UTF-8 is still printed; the
    // strict default would throw.
    return out.dump(-1, ' ', false, OrderedValue::error_handler_t::replace);
}

// The App and the window shell as the runner reaches them.
class AppHost final : public automation::RunnerHost {
public:
    // Keeps references only, so the App and the GUI must outlive the host. It lives for one call
    // of raw_input_hook.
    AppHost(App& app, kit::GuiContext& gui) : app_(app), gui_(gui) {}

    double now() override { return gui_.time(); }
    // The steady clock is untouched by set_clock and by changes to the system's time. Its value
    // means something only as the difference of two readings.
    double real_now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void request_repaint() override { gui_.repaint().request(); }
    void request_repaint_after(double seconds) override { gui_.repaint().request_after(seconds); }
    std::function<void()> repaint_requester() override {
        // Captures the address of the GUI's repaint signal and not this host, which is destroyed
        // at the end of the frame's hook, while a capture's callback may call the function later.
        return [signal = &gui_.repaint()] { signal->request(); };
    }

    void add_event(automation::SyntheticEvent event) override {
        auto& events = gui_.events();
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, automation::PointerMoved>) {
                    events.push_synthetic(kit::PointerMoveEvent{vec(e.at)});
                } else if constexpr (std::is_same_v<E, automation::PointerButton>) {
                    events.push_synthetic(kit::PointerButtonEvent{
                        vec(e.at), e.button == automation::Button::Primary ? 0 : 1, e.pressed, 1, {}});
                } else if constexpr (std::is_same_v<E, automation::KeyInput>) {
                    // The key is translated by its name in the script's table. A key for which the
                    // kit has no code is dropped without a message; the return leaves only this
                    // visitor.
                    auto code = kit::key_code(automation::key_name(e.combo.key));
                    if (!code) return;
                    kit::KeyEvent k{*code, modifiers_of(e.combo), e.pressed, false};
                    events.push_synthetic(k);
                    // Holds for a plain Enter from a key step too, not just for a typed line feed.
                    // Any modifier keeps the press and release as the step sent them.
                    if (e.pressed && e.combo.key == InputKey::Enter && !e.combo.ctrl && !e.combo.command &&
                        !e.combo.alt && !e.combo.shift) {
                        // A typed line feed is a press alone; ImGui, which
                        // keeps key state, is also given the release.
                        k.down = false;
                        events.synthetic().push(k);
                    }
                } else if constexpr (std::is_same_v<E, automation::TextInput>) {
                    events.push_synthetic(kit::TextEvent{e.text});
                } else if constexpr (std::is_same_v<E, automation::ModifierState>) {
                    // Sets a lasting state and not a single event, which is why run_frame has to
                    // send an empty one afterwards.
                    events.synthetic().set_modifiers(modifiers_of(e.mods));
                } else if constexpr (std::is_same_v<E, automation::Wheel>) {
                    events.push_synthetic(kit::WheelEvent{vec(e.delta), {}});
                }
            },
            event);
    }

    void set_frame_clock(double time, float interval) override {
        gui_.set_time(time);
        gui_.events().synthetic().set_frame_interval(interval);
    }
    void set_clock(double time) override { gui_.set_time(time); }
    bool file_exists(const std::string& path) override { return platform::exists(path); }

    void request_capture(automation::CaptureCallback callback) override {
        kit::Shell* shell = kit::Shell::current();
        if (!shell) return;  // no window: the step's own time limit ends the wait
        // The frame is moved into shared, constant storage, so the callback can pass it on without
        // copying the picture.
        shell->capture_next_frame([cb = std::move(callback)](kit::CapturedFrame frame) {
            cb(std::make_shared<const kit::CapturedFrame>(std::move(frame)));
        });
    }

    void log(std::string_view line) override {
        // The length is passed along because a string_view need not end in a null character.
        // Flushing lets a process reading the output see the line while the script still runs.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
    }

    // The window closes after this frame, and no exit hook runs; tearing
    // the App down still ends its terminal shells and other child processes
    // before the program exits.
    void exit(int code) override {
        std::fflush(stdout);
        std::fflush(stderr);
        // This call returns to the step that made it. The exit code and the ended flag are stored
        // before the shell is told to quit; without a shell they are all that is set.
        app_.exit_code = code;
        app_.automation.ended_program = true;
        if (kit::Shell* shell = kit::Shell::current()) shell->quit();
    }

    void open_file(const std::string& path) override { app_.open_file(path); }
    void open_folder(const std::string& path) override { app_.open_project(path); }
    void new_file() override { app_.new_file(); }
    void run_command(Command command) override { app_.run_command(command); }
    void set_theme(const std::string& name) override { app_.set_theme(name, false); }

    void apply_language(Language language) override {
        racket_ui::apply_language_choice(app_, language, TeachingSettings::for_language(language));
    }
    void show_viz_step(std::uint64_t step) override {
        OpenDocument* doc = current_document(app_);
        if (!doc || !doc->racket.viz) return;
        VizState& viz = *doc->racket.viz;
        // Playback is stopped first so that it does not move on from the chosen step. A step past
        // the end shows the last one: with a last index of 9, a request for 50 gives 9.
        viz.playing = false;
        viz.current = std::min(step, viz.recording.last_index());
    }
    void viz_play(bool on) override {
        OpenDocument* doc = current_document(app_);
        if (doc && doc->racket.viz) doc->racket.viz->playing = on;
    }
    // The frame clamps the size to the window when it lays the docks out.
    void set_right_panel_width(float width) override { app_.layout.right.size = width; }

    bool condition_met(std::string_view name) override {
        // Gathered anew on each call, whatever the name, so a wait_until step pays for all of it
        // once per frame. Without a current document, the fields taken from it stay false.
        automation::ConditionState state;
        const OpenDocument* doc = current_document(app_);
        state.has_document = doc != nullptr;
        if (doc) {
            state.check_result = doc->racket.check_result.has_value();
            state.check_in_flight = doc->racket.check_in_flight.has_value();
            state.check_scheduled = doc->racket.check_deadline.has_value();
            state.program_running = doc->racket.running;
            // Only text entries on the output stream count; text on another stream, or another
            // kind of entry, does not.
            state.program_printed = std::any_of(doc->racket.transcript.begin(), doc->racket.transcript.end(),
                                                [](const TranscriptEntry& e) {
                                                    const auto* t = std::get_if<transcript::Text>(&e);
                                                    return t && t->stream == OutputStream::Out;
                                                });
            state.memory_paused = doc->racket.memory_pause.has_value();
            if (const auto& st = doc->racket.stepper) {
                state.stepper_session = true;
                state.stepper_has_step = !st->steps.empty();
                // A session whose process is gone counts as ended even if it never reported that
                // it finished.
                state.stepper_ended = st->finished || !st->process;
                state.stepper_awaits_more = st->paused;
            }
            if (const auto& m = doc->racket.macro_state) {
                state.macro_started = true;
                state.macro_waiting = m->loading;
            }
            state.modules_loading = !doc->racket.module_graph || doc->racket.module_graph->loading;
            state.unsaved = app::has_unsaved_changes(*doc) || app_.saves.queue.is_pending(doc->id);
            state.disk_change_noticed = doc->disk_change_noticed;
            // The file is read last, and only if the document has a path, nothing unsaved and a
            // fingerprint to compare with. This spares the work on frames where the answer would
            // be no anyway. A file that gives no fingerprint does not match.
            if (doc->path && !state.unsaved && doc->load_fingerprint) {
                auto now = file_safety::file_fingerprint(*doc->path);
                state.matches_disk = now && *now == *doc->load_fingerprint;
            }
            if (const auto& viz = doc->racket.viz)
                state.viz_settled = viz->recording.finished && !viz->playing && !viz->canvas_animating;
        }
        state.docs_search_waiting = app_.racket.docs.in_flight;
        state.server_busy = !app_.racket.continuations.empty();
        for (const OpenDocument& d : app_.documents) state.server_busy = state.server_busy || d.racket.check_deadline;
        state.terminal_running = app_.terminals.tabs.empty() || !app_.terminals.tabs.back().session.exit_code();
        state.backend_located = app_.racket.backend_located();
        state.scripts_settled = app_.racket.scripts_settled();
        state.language_server = app_.racket.server.has_value();
        state.debug_paused = racket_ui::debug_paused(app_);
        for (const Toast& t : app_.toasts) state.notice_drawn = state.notice_drawn || t.drawn;
        state.settings_save_waiting = app_.settings_save_at.has_value();
        state.racket_missing = app_.racket.backend_ensured && app_.racket.racket_not_found;
        state.racket_version_known = app_.racket.racket_version.has_value();
        // One copy of the status serves both tests below, so they judge the same state even if it
        // changes meanwhile.
        const update::UpdateStatus update = app_.updater.shared().status_copy();
        state.update_answered =
            !std::holds_alternative<update::Idle>(update) && !std::holds_alternative<update::Checking>(update);
        state.project_indexed =
            app_.workspace && app_.workspace->index_revision() > 0 && !app_.workspace->reindex_deadline;
        // The newest tab is the last in the list. The check for an empty list is needed because
        // back() on one is undefined.
        if (!app_.terminals.tabs.empty())
            state.terminal_printed = screen_shows_text(app_.terminals.tabs.back().session);
        state.confirmation_shown = overlay_is_confirmation(app_.overlay);
        return automation::condition_holds(state, name);
    }

    std::vector<std::string> diagnostics() override {
        std::vector<std::string> out;
        const OpenDocument* doc = current_document(app_);
        if (!doc) return out;
        const EditorView& view = doc->editor;
        for (const Diagnostic& d : view.diagnostics) {
            // Both ends count as inside: for a diagnostic from 5 to 9, editing at 5 or at 9 holds
            // it and editing at 10 does not. The entry is listed either way, only marked as held.
            const bool held = d.hide_while_editing && view.editing_at && *view.editing_at >= d.start &&
                              *view.editing_at <= d.end;
            out.push_back(automation::diagnostic_entry(d.start, d.end, held, d.message));
        }
        return out;
    }

    void set_quit_confirmed() override { app_.quit_confirmed = true; }

    // The names are the words execute passes to log_report. Without a current document, modules
    // gives null, while bluebox still gives an object, with a null name and no lines. An unknown
    // name gives null.
    std::string report(std::string_view what) override {
        const OpenDocument* doc = current_document(app_);
        if (what == "docs") return automation::docs_report(app_.racket.docs);
        if (what == "modules") return doc ? automation::modules_report(doc->racket.module_graph) : "null";
        if (what == "bluebox")
            return automation::bluebox_report(doc ? doc->racket.name_bluebox : std::nullopt,
                                              automation::bluebox_painted(gui_));
        if (what == "state") return state_report(app_, gui_);
        if (what == "terminal")
            return automation::terminal_report(app_.terminals.tabs.empty() ? nullptr
                                                                            : &app_.terminals.tabs.back().session);
        return "null";
    }

    std::optional<automation::Point> region_centre(std::string_view name, std::uint32_t n) override {
        // The panels draw in the program's root window, whose ids differ
        // from those of the window the steps run in.
        const kit::Rect* r = kit::region::last_drawn(gui_, kit::region::id_in_window("##norvalen-root", name, n));
        // None means no such area was found as drawn, and the click_id step then ends the program.
        // For corners (100, 40) and (140, 60) the result is (120, 50).
        if (!r) return std::nullopt;
        return automation::Point{(r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2};
    }

private:
    App& app_;
    kit::GuiContext& gui_;
};

}  // namespace

void App::raw_input_hook(kit::GuiContext& gui) {
    // Printed pictures go into the image cache of the window's GUI.
    if (!racket.runner_services.decode_output_image) {
        // Both services are set together, once, and the test on the first stands for both. The
        // release function keeps a reference to the GUI's image cache, so the cache must live as
        // long as the services can be called.
        racket.runner_services.decode_output_image = racket_ui::output_image_service(gui.images());
        racket.runner_services.release_output_image = [&cache = gui.images()](std::uint64_t id) { cache.remove(id); };
    }
    if (!automation.run) return;
    // Taken out for the frame, so that the steps' operations see no run.
    std::unique_ptr<automation::AutomationRun> run = std::move(automation.run);
    AppHost host(*this, gui);
    // While this runs, automation.run is null, and AppHost::exit writes to the App's automation
    // state, not to the run.
    automation::run_frame(*run, host);
    // Put back even when no steps are left, because the run still has its time limit to watch
    // over.
    automation.run = std::move(run);
}

}  // namespace nv
