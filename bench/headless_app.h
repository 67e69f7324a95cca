#pragma once

// The whole window drawn without a display, for the frame-cost benchmarks:
// an App with its GUI context and ImGui, in a temporary folder (its
// configuration in "config") that goes with it.

#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "app/app.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"

namespace nv::bench {

class HeadlessApp {
public:
    using Path = std::filesystem::path;
    // `prepare` fills the folder before the App is made.
    explicit HeadlessApp(std::string_view name, const std::function<void(const Path&)>& prepare = {})
        : gui_(kit::program_font_definitions({})), link_(gui_) {
        std::string tmpl = (std::filesystem::temp_directory_path() / ("nv-" + std::string(name) + "-XXXXXX")).string();
        root_ = ::mkdtemp(tmpl.data());
        std::filesystem::create_directories(root_ / "config");
        ::setenv("NORVALEN_CONFIG_DIR", (root_ / "config").c_str(), 1);
        if (prepare) prepare(root_);
        gui_.fonts().font("proportional", 14.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1480, 940);
        io.IniFilename = nullptr;
        io.FontDefault = gui_.fonts().font("proportional", 14.0f);
        CreationContext c;
        c.gui = &link_;
        app_ = App::create(std::move(c), {}, (root_ / "config").string());
    }
    ~HeadlessApp() {
        app_.reset();
        ImGui::DestroyContext(ctx_);
        ::unsetenv("NORVALEN_CONFIG_DIR");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    App& app() { return *app_; }
    kit::GuiContext& gui() { return gui_; }
    const Path& root() const { return root_; }

    // One frame with the pointer at `pointer`, the primary button held when
    // `down`; the atlas is rebuilt first, as the shell does between frames.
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
        ui::draw_frame(*app_, gui_, 0.0);
        ImGui::Render();
        gui_.events().clear();
        gui_.next_frame();
    }
    void click(ImVec2 at) {
        frame(at);
        frame(at, true);
        frame(at);
    }

    // `n` files of 300 definitions, each with an error and a warning, open
    // in tabs, with the bottom dock shown.
    void open_documents(int n) {
        std::string text = "#lang racket\n";
        for (int i = 0; i < 300; ++i) text += "(define (f" + std::to_string(i) + " x) (+ x " + std::to_string(i) + "))\n";
        for (int i = 0; i < n; ++i) {
            const Path p = root_ / ("doc" + std::to_string(i) + ".rkt");
            std::ofstream(p) << text;
            app_->open_file(p.string());
            EditorView& v = app_->documents.back().editor;
            v.diagnostics.push_back(
                Diagnostic{std::nullopt, "f3: unbound identifier", 100, 103, DiagnosticSeverity::Error, true});
            v.diagnostics.push_back(Diagnostic{std::nullopt, "Unused require", 0, 12, DiagnosticSeverity::Warning, true});
        }
        app_->layout.bottom.open = true;
    }

private:
    kit::GuiContext gui_;
    ui::GuiContextLink link_;
    ImGuiContext* ctx_ = nullptr;
    Path root_;
    double time_ = 1.0;
    std::unique_ptr<App> app_;
};

}  // namespace nv::bench
