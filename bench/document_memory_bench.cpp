// Resident memory a document adds for a 10 MB Racket text: built, typed
// into at the middle, relexed and read around the caret as a frame reads.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "editor/document.h"
#include "editor/sexp.h"
#include "racket_corpus.h"

namespace {

// The second number in statm is the count of resident pages, scaled here by the page size. If the
// file can't be opened or parsed the result is 0.
double resident_mb() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string text_10mb() {
    std::string text = nv::bench::racket_corpus(10'000'000);
    // The smaller of the two sizes is used because resizing a shorter corpus upwards would pad it
    // with null characters. The cut after the last newline then drops a partial line; a text
    // without a newline would come out empty, since npos + 1 wraps to 0.
    text.resize(std::min<std::size_t>(text.size(), 10'000'000));
    return text.substr(0, text.rfind('\n') + 1);
}

// Builds a document, types into it at the middle and reads around the
// caret; with `outlined`, also builds its outline, as opening a file does.
void resident(benchmark::State& state, bool outlined) {
    const std::string text = text_10mb();
    double added = 0;
    std::size_t tokens = 0;
    for (auto _ : state) {
        // Hands free heap pages back to the system before the first reading. Otherwise the
        // document could fill memory that already counts as resident, and its growth would look
        // too small.
        malloc_trim(0);
        const double before = resident_mb();
        auto doc = std::make_unique<nv::Document>(text);
        if (outlined) benchmark::DoNotOptimize(doc->outline()->size());
        const std::uint64_t pos = doc->buffer.line_to_char(doc->buffer.len_lines() / 2);
        doc->buffer.apply_edits({nv::Edit{"x", pos, pos}}, nv::Selection::single(pos + 1, pos + 1),
                                nv::UndoKind::Typing);
        doc->relex();
        // Taken after the relex, so the brackets are looked up in the tokens of the edited text.
        const nv::TokenView tokens_now = doc->token_view();
        if (const auto open = nv::sexp::enclosing_open(tokens_now, pos))
            benchmark::DoNotOptimize(tokens_now[*open].partner);
        for (std::uint64_t line = doc->buffer.char_to_line(pos), n = 0; n < 60; ++n)
            benchmark::DoNotOptimize(doc->buffer.line_text(line + n));
        // Asked for again because the text has been edited and relexed since the first outline.
        if (outlined) benchmark::DoNotOptimize(doc->outline()->size());
        // Trimmed again while the document is still alive, so that temporary memory already freed
        // weighs less in the second reading.
        malloc_trim(0);
        added = resident_mb() - before;
        // Read before the reset below destroys the document; the counters after the loop need it.
        tokens = doc->token_count();
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["added_MB"] = added;
    state.counters["text_MB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    // Computed from the token count and the packed size per token, whereas added_MB is measured
    // from the process.
    state.counters["tokens_MB"] = static_cast<double>(tokens * nv::TokenStore::kPackedSize) / (1024.0 * 1024.0);
}

void BM_Resident10MB(benchmark::State& state) { resident(state, false); }
BENCHMARK(BM_Resident10MB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Resident10MBOutlined(benchmark::State& state) { resident(state, true); }
BENCHMARK(BM_Resident10MBOutlined)->Unit(benchmark::kMillisecond)->Iterations(1);

// The text's own share: the buffer (rope and line index) alone.
void BM_Resident10MBBuffer(benchmark::State& state) {
    // Built before the first reading and kept past the second, so this string's own memory cancels
    // out of the difference.
    const std::string text = text_10mb();
    double added = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = resident_mb();
        auto buffer = std::make_unique<nv::Buffer>(text);
        benchmark::DoNotOptimize(buffer->len_lines());
        malloc_trim(0);
        added = resident_mb() - before;
        state.PauseTiming();
        buffer.reset();
        state.ResumeTiming();
    }
    state.counters["added_MB"] = added;
}
BENCHMARK(BM_Resident10MBBuffer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
