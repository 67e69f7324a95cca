// Keystroke and outline costs on Racket texts from 10 KB to 10 MB, built by
// concatenating the installed distribution's .rkt files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

#include "editor/document.h"
#include "editor/sexp.h"
#include "racket_corpus.h"

namespace {

std::string corpus_text(std::size_t bytes) {
    std::string text = nv::bench::racket_corpus(bytes);
    // Cut at a line start so the text ends cleanly.
    text.resize(std::min(text.size(), bytes));
    return text.substr(0, text.rfind('\n') + 1);
}

nv::Document& document_of(std::size_t bytes) {
    static std::map<std::size_t, std::unique_ptr<nv::Document>> docs;
    auto& d = docs[bytes];
    if (!d) d = std::make_unique<nv::Document>(corpus_text(bytes));
    return *d;
}

// One keystroke: a letter typed at the start of a line at the given fraction
// of the text (then deleted on the next iteration), applied and relexed, and
// the brackets of the caret's form found.
void BM_Keystroke(benchmark::State& state) {
    nv::Document& doc = document_of(static_cast<std::size_t>(state.range(0)));
    const double fraction = static_cast<double>(state.range(1)) / 100.0;
    const std::uint64_t target = static_cast<std::uint64_t>(static_cast<double>(doc.buffer.len_chars()) * fraction);
    const std::uint64_t pos = doc.buffer.line_to_char(doc.buffer.char_to_line(target));
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            doc.buffer.apply_edits({nv::Edit{"", pos, pos + 1}}, nv::Selection::single(pos, pos),
                                   nv::UndoKind::Deleting);
        else
            doc.buffer.apply_edits({nv::Edit{"x", pos, pos}}, nv::Selection::single(pos + 1, pos + 1),
                                   nv::UndoKind::Typing);
        typed = !typed;
        doc.relex();
        const nv::TokenView tokens = doc.token_view();
        if (const auto open = nv::sexp::enclosing_open(tokens, pos))
            benchmark::DoNotOptimize(tokens[*open].partner);
    }
    if (typed) {
        doc.buffer.apply_edits({nv::Edit{"", pos, pos + 1}}, std::nullopt, nv::UndoKind::Deleting);
        doc.relex();
    }
    doc.take_view_changes();
}
BENCHMARK(BM_Keystroke)
    ->ArgsProduct({{10'000, 100'000, 1'000'000, 10'000'000}, {0, 50, 100}})
    ->ArgNames({"bytes", "at%"})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Outline of a 1 MB text, rebuilt from the tokens each time.
void BM_Outline1MB(benchmark::State& state) {
    nv::Document& doc = document_of(1'000'000);
    for (auto _ : state) {
        doc.outline_cache.reset();
        benchmark::DoNotOptimize(doc.outline()->size());
    }
}
BENCHMARK(BM_Outline1MB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
