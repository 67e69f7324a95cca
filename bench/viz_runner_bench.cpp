// Visualized runs read straight off a runner's pipe: every "viz-step" line
// counted in bytes, then rebuilt, decoded and recorded as the editor does.
// A recursion 20 deep with the recorder's limit raised to 10,000 steps, and
// the bytes a step costs on the wire at depth 10 against depth 60.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "backend_copy.h"
#include "platform/process.h"
#include "racket/chunk.h"
#include "racket/commands.h"
#include "racket/run_event.h"
#include "racket/run_event_reader.h"
#include "racket/transport.h"
#include "visualizer/recording.h"

namespace nv {
namespace {

using Clock = std::chrono::steady_clock;

// The runner with the recorder's step limit set before it starts; the same
// visualize.rkt instance, as the runner requires it by the same path.
const std::string& limit_runner(unsigned max_steps) {
    static const std::string name = [&] {
        const std::string dir = bench::compiled_backend();
        const std::string file = fmt::format("viz_limit_{}.rkt", max_steps);
        std::ofstream(std::filesystem::path(dir) / file)
            << "#lang racket/base\n(require \"visualize.rkt\" \"runner.rkt\")\n"
            << fmt::format("(set-viz-max-steps! {})\n(main)\n", max_steps);
        if (std::system(fmt::format("cd '{}' && raco make {}", dir, file).c_str()) != 0) std::abort();
        return file;
    }();
    return name;
}

struct RunFigures {
    double seconds = 0;
    // The "viz-step" lines and their bytes.
    std::size_t steps = 0;
    std::size_t step_bytes = 0;
    bool truncated = false;
};

// Runs `source` in a fresh runner of `script` to its first "ready", from
// the run command; the runner has loaded its tooling before the clock starts.
RunFigures run(const std::string& script, const std::string& source, Instrument instrument) {
    RacketBackend backend{"racket", bench::compiled_backend(), std::nullopt};
    auto spawned = platform::spawn_piped(backend.script_command(script, std::nullopt));
    if (!spawned) {
        fmt::print(stderr, "runner did not start: {}\n", spawned.error());
        std::abort();
    }
    platform::LineReader out(std::move(spawned->stdout_read));
    std::string line;
    auto next = [&] {
        auto n = out.read_line(line, std::size_t{1} << 30);
        if (!n || *n == 0) {
            fmt::print(stderr, "runner ended\n");
            std::abort();
        }
        return std::string_view(line);
    };
    auto send = [&](const RunnerCommand& c) {
        if (!spawned->stdin_write.write_all(transport::runner_command_json(c) + "\n")) std::abort();
    };
    send(runner_command::Complete{1, ""});
    while (next().find("\"completions\"") == std::string_view::npos) {
    }
    runner_command::Run cmd;
    cmd.source = source;
    cmd.options.instrument = instrument;
    cmd.options.submodules = {"main", "test"};
    RunFigures f;
    ChunkAssembler chunks;
    RunEventReader reader;
    visualizer::VizRecording recording;
    const auto t0 = Clock::now();
    send(cmd);
    for (;;) {
        const std::string_view l = next();
        auto outcome = chunks.push_line(l);
        if (outcome.kind != LineOutcome::Kind::message) continue;
        auto event = reader.read(std::move(outcome.value));
        if (!event) std::abort();
        if (auto* s = std::get_if<run_event::VizStepEvent>(&*event)) {
            f.step_bytes += l.size();
            ++f.steps;
            visualizer::record_step(recording, std::move(*s->step));
        } else if (auto* e = std::get_if<run_event::VizEnd>(&*event)) {
            f.truncated = e->truncated;
        } else if (auto* r = std::get_if<run_event::Ready>(&*event)) {
            (void)r;
            break;
        }
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    spawned->stdin_write.close();
    spawned->child.kill();
    return f;
}

// A recursion `depth` deep entered again and again.
std::string recursion(unsigned depth, unsigned times) {
    return fmt::format(
        "#lang racket/base\n(define (down n) (if (= n 0) 0 (+ 1 (down (- n 1)))))\n"
        "(for ([i (in-range {})]) (down {}))\n",
        times, depth);
}

// Per recorded step: the visualized run less the plain one, over its steps.
void per_step(benchmark::State& state, const std::string& script, const std::string& source) {
    double visualized = 0, plain = 0;
    RunFigures last;
    for (auto _ : state) {
        last = run(script, source, Instrument::visualize);
        visualized += last.seconds;
        plain += run(script, source, Instrument::none).seconds;
    }
    if (last.steps == 0) std::abort();
    const double n = static_cast<double>(state.iterations());
    state.counters["steps"] = static_cast<double>(last.steps);
    state.counters["truncated"] = last.truncated;
    state.counters["us_per_step"] = (visualized - plain) / n * 1e6 / static_cast<double>(last.steps);
    state.counters["wire_bytes_per_step"] = static_cast<double>(last.step_bytes) / static_cast<double>(last.steps);
}

// About 10,000 steps 20 calls deep (target 100 us a step).
void BM_VizStepDepth20Limit10000(benchmark::State& state) {
    per_step(state, limit_runner(10000), recursion(20, 10000 / 63 + 1));
}
BENCHMARK(BM_VizStepDepth20Limit10000)->Unit(benchmark::kSecond)->Iterations(3);

// The wire cost of a step 60 calls deep against 10 deep, each over a full
// recording at the default limit (target: at most 1.5 times).
void BM_VizStepBytesDepth60Vs10(benchmark::State& state) {
    double shallow = 0, deep = 0, shallow_us = 0, deep_us = 0;
    for (auto _ : state) {
        const auto a = run("runner.rkt", recursion(10, 1500 / 33 + 1), Instrument::visualize);
        const auto b = run("runner.rkt", recursion(60, 1500 / 183 + 1), Instrument::visualize);
        shallow = static_cast<double>(a.step_bytes) / static_cast<double>(a.steps);
        deep = static_cast<double>(b.step_bytes) / static_cast<double>(b.steps);
        shallow_us += a.seconds * 1e6 / static_cast<double>(a.steps);
        deep_us += b.seconds * 1e6 / static_cast<double>(b.steps);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bytes_depth10"] = shallow;
    state.counters["bytes_depth60"] = deep;
    state.counters["ratio"] = deep / shallow;
    state.counters["run_us_per_step_depth10"] = shallow_us / n;
    state.counters["run_us_per_step_depth60"] = deep_us / n;
}
BENCHMARK(BM_VizStepBytesDepth60Vs10)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
