// Project search speed. With no arguments: Google Benchmark cases over the
// installed Racket distribution. With --search QUERY FOLDER [--max-hits N]
// [--repeat K]: indexes FOLDER as a workspace does, searches it (N = 0: no
// cap, default 2000), prints "<path>:<hits>" per file in result order and on
// stderr "search_ms=<median> hits=<n> files=<m> index_ms=<t>", for side by
// side comparison with a dedicated tool.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/core.h>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "workspace/search.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both the index and the ripgrep commands are built from this path, so the two sides cover the
// same tree.
constexpr const char* kDistribution = "/usr/share/racket";

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Indexes the folder right away, so callers keep this outside their timed loops. If indexing
// fails, the request carries an empty list, and a search finds nothing instead of reporting an
// error.
nv::SearchRequest request_over(const std::string& folder, std::string query) {
    nv::SearchRequest r;
    r.query = std::move(query);
    r.root = folder;
    r.index = std::make_shared<const nv::FileList>(nv::workspace::index_files(folder).value_or(nv::FileList{}));
    return r;
}

// Needs the program name, the flag, the query and the folder, hence at least four arguments; with
// fewer it prints the usage and returns 2.
int search_cli(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s --search QUERY FOLDER [--max-hits N] [--repeat K]\n", argv[0]);
        return 2;
    }
    const std::string query = argv[2];
    const std::string folder = argv[3];
    std::size_t max_hits = nv::search::kMaxHits;
    // The repeat count is raised to at least 1, which also guarantees that `times` has an entry
    // for the median below.
    int repeat = 1;
    // Options are read as flag and value pairs. A last flag without a value is ignored (with argc
    // 5, i + 1 is 5 and the loop does not start), and an unknown flag is skipped together with its
    // value.
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        // Text that is not a number parses as 0, which means no cap.
        if (flag == "--max-hits") max_hits = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    const auto t0 = Clock::now();
    nv::SearchRequest r = request_over(folder, query);
    const double index_ms = ms_since(t0);
    nv::SearchCounter counter{0};
    std::vector<double> times;
    std::vector<nv::SearchHit> hits;
    for (int k = 0; k < repeat; ++k) {
        const auto t = Clock::now();
        // Each repeat replaces the hits, so the listing shows the last run while the timing draws
        // on all of them.
        hits = nv::search::run_search(r, counter, max_hits);
        times.push_back(ms_since(t));
    }
    std::ranges::sort(times);
    std::size_t files = 0;
    // Counts runs of neighbouring hits with the same path, so a file gets one line only if its
    // hits are adjacent. For paths a, a, b: i = 0 advances j to 2 and prints a:2, then i = 2
    // advances j to 3 and prints b:1.
    for (std::size_t i = 0; i < hits.size();) {
        std::size_t j = i;
        while (j < hits.size() && hits[j].path == hits[i].path) ++j;
        fmt::print("{}:{}\n", hits[i].path, j - i);
        ++files;
        i = j;
    }
    // Flushed first so that the summary on stderr comes after the listing when both go to one
    // terminal.
    std::fflush(stdout);
    // `times` is sorted by now. For an even count this takes the upper of the two middle values:
    // with four runs, index 2, the third fastest.
    fmt::print(stderr, "search_ms={:.2f} hits={} files={} index_ms={:.2f}\n", times[times.size() / 2], hits.size(),
               files, index_ms);
    return 0;
}

// The index is built on the first call and kept for the rest of the process. Benchmarks that need
// a query copy the request and set it on the copy.
const nv::SearchRequest& distribution_request() {
    static const nv::SearchRequest r = request_over(kDistribution, "");
    return r;
}

void BM_IndexDistribution(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nv::workspace::index_files(kDistribution));
}
BENCHMARK(BM_IndexDistribution)->Unit(benchmark::kMillisecond);

void BM_SearchUncapped(benchmark::State& state) {
    // Fetched before the loop, so building the index is never part of the measured time.
    nv::SearchRequest r = distribution_request();
    r.query = "define-syntax";
    // Nothing moves this counter, so the search runs to its end; a cap of 0 lets it collect every
    // hit.
    nv::SearchCounter counter{0};
    std::size_t n = 0;
    for (auto _ : state) n = nv::search::run_search(r, counter, 0).size();
    state.counters["hits"] = static_cast<double>(n);
}
BENCHMARK(BM_SearchUncapped)->Unit(benchmark::kMillisecond);

// The same search by ripgrep over the same files, side by side.
void BM_RipgrepUncapped(benchmark::State& state) {
    // -F searches for the literal text and --no-ignore keeps ignore files from hiding any. The
    // timing includes starting the shell and rg on each iteration.
    const std::string cmd = std::string("cd ") + kDistribution +
                            " && rg -c -F --no-ignore --type-add "
                            "'nv:*.{ss,md,rkt,scm,txt,rktl,rktd,json,toml,scrbl}' -t nv define-syntax . >/dev/null";
    // Checked before the loop so that a missing rg is reported as a skip and not timed as a very
    // fast search.
    if (std::system("rg --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("ripgrep is not installed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK(BM_RipgrepUncapped)->Unit(benchmark::kMillisecond);

// A second pair over the distribution's packages only.
void BM_SearchPkgsUncapped(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count; the packages are indexed only once.
    static const nv::SearchRequest pkgs = request_over(std::string(kDistribution) + "/pkgs", "hash-ref");
    nv::SearchCounter counter{0};
    std::size_t n = 0;
    for (auto _ : state) n = nv::search::run_search(pkgs, counter, 0).size();
    state.counters["hits"] = static_cast<double>(n);
}
BENCHMARK(BM_SearchPkgsUncapped)->Unit(benchmark::kMillisecond);

void BM_RipgrepPkgsUncapped(benchmark::State& state) {
    // The folder and the query have to stay the same as in BM_SearchPkgsUncapped for the pair to
    // be comparable.
    const std::string cmd = std::string("cd ") + kDistribution +
                            "/pkgs && rg -c -F --no-ignore --type-add "
                            "'nv:*.{ss,md,rkt,scm,txt,rktl,rktd,json,toml,scrbl}' -t nv hash-ref . >/dev/null";
    if (std::system("rg --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("ripgrep is not installed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK(BM_RipgrepPkgsUncapped)->Unit(benchmark::kMillisecond);

// Time to the 2000-hit cap for a common query.
void BM_SearchToCap(benchmark::State& state) {
    nv::SearchRequest r = distribution_request();
    r.query = "(require";
    nv::SearchCounter counter{0};
    // Leaving out the third argument applies run_search's default cap.
    for (auto _ : state) benchmark::DoNotOptimize(nv::search::run_search(r, counter));
}
BENCHMARK(BM_SearchToCap)->Unit(benchmark::kMillisecond);

// From the counter's move to run_search returning, mid-search.
void BM_CancellationLatency(benchmark::State& state) {
    nv::SearchRequest r = distribution_request();
    r.query = "define-syntax";
    for (auto _ : state) {
        // A fresh counter per iteration, since each one ends by moving it.
        nv::SearchCounter counter{0};
        // Holds the worker's return time as raw clock ticks, because a time_point is not stored
        // atomically here; it is turned back into one after the join.
        std::atomic<int64_t> returned_ns{0};
        std::thread worker([&] {
            nv::search::run_search(r, counter, 0);
            returned_ns = Clock::now().time_since_epoch().count();
        });
        // Gives the search a head start of 2, 20 or 50 ms, so the move arrives at different stages
        // of the work.
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(state.range(0))));
        // Read before the increment, so the latency includes the move itself.
        const auto moved = Clock::now();
        counter.fetch_add(1);
        // The join guarantees that returned_ns has been written before it is read.
        worker.join();
        const auto latency = Clock::time_point(Clock::duration(returned_ns.load())) - moved;
        // A search that finishes before the move gives a negative latency, which counts as 0:
        // returning at 15 ms with the move at 20 ms would otherwise be -5 ms.
        state.SetIterationTime(std::max(0.0, std::chrono::duration<double>(latency).count()));
    }
}
BENCHMARK(BM_CancellationLatency)->Arg(2)->Arg(20)->Arg(50)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Handled before the library sees the arguments, which would otherwise reject --search as
    // unrecognized.
    if (argc > 1 && std::string_view(argv[1]) == "--search") return search_cli(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
