// Editing commands at scale: whole-document reindentation, occurrence
// selection, many-caret typing and s-expression navigation over huge lists.
#include <benchmark/benchmark.h>

#include <string>

#include "editor/document.h"
#include "editor/sexp.h"

namespace {

// About `bytes` of nested Racket with indentation stripped, so that
// reindenting has every line to rewrite.
std::string unindented_source(std::size_t bytes) {
    // The nine lines hold two complete forms with balanced brackets, so repeating them gives a
    // flat run of top-level forms however large the text grows, not ever deeper nesting.
    const std::string form =
        "(define (walk tree acc)\n"
        "(cond [(null? tree) acc]\n"
        "[(pair? tree)\n"
        "(let ([left (walk (car tree) acc)])\n"
        "(walk (cdr tree) left))]\n"
        "[else (cons tree acc)]))\n"
        "(for/fold ([sum 0])\n"
        "([x (in-list '(1 2 3))])\n"
        "(+ sum x))\n";
    std::string text;
    while (text.size() < bytes) text += form;
    return text;
}

void BM_ReindentAll1MB(benchmark::State& state) {
    const std::string text = unindented_source(1'000'000);
    for (auto _ : state) {
        // Reindenting changes the text, and a second pass over the same document would find its
        // lines already in place. Each iteration therefore starts from a fresh document, built
        // while the clock is stopped.
        state.PauseTiming();
        nv::Document doc(text);
        state.ResumeTiming();
        doc.reindent_all();
        benchmark::DoNotOptimize(doc.buffer.revision);
    }
}
BENCHMARK(BM_ReindentAll1MB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SelectAllOccurrences3Chars1MB(benchmark::State& state) {
    nv::Document doc(unindented_source(1'000'000));
    for (auto _ : state) {
        // Set anew each time, because the previous iteration left its occurrences selected.
        doc.buffer.selection = nv::Selection::single(1, 4);  // "def", part of a word
        doc.select_all_occurrences();
        benchmark::DoNotOptimize(doc.buffer.selection.ranges.size());
    }
}
BENCHMARK(BM_SelectAllOccurrences3Chars1MB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ThousandCaretsTypeOneChar(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "(foo bar baz)\n";
    for (auto _ : state) {
        state.PauseTiming();
        nv::Document doc(text);
        nv::Selection sel;
        sel.ranges.clear();
        // Each line is 14 characters with its newline, and offset 4 falls just after "foo". Caret
        // 2, for example, stands at 2 * 14 + 4 = 32, and typing there makes the word "foox". The
        // list is cleared first so that it holds exactly these thousand carets.
        for (std::uint64_t i = 0; i < 1000; ++i) sel.ranges.push_back({i * 14 + 4, i * 14 + 4});
        doc.buffer.selection = sel;
        state.ResumeTiming();
        doc.insert_text("x", true, true);
        // Timed together with the insertion, so the figure covers bringing the tokens up to date
        // after a thousand separate edits.
        doc.relex();
        benchmark::DoNotOptimize(doc.buffer.revision);
    }
}
BENCHMARK(BM_ThousandCaretsTypeOneChar)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ForwardSexpAcross100000Elements(benchmark::State& state) {
    std::string text = "(";
    for (int i = 0; i < 100'000; ++i) text += "a ";
    text += ")";
    nv::Document doc(text);
    // Position 0 is before the opening bracket, so the one form ahead is the whole list, 200,002
    // characters long. Fetching the tokens is part of the timed work.
    for (auto _ : state) benchmark::DoNotOptimize(nv::sexp::forward_sexp(doc.tokens(), 0));
}
BENCHMARK(BM_ForwardSexpAcross100000Elements)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EnclosingOpenAtDepth10000(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 10'000; ++i) text += "(a ";
    // Taken before the closing brackets are added, this is position 30,000, inside all 10,000
    // lists. The innermost open bracket is only three characters back, at 29,997.
    const std::uint64_t inner = text.size();
    for (int i = 0; i < 10'000; ++i) text += ")";
    nv::Document doc(text);
    for (auto _ : state) benchmark::DoNotOptimize(nv::sexp::enclosing_open(doc.tokens(), inner));
}
BENCHMARK(BM_EnclosingOpenAtDepth10000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The walk's worst case: the caret after the last of 100,000 elements.
void BM_EnclosingOpenAfter100000Elements(benchmark::State& state) {
    std::string text = "(";
    for (int i = 0; i < 100'000; ++i) text += "a ";
    // Position 200,001, just before the closing bracket; the bracket sought is at position 0, with
    // every element in between.
    const std::uint64_t caret = text.size();
    text += ")";
    nv::Document doc(text);
    for (auto _ : state) benchmark::DoNotOptimize(nv::sexp::enclosing_open(doc.tokens(), caret));
}
BENCHMARK(BM_EnclosingOpenAfter100000Elements)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
