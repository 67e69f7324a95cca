// Layering a large module graph: 2,000 modules and 10,000 requires, each
// module requiring ones after it (as a deep library's graph does), so the
// longest-path passes have real work to do. Then the whole headless window
// with its own language server: a keystroke in the Docs panel to its hits
// drawn, and the Modules panel's frame over chatter.rkt's graph with its
// libraries, with the server's resident memory before and after that graph.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/docs_modules.h"
#include "../tests/ui/app_frame_fixture.h"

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

using Clock = std::chrono::steady_clock;

// One logic pass and one drawn frame until `done`, for at most five minutes.
template <class Done>
bool frames_until(testing::HeadlessWindow& h, std::uint64_t& n, Done done) {
    for (auto end = Clock::now() + std::chrono::minutes(5); Clock::now() < end;) {
        h.app().logic(++n);
        h.frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The window with its backend up and its language server answering.
bool bring_up(testing::HeadlessWindow& h, std::uint64_t& n, const char* name) {
    h.make_window(name, {1480, 940});
    return frames_until(h, n, [&] {
        return h.app().racket.scripts_settled() && h.app().racket.server && h.app().racket.server->has_process();
    });
}

bool docs_answered(App& app, const std::string& query) {
    return app.racket.docs.last_query == query && !app.racket.docs.in_flight;
}

// Each keystroke of "string-append" and of "for/list": the query the field
// holds after the key, then frames until its hits are drawn. The median is
// the figure (target 150 ms), the index loaded by a first search.
void BM_DocsKeystrokeToHits(benchmark::State& state) {
    testing::HeadlessWindow h;
    std::uint64_t n = 0;
    if (!bring_up(h, n, "docs-bench")) return state.SkipWithError("no language server");
    h.app().layout.reveal_panel(PanelItem{PanelItem::Kind::Docs}, DockSide::Right);
    h.app().racket.docs_query = "map";
    if (!frames_until(h, n, [&] { return docs_answered(h.app(), "map"); })) return state.SkipWithError("no hits");
    std::vector<double> ms;
    for (auto _ : state) {
        for (const std::string word : {"string-append", "for/list"}) {
            for (std::size_t k = 1; k <= word.size(); ++k) {
                const std::string query = word.substr(0, k);
                const auto t = Clock::now();
                h.app().racket.docs_query = query;
                if (!frames_until(h, n, [&] { return docs_answered(h.app(), query); }))
                    return state.SkipWithError("no answer");
                h.frame();
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            }
            h.app().racket.docs_query.clear();
            h.frame();
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_DocsKeystrokeToHits)->Unit(benchmark::kMillisecond)->Iterations(3);

double resident_mb(int pid) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

// The Modules panel shown over chatter.rkt's graph with its libraries
// (target 2 ms a frame); the server's resident memory before the request and
// after its reply (target: within 64 MB).
void BM_ModulesFrameChatter(benchmark::State& state) {
    testing::HeadlessWindow h;
    std::uint64_t n = 0;
    if (!bring_up(h, n, "modules-bench")) return state.SkipWithError("no language server");
    App& app = h.app();
    app.open_file("/usr/share/racket/pkgs/htdp-lib/2htdp/uchat/chatter.rkt");
    if (app.documents.empty()) return state.SkipWithError("chatter.rkt did not open");
    const std::size_t doc = app.active;
    // Check Syntax of the opened file runs first and settles: no check due,
    // no reply awaited.
    frames_until(h, n, [&] {
        if (!app.racket.continuations.empty()) return false;
        return std::none_of(app.documents.begin(), app.documents.end(),
                            [](const OpenDocument& d) { return d.racket.check_deadline.has_value(); });
    });
    const int pid = app.racket.server->process()->parts().child->child.pid();
    const double before = resident_mb(pid);
    racket_ui::show_module_graph(app, doc, true);
    const auto& graph = app.documents[doc].racket.module_graph;
    if (!frames_until(h, n, [&] { return graph && !graph->loading; }) || !graph->graph)
        return state.SkipWithError("no graph");
    const double after = resident_mb(pid);
    app.layout.reveal_panel(PanelItem{PanelItem::Kind::Modules}, DockSide::Right);
    for (int i = 0; i < 30; ++i) h.frame();
    for (auto _ : state) h.frame();
    state.counters["nodes"] = static_cast<double>(graph->graph->nodes.size());
    state.counters["edges"] = static_cast<double>(graph->graph->edges.size());
    state.counters["server_rss_before_mb"] = before;
    state.counters["server_rss_after_mb"] = after;
    state.counters["server_rss_growth_mb"] = after - before;
}
BENCHMARK(BM_ModulesFrameChatter)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
