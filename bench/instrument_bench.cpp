// Instrumented runs over pipes against a plain Run on the same warm runner
// kind: Debug and coverage on a copy of racket/list.rkt, a profiled fib, and
// one Step Into from the command to the next pause.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "backend_copy.h"
#include "../tests/ui/app_frame_fixture.h"
#include "racket/transport.h"
#include "runner_client.h"

namespace nv {
namespace {

using Clock = std::chrono::steady_clock;

RacketProcess<RunEvent> start_runner() { return bench::start_runner(bench::compiled_backend()); }
using bench::wait_for;
using bench::wait_loaded;

bool is_ready(const RunEvent& e) { return std::holds_alternative<run_event::Ready>(e); }
bool is_paused(const RunEvent& e) { return std::holds_alternative<run_event::Paused>(e); }

runner_command::Run module_run(std::string source, Instrument instrument) {
    runner_command::Run run;
    run.source = std::move(source);
    run.options.instrument = instrument;
    run.options.submodules = {"main", "test"};
    return run;
}

std::string list_copy() {
    std::ifstream in("/usr/share/racket/collects/racket/list.rkt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    if (s.str().empty()) {
        fmt::print(stderr, "no collects/racket/list.rkt\n");
        std::abort();
    }
    return s.str();
}

// Seconds from the run command to "ready" on a freshly loaded runner.
double run_to_ready(const runner_command::Run& run) {
    auto p = start_runner();
    wait_loaded(p);
    const auto t = Clock::now();
    if (!p.send_runner_command(run)) std::abort();
    wait_for(p, is_ready);
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Each iteration times the plain run and the instrumented one back to back;
// the counter is the ratio of their sums (the targets: Debug at most 7x,
// coverage at most 1.6x, a profiled fib at most 1.3x).
void ratio(benchmark::State& state, const std::string& source, Instrument instrument) {
    double plain = 0, instrumented = 0;
    for (auto _ : state) {
        plain += run_to_ready(module_run(source, Instrument::errortrace));
        instrumented += run_to_ready(module_run(source, instrument));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["run_s"] = plain / n;
    state.counters["instrumented_s"] = instrumented / n;
    state.counters["ratio"] = instrumented / plain;
}

void BM_DebugListRkt(benchmark::State& state) { ratio(state, list_copy(), Instrument::debug); }
BENCHMARK(BM_DebugListRkt)->Unit(benchmark::kSecond)->Iterations(3);

void BM_CoverageListRkt(benchmark::State& state) { ratio(state, list_copy(), Instrument::coverage); }
BENCHMARK(BM_CoverageListRkt)->Unit(benchmark::kSecond)->Iterations(3);

std::string fib(std::int64_t n) {
    return fmt::format("#lang racket/base\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n(void (fib {}))\n",
                       n);
}

// Against a plain run without errortrace: the profiler instruments nothing.
// The argument is fib's.
void BM_ProfiledFib(benchmark::State& state) {
    const std::string fib = nv::fib(state.range(0));
    double plain = 0, profiled = 0;
    for (auto _ : state) {
        plain += run_to_ready(module_run(fib, Instrument::none));
        profiled += run_to_ready(module_run(fib, Instrument::profile));
    }
    state.counters["plain_s"] = plain / static_cast<double>(state.iterations());
    state.counters["profiled_s"] = profiled / static_cast<double>(state.iterations());
    state.counters["ratio"] = profiled / plain;
}
BENCHMARK(BM_ProfiledFib)->Arg(32)->Arg(35)->Arg(37)->Unit(benchmark::kSecond)->Iterations(5);

// One Step Into, from the command to the pause it ends in; the median is
// the figure (target 30 ms).
void BM_StepIntoToPause(benchmark::State& state) {
    const std::string loop =
        "#lang racket/base\n(define (loop i acc)\n  (if (= i 1000000)\n      acc\n      (loop (add1 i) (+ acc i))))\n"
        "(loop 0 0)\n";
    auto p = start_runner();
    wait_loaded(p);
    auto run = module_run(loop, Instrument::debug);
    run.options.breakpoints = {loop.find("(if")};
    if (!p.send_runner_command(run)) std::abort();
    wait_for(p, is_paused);
    for (auto _ : state) {
        if (!p.send_runner_command(runner_command::Debug{DebugAction::step_into})) std::abort();
        wait_for(p, is_paused);
    }
}
BENCHMARK(BM_StepIntoToPause)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The Profiler panel over a report of 10,000 nodes (target 2 ms a frame).
void BM_ProfilerFrame10000Nodes(benchmark::State& state) {
    testing::HeadlessWindow h;
    h.make_window("profiler-frame", {1480, 940});
    h.open_documents(1);
    ProfileReport report;
    report.total_ms = 10000;
    for (int i = 0; i < 10000; ++i) {
        ProfileNode n;
        n.name = fmt::format("f{}", i);
        n.self_ms = (i * 7919) % 1000 / 10.0;
        n.total_ms = n.self_ms + 1;
        if (i > 0) n.callers = {static_cast<std::uint64_t>(i - 1)};
        report.nodes.push_back(std::move(n));
    }
    h.app().documents.back().racket.last_profile = std::move(report);
    h.app().layout.reveal_panel(PanelItem{PanelItem::Kind::Profiler}, DockSide::Right);
    for (int i = 0; i < 30; ++i) h.frame();
    for (auto _ : state) h.frame();
}
BENCHMARK(BM_ProfilerFrame10000Nodes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
