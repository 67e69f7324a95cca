// Keystroke and outline costs on Racket texts from 10 KB to 10 MB, built by
// concatenating the installed distribution's .rkt files.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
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

// Types `ch` at `pos` and deletes it on alternate iterations, relexing and
// finding the brackets of the caret's form each time; the text ends as it
// began. `with_caret` passes the caret's selection, as typing does.
void type_and_take_back(benchmark::State& state, nv::Document& doc, std::uint64_t pos, const char* ch,
                        bool with_caret) {
    const auto caret = [&](std::uint64_t at) {
        return with_caret ? std::optional(nv::Selection::single(at, at)) : std::nullopt;
    };
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            doc.buffer.apply_edits({nv::Edit{"", pos, pos + 1}}, caret(pos), nv::UndoKind::Deleting);
        else
            doc.buffer.apply_edits({nv::Edit{ch, pos, pos}}, caret(pos + 1), nv::UndoKind::Typing);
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

// One keystroke: a letter typed at the start of a line at the given fraction
// of the text (then deleted on the next iteration), applied and relexed, and
// the brackets of the caret's form found.
void BM_Keystroke(benchmark::State& state) {
    nv::Document& doc = document_of(static_cast<std::size_t>(state.range(0)));
    const double fraction = static_cast<double>(state.range(1)) / 100.0;
    const std::uint64_t target = static_cast<std::uint64_t>(static_cast<double>(doc.buffer.len_chars()) * fraction);
    type_and_take_back(state, doc, doc.buffer.line_to_char(doc.buffer.char_to_line(target)), "x", true);
}
BENCHMARK(BM_Keystroke)
    ->ArgsProduct({{10'000, 100'000, 1'000'000, 10'000'000}, {0, 50, 100}})
    ->ArgNames({"bytes", "at%"})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A keystroke typed at the start of a line in the middle of the text (then
// deleted).
void type_mid_text(benchmark::State& state, const char* ch) {
    nv::Document& doc = document_of(static_cast<std::size_t>(state.range(0)));
    const std::uint64_t pos = doc.buffer.line_to_char(doc.buffer.char_to_line(doc.buffer.len_chars() / 2));
    type_and_take_back(state, doc, pos, ch, false);
}

void mid_text_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1'000'000)->Arg(10'000'000)->ArgName("bytes")->Unit(benchmark::kMillisecond);
    b->Repetitions(5)->ReportAggregatesOnly(true);
}

// An open bracket unbalances the text, so every later bracket pairs anew.
void BM_KeystrokeUnbalanced(benchmark::State& state) { type_mid_text(state, "("); }
BENCHMARK(BM_KeystrokeUnbalanced)->Apply(mid_text_sizes);

// A double quote opens a string that swallows everything after it, so
// every later token is lexed again.
void BM_KeystrokeQuote(benchmark::State& state) { type_mid_text(state, "\""); }
BENCHMARK(BM_KeystrokeQuote)->Apply(mid_text_sizes);

// Typing on: words typed a letter at a time in the middle of the text, each
// letter relexed, so the store's gap moves forward a token at a time; every
// 64 letters the run is deleted again (timed too) and typing starts over.
void BM_TypingForward(benchmark::State& state) {
    nv::Document& doc = document_of(static_cast<std::size_t>(state.range(0)));
    const std::uint64_t start = doc.buffer.line_to_char(doc.buffer.char_to_line(doc.buffer.len_chars() / 2));
    std::uint64_t at = start;
    for (auto _ : state) {
        if (at - start == 64) {
            doc.buffer.apply_edits({nv::Edit{"", start, at}}, nv::Selection::single(start, start),
                                   nv::UndoKind::Deleting);
            at = start;
        } else {
            doc.buffer.apply_edits({nv::Edit{(at - start) % 4 == 3 ? " " : "x", at, at}},
                                   nv::Selection::single(at + 1, at + 1), nv::UndoKind::Typing);
            ++at;
        }
        doc.relex();
    }
    doc.buffer.apply_edits({nv::Edit{"", start, at}}, std::nullopt, nv::UndoKind::Deleting);
    doc.relex();
    doc.take_view_changes();
}
BENCHMARK(BM_TypingForward)->Arg(10'000'000)->ArgName("bytes")->Unit(benchmark::kMicrosecond);

std::size_t resident_bytes() {
    std::ifstream in("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Resident memory a 10 MB text adds once opened and outlined, with the
// packed tokens' share.
void BM_Memory10MB(benchmark::State& state) {
    const std::string text = corpus_text(10'000'000);
    constexpr double kMB = 1024.0 * 1024.0;
    for (auto _ : state) {
        const std::size_t before = resident_bytes();
        auto doc = std::make_unique<nv::Document>(text);
        benchmark::DoNotOptimize(doc->outline()->size());
        const std::size_t after = resident_bytes();
        state.counters["added_mb"] = static_cast<double>(after - before) / kMB;
        state.counters["store_mb"] = static_cast<double>(doc->token_count() * nv::TokenStore::kPackedSize) / kMB;
        state.counters["tokens"] = static_cast<double>(doc->token_count());
    }
}
BENCHMARK(BM_Memory10MB)->Iterations(1)->Unit(benchmark::kMillisecond);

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
