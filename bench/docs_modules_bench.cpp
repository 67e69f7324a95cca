// Layering a large module graph: 2,000 modules and 10,000 requires, each
// module requiring ones after it (as a deep library's graph does), so the
// longest-path passes have real work to do.

#include <random>

#include <benchmark/benchmark.h>

#include "app/docs_modules.h"

namespace nv {
namespace {

ModuleGraph large_graph(std::size_t nodes, std::size_t edges) {
    ModuleGraph g;
    for (std::size_t i = 0; i < nodes; ++i) g.nodes.push_back(GraphNode{std::nullopt, "m.rkt", true});
    std::mt19937 rng(7);
    for (std::size_t e = 0; e < edges; ++e) {
        const std::size_t a = rng() % (nodes - 1);
        const std::size_t b = a + 1 + rng() % std::min<std::size_t>(nodes - 1 - a, 40);
        g.edges.push_back({a, b});
    }
    return g;
}

void BM_ModuleLayers(benchmark::State& state) {
    const ModuleGraph g = large_graph(2000, 10000);
    for (auto _ : state) benchmark::DoNotOptimize(module_layers(g));
}
BENCHMARK(BM_ModuleLayers)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
