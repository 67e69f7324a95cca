/*
 * Runs the runner client against real Racket processes started from the backend in the source
 * tree, so a racket executable must be found. Each such test spawns a process, hands it over with
 * a run command, then reads its events in order until the one it needs arrives. The later tests
 * check the ends of that life: failed sends, dropped handles, and the programs' own child
 * processes, which are looked up through /proc and so tie this code to Linux.
 */
#include "racket/runner_client.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace nv {
namespace {

using namespace std::chrono_literals;

RacketBackend source_backend() {
    return RacketBackend{"racket", std::string(NV_SOURCE_DIR) + "/backend", std::nullopt};
}

// Starts from the default options, so programs run here are instrumented with errortrace and have
// their main and test submodules run as well.
RunRequest module_run(std::string source) {
    RunRequest run;
    run.source = std::move(source);
    run.options = runner::default_run_options();
    return run;
}

// Events until `pred` holds; false when the runner ends or goes quiet.
template <class Pred>
bool wait_for(DocRunner& r, Pred pred) {
    for (;;) {
        // The 120 seconds are for each event, not for the whole wait. Events that don't match are
        // consumed, so a later wait can't see them again.
        auto e = r.process().events().recv_for(120s);
        if (!e) return false;
        // Tested ahead of Terminated, so a predicate may itself wait for the end of the runner.
        if (pred(*e)) return true;
        if (std::holds_alternative<run_event::Terminated>(*e)) return false;
    }
}

TEST(RunnerClient, DefaultOptionsAreErrortraceWithMainAndTestSubmodules) {
    RunOptions o = runner::default_run_options();
    EXPECT_EQ(o.instrument, Instrument::errortrace);
    EXPECT_EQ(o.submodules, (std::vector<std::string>{"main", "test"}));
    EXPECT_FALSE(o.memory_limit_mb);
    EXPECT_TRUE(o.breakpoints.empty());
    EXPECT_EQ(o.print_width, 80u);
    EXPECT_FALSE(o.trace);
    EXPECT_FALSE(o.teaching);
    EXPECT_TRUE(o.debug_modules.empty());
    EXPECT_TRUE(o.images.empty());
}

TEST(RunnerClient, RunsAProgramAndAnswersEvalsInItsNamespace) {
    auto p = runner::spawn(source_backend());
    ASSERT_TRUE(p) << p.error();
    auto r = runner::send_run_command(std::move(*p), module_run("#lang racket/base\n(define x 41)\n"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->next_eval_id, 1u);
    EXPECT_FALSE(r->send_failed);
    ASSERT_TRUE(wait_for(*r, [](const RunEvent& e) { return std::holds_alternative<run_event::Ready>(e); }));

    EXPECT_EQ(runner::send_eval(*r, "(+ x 1)"), 1u);
    std::string printed;
    ASSERT_TRUE(wait_for(*r, [&](const RunEvent& e) {
        // The value arrives before the Ready that closes the eval, so it is stored in passing.
        // Comparing with 1 also rejects a Ready without an id, such as one that belongs to the
        // module run.
        if (auto* v = std::get_if<run_event::Value>(&e)) printed = v->text;
        auto* ready = std::get_if<run_event::Ready>(&e);
        return ready && ready->id == 1u;
    }));
    EXPECT_EQ(printed, "42");
    EXPECT_EQ(r->next_eval_id, 2u);
}

TEST(RunnerClient, AFailedEvalStillUsesUpItsIdAndMarksTheRunner) {
    auto p = runner::spawn(source_backend());
    ASSERT_TRUE(p) << p.error();
    auto r = runner::send_run_command(std::move(*p), module_run("#lang racket/base\n"));
    ASSERT_TRUE(r) << r.error();
    r->process().shutdown();  // its standard input is gone
    // Ids are handed out even though nothing can be delivered: two failed evals use 1 and 2,
    // leaving 3 as the next. The failure shows only in send_failed, whereas a direct send returns
    // its error.
    EXPECT_EQ(runner::send_eval(*r, "1"), 1u);
    EXPECT_TRUE(r->send_failed);
    EXPECT_EQ(runner::send_eval(*r, "2"), 2u);
    EXPECT_EQ(r->next_eval_id, 3u);
    auto sent = r->send(runner_command::Break{});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "stdin closed");
}

TEST(RunnerClient, AFailedRunDropsTheProcessAndReturnsTheError) {
    auto p = runner::spawn(source_backend());
    ASSERT_TRUE(p) << p.error();
    RunRequest huge = module_run(std::string(5'000'000, 'x'));
    auto r = runner::send_run_command(std::move(*p), huge);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Racket command exceeded its size limit");
}

TEST(RunnerClient, DroppingTheHandleKillsTheChild) {
    auto p = runner::spawn(source_backend());
    ASSERT_TRUE(p) << p.error();
    auto r = runner::send_run_command(std::move(*p), module_run("#lang racket/base\n(let loop () (loop))\n"));
    ASSERT_TRUE(r) << r.error();
    // Taken before the handle is replaced, so the child's state can still be examined afterwards.
    // Its mutex must be held while asking.
    auto child = r->process().parts().child;
    ASSERT_TRUE(r->is_running());
    r.value() = DocRunner(RunnerProcess(ProcessParts{}, Receiver<RunEvent>{}));
    std::lock_guard lock(child->mutex);
    auto running = child->child.running();
    EXPECT_TRUE(!running || !*running);
}

// Whether `pid` is a process that has not ended (a zombie has).
bool alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The name in parentheses may itself contain spaces or parentheses, so the last ")" is the one
    // to search for. In "4711 (sleep) S 1" it is at 11, and the state letter follows at 13.
    const auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

TEST(RunnerClient, KillingTheRunnerEndsWhatTheProgramStarted) {
    // A plain child, and one that ignores SIGTERM.
    for (const char* command : {"exec sleep 4321", "trap '' TERM; exec sleep 4321"}) {
        auto p = runner::spawn(source_backend());
        ASSERT_TRUE(p) << p.error();
        // The exec makes sleep take over the shell's pid, so the printed pid is that of the
        // process to watch. A signal ignored through trap stays ignored across exec, which makes
        // the second command immune to SIGTERM.
        const std::string program = std::string("#lang racket/base\n") +
                                    "(define-values (p o i e) (subprocess #f #f #f (find-executable-path \"sh\") "
                                    "\"-c\" \"" + command + "\"))\n"
                                    "(printf \"child ~a\\n\" (subprocess-pid p))\n";
        auto r = runner::send_run_command(std::move(*p), module_run(program));
        ASSERT_TRUE(r) << r.error();
        int child = 0;
        ASSERT_TRUE(wait_for(*r, [&](const RunEvent& e) {
            auto* out = std::get_if<run_event::Output>(&e);
            // "child " is six characters, so substr(6) starts at the pid. The wait goes on to
            // Ready, by which time the program has run.
            if (out && out->text.starts_with("child ")) std::istringstream(out->text.substr(6)) >> child;
            return std::holds_alternative<run_event::Ready>(e);
        }));
        // Besides catching a missing line, this keeps 0 from reaching kill below, where it would
        // signal the test's own process group.
        ASSERT_GT(child, 0) << command;
        ASSERT_TRUE(alive(child));
        r.value() = DocRunner(RunnerProcess(ProcessParts{}, Receiver<RunEvent>{}));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (alive(child) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(alive(child)) << command;
        // Clears up after a failed check, so that no sleep is left running for over an hour.
        if (alive(child)) ::kill(child, SIGKILL);
    }
}

TEST(RunnerClient, AProgramThatExitsTakesItsChildrenWithIt) {
    auto p = runner::spawn(source_backend());
    ASSERT_TRUE(p) << p.error();
    auto r = runner::send_run_command(
        std::move(*p), module_run("#lang racket/base\n"
                                  "(define-values (p o i e) (subprocess #f #f #f (find-executable-path \"sleep\") "
                                  "\"4321\"))\n"
                                  "(printf \"child ~a\\n\" (subprocess-pid p))\n(flush-output)\n(exit 0)\n"));
    ASSERT_TRUE(r) << r.error();
    int child = 0;
    // The result is not checked: if the pid line never came, child is still 0 and the next
    // assertion fails.
    wait_for(*r, [&](const RunEvent& e) {
        auto* out = std::get_if<run_event::Output>(&e);
        if (out && out->text.starts_with("child ")) std::istringstream(out->text.substr(6)) >> child;
        return std::holds_alternative<run_event::Exit>(e);
    });
    ASSERT_GT(child, 0);
    // The runner ends by itself; its handle is kept, so no kill comes from here.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (alive(child) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(child));
    if (alive(child)) ::kill(child, SIGKILL);
}

}  // namespace
}  // namespace nv
