// Real runners through the App's pump: 100,000 printed lines (how many
// events they make, the longest frame's draining, and the whole run against
// `racket lines.rkt | wc -l`), and visualized runs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app.h"
#include "app/runner_events.h"

namespace nv {
namespace {

using Clock = std::chrono::steady_clock;

class QuietGui final : public GuiLink {
public:
    double now() const override { return 1.0; }
    void request_repaint() override { ++repaints; }
    void request_repaint_after(double) override {}
    std::atomic<int> repaints{0};
};

const std::string lines = "#lang racket/base\n(for ([i (in-range 100000)]) (displayln i))\n";

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Bench {
    std::string root;
    QuietGui gui;
    std::unique_ptr<App> app;

    Bench() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nv-pump-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        std::filesystem::create_directories(root + "/config");
        ::setenv("NORVALEN_CONFIG_DIR", (root + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        CreationContext ctx;
        ctx.gui = &gui;
        app = App::create(std::move(ctx), {}, root + "/config");
        app->new_file();
        app->logic(1);
        if (!app->racket.backend) {
            fmt::print(stderr, "no Racket backend\n");
            std::abort();
        }
        // Runners start from the compiled scripts.
        for (auto end = Clock::now() + std::chrono::minutes(5); !app->racket.scripts_settled();) {
            if (Clock::now() > end) std::abort();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        racket_ui::start_spare_runner(*app);
    }
    ~Bench() {
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// The spare has loaded its tooling before Run is pressed: it answers a
// completion once it has.
void wait_spare_loaded(Bench& b) {
    if (!b.app->racket.spare_runner) std::abort();
    auto& spare = *b.app->racket.spare_runner;
    if (!spare.send_runner_command(runner_command::Complete{1, ""})) std::abort();
    for (;;) {
        auto e = spare.events().recv_for(std::chrono::minutes(2));
        if (!e || std::holds_alternative<run_event::Terminated>(*e)) std::abort();
        if (std::holds_alternative<run_event::Completions>(*e)) return;
    }
}

void BM_HundredThousandLinesThroughThePump(benchmark::State& state) {
    Bench b;
    std::string file = b.root + "/lines.rkt";
    std::ofstream(file, std::ios::binary) << lines;
    double pump_total = 0, plain_total = 0, longest_frame = 0;
    std::size_t events = 0, frames = 0;
    // Frames that handled events, over every iteration.
    std::vector<double> frame_times;
    for (auto _ : state) {
        state.PauseTiming();
        wait_spare_loaded(b);
        auto process = racket_ui::take_runner(*b.app);
        if (!process) std::abort();
        RunRequest request;
        request.source = lines;
        request.options = racket_ui::default_run_options();
        auto runner = racket_ui::send_run_command(std::move(*process), request);
        if (!runner) std::abort();
        RacketDocState& r = b.app->documents[0].racket;
        r.transcript.clear();
        r.runner = std::move(*runner);
        r.running = r.definitions_running = true;
        state.ResumeTiming();

        events = frames = 0;
        auto t0 = Clock::now();
        while (r.running) {
            auto f0 = Clock::now();
            const std::size_t n = racket_ui::drain_runner_events(*b.app, 0);
            const double took = seconds_since(f0);
            events += n;
            longest_frame = std::max(longest_frame, took);
            if (n) frame_times.push_back(took);
            ++frames;
            // A frame at 60 Hz leaves the rest of its time to drawing.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        pump_total += seconds_since(t0);

        auto t1 = Clock::now();
        if (std::system(fmt::format("racket {} | wc -l >/dev/null", file).c_str()) != 0) std::abort();
        plain_total += seconds_since(t1);
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["longest_frame_ms"] = longest_frame * 1000;
    std::sort(frame_times.begin(), frame_times.end());
    if (!frame_times.empty()) {
        state.counters["median_busy_frame_ms"] = frame_times[frame_times.size() / 2] * 1000;
        state.counters["p90_busy_frame_ms"] = frame_times[frame_times.size() * 9 / 10] * 1000;
    }
    state.counters["pump_ms"] = pump_total * 1000 / state.iterations();
    state.counters["plain_ms"] = plain_total * 1000 / state.iterations();
    state.counters["pump_over_plain"] = pump_total / plain_total;
}
BENCHMARK(BM_HundredThousandLinesThroughThePump)->Unit(benchmark::kMillisecond)->Iterations(3);

// Visualized runs: the cost of a recorded step (the recorder, its JSON and
// the editor's decoding), and what the annotation costs a program once the
// recording has stopped.

// Runs `source` to its "ready" on a loaded spare and gives the time from
// the run command.
double run_to_ready(Bench& b, const std::string& source, Instrument instrument) {
    wait_spare_loaded(b);
    auto process = racket_ui::take_runner(*b.app);
    if (!process) std::abort();
    RunRequest request;
    request.source = source;
    request.options = racket_ui::default_run_options();
    request.options.instrument = instrument;
    auto runner = racket_ui::send_run_command(std::move(*process), request);
    if (!runner) std::abort();
    RacketDocState& r = b.app->documents[0].racket;
    r.transcript.clear();
    r.viz.reset();
    r.runner = std::move(*runner);
    r.running = r.definitions_running = true;
    const auto t0 = Clock::now();
    while (r.running) {
        racket_ui::drain_runner_events(*b.app, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return seconds_since(t0);
}
// The last value printed, as text.
std::string last_value(Bench& b) {
    std::string out;
    for (const auto& e : b.app->documents[0].racket.transcript)
        if (auto* v = std::get_if<transcript::Value>(&e))
            for (const auto& p : v->pieces)
                if (auto* s = std::get_if<std::string>(&p)) out = *s;
    return out;
}

// 749 calls and returns, a definition and the end: exactly 1500 steps.
const std::string steps_1500 = "#lang racket/base\n(define (f x) x)\n(for ([i (in-range 749)]) (f i))\n";

void BM_RecordedStepThroughTheRunner(benchmark::State& state) {
    Bench b;
    double visualized = 0, plain = 0;
    std::size_t steps = 0;
    for (auto _ : state) {
        visualized += run_to_ready(b, steps_1500, Instrument::visualize);
        const auto& viz = b.app->documents[0].racket.viz;
        steps = viz ? viz->recording.steps.size() : 0;
        plain += run_to_ready(b, steps_1500, Instrument::none);
    }
    if (steps == 0) std::abort();
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["us_per_step"] = (visualized - plain) * 1e6 / static_cast<double>(steps * state.iterations());
}
BENCHMARK(BM_RecordedStepThroughTheRunner)->Unit(benchmark::kMillisecond)->Iterations(3);

// (fib 27) timed inside the program: annotated, after the recording
// stopped at its step limit, against the plain run.
void BM_AnnotatedFibAfterTheRecording(benchmark::State& state) {
    Bench b;
    const std::string source =
        "#lang racket/base\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n"
        "(fib 15)\n(define t0 (current-inexact-milliseconds))\n(void (fib 27))\n"
        "(- (current-inexact-milliseconds) t0)\n";
    double annotated = 0, plain = 0;
    for (auto _ : state) {
        run_to_ready(b, source, Instrument::visualize);
        annotated += std::stod(last_value(b));
        run_to_ready(b, source, Instrument::none);
        plain += std::stod(last_value(b));
    }
    state.counters["annotated_over_plain"] = annotated / plain;
}
BENCHMARK(BM_AnnotatedFibAfterTheRecording)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
