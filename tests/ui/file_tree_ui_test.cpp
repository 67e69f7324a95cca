// The Files panel in headless window frames over a temp project: a click
// on a folder row expands it and one on a file row opens the file; Enter
// on the focused row acts like a click; a press that drags a file row onto
// a folder row moves the file on disk and opens nothing.

#include <gtest/gtest.h>
#include <imgui.h>

#include <SDL2/SDL_keycode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Rows are 26 points high from y = 118 in the left dock: row n's centre.
constexpr float row_y(int n) { return 131.0f + 26.0f * static_cast<float>(n); }

class FilesPanel : public ::testing::Test {
protected:
    FilesPanel() : gui_(kit::program_font_definitions({})), link_(gui_) {}
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "nv-files-ui-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "config");
        fs::create_directories(root_ / "proj/lib");
        std::ofstream(root_ / "proj/lib/util.rkt") << "#lang racket\n";
        std::ofstream(root_ / "proj/main.rkt") << "#lang racket\n";
        std::ofstream(root_ / "proj/other.rkt") << "other\n";
        ::setenv("NORVALEN_CONFIG_DIR", (root_ / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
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
        app_->open_project((root_ / "proj").string());
        for (int i = 0; i < 3; ++i) frame();
    }
    void TearDown() override {
        app_.reset();
        ImGui::DestroyContext(ctx_);
        ::unsetenv("NORVALEN_CONFIG_DIR");
        ::unsetenv("XDG_CACHE_HOME");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void frame(ImVec2 pointer = {-1, -1}, bool down = false, std::optional<int> key = std::nullopt) {
        if (gui_.fonts().rebuild_if_needed()) {
            ImGui::GetIO().FontDefault = gui_.fonts().font("proportional", 14.0f);
            gui_.labels().clear();
        }
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        if (key) gui_.events().push(kit::KeyEvent{*key, {}, true, false});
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
        frame(at);
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        if (app_->workspace && app_->workspace->tree_rows)
            for (const TreeRow& r : *app_->workspace->tree_rows) out.push_back(r.entry.name);
        return out;
    }
    std::string path(const std::string& rel) const { return (root_ / "proj" / rel).string(); }

    kit::GuiContext gui_;
    ui::GuiContextLink link_;
    ImGuiContext* ctx_ = nullptr;
    fs::path root_;
    double time_ = 1.0;
    std::unique_ptr<App> app_;
};

TEST_F(FilesPanel, ClicksExpandFoldersAndOpenFiles) {
    ASSERT_EQ(rows(), (std::vector<std::string>{"lib", "main.rkt", "other.rkt"}));
    click(ImVec2(60, row_y(0)));
    EXPECT_EQ(rows(), (std::vector<std::string>{"lib", "util.rkt", "main.rkt", "other.rkt"}));
    click(ImVec2(60, row_y(2)));
    ASSERT_EQ(app_->documents.size(), 1u);
    EXPECT_EQ(app_->documents[0].path, fs::canonical(path("main.rkt")).string());
    // A second click activates the same tab.
    click(ImVec2(60, row_y(2)));
    EXPECT_EQ(app_->documents.size(), 1u);
    // Enter on the focused folder row collapses it, as a click would.
    frame(ImVec2(60, row_y(0)));
    frame(ImVec2(60, row_y(0)), true);
    frame(ImVec2(300, 600));  // released away from the row: no click
    EXPECT_EQ(rows().size(), 4u);
    frame(ImVec2(300, 600), false, SDLK_RETURN);
    frame();
    EXPECT_EQ(rows(), (std::vector<std::string>{"lib", "main.rkt", "other.rkt"}));
}

TEST_F(FilesPanel, DraggingAFileRowOntoAFolderRowMovesIt) {
    const ImVec2 from(60, row_y(2)), onto(70, row_y(0));
    frame(from);
    frame(from, true);
    for (int i = 1; i <= 8; ++i)
        frame(ImVec2(from.x + (onto.x - from.x) * i / 8, from.y + (onto.y - from.y) * i / 8), true);
    frame(onto, false);
    frame();
    EXPECT_TRUE(fs::exists(path("lib/other.rkt")));
    EXPECT_FALSE(fs::exists(path("other.rkt")));
    EXPECT_TRUE(app_->documents.empty() || !app_->documents[0].path);
    EXPECT_TRUE(app_->toasts.empty()) << app_->toasts.front().message;
    // The moved file shows at its new place, its folder expanded.
    EXPECT_EQ(rows(), (std::vector<std::string>{"lib", "other.rkt", "util.rkt", "main.rkt"}));
}

}  // namespace
}  // namespace nv
