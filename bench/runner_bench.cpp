// The runner script over pipes: Run to first output on a warm runner against
// a cold `racket file.rkt`, a REPL round trip, and 100,000 printed lines.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "racket/transport.h"
#include "runner_client.h"

namespace nv {
namespace {

using Clock = std::chrono::steady_clock;

// Points the shared helper at the backend directory of the source tree, so the scripts there are
// the ones measured.
RacketProcess<RunEvent> start_runner() { return bench::start_runner(std::string(NV_SOURCE_DIR) + "/backend"); }
using bench::wait_for;
using bench::wait_loaded;

// Module runs ask for errortrace and the main and test submodules. The runner's figures include
// that work, while the plain racket commands they are compared with are not given these options.
runner_command::Run module_run(std::string source) {
    runner_command::Run run;
    run.source = std::move(source);
    run.options.instrument = Instrument::errortrace;
    run.options.submodules = {"main", "test"};
    return run;
}

bool is_ready(const RunEvent& e) { return std::holds_alternative<run_event::Ready>(e); }

const std::string hello = "#lang racket\n(display \"hello\")\n";

// The process id in the name keeps simultaneous benchmark processes apart. The stream closes
// within its statement, so a child started afterwards reads the whole text. The caller removes the
// file.
std::string write_temp(const std::string& name, const std::string& text) {
    std::string path = fmt::format("/tmp/nv-runner-bench-{}-{}", ::getpid(), name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Each iteration times both roads back to back; the counter is their ratio.
void BM_RunFirstOutputWarmVsCold(benchmark::State& state) {
    std::string file = write_temp("hello.rkt", hello);
    double warm_total = 0, cold_total = 0;
    for (auto _ : state) {
        // Every iteration gets a new runner, started and loaded while the timer is paused, so the
        // warm time begins with the Run command.
        state.PauseTiming();
        auto p = start_runner();
        wait_loaded(p);
        state.ResumeTiming();
        auto t0 = Clock::now();
        if (!p.send_runner_command(module_run(hello))) std::abort();
        // Stops at the first Output event and does not wait for Ready, to match the cold side,
        // which stops at its first byte.
        wait_for(p, [](const RunEvent& e) { return std::holds_alternative<run_event::Output>(e); });
        warm_total += seconds_since(t0);

        auto t1 = Clock::now();
        FILE* cold = ::popen(fmt::format("racket {}", file).c_str(), "r");
        // std::fgetc blocks until racket prints something, and EOF means it ended without output.
        // The cold time is taken right after this byte, before pclose waits for the process to
        // exit.
        if (!cold || std::fgetc(cold) == EOF) std::abort();
        cold_total += seconds_since(t1);
        ::pclose(cold);
    }
    state.counters["warm_ms"] = warm_total * 1000 / state.iterations();
    state.counters["cold_ms"] = cold_total * 1000 / state.iterations();
    // A ratio of totals, so slower iterations weigh more than in a mean of the separate ratios.
    state.counters["warm_over_cold"] = warm_total / cold_total;
    std::remove(file.c_str());
}
BENCHMARK(BM_RunFirstOutputWarmVsCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EvalToReady(benchmark::State& state) {
    auto p = start_runner();
    if (!p.send_runner_command(module_run("#lang racket\n"))) std::abort();
    // The Ready of the initial module run must be consumed here, or the first timed wait would be
    // satisfied by it and not by its own evaluation.
    wait_for(p, is_ready);
    std::uint64_t id = 1;
    std::vector<double> times;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!p.send_runner_command(runner_command::Eval{id++, "(+ 1 2)"})) std::abort();
        wait_for(p, is_ready);
        times.push_back(seconds_since(t0));
    }
    std::sort(times.begin(), times.end());
    // Times are kept in seconds and scaled to milliseconds here. With 200 samples the index is
    // 100.
    state.counters["median_ms"] = times[times.size() / 2] * 1000;
}
BENCHMARK(BM_EvalToReady)->Unit(benchmark::kMillisecond)->Iterations(200);

const std::string lines = "#lang racket/base\n(for ([i (in-range 100000)]) (displayln i))\n";

void BM_HundredThousandLines(benchmark::State& state) {
    std::string file = write_temp("lines.rkt", lines);
    double runner_total = 0, plain_total = 0;
    std::size_t events = 0, newlines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto p = start_runner();
        wait_loaded(p);
        state.ResumeTiming();
        // Reset for each iteration, so the counters and the check after the loop describe the last
        // one.
        events = newlines = 0;
        auto t0 = Clock::now();
        if (!p.send_runner_command(module_run(lines))) std::abort();
        // The predicate also does the counting: it tallies Output events as they pass and ends the
        // wait at Ready.
        wait_for(p, [&](const RunEvent& e) {
            if (auto* o = std::get_if<run_event::Output>(&e)) {
                ++events;
                newlines += static_cast<std::size_t>(std::count(o->text.begin(), o->text.end(), '\n'));
            }
            return is_ready(e);
        });
        runner_total += seconds_since(t0);

        auto t1 = Clock::now();
        if (std::system(fmt::format("racket {} | wc -l >/dev/null", file).c_str()) != 0) std::abort();
        plain_total += seconds_since(t1);
    }
    // The program prints 0 to 99999, one number per line, so exactly 100,000 newlines are
    // expected. Newlines are compared, not events, because one Output event can carry many lines.
    if (newlines != 100000) {
        fmt::print(stderr, "{} lines arrived\n", newlines);
        std::abort();
    }
    state.counters["output_events"] = static_cast<double>(events);
    state.counters["runner_ms"] = runner_total * 1000 / state.iterations();
    state.counters["plain_ms"] = plain_total * 1000 / state.iterations();
    state.counters["runner_over_plain"] = runner_total / plain_total;
    std::remove(file.c_str());
}
BENCHMARK(BM_HundredThousandLines)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
