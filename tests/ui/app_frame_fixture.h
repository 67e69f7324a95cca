#pragma once

// A headless App drawn in an ImGui context over a built atlas, in a temporary
// folder (its configuration in "config"): each frame() is one pass of
// ui::draw_frame with the given pointer state and the queued events. The
// tests take it as a gtest fixture, the frame-cost benchmarks as it is.

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"

namespace nv::testing {

class HeadlessWindow {
public:
    using Path = std::filesystem::path;

    HeadlessWindow() : gui_(kit::program_font_definitions({})), link_(gui_) {}
    ~HeadlessWindow() { close_window(); }
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    // Makes the folder, lets `prepare` fill it, then makes the App; false
    // when no temporary folder could be made.
    bool make_window(const std::string& name, ImVec2 size, const std::function<void(const Path&)>& prepare = {}) {
        std::string tmpl = (std::filesystem::temp_directory_path() / ("nv-" + name + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) == nullptr) return false;
        root_ = tmpl;
        config_ = root_ / "config";
        std::filesystem::create_directories(config_);
        ::setenv("NORVALEN_CONFIG_DIR", config_.c_str(), 1);
        if (prepare) prepare(root_);
        gui_.fonts().font("proportional", 14.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = size;
        io.IniFilename = nullptr;
        io.FontDefault = gui_.fonts().font("proportional", 14.0f);
        CreationContext c;
        c.gui = &link_;
        app_ = App::create(std::move(c), {}, config_.string());
        return true;
    }
    void close_window() {
        app_.reset();
        if (ctx_) ImGui::DestroyContext(ctx_);
        ctx_ = nullptr;
        if (root_.empty()) return;
        ::unsetenv("NORVALEN_CONFIG_DIR");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        root_.clear();
    }

    App& app() { return *app_; }
    kit::GuiContext& gui() { return gui_; }
    const Path& root() const { return root_; }

    // Rebuilds the atlas when a new size was asked for (moving every font, so
    // the default is taken again), sets the pointer and opens an ImGui frame.
    // The frame lasts `next_dt_`, a 60th of a second unless a test set it.
    void begin_frame(ImVec2 pointer = {-1, -1}, bool down = false, bool middle = false) {
        if (gui_.fonts().rebuild_if_needed()) {
            ImGui::GetIO().FontDefault = gui_.fonts().font("proportional", 14.0f);
            gui_.labels().clear();
        }
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = std::exchange(next_dt_, 1.0f / 60);
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        io.MouseDown[2] = middle;
        time_ += io.DeltaTime;
        gui_.set_time(time_);
        ImGui::NewFrame();
    }
    void end_frame() {
        ImGui::Render();
        gui_.events().clear();
        gui_.next_frame();
    }
    void frame(ImVec2 pointer = {-1, -1}, bool down = false, bool middle = false) {
        begin_frame(pointer, down, middle);
        gui_.apply_focus_request();
        ui::draw_frame(*app_, gui_, 0.0);
        end_frame();
    }
    void click(ImVec2 at) {
        frame(at, false);
        frame(at, true);
        frame(at, false);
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

protected:
    kit::GuiContext gui_;
    ui::GuiContextLink link_;
    ImGuiContext* ctx_ = nullptr;
    Path root_, config_;
    double time_ = 1.0;
    float next_dt_ = 1.0f / 60;
    std::unique_ptr<App> app_;
};

class AppFrameFixture : public ::testing::Test, public HeadlessWindow {
protected:
    void open_window(const std::string& name, ImVec2 size, const std::function<void(const Path&)>& prepare = {}) {
        ASSERT_TRUE(make_window(name, size, prepare)) << "no temporary folder";
    }
    void TearDown() override { close_window(); }
};

}  // namespace nv::testing
