#pragma once

// A document's runner: one `racket runner.rkt` child that runs exactly one
// program and then serves its REPL. The handle starts the child from the
// installed scripts, builds and sends every runner command and hands out
// the events the reader thread parsed. Dropping the handle kills the child.

#include <cstdint>
#include <optional>
#include <string>

#include "racket/commands.h"
#include "racket/run_event.h"
#include "racket/transport.h"
#include "util/result.h"

namespace nv {

// What `send_run_command` sends: the program, where it lives, its language
// and the run options. Positions are 0-based offsets into the visible text.
using RunRequest = runner_command::Run;

// A runner that took its "run". Every send that the transport refuses sets
// `send_failed` and drops the error; such a runner is not used for REPL
// input again.
class DocRunner {
public:
    explicit DocRunner(RunnerProcess process) : process_(std::move(process)) {}
    DocRunner(DocRunner&&) noexcept = default;
    DocRunner& operator=(DocRunner&&) noexcept = default;

    RunnerProcess& process() { return process_; }
    // The next event the runner sent, without waiting.
    std::optional<RunEvent> try_next_event() { return process_.events().try_recv(); }
    bool is_running() { return process_.is_running(); }

    // Sends one command; a refusal marks the runner and is handed back.
    Status send(const RunnerCommand& command);

    std::uint64_t next_eval_id = 1;
    bool send_failed = false;

private:
    RunnerProcess process_;
};

namespace runner {

inline constexpr const char* kScript = "runner.rkt";
// Events waiting between the reader thread and the UI.
inline constexpr std::size_t kEventCapacity = 16;

// Starts "runner.rkt" of the installed scripts with no working folder; the
// child loads its tooling and waits for "run". Repaints go through the
// backend's handle.
Result<RunnerProcess> spawn(const RacketBackend& backend);

// errortrace, the "main" and "test" submodules, no memory limit, no
// breakpoints, width 80, no tracing, no teaching settings, no debug
// modules, no images.
RunOptions default_run_options();

// Sends "run" on `process`. On success the process becomes a DocRunner
// (next id 1, no failed send); on failure the process is dropped, which
// kills it, and the transport's error is returned.
Result<DocRunner> send_run_command(RunnerProcess process, const RunRequest& request);

// Sends "eval" with the runner's next id, which is used up whether or not
// the send works; returns that id.
std::uint64_t send_eval(DocRunner& runner, std::string source);
// "input" with the text, as typed (the caller adds the line end).
void send_input(DocRunner& runner, std::string text);
void send_break(DocRunner& runner);
void send_debug_action(DocRunner& runner, DebugAction action);
// "memory-continue"; none lifts the limit.
void send_memory_continue(DocRunner& runner, std::optional<std::uint64_t> limit_mb);
// "breakpoints" for the main program (no path) or a debug module.
void send_breakpoints(DocRunner& runner, std::vector<std::uint64_t> positions, std::optional<std::string> path);

}  // namespace runner
}  // namespace nv
