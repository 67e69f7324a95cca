#pragma once

// The debugger as the Debugger panel drives it: which document it shows, what
// its buttons may do in each state, and where a clicked stack frame leads.
// None of it draws, so each rule is checked without a window.

#include <cstddef>
#include <optional>
#include <string_view>

#include "racket/commands.h"
#include "racket/wire.h"

namespace nv {
class App;
struct OpenDocument;
}  // namespace nv

namespace nv::racket_ui {

// A runner that was started with the debug instrument.
bool has_debug_runner(const OpenDocument& doc);

// The current document when it is being debugged, else the first document in
// tab order that is, else the current one; none without documents.
std::optional<std::size_t> debugger_document(const App& app);

// The shown document holds a pause that no debug action has answered yet.
bool debug_paused(const App& app);

// While paused the four stepping buttons; while not, Pause, and only while
// the program runs.
bool debug_action_enabled(DebugAction action, bool paused, bool running);

// "Paused", "Running" or "Finished".
std::string_view debugger_state_label(bool paused, bool running);

// Sends the action to documents[index]'s runner; dropped without one.
void send_debug_action(App& app, std::size_t index, DebugAction action);

// A clicked frame: the chosen document when the location is its own, else
// the open document with that path; it becomes current with its caret at
// the position (clamped to its text). A file that is not open stays shut.
void go_to_frame(App& app, std::size_t chosen, const Srcloc& loc);

}  // namespace nv::racket_ui
