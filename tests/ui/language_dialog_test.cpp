// The Choose Language dialog hosted on the overlay layer of a headless App:
// which keys and clicks accept, cancel or stay with a widget.

#include "ui/language_dialog.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL_keycode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app_frame_fixture.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
namespace ld = language_dialog;

class LanguageDialogHost : public testing::AppFrameFixture {
protected:
    void SetUp() override {
        open_window("langdialog", ImVec2(1200, 800));
        app_->layout.left.open = app_->layout.right.open = app_->layout.bottom.open = false;
        const fs::path file = root_ / "a.rkt";
        std::ofstream(file) << "#lang racket\n\n(define x 1)\n";
        app_->open_file(file.string());
        frame();
        app_->toasts.clear();
        before_ = app_->settings;
    }

    // Key presses, all in one frame.
    void keys(std::initializer_list<kit::KeyEvent> presses) {
        for (const kit::KeyEvent& k : presses) gui_.events().push(k);
        frame();
    }
    static kit::KeyEvent key(int code, kit::Modifiers mods = {}) { return kit::KeyEvent{code, mods, true, false}; }

    // The dialog opened on the document, switched to Beginning Student.
    void open_on_beginner() {
        app_->run_command(Command::ChooseLanguage);
        frame();
        ld::switch_language(dialog(), Language::Beginner);
        frame();
    }
    ld::State& dialog() { return std::get<overlays::LanguageDialog>(app_->overlay); }
    bool shown() const { return std::holds_alternative<overlays::LanguageDialog>(app_->overlay); }
    OpenDocument& doc() { return *app_->active_document(); }

    Settings before_;
};

TEST(LanguageDialogSize, FollowsTheWindowUpToItsLargest) {
    EXPECT_EQ(ld::dialog_size({800, 600}).x, 740);
    EXPECT_EQ(ld::dialog_size({800, 600}).y, 530);
    EXPECT_EQ(ld::dialog_size({2000, 1200}).x, 880);
    EXPECT_EQ(ld::dialog_size({2000, 1200}).y, 640);
    EXPECT_EQ(ld::dialog_size({760, 480}).y, 410);
}

TEST_F(LanguageDialogHost, EscapeAndEnterInOneFrameAccept) {
    open_on_beginner();
    ASSERT_TRUE(shown());
    keys({key(SDLK_ESCAPE), key(SDLK_RETURN)});
    EXPECT_FALSE(shown());
    EXPECT_EQ(doc().language, Language::Beginner);
    EXPECT_EQ(doc().editor.document.buffer.text(), "(define x 1)\n");
    EXPECT_EQ(app_->settings.default_language, "beginner");
    EXPECT_EQ(app_->settings.default_language_settings, TeachingSettings::for_language(Language::Beginner));
    EXPECT_TRUE(app_->settings_save_at.has_value());
}

TEST_F(LanguageDialogHost, EscapeAloneCancels) {
    open_on_beginner();
    keys({key(SDLK_ESCAPE)});
    EXPECT_FALSE(shown());
    EXPECT_EQ(doc().language, Language::Module);
    EXPECT_EQ(app_->settings, before_);
}

TEST_F(LanguageDialogHost, EnterStaysWithTheFocusedWidget) {
    open_on_beginner();
    // From the dialog itself, Tab reaches the first row: Enter there picks
    // "The Racket Language" and the dialog stays open.
    keys({key(SDLK_TAB)});
    keys({key(SDLK_RETURN)});
    ASSERT_TRUE(shown());
    EXPECT_EQ(dialog().language, Language::Module);

    // Shift+Tab from the first row goes round to OK, then to Cancel; Enter
    // on Cancel cancels.
    ld::switch_language(dialog(), Language::Advanced);
    keys({key(SDLK_TAB, {.shift = true})});
    keys({key(SDLK_TAB, {.shift = true})});
    keys({key(SDLK_RETURN)});
    EXPECT_FALSE(shown());
    EXPECT_EQ(doc().language, Language::Module);
    EXPECT_EQ(app_->settings, before_);
}

TEST_F(LanguageDialogHost, EnterInTheOpenTeachpackPopupIsThePopups) {
    open_on_beginner();
    // Eleven rows, then "Case sensitive" and the three switches of the
    // level, then "Add teachpack…".
    for (int i = 0; i < 16; ++i) keys({key(SDLK_TAB)});
    keys({key(SDLK_SPACE)});
    keys({key(SDLK_RETURN)});
    ASSERT_TRUE(shown());
    EXPECT_TRUE(dialog().settings.teachpacks.empty());
    // The popup has closed: Enter on the focused box opens it again, and its
    // first entry (the popup opens upwards here) adds 2htdp/image.
    keys({key(SDLK_RETURN)});
    click({645, 236});
    ASSERT_EQ(dialog().settings.teachpacks, std::vector<std::string>{R"((lib "image.rkt" "teachpack" "2htdp"))"});
    // Escape in the open popup closes only the popup.
    keys({key(SDLK_SPACE)});
    keys({key(SDLK_ESCAPE)});
    ASSERT_TRUE(shown());
    // Back from the box: the new row's "Remove", then the tracing switch,
    // which Space and Enter flip.
    keys({key(SDLK_TAB, {.shift = true})});
    keys({key(SDLK_TAB, {.shift = true})});
    keys({key(SDLK_SPACE)});
    EXPECT_TRUE(dialog().settings.tracing);
    keys({key(SDLK_RETURN)});
    EXPECT_FALSE(dialog().settings.tracing);
    keys({key(SDLK_SPACE)});
    // "Remove" removes the row; with its button gone, Enter is the dialog's.
    keys({key(SDLK_TAB)});
    keys({key(SDLK_RETURN)});
    ASSERT_TRUE(shown());
    EXPECT_TRUE(dialog().settings.teachpacks.empty());
    keys({key(SDLK_RETURN)});
    ASSERT_FALSE(shown());
    EXPECT_EQ(doc().language, Language::Beginner);
    EXPECT_TRUE(doc().teaching_settings.tracing);
    EXPECT_TRUE(doc().teaching_settings.teachpacks.empty());
}

TEST_F(LanguageDialogHost, ReadOnlyOkClosesWithANotice) {
    open_on_beginner();
    doc().editor.read_only = true;
    keys({key(SDLK_RETURN)});
    EXPECT_FALSE(shown());
    EXPECT_EQ(doc().language, Language::Module);
    EXPECT_EQ(doc().editor.document.buffer.text(), "#lang racket\n\n(define x 1)\n");
    EXPECT_EQ(app_->settings, before_);
    ASSERT_FALSE(app_->toasts.empty());
    EXPECT_EQ(app_->toasts.back().message, ld::kReadOnlyNotice);
}

TEST_F(LanguageDialogHost, ScrimClickCancelsAndADialogClickDoesNot) {
    open_on_beginner();
    // Empty space in the dialog, right of the title.
    click({900, 110});
    EXPECT_TRUE(shown());
    // A click on the selected row changes nothing; another row switches.
    click({300, 290});
    EXPECT_EQ(dialog().language, Language::Beginner);
    click({300, 200});
    EXPECT_EQ(dialog().language, Language::Module);
    click({40, 400});
    EXPECT_FALSE(shown());
    EXPECT_EQ(doc().language, Language::Module);
}

TEST_F(LanguageDialogHost, DoubleClickOnAnotherRowAcceptsIt) {
    app_->run_command(Command::ChooseLanguage);
    frame();
    // The Beginning Student row: the first press selects it, the second
    // accepts with it.
    click({300, 290});
    ASSERT_TRUE(shown());
    EXPECT_EQ(dialog().language, Language::Beginner);
    click({300, 290});
    EXPECT_FALSE(shown());
    EXPECT_EQ(doc().language, Language::Beginner);
    EXPECT_EQ(app_->settings.default_language, "beginner");
}

TEST_F(LanguageDialogHost, OkButtonAndRevert) {
    open_on_beginner();
    dialog().settings.tracing = true;
    // Revert sits at the left of the strip, 30 points above the bottom.
    click({200, 690});
    EXPECT_EQ(dialog().settings, TeachingSettings::for_language(Language::Beginner));
    // OK is the rightmost button.
    click({1000, 690});
    EXPECT_FALSE(shown());
    EXPECT_EQ(doc().language, Language::Beginner);
}

}  // namespace
}  // namespace nv
