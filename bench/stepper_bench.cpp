// The stepper against the bare stepper model (bench/bare_stepper.rkt) from
// a process start: to the first step, and through (count 300)'s 1,203 steps;
// the memory the IDE holds per 1,000 received steps; and one frame of the
// Stepper panel showing a step of 200 lines before and after.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/racket_state.h"
#include "backend_copy.h"
#include "../tests/ui/app_frame_fixture.h"
#include "racket/transport.h"

namespace nv {
namespace {

using Clock = std::chrono::steady_clock;

const std::string arith = "(+ (* 2 3) 4)\n";
const std::string countdown = "(define (count n) (if (= n 0) 0 (count (- n 1))))\n(count 300)\n";

std::string write_temp(const std::string& name, const std::string& text) {
    std::string path = fmt::format("/tmp/nv-stepper-bench-{}-{}", ::getpid(), name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

StepperProcess start_stepper() {
    RacketBackend backend{"racket", bench::compiled_backend(), std::nullopt};
    auto [tx, rx] = make_channel<StepperEvent>(transport_limits::event_capacity);
    auto parts = transport::spawn_stepper(backend.script_command("stepper.rkt", std::nullopt), std::move(tx),
                                          std::nullopt);
    if (!parts) {
        fmt::print(stderr, "stepper did not start: {}\n", parts.error());
        std::abort();
    }
    return StepperProcess(std::move(*parts), std::move(rx));
}

stepper_command::Step step_command(const std::string& source) {
    stepper_command::Step s;
    s.source = source;
    s.level = "beginner";
    s.width = 60;
    return s;
}

// Receives until `pred` holds, answering each pause with "more"; every event
// goes to `out` when given.
template <class Pred>
void pump(StepperProcess& p, Pred pred, std::vector<StepperEvent>* out = nullptr) {
    for (;;) {
        auto e = p.events().recv_for(std::chrono::seconds(300));
        if (!e || std::holds_alternative<stepper_event::Terminated>(*e)) {
            fmt::print(stderr, "stepper ended or went quiet\n");
            std::abort();
        }
        if (std::holds_alternative<stepper_event::Paused>(*e) && !p.send_stepper_command(stepper_command::More{}))
            std::abort();
        const bool done = pred(*e);
        if (out) out->push_back(std::move(*e));
        if (done) return;
    }
}

bool is_step(const StepperEvent& e) { return std::holds_alternative<Step>(e); }
bool is_finished(const StepperEvent& e) { return std::holds_alternative<stepper_event::Finished>(e); }

double bare_model(const std::string& file, const char* mode) {
    const auto t = Clock::now();
    const std::string cmd = fmt::format("racket {}/bench/bare_stepper.rkt {} {} > /dev/null", NV_SOURCE_DIR, file, mode);
    if (std::system(cmd.c_str()) != 0) std::abort();
    return seconds_since(t);
}

double stepper_until(const std::string& source, bool (*pred)(const StepperEvent&)) {
    const auto t = Clock::now();
    auto p = start_stepper();
    if (!p.send_stepper_command(step_command(source))) std::abort();
    pump(p, pred);
    return seconds_since(t);
}

// Each iteration times both back to back; the counter is the ratio of the
// sums (targets: 1.3x to the first step, 2x through the countdown).
void ratio(benchmark::State& state, const std::string& source, const char* mode, bool (*pred)(const StepperEvent&)) {
    const std::string file = write_temp(mode, source);
    bench::compiled_backend();
    double bare = 0, stepper = 0;
    for (auto _ : state) {
        bare += bare_model(file, mode);
        stepper += stepper_until(source, pred);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_s"] = bare / n;
    state.counters["stepper_s"] = stepper / n;
    state.counters["ratio"] = stepper / bare;
    std::remove(file.c_str());
}

void BM_FirstStep(benchmark::State& state) { ratio(state, arith, "first", is_step); }
BENCHMARK(BM_FirstStep)->Unit(benchmark::kSecond)->Iterations(3);

void BM_Countdown300(benchmark::State& state) { ratio(state, countdown, "all", is_finished); }
BENCHMARK(BM_Countdown300)->Unit(benchmark::kSecond)->Iterations(3);

std::size_t rss_bytes() {
    std::ifstream in("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The countdown's steps as the IDE keeps them; the counter is the growth
// of this process's resident memory per 1,000 steps (target 5 MB).
void BM_StepsHeld(benchmark::State& state) {
    for (auto _ : state) {
        auto p = start_stepper();
        if (!p.send_stepper_command(step_command(countdown))) std::abort();
        const std::size_t before = rss_bytes();
        std::vector<StepperEvent> events;
        pump(p, is_finished, &events);
        StepperState held;
        for (StepperEvent& e : events)
            if (auto* s = std::get_if<Step>(&e)) held.steps.emplace_back(std::move(*s));
        events.clear();
        events.shrink_to_fit();
        const double mb = static_cast<double>(rss_bytes() - std::min(rss_bytes(), before)) / 1048576.0;
        state.counters["steps"] = static_cast<double>(held.steps.size());
        state.counters["mb_per_1000_steps"] = mb * 1000.0 / static_cast<double>(held.steps.size());
        benchmark::DoNotOptimize(held);
    }
}
BENCHMARK(BM_StepsHeld)->Unit(benchmark::kSecond)->Iterations(1);

// A Stepper panel showing a step of 200 lines on each side (target 2 ms).
void BM_StepFrame200Lines(benchmark::State& state) {
    testing::HeadlessWindow h;
    h.make_window("stepper-frame", {1480, 940});
    h.open_documents(1);
    std::string text;
    for (int i = 0; i < 200; ++i) text += fmt::format("(define (f{} x) (+ x {}))\n", i, i);
    text.pop_back();
    Step step;
    step.kind = "normal";
    step.before = {StepExpr{text, {{0, 20}}}};
    step.after = {StepExpr{text, {{0, 20}}}};
    step.before_src = SrcSpan{13, 20};
    auto& doc = h.app().documents.back();
    doc.racket.stepper.emplace();
    doc.racket.stepper->steps.emplace_back(step);
    doc.racket.stepper->step_images.push_back(std::make_shared<const std::map<char32_t, PngImage>>());
    doc.racket.stepper->finished = true;
    h.app().layout.reveal_panel(PanelItem{PanelItem::Kind::Stepper}, DockSide::Right);
    for (int i = 0; i < 30; ++i) h.frame();
    for (auto _ : state) h.frame();
}
BENCHMARK(BM_StepFrame200Lines)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
