#pragma once

// Native file and folder dialogs: a zenity or kdialog child started with an
// argument vector, waited for on the calling thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "util/result.h"

namespace nv::platform {

struct FinishedProcess {
    // The exit code, or 128 + the signal that ended it.
    int exit_code = 0;
    std::string out;
    // The first 256 KiB of standard error; the rest is read and dropped, so
    // a chatty child can neither block on it nor fill our memory.
    std::string err;
};

// Starts the command with an empty standard input, waits for its end and
// returns its standard output and error. Dialog programs, bus calls and
// Racket's tools run so.
Result<FinishedProcess> run_to_end(const ProcessCommand& command);

}  // namespace nv::platform

namespace nv::platform::dialogs {

struct Filter {
    std::string name;
    // Extensions without the dot; "*" alone stands for every file.
    std::vector<std::string> extensions;
};

struct Options {
    std::string title;
    std::vector<Filter> filters;
    std::optional<std::string> start_dir;
    // The name a save dialog suggests.
    std::optional<std::string> file_name;
};

enum class Kind { OpenOne, OpenMany, Save, Folder };
enum class Tool { Zenity, Kdialog };

// The argument vector (program first) that shows the dialog.
std::vector<std::string> command_line(Tool tool, Kind kind, const Options& options);
// The paths a dialog program printed; empty when it printed none.
std::vector<std::string> parse_output(Kind kind, std::string_view output);

struct RunOutput {
    int exit_code = 0;
    std::string output;  // standard output
};
// Runs an argument vector to its end; fails when it cannot be started.
using Runner = std::function<Result<RunOutput>(const std::vector<std::string>& argv)>;
// Tests put their own runner here (and pick the tool it pretends to be);
// an empty runner restores the real programs.
void set_runner_for_tests(Runner runner, Tool tool = Tool::Zenity);

// Each returns none (or nothing) when the user cancels, and an error text
// for the user when no dialog program is available.
Result<std::optional<std::string>> open_file(const Options& options);
Result<std::vector<std::string>> open_files(const Options& options);
Result<std::optional<std::string>> save_file(const Options& options);
Result<std::optional<std::string>> pick_folder(const Options& options);

inline constexpr std::string_view kNoDialogProgram =
    "No file dialog is available here: install zenity or kdialog.";

}  // namespace nv::platform::dialogs
