// Undo then redo of a full 10,000-step history, and raw rope edits.
#include <benchmark/benchmark.h>

#include <string>

#include "editor/buffer.h"

namespace {

// Whole 42-byte lines are appended until the size is reached, so the result can overshoot by less
// than one line: asking for 10,000 bytes gives 239 lines, 10,038 bytes. The text is plain ASCII,
// so bytes and characters count the same.
std::string sample_text(std::size_t bytes) {
    std::string line = "(define (f x) (+ x 1)) ; a line of Racket\n";
    std::string text;
    while (text.size() < bytes) text += line;
    return text;
}

void BM_UndoRedo10000Steps(benchmark::State& state) {
    nv::Buffer b(sample_text(1'000'000));
    for (std::uint64_t i = 0; i < nv::Buffer::kUndoLimit; ++i) {
        // The stride scatters the insertions over the text instead of typing in one place. Taking
        // the remainder by the current length, which grows by one per edit, keeps each position
        // inside the text.
        const std::uint64_t pos = (i * 7919) % b.len_chars();
        b.apply_edits({nv::Edit{"x", pos, pos}}, std::nullopt, nv::UndoKind::Other);
    }
    for (auto _ : state) {
        // Both loops run until the call returns false, so an iteration ends with the edits applied
        // again, as it began.
        while (b.undo()) {}
        while (b.redo()) {}
        b.changes.clear();
    }
}
BENCHMARK(BM_UndoRedo10000Steps)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RopeInsertRemove(benchmark::State& state) {
    nv::Rope r(sample_text(static_cast<std::size_t>(state.range(0))));
    std::uint64_t i = 0;
    for (auto _ : state) {
        const std::uint64_t pos = (i++ * 7919) % r.len_chars();
        r.insert(pos, "x");
        // Taking the same character out again keeps the length constant, so later iterations
        // measure a rope of the same size.
        r.remove(pos, pos + 1);
    }
}
BENCHMARK(BM_RopeInsertRemove)->Arg(10'000)->Arg(10'000'000)->Unit(benchmark::kNanosecond);

void BM_RopeCharToLine(benchmark::State& state) {
    nv::Rope r(sample_text(10'000'000));
    std::uint64_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(r.char_to_line((i++ * 7919) % r.len_chars()));
}
BENCHMARK(BM_RopeCharToLine);

}  // namespace

BENCHMARK_MAIN();
