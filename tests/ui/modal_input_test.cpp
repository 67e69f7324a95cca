// Nothing behind a modal overlay takes input: the wheel over the settings
// panel scrolls only the panel, keys and text go nowhere behind it.

#include <SDL_keycode.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app_frame_fixture.h"
#include "ui/frame_ui.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Sends wheel, key and text events to an App whose editor holds a long file and has the focus,
// while an overlay is open. Each test sets app_->overlay, runs a frame so that the overlay is up
// before input arrives, then compares the editor's scroll and text with what SetUp left. The
// pointer stays at the middle of the window throughout.
class ModalInput : public testing::AppFrameFixture {
protected:
    void SetUp() override {
        open_window("modal", ImVec2(1200, 800), [](const fs::path& root) {
            fs::create_directories(root / "work");
            std::string text = "#lang racket\n";
            for (int i = 0; i < 400; ++i) text += "(define v" + std::to_string(i) + " " + std::to_string(i) + ")\n";
            std::ofstream(root / "work" / "long.rkt", std::ios::binary) << text;
        });
        app_->toasts.clear();
        // With the side and bottom areas closed, the middle of the window falls on the editor.
        app_->layout.left.open = app_->layout.right.open = app_->layout.bottom.open = false;
        app_->open_file((root_ / "work" / "long.rkt").string());
        ASSERT_EQ(app_->documents.size(), 1u);
        // Without the focus, the editor would ignore keys even with no overlay, and the tests
        // would prove nothing.
        gui_.request_focus(editor().id);
        frame(middle());
        text_ = editor().document.buffer.text();
    }
    EditorView& editor() { return app_->documents.at(0).editor; }
    ImVec2 middle() const { return ImVec2(600, 400); }
    void wheel() {
        // A negative y scrolls down, away from the top, so a leak shows as a scroll.y above 0.
        gui_.events().push(kit::WheelEvent{ImVec2(0, -3), {}});
        frame(middle());
    }
    std::string text_;
};

TEST_F(ModalInput, TheWheelKeysAndTextOverSettingsLeaveTheEditorAlone) {
    app_->overlay = overlays::Settings{SettingsPage::Appearance};
    frame(middle());
    for (int i = 0; i < 3; ++i) wheel();
    gui_.events().push(kit::TextEvent{"x"});
    gui_.events().push(kit::KeyEvent{SDLK_RETURN, {}, true, false});
    frame(middle());
    EXPECT_EQ(editor().scroll.y, 0.0f) << "the editor behind the settings scrolled";
    EXPECT_EQ(editor().document.buffer.text(), text_);

    // Closed again, the same wheel scrolls the editor (the case above could
    // not have missed it).
    app_->overlay = overlays::None{};
    frame(middle());
    wheel();
    EXPECT_GT(editor().scroll.y, 0.0f);
}

TEST_F(ModalInput, ThePaletteTakesTheTypedTextNotTheEditor) {
    app_->overlay = PaletteState::open(PaletteMode::Commands);
    frame(middle());
    wheel();
    gui_.events().push(kit::TextEvent{"zoom"});
    frame(middle());
    EXPECT_EQ(editor().scroll.y, 0.0f);
    EXPECT_EQ(editor().document.buffer.text(), text_);
    // get_if gives null if the typed text closed or replaced the palette, so the assertion has to
    // come before the query is read.
    auto* palette = std::get_if<PaletteState>(&app_->overlay);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->query, "zoom");
}

}  // namespace
}  // namespace nv
