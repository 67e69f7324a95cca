/*
 * Starts a document's Racket child and writes commands to it. A process from spawn becomes a
 * DocRunner only through a successful send_run_command, and the later commands go through
 * DocRunner::send. Those helpers drop the returned status, so send_failed is the trace a refusal
 * leaves.
 */
#include "racket/runner_client.h"

namespace nv {

Status DocRunner::send(const RunnerCommand& command) {
    auto sent = process_.send_runner_command(command);
    // Only ever set here, so one refusal outlasts any later send that works.
    if (!sent) send_failed = true;
    return sent;
}

namespace runner {

Result<RunnerProcess> spawn(const RacketBackend& backend) {
    // The sending end goes to the transport and the receiving end stays with the process handle,
    // which is where try_next_event reads.
    auto [tx, rx] = make_channel<RunEvent>(kEventCapacity);
    auto parts = transport::spawn_runner(backend.script_command(kScript, std::nullopt), std::move(tx),
                                         backend.repaint);
    if (!parts) return fail(parts.error());
    return RunnerProcess(std::move(*parts), std::move(rx));
}

RunOptions default_run_options() {
    RunOptions o;
    o.instrument = Instrument::errortrace;
    o.submodules = {"main", "test"};
    o.print_width = 80;
    return o;
}

Result<DocRunner> send_run_command(RunnerProcess process, const RunRequest& request) {
    // Sent on the bare process, so a refused run never yields a DocRunner.
    if (auto sent = process.send_runner_command(request); !sent) return fail(sent.error());
    return DocRunner(std::move(process));
}

std::uint64_t send_eval(DocRunner& runner, std::string source) {
    // The first eval gets id 1 and the next gets 2.
    const std::uint64_t id = runner.next_eval_id++;
    (void)runner.send(runner_command::Eval{id, std::move(source)});
    return id;
}

void send_input(DocRunner& runner, std::string text) { (void)runner.send(runner_command::Input{std::move(text)}); }

void send_break(DocRunner& runner) { (void)runner.send(runner_command::Break{}); }

void send_debug_action(DocRunner& runner, DebugAction action) { (void)runner.send(runner_command::Debug{action}); }

void send_memory_continue(DocRunner& runner, std::optional<std::uint64_t> limit_mb) {
    (void)runner.send(runner_command::MemoryContinue{limit_mb});
}

void send_breakpoints(DocRunner& runner, std::vector<std::uint64_t> positions, std::optional<std::string> path) {
    (void)runner.send(runner_command::Breakpoints{std::move(positions), std::move(path)});
}

}  // namespace runner
}  // namespace nv
