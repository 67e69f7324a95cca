// The visualizer's views over one recorded step: laying out a diagram at
// the recording's caps (64 frames of 64 variables, 300 objects among them a
// 40-cell list and a 40-deep tree) and explaining a step.

#include <benchmark/benchmark.h>

#include "viz_recordings.h"
#include "visualizer/diagram.h"
#include "visualizer/explain.h"

namespace nv {
namespace {

using visualizer::VizRecording;
using bench_viz::capped_recording;

void BM_LayoutDiagramAtCaps(benchmark::State& state) {
    const VizRecording rec = capped_recording();
    std::size_t objects = 0;
    for (auto _ : state) {
        const auto d = visualizer::layout_diagram(rec, 0, 8.1f);
        objects = d.object_order.size();
        benchmark::DoNotOptimize(d.frames.data());
    }
    state.counters["frames"] = 65;
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_LayoutDiagramAtCaps)->Unit(benchmark::kMicrosecond);

void BM_ExplainQuestionStep(benchmark::State& state) {
    const VizRecording rec = capped_recording();
    const auto reader = visualizer::explain::recording_reader(rec);
    for (auto _ : state) {
        auto ex = visualizer::explain::explain_step(rec, rec.steps[0], reader);
        benchmark::DoNotOptimize(ex.headline.data());
    }
}
BENCHMARK(BM_ExplainQuestionStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nv
BENCHMARK_MAIN();
