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

namespace {

namespace fs = std::filesystem;

class Headless {
public:
    Headless() : gui_(nv::kit::program_font_definitions({})), link_(gui_) {
        std::string tmpl = (fs::temp_directory_path() / "nv-settings-bench-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        ::setenv("NORVALEN_CONFIG_DIR", root_.c_str(), 1);
        gui_.fonts().font("proportional", 14.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1480, 940);
        io.IniFilename = nullptr;
        io.FontDefault = gui_.fonts().font("proportional", 14.0f);
        nv::CreationContext c;
        c.gui = &link_;
        app_ = nv::App::create(std::move(c), {}, root_.string());
        app_->settings.rainbow_colors = {"#FFD700", "#DA70D6", "#179FFF", "#00F5D4", "#FEE440"};
        app_->settings.vim_mode = true;
    }
    ~Headless() {
        app_.reset();
        ImGui::DestroyContext(ctx_);
        ::unsetenv("NORVALEN_CONFIG_DIR");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void frame() {
        if (gui_.fonts().rebuild_if_needed()) {
            ImGui::GetIO().FontDefault = gui_.fonts().font("proportional", 14.0f);
            gui_.labels().clear();
        }
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        time_ += 1.0 / 60;
        gui_.set_time(time_);
        ImGui::NewFrame();
        gui_.apply_focus_request();
        nv::ui::draw_frame(*app_, gui_, 0.0);
        ImGui::Render();
        gui_.events().clear();
        gui_.next_frame();
    }
    nv::App& app() { return *app_; }

private:
    nv::kit::GuiContext gui_;
    nv::ui::GuiContextLink link_;
    ImGuiContext* ctx_ = nullptr;
    fs::path root_;
    double time_ = 1.0;
    std::unique_ptr<nv::App> app_;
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
