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

namespace {

namespace fs = std::filesystem;

class Headless {
public:
    Headless() : gui_(nv::kit::program_font_definitions({})), link_(gui_) {
        std::string tmpl = (fs::temp_directory_path() / "nv-frame-bench-XXXXXX").string();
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
    void open_documents(int n) {
        std::string text = "#lang racket\n";
        for (int i = 0; i < 300; ++i) text += "(define (f" + std::to_string(i) + " x) (+ x " + std::to_string(i) + "))\n";
        for (int i = 0; i < n; ++i) {
            fs::path p = root_ / ("doc" + std::to_string(i) + ".rkt");
            std::ofstream(p) << text;
            app_->open_file(p.string());
            nv::EditorView& v = app_->documents.back().editor;
            v.diagnostics.push_back(nv::Diagnostic{std::nullopt, "f3: unbound identifier", 100, 103,
                                                   nv::DiagnosticSeverity::Error, true});
            v.diagnostics.push_back(nv::Diagnostic{std::nullopt, "Unused require", 0, 12,
                                                   nv::DiagnosticSeverity::Warning, true});
        }
        app_->layout.bottom.open = true;
    }
    // Shows finished results as the worker would have sent them, so that the
    // frames measure the panels, not a search.
    void show_search_and_outline() {
        app_->search_query = "(define";
        app_->search_results.clear();
        for (int f = 0; f < 20; ++f)
            for (int l = 0; l < 100; ++l)
                app_->search_results.push_back(nv::SearchHit{(root_ / ("doc" + std::to_string(f) + ".rkt")).string(),
                                                             "(define (f" + std::to_string(l) + " x) (+ x 1))",
                                                             static_cast<unsigned>(l + 1), 0, 7});
        app_->search_key = nv::project_search::current_key(*app_);
        app_->layout.reveal_panel(nv::PanelItem{nv::PanelItem::Kind::Search}, nv::DockSide::Left);
        app_->layout.right.items.push_back(nv::PanelItem{nv::PanelItem::Kind::Outline});
        app_->layout.right.active = app_->layout.right.items.size() - 1;
        app_->layout.right.open = true;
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

private:
    nv::kit::GuiContext gui_;
    nv::ui::GuiContextLink link_;
    ImGuiContext* ctx_ = nullptr;
    fs::path root_;
    double time_ = 1.0;
    std::unique_ptr<nv::App> app_;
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
