// CPU time of one ui::draw_frame pass with the title bar's popups open: the
// ☰ menu with its File submenu, the "+" menu over 24 recent projects, and
// the What's New page with and without the toolkit's laid-out text cache.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"
#include "../tests/ui/app_frame_fixture.h"

namespace {

namespace fs = std::filesystem;

class Headless : public nv::testing::HeadlessWindow {
public:
    Headless() { make_window("chrome-bench", {1480, 940}); }
};

// The ☰ button, then the pointer resting on "File" so its submenu shows.
void BM_FrameMainMenuWithSubmenu(benchmark::State& state) {
    Headless h;
    h.frame();
    h.click(ImVec2(24, 23));
    const ImVec2 file(60, 61);
    for (int i = 0; i < 5; ++i) h.frame(file);
    for (auto _ : state) h.frame(file);
}
BENCHMARK(BM_FrameMainMenuWithSubmenu)->Unit(benchmark::kMicrosecond);

// The "+" menu of a lone tab over 24 recent projects (10 listed).
void BM_FrameRecentProjectsMenu24(benchmark::State& state) {
    Headless h;
    for (int i = 0; i < 24; ++i)
        nv::Recents::remember_at(h.app().recents.projects, (h.root() / fmt::format("p{}", i)).string(),
                                 1700000000 + i);
    h.frame();
    h.click(ImVec2(262, 23));
    const ImVec2 row(330, 180);
    for (int i = 0; i < 5; ++i) h.frame(row);
    for (auto _ : state) h.frame(row);
}
BENCHMARK(BM_FrameRecentProjectsMenu24)->Unit(benchmark::kMicrosecond);

// What's New: every frame sorts, parses and lays the notes out again; the
// toolkit's laid-out text cache (kept, or emptied before each frame).
void BM_FrameWhatsNew(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    Headless h;
    h.app().run_command(nv::Command::WhatsNew);
    for (int i = 0; i < 5; ++i) h.frame();
    for (auto _ : state) {
        if (!cached) h.gui().labels().clear();
        h.frame();
    }
    state.SetLabel(cached ? "galley cache" : "no galley cache");
}
BENCHMARK(BM_FrameWhatsNew)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
