// Racket bring-up: a cold installation until raco make is done, the UI
// thread's share when everything is installed already (target < 5 ms), and
// the version probe.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <benchmark/benchmark.h>

#include "racket/backend_scripts.h"
#include "racket/locator.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

std::string temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "nv-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

void BM_ColdInstallToReady(benchmark::State& state) {
    const auto racket = racket::find_racket(std::nullopt);
    if (!racket) {
        state.SkipWithError("no racket");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string data = temp_dir();
        state.ResumeTiming();
        auto backend = racket::install_backend_scripts(*racket, std::nullopt, data);
        if (!backend) std::abort();
        while (std::holds_alternative<compile::Compiling>((*backend)->compile_status()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!std::holds_alternative<compile::Ready>((*backend)->compile_status())) state.SkipWithError("raco failed");
        state.PauseTiming();
        fs::remove_all(data);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColdInstallToReady)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the first frame spends on the UI thread when a previous run left the
// installation in place: the search and reading the six scripts back. (The
// raco-make thread's start is left out, so no compiler runs per iteration.)
void BM_WarmLocateAndInstall(benchmark::State& state) {
    const std::string data = temp_dir();
    const auto racket = racket::find_racket(std::nullopt);
    if (!racket || !racket::write_backend_scripts(*racket, data, racket::backend_scripts())) {
        state.SkipWithError("no racket");
        return;
    }
    for (auto _ : state) {
        auto found = racket::find_racket(std::nullopt);
        auto folder = racket::write_backend_scripts(*found, data, racket::backend_scripts());
        benchmark::DoNotOptimize(folder);
    }
    fs::remove_all(data);
}
BENCHMARK(BM_WarmLocateAndInstall)->Unit(benchmark::kMicrosecond);

void BM_VersionProbe(benchmark::State& state) {
    const auto racket = racket::find_racket(std::nullopt);
    if (!racket) {
        state.SkipWithError("no racket");
        return;
    }
    for (auto _ : state) {
        auto version = racket::probe_version(*racket);
        if (!version) state.SkipWithError("no version");
        benchmark::DoNotOptimize(version);
    }
}
BENCHMARK(BM_VersionProbe)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
