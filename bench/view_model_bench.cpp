// Editor view maths at scale: the diagnostics keep mask, and column/point
// conversions and piece cutting on a 1,000,000-char line scrolled to its middle.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "editor/rope.h"
#include "editor/view_model.h"

namespace {

// Each benchmark prepares its input before the timing loop, so the loop covers just the view call
// and, for hit testing, the column-to-x conversion that feeds it. The keep-mask input repeats its
// ranges: starts run from 0 to 19,990 in tens and five diagnostics share each one. The hit test
// turns a column into an x and hands that x back, and the cutting benchmark works on plain
// characters without a layout.
void BM_KeepMask10kDiagnostics(benchmark::State& state) {
    std::vector<nv::Diagnostic> ds;
    for (std::uint64_t i = 0; i < 10'000; ++i)
        ds.push_back(nv::Diagnostic{.message = "unbound identifier\nin: x" + std::to_string(i % 100),
                                    .start = (i % 2'000) * 10,
                                    .end = (i % 2'000) * 10 + 3,
                                    .hide_while_editing = i % 3 == 0});
    for (auto _ : state) benchmark::DoNotOptimize(nv::view::keep_mask(ds, 5'000));
}
BENCHMARK(BM_KeepMask10kDiagnostics)->Unit(benchmark::kMicrosecond);

struct MillionCharLine {
    std::vector<float> advances = std::vector<float>(1'000'000, 8.4f);
    // Built from the member above, so advances must stay declared first: members are initialised
    // in declaration order.
    nv::LongLineLayout layout = nv::view::layout_from_advances(advances, 512);
    nv::Rope text{std::string(1'000'000, 'x')};
};

void BM_HitTestMillionCharLineMiddle(benchmark::State& state) {
    const MillionCharLine line;
    const nv::GeometryFrame g{.text_start_x = 60, .text_top_y = 30, .scroll_x = line.layout.total_width / 2,
                              .row_height = 18, .char_width = 8.4f};
    // Ignores the line index, as the text is one line, and hands out a pointer into line, which
    // has to outlive the loop.
    auto shape = [&](std::uint64_t) { return nv::LineShape{&line.layout, nullptr}; };
    std::uint64_t c = 500'000;
    for (auto _ : state) {
        const float x = nv::view::x_for_column(g, shape(0), c);
        // y = 40 is 10 below the text top of 30, within the first 18-high row.
        benchmark::DoNotOptimize(nv::view::hit_test(g, line.text, {}, shape, x, 40));
        // Walks 101 columns, 500,000 to 500,100, then starts over, so x changes between
        // iterations.
        c = c == 500'100 ? 500'000 : c + 1;
    }
}
BENCHMARK(BM_HitTestMillionCharLineMiddle)->Unit(benchmark::kMicrosecond);

void BM_CutPiecesMillionChars(benchmark::State& state) {
    const std::u32string chars(1'000'000, U'x');
    for (auto _ : state) benchmark::DoNotOptimize(nv::view::cut_pieces(chars, 512));
}
BENCHMARK(BM_CutPiecesMillionChars)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
