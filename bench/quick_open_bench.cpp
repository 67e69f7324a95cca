// Quick open and the palette filters.
//
//   quick_open_bench                       Google Benchmark cases
//   quick_open_bench --filter QUERY        paths on stdin, matches best first on stdout
//   quick_open_bench --time QUERY [--repeat K]
//                                          paths on stdin; one matcher, K filter calls,
//                                          prints filter_ms=<median> matches=<n>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/palette.h"
#include "embedded/material_theme.h"
#include "ui/file_icons.h"
#include "util/fuzzy.h"

namespace {

// Reads until the stream ends. One trailing carriage return is cut, so lists with Windows line
// ends give the same paths, and empty lines are dropped. An index into the result therefore counts
// kept lines, not input lines.
std::vector<std::string> read_lines(std::istream& in) {
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The move leaves line in an unspecified but valid state. std::getline erases it before
        // the next read, so it can be reused.
        if (!line.empty()) out.push_back(std::move(line));
    }
    return out;
}

// The Racket installation's files, ten times over under c0/ ... c9/.
const std::vector<std::string>& corpus() {
    // Built on the first call and kept for the rest of the process, so later callers share one
    // list and may hold the reference.
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> base;
        for (const char* root : {"racket", "doc/racket"}) {
            std::error_code ec;
            const std::filesystem::path dir = std::filesystem::path("/usr/share") / root;
            // The error_code forms are used so that a missing directory sets ec and ends the loop
            // with nothing added. The corpus can then be empty, which shows as a paths counter of
            // 0.
            for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file()) base.push_back(it->path().lexically_relative("/usr/share").string());
        }
        // Directory iteration has no specified order. Sorting gives the matcher the same input
        // order on each run over the same files.
        std::sort(base.begin(), base.end());
        std::vector<std::string> out;
        // A base path racket/a.rkt becomes c0/racket/a.rkt up to c9/racket/a.rkt, so the copies
        // differ only in their first component.
        for (int c = 0; c < 10; ++c)
            for (const auto& p : base) out.push_back(fmt::format("c{}/{}", c, p));
        return out;
    }();
    return paths;
}

// The corpus is fetched before the loop, which keeps the directory walk out of the timing, and one
// Matcher serves all iterations.
void BM_Filter(benchmark::State& state, const char* query) {
    const auto& paths = corpus();
    nv::fuzzy::Matcher m;
    std::size_t n = 0;
    for (auto _ : state) {
        auto r = nv::fuzzy::filter_labels(m, query, paths);
        // Overwritten on each pass, so the counter reports the matches of one pass and not a sum
        // over iterations.
        n = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["paths"] = static_cast<double>(paths.size());
    state.counters["matches"] = static_cast<double>(n);
}
BENCHMARK_CAPTURE(BM_Filter, r, "r")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, rkt, "rkt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, syncheck, "syncheck")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, rktlist, "rktlist")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, drracket_syncheck, "drracket syncheck")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, list_not_lazy, "list.rkt !lazy")->Unit(benchmark::kMillisecond);

void BM_QuickOpenCacheHit(benchmark::State& state) {
    auto index = std::make_shared<std::vector<std::string>>(corpus());
    nv::palette::Sources src;
    src.root = "/p";
    src.index = index;
    src.index_stamp = 1;
    // The state and sources stay unchanged from here on. The untimed call below takes the
    // first-build cost, and the timed calls repeat exactly the same request.
    nv::PaletteState s = nv::PaletteState::open(nv::PaletteMode::Files, "rktlist");
    (void)nv::palette::build_rows(s, src);
    for (auto _ : state) benchmark::DoNotOptimize(nv::palette::build_rows(s, src));
}
BENCHMARK(BM_QuickOpenCacheHit);

void BM_Commands(benchmark::State& state) {
    nv::palette::Sources src;
    src.commands = nv::commands::table();
    nv::PaletteState s = nv::PaletteState::open(nv::PaletteMode::Commands, "run");
    // No call precedes this loop, so the first build is part of the measurement, unlike in
    // BM_QuickOpenCacheHit.
    for (auto _ : state) benchmark::DoNotOptimize(nv::palette::build_rows(s, src));
    state.counters["commands"] = static_cast<double>(src.commands.size());
}
BENCHMARK(BM_Commands);

void BM_Outline2000(benchmark::State& state) {
    // Labels run from define-helper-0 to define-helper-1999. The query hlp1 is a substring of none
    // of them, but its characters occur in order in labels with a 1 among their digits, such as
    // define-helper-21.
    std::vector<nv::OutlineItem> outline;
    for (int i = 0; i < 2000; ++i)
        outline.push_back({"define-helper-" + std::to_string(i), 0, static_cast<std::uint64_t>(i), 0, nv::OutlineKind::Value});
    nv::palette::Sources src;
    src.outline = outline;
    nv::PaletteState s = nv::PaletteState::open(nv::PaletteMode::Symbols, "hlp1");
    for (auto _ : state) benchmark::DoNotOptimize(nv::palette::build_rows(s, src));
}
BENCHMARK(BM_Outline2000);

void BM_IconThemeParse(benchmark::State& state) {
    // Looked up once before the loop, so only the parsing of the bytes is timed.
    const auto* f = nv::material_theme::find_embedded("theme.json");
    for (auto _ : state) benchmark::DoNotOptimize(nv::file_icons::parse_theme(f->bytes));
}
BENCHMARK(BM_IconThemeParse)->Unit(benchmark::kMillisecond);

void BM_IconLookup(benchmark::State& state) {
    (void)nv::file_icons::builtin_theme();
    // One iteration looks up all six names, so the reported time is for six lookups. The theme is
    // requested before the loop to keep first-use work out of it.
    const char* names[] = {"main.rkt", "README.md", "foo.d.ts", "noext", "Makefile", "x.test.rkt"};
    for (auto _ : state)
        for (const char* n : names) benchmark::DoNotOptimize(nv::file_icons::icon_for_file(n));
}
BENCHMARK(BM_IconLookup);

}  // namespace

// Both command-line modes are handled and return before benchmark::Initialize, so the library does
// not see their flags. Either flag without a query leaves argc at 2 and falls through to the
// benchmarks.
int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--filter") == 0) {
        const auto paths = read_lines(std::cin);
        nv::fuzzy::Matcher m;
        // Results carry indices into paths, not text, so paths must stay unchanged while they are
        // printed.
        for (const auto& x : nv::fuzzy::filter_labels(m, argv[2], paths)) std::puts(paths[x.index].c_str());
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--time") == 0) {
        int repeat = 9;
        // std::atoi gives 0 for text that is not a number, and std::max turns that into one pass.
        // At least one pass is required, because the median below reads an element of ms.
        if (argc >= 5 && std::strcmp(argv[3], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[4]));
        const auto paths = read_lines(std::cin);
        nv::fuzzy::Matcher m;
        std::vector<double> ms;
        std::size_t n = 0;
        for (int i = 0; i < repeat; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            const auto r = nv::fuzzy::filter_labels(m, argv[2], paths);
            // The second clock reading comes before r is destroyed, so freeing the results is not
            // part of the figure.
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            n = r.size();
        }
        std::sort(ms.begin(), ms.end());
        // With the default 9 passes this is ms[4], the true median. An even count takes the upper
        // of the two middle values, such as ms[2] of 4.
        std::printf("filter_ms=%.2f matches=%zu\n", ms[ms.size() / 2], n);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
