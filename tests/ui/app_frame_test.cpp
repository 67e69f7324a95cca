#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL_keycode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/documents.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"
#include "ui/tab_strip.h"
#include "ui/welcome.h"
#include "ui/widgets.h"
#include "kit/widgets.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// A headless App drawn in an ImGui context over a built atlas: each frame()
// is one pass of ui::draw_frame with the given pointer state and queued events.
class AppFrame : public ::testing::Test {
protected:
    AppFrame() : gui_(kit::program_font_definitions({})), link_(gui_) {}

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "nv-frameui-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        fs::create_directories(root_ / "config");
        fs::create_directories(root_ / "work" / "proj");
        ::setenv("NORVALEN_CONFIG_DIR", (root_ / "config").c_str(), 1);
        gui_.fonts().font("proportional", 14.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1200, 800);
        io.IniFilename = nullptr;
        io.FontDefault = gui_.fonts().font("proportional", 14.0f);
        CreationContext c;
        c.gui = &link_;
        app_ = App::create(std::move(c), {}, (root_ / "config").string());
        app_->toasts.clear();
        // Docks closed: the central card is the whole working region.
        app_->layout.left.open = app_->layout.right.open = app_->layout.bottom.open = false;
        frame();
    }
    void TearDown() override {
        app_.reset();
        ImGui::DestroyContext(ctx_);
        ::unsetenv("NORVALEN_CONFIG_DIR");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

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
        ImGui::EndFrame();
        gui_.events().clear();
        gui_.next_frame();
    }
    void click(ImVec2 at) {
        frame(at, false);
        frame(at, true);
        frame(at, false);
    }
    std::string write(const std::string& name, std::string_view text) {
        fs::path p = root_ / "work" / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    static ImVec2 centre(const kit::Rect& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }
    kit::Rect central() {
        Layout l = app_->layout;
        return ui::frame::compute_window_layout(ImGui::GetIO().DisplaySize, l, {}).central;
    }
    // Where the strip places its tabs (unscrolled): the active title in
    // "medium", the others in the proportional font, 2 points apart.
    std::vector<kit::Rect> tab_rects() {
        std::vector<kit::Rect> out;
        float x = central().min.x + 6;
        const float top = central().min.y + 4;
        for (size_t i = 0; i < app_->documents.size(); ++i) {
            kit::TextFormat f;
            f.family = i == app_->active ? "medium" : "proportional";
            f.size = gui_.text_styles().body.size;
            const float lw =
                ui::widgets::single_line_size(gui_.fonts(), app::document_display_name(app_->documents[i]), f).x;
            const float w = kit::widgets::tab_button_width(lw, app::has_unsaved_changes(app_->documents[i]), true);
            out.push_back(kit::Rect{{x, top}, {x + w, top + 32}});
            x += w + 2;
        }
        return out;
    }

    kit::GuiContext gui_;
    ui::GuiContextLink link_;
    ImGuiContext* ctx_ = nullptr;
    fs::path root_;
    double time_ = 1.0;
    std::unique_ptr<App> app_;
};

TEST_F(AppFrame, WelcomeButtonRunsItsCommand) {
    ASSERT_TRUE(app_->documents.empty());
    kit::Rect new_file = welcome::action_rect(welcome::column(central()), 0);
    click(centre(new_file));
    ASSERT_EQ(app_->documents.size(), 1u);
    EXPECT_EQ(app::document_display_name(app_->documents[0]), "Untitled");
}

TEST_F(AppFrame, ShortcutRunsWhenNoViewTookTheKey) {
    kit::KeyEvent k;
    k.key = SDLK_n;
    k.mods = kit::Modifiers{false, true, false, true};
    gui_.events().push(k);
    frame();
    EXPECT_EQ(app_->documents.size(), 1u);
}

// The editor handles Ctrl+Alt+; itself; the global shortcut of the same
// chord must not comment the datum out a second time.
TEST_F(AppFrame, KeyTakenByTheEditorRunsNoCommand) {
    app_->open_file(write("a.rkt", "(a b)\n"));
    ASSERT_EQ(app_->documents.size(), 1u);
    OpenDocument& doc = app_->documents[0];
    doc.editor.document.buffer.selection = Selection::single(0, 0);
    gui_.request_focus(doc.editor.id);
    frame();
    ASSERT_TRUE(gui_.has_focus(doc.editor.id));
    kit::KeyEvent k;
    k.key = SDLK_SEMICOLON;
    k.mods = kit::Modifiers{true, true, false, true};
    gui_.events().push(k);
    frame();
    EXPECT_EQ(app_->documents[0].editor.document.buffer.text(), "#;(a b)\n");
}

TEST_F(AppFrame, DroppedItemsOpenInOrderFoldersAsProjects) {
    std::string a = write("a.rkt", "#lang racket\n"), b = write("b.rkt", "#lang racket\n(+ 1 2)\n");
    gui_.dropped_files() = {a, "", b};
    frame();
    ASSERT_EQ(app_->documents.size(), 2u);
    EXPECT_EQ(app_->documents[0].path, a);
    EXPECT_EQ(app_->documents[1].path, b);
    EXPECT_TRUE(gui_.dropped_files().empty()) << "a drop is seen in one frame only";

    gui_.dropped_files() = {(root_ / "work" / "proj").string()};
    frame();
    ASSERT_TRUE(app_->workspace);
    EXPECT_TRUE(fs::equivalent(app_->workspace->root, root_ / "work" / "proj"));
}

TEST_F(AppFrame, TabClickActivatesAndCloseButtonCloses) {
    app_->open_file(write("a.rkt", "#lang racket\n"));
    app_->open_file(write("b.rkt", "#lang racket\n"));
    ASSERT_EQ(app_->active, 1u);
    auto tabs = tab_rects();
    click(centre(tabs[0]));
    EXPECT_EQ(app_->active, 0u);
    EXPECT_TRUE(app_->documents[0].editor.focus_requested || gui_.has_focus(app_->documents[0].editor.id));

    // The close area sits right of the title.
    tabs = tab_rects();
    click(ImVec2(tabs[1].max.x - 6 - 9, (tabs[1].min.y + tabs[1].max.y) / 2));
    ASSERT_EQ(app_->documents.size(), 1u);
    EXPECT_EQ(app::document_display_name(app_->documents[0]), "a.rkt");
}

TEST_F(AppFrame, NoticesExpireOnTime) {
    gui_.set_time(10.0);
    app_->push_toast("Check Syntax: no errors", ToastKind::Success);
    time_ = 13.49 - 1.0 / 60;
    frame();
    EXPECT_EQ(app_->toasts.size(), 1u);
    time_ = 13.5 - 1.0 / 60;
    frame();
    EXPECT_TRUE(app_->toasts.empty());
    // One that never expires stays, and must not upset the repaint delay.
    app_->toasts.push_back(Toast{"backend", std::numeric_limits<double>::max(), ToastKind::Error});
    frame();
    EXPECT_EQ(app_->toasts.size(), 1u);
    EXPECT_LT(gui_.repaint().deadline(), kit::RepaintSignal::Clock::time_point::max());
}

TEST_F(AppFrame, EscapeDropsAWaitingQuitAndItsRestart) {
    app_->saves.queue.pending_close = PendingClose{CloseQuit{}};
    app_->install_update_on_exit = true;
    kit::KeyEvent esc;
    esc.key = SDLK_ESCAPE;
    gui_.events().push(esc);
    frame();
    EXPECT_FALSE(app_->saves.queue.pending_close);
    EXPECT_FALSE(app_->install_update_on_exit);
}

TEST_F(AppFrame, StyleRebuiltOnlyWhenNameOrSizeChanges) {
    ASSERT_TRUE(app_->style_applied_for);
    EXPECT_EQ(app_->style_applied_for->first, app_->theme.name);
    ImGui::GetStyle().ItemSpacing = ImVec2(1, 1);
    frame();
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 1) << "same theme and size: no rebuild";
    app_->settings.ui_font_size = 16;
    frame();
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 6);
    EXPECT_FLOAT_EQ(gui_.text_styles().heading.size, 22);
}

}  // namespace
}  // namespace nv
