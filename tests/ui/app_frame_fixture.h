#pragma once

// A headless App drawn in an ImGui context over a built atlas, in a temporary
// folder (its configuration in "config"): each frame() is one pass of
// ui::draw_frame with the given pointer state and the queued events.

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "app/app.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"

namespace nv::testing {

class AppFrameFixture : public ::testing::Test {
protected:
    AppFrameFixture() : gui_(kit::program_font_definitions({})), link_(gui_) {}

    // Makes the folder, lets `prepare` fill it, then makes the App.
    void open_window(const std::string& name, ImVec2 size,
                     const std::function<void(const std::filesystem::path&)>& prepare = {}) {
        std::string tmpl = (std::filesystem::temp_directory_path() / ("nv-" + name + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        std::filesystem::create_directories(root_ / "config");
        ::setenv("NORVALEN_CONFIG_DIR", (root_ / "config").c_str(), 1);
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
        app_ = App::create(std::move(c), {}, (root_ / "config").string());
    }
    void TearDown() override {
        app_.reset();
        if (ctx_) ImGui::DestroyContext(ctx_);
        ::unsetenv("NORVALEN_CONFIG_DIR");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Rebuilds the atlas when a new size was asked for (moving every font, so
    // the default is taken again), sets the pointer and opens an ImGui frame.
    void begin_frame(ImVec2 pointer = {-1, -1}, bool down = false) {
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
    }
    void end_frame() {
        ImGui::Render();
        gui_.events().clear();
        gui_.next_frame();
    }
    void frame(ImVec2 pointer = {-1, -1}, bool down = false) {
        begin_frame(pointer, down);
        gui_.apply_focus_request();
        ui::draw_frame(*app_, gui_, 0.0);
        end_frame();
    }
    void click(ImVec2 at) {
        frame(at, false);
        frame(at, true);
        frame(at, false);
    }

    kit::GuiContext gui_;
    ui::GuiContextLink link_;
    ImGuiContext* ctx_ = nullptr;
    std::filesystem::path root_;
    double time_ = 1.0;
    std::unique_ptr<App> app_;
};

}  // namespace nv::testing
