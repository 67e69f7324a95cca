#pragma once

// The application's side of the runners and the stepper: starting runner
// processes (the spare one ahead of time), the commands a document's
// runner is sent, and what every runner and stepper event does to its
// document. Everything here runs on the UI thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/racket_state.h"
#include "racket/runner_client.h"

namespace nv {
class App;
struct OpenDocument;
}  // namespace nv

namespace nv::racket_ui {

// The runner commands, on the document's DocRunner.
using runner::default_run_options;
using runner::send_break;
using runner::send_breakpoints;
using runner::send_debug_action;
using runner::send_eval;
using runner::send_input;
using runner::send_memory_continue;
using runner::send_run_command;

// Starts "runner.rkt" of the installed scripts; its events go through a
// channel of 16 and wake the GUI through the backend's repaint handle.
Result<RunnerProcess> spawn_runner(const RacketBackend& backend);

// The bring-up's spare runner: started when there is a backend, an earlier
// spare dropped; a failed start leaves none, without a word.
void start_spare_runner(App& app);

// The process for a new run: the spare runner while it is still alive (a
// dead spare is dropped), else a freshly started one; either way the next
// spare is started behind it. Fails without a backend or when the start
// fails.
Result<RunnerProcess> take_runner(App& app);

// Applies one runner event to documents[index] and the App.
void handle_run_event(App& app, std::size_t index, RunEvent event);

struct DrainBudget {
    std::size_t max_events = 128;
    std::chrono::nanoseconds max_time = std::chrono::milliseconds(3);
};

// The pump's runner step for documents[index]: events in arrival order
// until none waits, `max_events` were handled, or `max_time` has passed
// since the draining began (checked before each event). Running out of
// time asks for an immediate repaint. Returns the events handled.
std::size_t drain_runner_events(App& app, std::size_t index, DrainBudget budget = {});

// Applies a batch of stepper events to documents[index]'s StepperState;
// drops the process once the stepper finished, and shows the first step
// when the batch brought it.
void handle_stepper_events(App& app, std::size_t index, std::vector<StepperEvent> events);
// The pump's stepper step: up to 128 events of a stepper that has a process.
void drain_stepper_events(App& app, std::size_t index);

// Marks the stepper's current step in the editor and scrolls it into view
// unless it is already shown.
void highlight_stepper_step(OpenDocument& doc);
// The stepper's mark lives only while the Stepper panel shows its
// document: every other document's mark goes (the panel restores it).
void clear_hidden_stepper_marks(App& app);
// Scrolls the editor so that the line of `start` sits about a third down
// the view, unless it is already well inside it.
void reveal_at_third(EditorView& view, std::uint64_t start);

// Every runner and stepper step of the pump, per document in tab order.
void pump_runners(App& app);
// Hands the pictures of a document's dropped transcript entries back to the
// image cache.
void release_dropped_images(App& app, RacketDocState& r);

// The range of every test form in the document's outline: its bracket
// pair, or (start, start + 1) without one.
std::vector<std::pair<std::uint64_t, std::uint64_t>> test_form_ranges(Document& doc);

// Uncovered (pos, length) spans as sorted, merged ranges inside the text.
std::vector<std::pair<std::uint64_t, std::uint64_t>> merge_uncovered(
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans, std::uint64_t text_len);

// The last `n` lines of a text split at line feeds (a carriage return
// before a line feed dropped), joined with line feeds.
std::string last_lines(std::string_view text, std::size_t n);

// The offset of the first non-blank character of every breakpoint line,
// in ascending line order.
std::vector<std::uint64_t> breakpoint_positions(EditorView& view);

// Whether a path names a Racket source file (.rkt, .ss, .scm, .rktl).
bool is_racket_source_path(std::string_view path);
// For a debug run of documents[index]: every other open Racket source file,
// in tab order, with its text (a teaching header in front), the header's
// length and its breakpoints.
std::vector<DebugModule> collect_debug_modules(App& app, std::size_t index);

}  // namespace nv::racket_ui
