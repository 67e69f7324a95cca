#pragma once

// Starting a run of one open document: its previous program stopped, its
// text turned into the runner's "run" command, a runner (normally the
// spare started ahead of time) given it, and the document's run state,
// transcript and editor marks reset for the new program.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/open_document.h"
#include "racket/commands.h"

namespace nv {
class App;
}

namespace nv::racket_ui {

inline constexpr std::string_view kRacketNotFoundNotice =
    "Racket was not found. Install Racket or set its path in Settings.";
inline constexpr std::string_view kProfileModulesOnlyNotice =
    "Profiling works on module programs only; the program ran without it.";

// The name the welcome banner gives a language: a module by its `#lang`
// name ("Racket" without one), the others by their full names.
std::string banner_language_name(const OpenDocument& doc);
// "Welcome to Racket {version}\nLanguage: {name}".
std::string welcome_banner(const std::optional<std::string>& version, std::string_view language_name);

// R5RS and Pretty Big run at the top level of their language; everything
// else as a module.
RunLanguage run_language(Language lang);

// The "run" command for the document: its text with the teaching header in
// front (its length as the offset), the breakpoints at their lines' first
// non-blank characters, its pictures, and the options of `instrument`.
runner_command::Run build_run_request(OpenDocument& doc, Instrument instrument,
                                      std::optional<std::uint64_t> memory_limit_mb,
                                      std::vector<DebugModule> debug_modules);

// No run in progress: not running, not reading input, not paused.
void clear_run_flags(RacketDocState& r);
// The debugger's pause highlight goes from every one of `documents`.
void remove_pause_marks(std::vector<OpenDocument>& documents);
// Ends doc's program, when it has one, as Kill does: its runner is dropped
// (the process ends), its run flags cleared, the pause highlight removed
// from `documents` (where a pause may have shown another module) and a
// Visualize recording ended with `statement`; the transcript stays. False
// when there was no program.
bool end_program(std::vector<OpenDocument>& documents, OpenDocument& doc, std::string statement);

// Runs documents[index] in a fresh runner. Without Racket, one notice and
// nothing else changes; a runner that cannot start or take the command
// leaves the document without a runner and its run flags cleared.
void start_run(App& app, std::size_t index, Instrument instrument);

}  // namespace nv::racket_ui
