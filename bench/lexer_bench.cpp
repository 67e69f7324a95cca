// Lexer throughput over the installed Racket sources, and the cost of one
// keystroke's incremental relex in large texts.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "editor/lexer.h"
#include "util/utf8.h"
#include "racket_corpus.h"

namespace {

using namespace nv;

// Every .rkt file of the Racket distribution, concatenated (UTF-8).
const std::string& corpus_utf8() {
    static const std::string all = [] {
        std::string out = bench::racket_corpus();
        if (out.empty()) out = "(define (f x) (+ x 1)) ; fallback\n";
        return out;
    }();
    return all;
}

// The whole corpus through `lex`.
void lex_corpus(benchmark::State& state, std::vector<Token> (*lex)(std::u32string_view)) {
    const std::string& bytes = corpus_utf8();
    const std::u32string text = utf8::decode(bytes);
    for (auto _ : state) {
        auto tokens = lex(text);
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["chars"] = static_cast<double>(text.size());
}

void BM_FullLex(benchmark::State& state) { lex_corpus(state, lexer::lex); }
BENCHMARK(BM_FullLex)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same on the calling thread alone, as a text under a megabyte is lexed.
void BM_FullLexSequential(benchmark::State& state) { lex_corpus(state, lexer::lex_sequential); }
BENCHMARK(BM_FullLexSequential)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The first 10 MB of the distribution's .rkt files, lexed by us and by
// Racket's colouring lexer (bench/colour_lex.rkt, timed inside Racket so
// its start-up is not counted) in the same run. Both sides take their best
// of several passes; "ratio" is Racket's time over ours.
void BM_FullLex10MBAgainstRacket(benchmark::State& state) {
    const std::string bytes = bench::racket_corpus(10'000'000);
    const std::u32string text = utf8::decode(bytes);
    double ours_ms = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto tokens = lexer::lex(text);
        benchmark::DoNotOptimize(tokens.data());
        ours_ms = std::min(ours_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const std::string file = "/tmp/nv-lexer-bench-" + std::to_string(::getpid()) + ".rkt";
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string cmd = std::string("racket ") + NV_SOURCE_DIR + "/bench/colour_lex.rkt " + file + " 3";
    double racket_ms = 0;
    if (FILE* out = ::popen(cmd.c_str(), "r")) {
        if (std::fscanf(out, "racket_lex_ms=%lf", &racket_ms) != 1) racket_ms = 0;
        ::pclose(out);
    }
    std::remove(file.c_str());
    if (racket_ms <= 0) {
        state.SkipWithError("racket's colouring lexer did not run");
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["ours_ms"] = ours_ms;
    state.counters["racket_ms"] = racket_ms;
    state.counters["ratio"] = racket_ms / ours_ms;
}
BENCHMARK(BM_FullLex10MBAgainstRacket)->Unit(benchmark::kMillisecond)->Iterations(20);

// A text of about `size` characters: whole top-level forms of the corpus.
std::u32string text_of_size(std::size_t size) {
    const std::u32string all = utf8::decode(corpus_utf8());
    std::u32string out;
    while (out.size() < size) out += all.substr(0, size - out.size());
    // Cut back to the end of a line so no literal is left open.
    const auto nl = out.rfind(U'\n');
    if (nl != std::u32string::npos) out.resize(nl + 1);
    return out;
}

// One typed letter and its deletion at the end of a symbol near the
// position (0 = start, 1 = middle, 2 = end of the text). Only the two
// relex_range calls are timed, not the edits of the character array.
void BM_KeystrokeRelex(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    std::u32string text = text_of_size(size);
    std::vector<Token> tokens = lexer::lex(text);
    const std::size_t want = state.range(1) == 0   ? 0
                             : state.range(1) == 1 ? tokens.size() / 2
                                                   : tokens.size() - 1;
    std::size_t k = want;
    while (k < tokens.size() && tokens[k].kind != TokenKind::Symbol) ++k;
    if (k == tokens.size()) k = want;
    while (k > 0 && tokens[k].kind != TokenKind::Symbol) --k;
    const std::uint64_t at = tokens[k].end;
    for (auto _ : state) {
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), U'q');
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lexer::relex_range(tokens, text, at, at + 1, 1));
        const auto t1 = std::chrono::steady_clock::now();
        text.erase(at, 1);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lexer::relex_range(tokens, text, at, at, -1));
        const auto t3 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count() / 2);
    }
    state.counters["tokens"] = static_cast<double>(tokens.size());
}
BENCHMARK(BM_KeystrokeRelex)
    ->ArgsProduct({{10'000, 1'000'000, 10'000'000}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Overtyping a letter inside a symbol: no length change, so nothing after
// the change moves.
void BM_OvertypeRelex(benchmark::State& state) {
    std::u32string text = text_of_size(static_cast<std::size_t>(state.range(0)));
    std::vector<Token> tokens = lexer::lex(text);
    std::size_t k = tokens.size() / 2;
    while (k < tokens.size() && !(tokens[k].kind == TokenKind::Symbol && tokens[k].detail == 0)) ++k;
    const std::uint64_t at = tokens[k].end - 1;
    const char32_t original = text[at];
    bool flip = false;
    for (auto _ : state) {
        text[at] = flip ? original : U'q';
        flip = !flip;
        benchmark::DoNotOptimize(lexer::relex_range(tokens, text, at, at + 1, 0));
    }
}
BENCHMARK(BM_OvertypeRelex)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

// A text quoted a million levels deep, every datum running to its end: a
// quote chain, and quasiquoted lists inside each other. Linear, like any
// other text of its size.
void BM_LexQuotedMillionDeep(benchmark::State& state) {
    const std::u32string open = state.range(0) == 0 ? U"'" : U"`(a `";
    const std::u32string close = state.range(0) == 0 ? U"" : U")";
    const std::size_t levels = state.range(0) == 0 ? 1'000'000 : 250'000;
    std::u32string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += U"x";
    for (std::size_t i = 0; i < levels; ++i) text += close;
    for (auto _ : state) benchmark::DoNotOptimize(lexer::lex(text));
    state.SetLabel(state.range(0) == 0 ? "' x 1,000,000" : "`(a ` x 250,000");
}
BENCHMARK(BM_LexQuotedMillionDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
