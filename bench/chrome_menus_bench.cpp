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

namespace {

namespace fs = std::filesystem;

class Headless {
public:
    Headless() : gui_(nv::kit::program_font_definitions({})), link_(gui_) {
        std::string tmpl = (fs::temp_directory_path() / "nv-chrome-bench-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        fs::create_directories(root_ / "config");
        ::setenv("NORVALEN_CONFIG_DIR", (root_ / "config").c_str(), 1);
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
    }
    ~Headless() {
        app_.reset();
        ImGui::DestroyContext(ctx_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    nv::App& app() { return *app_; }
    nv::kit::GuiContext& gui() { return gui_; }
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
    void click(ImVec2 at) {
        frame(at);
        frame(at, true);
        frame(at);
    }
    fs::path root() const { return root_; }

private:
    nv::kit::GuiContext gui_;
    nv::ui::GuiContextLink link_;
    ImGuiContext* ctx_ = nullptr;
    fs::path root_;
    double time_ = 1.0;
    std::unique_ptr<nv::App> app_;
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
