// Vim search on a 1 MB, 25,000-line text made from the distribution's
// .rkt files: one n, and 99999n, whose count goes round the matches.
#include <benchmark/benchmark.h>

#include "editor/document.h"
#include "editor/vim/state.h"
#include "racket_corpus.h"

namespace {

// Both benchmarks type keys into one document and Vim state, built on the first call to fixture()
// and kept for the whole process. The search pattern is set in advance, so n has something to find
// without a typed search. Because the state is shared, each benchmark puts the selection back to
// the start before its loop; within the loop every search goes on from where the last one stopped.
std::string vim_text() {
    const std::string corpus = nv::bench::racket_corpus(4 << 20);
    // 25,000 lines of about 40 bytes make the megabyte.
    std::string text;
    std::size_t lines = 0, pos = 0;
    while (lines < 25'000 && pos < corpus.size()) {
        std::size_t nl = corpus.find('\n', pos);
        if (nl == std::string::npos) nl = corpus.size();
        // Longer lines are passed over whole, not cut, so a corpus with too few short lines gives
        // fewer than 25,000.
        if (nl - pos <= 80) {
            // The extra 1 takes the newline along; at the end of a corpus without one, append
            // stops at the last character.
            text.append(corpus, pos, nl - pos + 1);
            ++lines;
        }
        pos = nl + 1;
    }
    return text;
}

struct Fixture {
    nv::Document doc{vim_text()};
    nv::VimState vim;
    nv::VimKeyContext ctx;
    Fixture() {
        ctx.read_clipboard = [] { return std::optional<std::string>{}; };
        ctx.last_visible_line = 40;
        vim.last_search = "define";
        vim.last_search_forward = true;
        doc.relex();
    }
};

Fixture& fixture() {
    // Called ahead of the timing loops, so building and lexing the text stay out of the figures.
    static Fixture f;
    return f;
}

void type(Fixture& f, std::u32string_view keys) {
    for (char32_t k : keys) benchmark::DoNotOptimize(f.vim.handle_key(f.doc, f.ctx, k));
}

void BM_VimSearchNext(benchmark::State& state) {
    Fixture& f = fixture();
    f.doc.buffer.selection = nv::Selection::single(0, 0);
    for (auto _ : state) type(f, U"n");
    state.counters["bytes"] = static_cast<double>(f.doc.buffer.text().size());
    state.counters["lines"] = static_cast<double>(f.doc.buffer.len_lines());
}
BENCHMARK(BM_VimSearchNext)->Unit(benchmark::kMillisecond);

void BM_VimSearchCount(benchmark::State& state) {
    Fixture& f = fixture();
    f.doc.buffer.selection = nv::Selection::single(0, 0);
    // Six key presses per iteration: five digits that build up the count, then the n that uses it.
    for (auto _ : state) type(f, U"99999n");
}
BENCHMARK(BM_VimSearchCount)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
