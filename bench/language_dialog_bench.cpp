// CPU time of one ui::draw_frame pass with the Choose Language dialog open
// over one document, against the same window without it: the dialog on
// "The Racket Language" (notes only), on Beginning Student (every control),
// and on Intermediate Student with six teachpacks listed and the stepper
// hint, the details pane then scrolling.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/language_choice.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"

namespace {

namespace fs = std::filesystem;

class Headless {
public:
    Headless() : gui_(nv::kit::program_font_definitions({})), link_(gui_) {
        std::string tmpl = (fs::temp_directory_path() / "nv-langdialog-bench-XXXXXX").string();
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

enum class Shown { Nothing, Module, Beginner, Teachpacks };

void run(benchmark::State& state, Shown shown) {
    Headless h;
    h.open_documents(1);
    h.app().layout.bottom.open = false;
    namespace ld = nv::language_dialog;
    if (shown != Shown::Nothing) {
        h.app().run_command(nv::Command::ChooseLanguage);
        auto& s = std::get<nv::overlays::LanguageDialog>(h.app().overlay);
        if (shown == Shown::Beginner) ld::switch_language(s, nv::Language::Beginner);
        if (shown == Shown::Teachpacks) {
            ld::switch_language(s, nv::Language::Intermediate);
            for (std::size_t i = 0; i < 6; ++i) s.settings.teachpacks.emplace_back(ld::teachpack_table()[i].lib);
        }
    }
    for (int i = 0; i < 30; ++i) h.frame();
    for (auto _ : state) h.frame();
}

void LanguageDialogAbsent(benchmark::State& state) { run(state, Shown::Nothing); }
void LanguageDialogModule(benchmark::State& state) { run(state, Shown::Module); }
void LanguageDialogBeginner(benchmark::State& state) { run(state, Shown::Beginner); }
void LanguageDialogTeachpacks(benchmark::State& state) { run(state, Shown::Teachpacks); }

BENCHMARK(LanguageDialogAbsent)->Unit(benchmark::kMicrosecond);
BENCHMARK(LanguageDialogModule)->Unit(benchmark::kMicrosecond);
BENCHMARK(LanguageDialogBeginner)->Unit(benchmark::kMicrosecond);
BENCHMARK(LanguageDialogTeachpacks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
