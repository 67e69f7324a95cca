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

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 99;

class Headless {
public:
    Headless() : gui_(nv::kit::program_font_definitions({})), link_(gui_) {
        std::string tmpl = (fs::temp_directory_path() / "nv-tree-bench-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        fs::create_directories(root_ / "config");
        ::setenv("NORVALEN_CONFIG_DIR", (root_ / "config").c_str(), 1);
        make_project();
        gui_.fonts().font("proportional", 14.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1480, 940);
        io.IniFilename = nullptr;
        io.FontDefault = gui_.fonts().font("proportional", 14.0f);
        nv::CreationContext c;
        c.gui = &link_;
        app_ = nv::App::create(std::move(c), {}, (root_ / "config").string());
        app_->open_project((root_ / "proj").string());
        for (int d = 0; d < kFolders; ++d)
            app_->workspace->expanded.insert((root_ / "proj" / fmt::format("d{:04}", d)).string());
        app_->workspace->tree_rows.reset();
    }
    ~Headless() {
        app_.reset();
        ImGui::DestroyContext(ctx_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    nv::App& app() { return *app_; }
    void frame(ImVec2 pointer = {-1, -1}, bool down = false) {
        if (gui_.fonts().rebuild_if_needed()) {
            ImGui::GetIO().FontDefault = gui_.fonts().font("proportional", 14.0f);
            gui_.labels().clear();
        }
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        time_ += 1.0 / 60;
        gui_.set_time(time_);
        ImGui::NewFrame();
        gui_.apply_focus_request();
        nv::ui::draw_frame(*app_, gui_, 0.0);
        ImGui::Render();
        gui_.events().clear();
        gui_.next_frame();
    }

private:
    void make_project() {
        for (int d = 0; d < kFolders; ++d) {
            const fs::path dir = root_ / "proj" / fmt::format("d{:04}", d);
            fs::create_directories(dir);
            for (int f = 0; f < kFilesPerFolder; ++f) std::ofstream(dir / fmt::format("f{:02}.rkt", f));
        }
    }
    nv::kit::GuiContext gui_;
    nv::ui::GuiContextLink link_;
    ImGuiContext* ctx_ = nullptr;
    fs::path root_;
    double time_ = 1.0;
    std::unique_ptr<nv::App> app_;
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
