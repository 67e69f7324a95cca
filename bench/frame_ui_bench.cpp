// CPU time of one ui::draw_frame pass in a headless ImGui context: the idle welcome
// screen, and a window with 20 open documents (the active one drawn) with all
// the chrome: tab strip, status bar, the three docks with the Problems panel
// listing two problems of every document, and the problems counter; and the
// same window with the Search panel listing 2000 hits over 20 files and the
// Outline listing the active document's 300 definitions.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/project_search.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"
#include "../tests/ui/app_frame_fixture.h"

namespace {

namespace fs = std::filesystem;

class Headless : public nv::testing::HeadlessWindow {
public:
    Headless() { make_window("frame-bench", {1480, 940}); }
    // Shows finished results as the worker would have sent them, so that the
    // frames measure the panels, not a search.
    void show_search_and_outline() {
        app().search_query = "(define";
        app().search_results.clear();
        for (int f = 0; f < 20; ++f)
            for (int l = 0; l < 100; ++l)
                app().search_results.push_back(nv::SearchHit{(root() / ("doc" + std::to_string(f) + ".rkt")).string(),
                                                             "(define (f" + std::to_string(l) + " x) (+ x 1))",
                                                             static_cast<unsigned>(l + 1), 0, 7});
        app().search_key = nv::project_search::current_key(app());
        app().layout.reveal_panel(nv::PanelItem{nv::PanelItem::Kind::Search}, nv::DockSide::Left);
        app().layout.right.items.push_back(nv::PanelItem{nv::PanelItem::Kind::Outline});
        app().layout.right.active = app().layout.right.items.size() - 1;
        app().layout.right.open = true;
    }
};

void run(benchmark::State& state, int documents, bool panels = false) {
    Headless h;
    h.open_documents(documents);
    if (panels) h.show_search_and_outline();
    // Settle: fonts baked at every size in use, docks at rest.
    for (int i = 0; i < 30; ++i) h.frame();
    for (auto _ : state) h.frame();
}

void UiFrameIdle(benchmark::State& state) { run(state, 0); }
void UiFrame20Documents(benchmark::State& state) { run(state, 20); }
void UiFrameSearchAndOutline(benchmark::State& state) { run(state, 20, true); }

BENCHMARK(UiFrameIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(UiFrame20Documents)->Unit(benchmark::kMicrosecond);
BENCHMARK(UiFrameSearchAndOutline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
