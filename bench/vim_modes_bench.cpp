// Vim on a 1 MB, 25,000-line text made from the Racket distribution:
// 10,000 passes of A ; Esc j (append at the line end, leave insert mode,
// next line); the same 10,000 insertions made directly with a relex after
// each, the share of that work that is the text model's; and a substitution
// over every line.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "editor/document.h"
#include "editor/vim/state.h"
#include "racket_corpus.h"

namespace nv {
namespace {

constexpr int kLines = 25'000;
constexpr int kPasses = 10'000;

// 25,000 non-blank lines of the corpus, each cut to 50 characters: about 1 MB.
const std::string& vim_text() {
    static const std::string text = [] {
        std::istringstream corpus(bench::racket_corpus(4'000'000));
        std::string out, line;
        for (int n = 0; n < kLines && std::getline(corpus, line);) {
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            out += line.substr(0, 50);
            if (++n < kLines) out += '\n';
        }
        return out;
    }();
    return text;
}

VimKeyContext context(const Document& doc) {
    VimKeyContext ctx;
    ctx.read_clipboard = [] { return std::optional<std::string>(); };
    ctx.last_visible_line = doc.buffer.len_lines() - 1;
    ctx.auto_close_brackets = false;
    ctx.match_closing_brackets = false;
    return ctx;
}

void BM_VimAppendPasses(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Document doc(vim_text());
        VimState vim;
        const VimKeyContext ctx = context(doc);
        state.ResumeTiming();
        for (int i = 0; i < kPasses; ++i)
            for (char32_t key : {U'A', U';', char32_t{27}, U'j'}) benchmark::DoNotOptimize(vim.handle_key(doc, ctx, key));
        state.PauseTiming();
        if (doc.buffer.char_to_line(doc.buffer.selection.head()) != kPasses) state.SkipWithError("wrong line");
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(vim_text().size());
}
BENCHMARK(BM_VimAppendPasses)->Unit(benchmark::kMillisecond)->Iterations(3);

// The text model's part of the passes: the same insertions, one relex each.
void BM_AppendAndRelexOnly(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Document doc(vim_text());
        state.ResumeTiming();
        for (int i = 0; i < kPasses; ++i) {
            const std::uint64_t end = doc.buffer.line_end(static_cast<std::uint64_t>(i));
            doc.buffer.apply_edits({Edit{";", end, end}}, Selection::single(end + 1, end + 1), UndoKind::Other);
            doc.relex();
        }
    }
}
BENCHMARK(BM_AppendAndRelexOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// :%s/define/DEFINE/g over the whole text, up to the relexed document.
void BM_SubstituteEveryLine(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Document doc(vim_text());
        VimState vim;
        const VimKeyContext ctx = context(doc);
        state.ResumeTiming();
        for (char32_t key : std::u32string(U":%s/define/DEFINE/g\r")) benchmark::DoNotOptimize(vim.handle_key(doc, ctx, key));
        doc.relex();
        state.PauseTiming();
        if (!vim.message || !vim.message->ends_with("substitutions")) state.SkipWithError("no substitutions");
        else state.SetLabel(*vim.message);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SubstituteEveryLine)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
