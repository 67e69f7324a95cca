// The style-guide reformatter over about 1 MB: the whole command (layout,
// rendering, lexing back, applying, reindenting) and the render cache's hit
// rate, on generated code and on concatenated files of the Racket
// distribution when it is installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include <sys/resource.h>

#include "editor/document.h"
#include "editor/format.h"
#include "editor/indent.h"
#include "racket_corpus.h"

namespace {

// About `bytes` of code laid out badly: calls split over lines, definitions
// joined onto one, long argument lists, nested conds and lets.
std::string generated_source(std::size_t bytes) {
    const std::string form =
        "(define (walk tree acc) (cond [(null? tree) acc] [(pair? tree) (let ([left (walk (car tree) acc)] "
        "[right (cdr tree)]) (walk right left))] [else (cons tree acc)]))\n"
        "(define table\n  (hash 'alpha 1\n        'beta 2\n        'gamma 3))\n"
        "(for/fold ([sum 0] [count 0]) ([x (in-list '(1 2 3 4 5 6 7 8 9 10))] #:when (odd? x)) "
        "(values (+ sum (* x x x)) (add1 count)))\n"
        "(define (render-row row #:separator [sep \", \"] #:width [width 80]) ; a comment\n"
        "  (string-join (map (lambda (cell) (pad-right (format \"~a\" cell) width)) row) sep))\n"
        "(module+ test (check-equal? (walk '(1 (2 3) 4) '()) '(4 3 2 1)) "
        "(check-equal? (render-row '(a b c)) \"a, b, c\"))\n";
    std::string text;
    while (text.size() < bytes) text += form;
    return text;
}

std::string corpus_source(std::size_t bytes) {
    return nv::bench::racket_corpus(bytes, "/usr/share/racket/collects/racket");
}

void run(benchmark::State& state, const std::string& text) {
    if (text.empty()) {
        state.SkipWithError("no source");
        return;
    }
    std::uint64_t lookups = 0, hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        nv::Document doc(text);
        doc.relex();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            nv::format::reindent_with_style_guide(doc, nv::format::kDefaultLineWidth, lookups, hits));
    }
    state.counters["cache_hit_rate"] = lookups ? static_cast<double>(hits) / static_cast<double>(lookups) : 0.0;
    state.counters["cache_lookups"] = static_cast<double>(lookups);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReindentWithStyleGuide1MBGenerated(benchmark::State& state) {
    static const std::string text = generated_source(1'000'000);
    run(state, text);
}
BENCHMARK(BM_ReindentWithStyleGuide1MBGenerated)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ReindentWithStyleGuide1MBCorpus(benchmark::State& state) {
    static const std::string text = corpus_source(1'000'000);
    run(state, text);
}
BENCHMARK(BM_ReindentWithStyleGuide1MBCorpus)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 50,000 nested lines (100 KB), whose reindented text would be 1.2 GB: both
// commands refuse, and the time is what the refusal costs (under a second),
// with the peak resident size as a counter (under 500 MB).
void BM_RefuseReindentOf50000NestedLines(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 50'000; ++i) text += "(\n";
    for (auto _ : state) {
        state.PauseTiming();
        nv::Document doc(text);
        doc.relex();
        state.ResumeTiming();
        const bool refused = nv::document::checked_reindent_all(doc).has_value() &&
                             !nv::format::checked_reindent_with_style_guide(doc, nv::format::kDefaultLineWidth);
        if (!refused) state.SkipWithError("not refused");
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_RefuseReindentOf50000NestedLines)->Unit(benchmark::kMillisecond);

// Nested lines under the bound, each one deeper: the reindented text grows
// with the square of the lines (4,000 lines make 8 MB), which is what the
// bound keeps from running away.
void BM_ReindentAllNestedLines(benchmark::State& state) {
    std::string text;
    for (std::int64_t i = 0; i < state.range(0); ++i) text += "(a\n";
    std::uint64_t reindented = 0;
    for (auto _ : state) {
        state.PauseTiming();
        nv::Document doc(text);
        doc.relex();
        state.ResumeTiming();
        if (nv::document::checked_reindent_all(doc)) state.SkipWithError("refused");
        reindented = doc.buffer.len_chars();
    }
    state.counters["result_mb"] = static_cast<double>(reindented) / 1e6;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ReindentAllNestedLines)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
