// Run in the whole headless window, with the App's own installed scripts:
// Ctrl+R to the first output in the transcript on a warm spare runner
// against a cold `racket file.rkt`, and the program's resident memory after
// the first and the tenth run (one runner and one spare alive).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/commands.h"
#include "../tests/ui/app_frame_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double resident_mb() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool has_output(const nv::RacketDocState& r) {
    for (const nv::TranscriptEntry& e : r.transcript)
        if (std::holds_alternative<nv::transcript::Text>(e)) return true;
    return false;
}

// One logic pass and one drawn frame until `done`, for at most two minutes.
template <class Done>
bool frames_until(nv::testing::HeadlessWindow& h, std::uint64_t& n, Done done) {
    for (auto end = Clock::now() + std::chrono::minutes(2); Clock::now() < end;) {
        h.app().logic(++n);
        h.frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

constexpr const char* kProgram = "#lang racket\n(displayln \"hello\")\n(define (twice v) (* 2 v))\n(twice 21)\n";

void BM_RunToFirstOutputAndResidentMemory(benchmark::State& state) {
    for (auto _ : state) {
        nv::testing::HeadlessWindow h;
        h.make_window("run-window-bench", {1480, 940});
        const std::string path = (h.root() / "hello.rkt").string();
        std::ofstream(path) << kProgram;
        h.app().open_file(path);
        std::uint64_t n = 0;
        if (!frames_until(h, n, [&] { return h.app().racket.spare_runner.has_value() && h.app().racket.scripts_settled(); })) {
            state.SkipWithError("no spare runner");
            return;
        }
        // A second for the spare to load its language.
        frames_until(h, n, [start = Clock::now()] { return Clock::now() - start > std::chrono::seconds(1); });
        double first_output_ms = 0, rss_first = 0, rss_tenth = 0;
        for (int run = 1; run <= 10; ++run) {
            nv::RacketDocState& r = h.app().documents[0].racket;
            const auto start = Clock::now();
            h.app().run_command(nv::Command::Run);
            if (!frames_until(h, n, [&] { return has_output(h.app().documents[0].racket); })) {
                state.SkipWithError("no output");
                return;
            }
            if (run == 1) first_output_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            frames_until(h, n, [&] { return !r.running && !r.definitions_running; });
            // Let the next spare load before the reading.
            frames_until(h, n, [start = Clock::now()] { return Clock::now() - start > std::chrono::milliseconds(700); });
            if (run == 1) rss_first = resident_mb();
            if (run == 10) rss_tenth = resident_mb();
        }
        state.counters["first_output_ms"] = first_output_ms;
        state.counters["rss_first_mb"] = rss_first;
        state.counters["rss_tenth_mb"] = rss_tenth;
        state.counters["rss_growth_mb"] = rss_tenth - rss_first;

        // The same program cold, in one racket.
        const std::string cold = fmt::format("racket {} > /dev/null", path);
        const auto t = Clock::now();
        if (std::system(cold.c_str()) != 0) state.SkipWithError("racket failed");
        const double cold_ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        state.counters["cold_racket_ms"] = cold_ms;
        state.counters["ratio"] = first_output_ms / cold_ms;
    }
}
BENCHMARK(BM_RunToFirstOutputAndResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
