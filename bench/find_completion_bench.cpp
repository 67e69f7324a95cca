// Full searches of the find bar over 1 and 10 MB of Racket (a literal and
// "." in regular-expression mode), and one completion refresh per keystroke
// with 8,000 tokens around the caret and 20,000 words from the server.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editor_view/completion.h"
#include "editor_view/editor_view.h"
#include "editor_view/find.h"
#include "util/utf8.h"

namespace {

// Racket lines with a rarer word every 100 lines.
std::string sample_text(std::size_t bytes) {
    const std::string line = "(define (fold-items lst acc) (for/fold ([a acc]) ([x lst]) (+ a x))) ; sum\n";
    std::string text;
    for (int n = 0; text.size() < bytes; ++n) text += n % 100 == 99 ? "(check-marker 'here)\n" : line;
    return text;
}

// A word on one line in a hundred: the whole text is scanned.
void BM_FindLiteral(benchmark::State& state) {
    const std::string text = sample_text(static_cast<std::size_t>(state.range(0)) << 20);
    std::size_t n = 0;
    for (auto _ : state) {
        nv::find::Result r = nv::find::search(text, {"check-marker"});
        n = r.matches.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["matches"] = static_cast<double>(n);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindLiteral)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// "." matches every char: the search stops at the 100,000th match.
void BM_FindAnyChar(benchmark::State& state) {
    const std::string text = sample_text(static_cast<std::size_t>(state.range(0)) << 20);
    std::size_t n = 0;
    for (auto _ : state) {
        nv::find::Result r = nv::find::search(text, {".", false, true});
        n = r.matches.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["matches"] = static_cast<double>(n);
}
BENCHMARK(BM_FindAnyChar)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// A view whose caret sits after "(fo" in the middle of a long document (the
// window takes 8,000 of its tokens), with 20,000 server words.
void BM_UpdateCompletions(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "(define (item-" + std::to_string(i) + " x) (fold-" + std::to_string(i % 97) + " x))\n";
    const std::size_t middle = text.size() / 2;
    text.insert(middle, "(fo");
    auto view = std::make_unique<nv::EditorView>(text, 1);
    const std::uint64_t caret = nv::utf8::count_chars(std::string_view(text).substr(0, middle + 3));
    view->document.buffer.selection = nv::Selection::single(caret, caret);
    for (int i = 0; i < 20000; ++i) view->server_words->push_back("server-word-" + std::to_string(i) + (i % 3 ? "/fold" : ""));
    (void)view->document.tokens();
    for (auto _ : state) {
        view->update_completions(false);
        benchmark::DoNotOptimize(view->completion);
    }
    state.counters["rows"] = view->completion ? static_cast<double>(view->completion->rows.size()) : 0;
}
BENCHMARK(BM_UpdateCompletions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
