// The settings panel's cost per frame: the host's copy and comparison of the
// Settings record, and one whole frame (ui::draw_frame) with each page shown
// in a headless ImGui context, the pages at the panel's largest size.

#include <benchmark/benchmark.h>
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
    Headless() {
        make_window("settings-bench", {1480, 940});
        app().settings.rainbow_colors = {"#FFD700", "#DA70D6", "#179FFF", "#00F5D4", "#FEE440"};
        app().settings.vim_mode = true;
    }
};

void BM_SettingsCopyAndCompare(benchmark::State& state) {
    nv::Settings s;
    s.rainbow_colors = {"#FFD700", "#DA70D6", "#179FFF", "#00F5D4", "#FEE440"};
    s.racket_path = "/usr/bin/racket";
    s.cursor_color = "#61AFEF";
    for (auto _ : state) {
        const nv::Settings before = s;
        benchmark::DoNotOptimize(before);
        bool same = s == before;
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_SettingsCopyAndCompare);

void BM_SettingsPageFrame(benchmark::State& state) {
    Headless h;
    const auto page = static_cast<nv::SettingsPage>(state.range(0));
    h.app().overlay = nv::overlays::Settings{page};
    for (int i = 0; i < 10; ++i) h.frame();  // fonts baked, galleys cached
    for (auto _ : state) {
        h.frame();
        h.app().overlay = nv::overlays::Settings{page};
    }
    state.SetLabel(std::string(std::array{"Appearance", "Editor", "Racket", "Terminal"}[state.range(0)]));
}
BENCHMARK(BM_SettingsPageFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The same window with no overlay, for the panel's share of the frame.
void BM_NoOverlayFrame(benchmark::State& state) {
    Headless h;
    for (int i = 0; i < 10; ++i) h.frame();
    for (auto _ : state) h.frame();
}
BENCHMARK(BM_NoOverlayFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
