// CPU time of one window frame with the Files panel showing a tree of
// 100,000 rows (1,000 expanded folders of 99 files each): at rest with the
// pointer over a row, and during a drag over the rows (ghost, drop target,
// highlight). Also the rebuild of the whole row list after it was dropped.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"
#include "../tests/ui/app_frame_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 99;

class Headless : public nv::testing::HeadlessWindow {
public:
    Headless() {
        make_window("tree-bench", {1480, 940}, make_project);
        app().open_project((root() / "proj").string());
        for (int d = 0; d < kFolders; ++d)
            app().workspace->expanded.insert((root() / "proj" / fmt::format("d{:04}", d)).string());
        app().workspace->tree_rows.reset();
    }

private:
    static void make_project(const fs::path& root) {
        for (int d = 0; d < kFolders; ++d) {
            const fs::path dir = root / "proj" / fmt::format("d{:04}", d);
            fs::create_directories(dir);
            for (int f = 0; f < kFilesPerFolder; ++f) std::ofstream(dir / fmt::format("f{:02}.rkt", f));
        }
    }
};

Headless& shared() {
    static Headless h;
    return h;
}

void BM_TreeFrame100kRows(benchmark::State& state) {
    Headless& h = shared();
    const ImVec2 row(80, 300);
    for (int i = 0; i < 5; ++i) h.frame(row);
    if (!h.app().workspace || !h.app().workspace->tree_rows) state.SkipWithError("no tree rows");
    else state.counters["rows"] = static_cast<double>(h.app().workspace->tree_rows->size());
    for (auto _ : state) h.frame(row);
}
BENCHMARK(BM_TreeFrame100kRows)->Unit(benchmark::kMicrosecond);

void BM_TreeFrame100kRowsDragging(benchmark::State& state) {
    Headless& h = shared();
    h.frame(ImVec2(80, 300));
    h.frame(ImVec2(80, 300), true);
    for (int i = 0; i < 5; ++i) h.frame(ImVec2(90, 310 + static_cast<float>(i) * 4), true);
    float y = 330;
    for (auto _ : state) {
        h.frame(ImVec2(90, y), true);
        y = y > 600 ? 330 : y + 1;
    }
    h.frame(ImVec2(-1, -1));
}
BENCHMARK(BM_TreeFrame100kRowsDragging)->Unit(benchmark::kMicrosecond);

void BM_TreeRowsRebuild100k(benchmark::State& state) {
    Headless& h = shared();
    nv::Workspace& w = *h.app().workspace;
    for (auto _ : state) {
        std::vector<nv::TreeRow> rows;
        w.collect_tree_rows(w.root, 0, rows);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_TreeRowsRebuild100k)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
