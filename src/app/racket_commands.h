#pragma once

// The Racket commands (Run to Run Tests): what each does to the active
// document, its runner and the dock panels that show the result.

#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/overlay.h"
#include "app/racket_state.h"

namespace nv {
class App;
}

namespace nv::racket_ui {

inline constexpr std::string_view kOpenRacketFileFirst = "Open a Racket file first";
inline constexpr std::string_view kSaveFileFirst = "Save the file first";
inline constexpr std::string_view kStepperLanguageNotice =
    "The stepper works with Beginning Student through Intermediate Student with lambda (Choose Language, ⌘L).";
inline constexpr std::string_view kStepperStopped = "The stepper stopped.";
inline constexpr std::string_view kMacroStepperNoServer = "Macro stepper: The Racket server is not running.";
inline constexpr std::string_view kStepperSelectionNotice =
    "Select one contiguous range of complete expressions before starting the stepper.";

// Carries out one Racket command; other commands do nothing. Failures are
// notifications.
void run_racket_command(App& app, Command command);

// Stops the active document's program: the debugger's pause marks go from
// every document, the runner is dropped (a "Program killed." notice when
// there was one) and the stepper process stops with its steps kept.
void kill_program(App& app);

// Starts the algebraic stepper for documents[index].
void start_stepper(App& app, std::size_t index);

// The text prompt of a package command.
TextPrompt package_prompt(PromptKind kind);

// "{stem}-interactions.txt", or "interactions.txt" without a stem.
std::string interactions_file_name(const std::optional<std::string>& path);
// The transcript as plain text, one line per entry.
std::string interactions_text(const std::vector<TranscriptEntry>& transcript);

}  // namespace nv::racket_ui
