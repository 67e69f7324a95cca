/*
 * Checks the dialogs that stand between unsaved documents and quitting, closing a tab or closing a
 * folder. prepare_confirm() returns the dialog's text, or nothing when there is nothing to ask.
 * answer_confirm() then carries out the choice and returns true as long as the dialog should stay
 * open; its last argument says whether Escape was pressed. Both work on the same App, so the
 * answers in a test build on each other and those that close something come last.
 */
#include "app/confirmations.h"

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace nv::testing {
namespace {

using palette::ConfirmChoice;

class Confirmations : public AppFixture {
protected:
    // a.rkt and b.rkt edited, an untouched "Untitled" and an edited "Untitled 2".
    App& with_three_unsaved() {
        // Five documents result, in tab order a, b, c, Untitled, Untitled 2. c.rkt and the first
        // untitled one stay unedited and so must be missing from every list of unsaved names. The
        // tests index into this order.
        App& app = make();
        app.open_file(file("a.rkt", "(a)"));
        app.open_file(file("b.rkt", "(b)"));
        app.open_file(file("c.rkt", "(c)"));
        type(app.documents[0], " x");
        type(app.documents[1], " x");
        app.new_file();
        app.new_file();
        type(app.documents.back(), "y");
        return app;
    }
};

TEST_F(Confirmations, UnsavedMessageJoinsNamesAndIsBareWhenEmpty) {
    EXPECT_EQ(palette::unsaved_message({"a.rkt", "b.rkt", "Untitled 2"}), "Unsaved: a.rkt, b.rkt, Untitled 2");
    EXPECT_EQ(palette::unsaved_message({}), "Unsaved: ");
}

TEST_F(Confirmations, QuitListsTheUnsavedDocumentsInTabOrder) {
    App& app = with_three_unsaved();
    EXPECT_EQ(palette::unsaved_names_of(app.documents), (std::vector<std::string>{"a.rkt", "b.rkt", "Untitled 2"}));
    const auto content = palette::prepare_confirm(app, overlays::QuitConfirm{});
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title, "Quit with unsaved changes?");
    EXPECT_EQ(content->message, "Unsaved: a.rkt, b.rkt, Untitled 2");
    EXPECT_EQ(content->discard, "Discard & Quit");
    EXPECT_EQ(content->save, "Save All & Quit");
    EXPECT_EQ(content->width, 420);

    // Escape does not dismiss a quit; Cancel withdraws a restart to update.
    EXPECT_TRUE(palette::answer_confirm(app, overlays::QuitConfirm{}, std::nullopt, true));
    // The flag is set by hand so that its reset by Cancel can be seen. quit_confirmed stays false,
    // so the program keeps running.
    app.install_update_on_exit = true;
    EXPECT_FALSE(palette::answer_confirm(app, overlays::QuitConfirm{}, ConfirmChoice::Cancel, false));
    EXPECT_FALSE(app.install_update_on_exit);
    EXPECT_FALSE(app.quit_confirmed);
}

TEST_F(Confirmations, QuitWithNothingUnsavedGoesAheadWithoutAsking) {
    App& app = make();
    app.new_file();
    // A new document without edits does not count as unsaved. prepare_confirm() then confirms the
    // quit itself, since no dialog will be there to do it.
    EXPECT_FALSE(palette::prepare_confirm(app, overlays::QuitConfirm{}));
    EXPECT_TRUE(app.quit_confirmed);
}

TEST_F(Confirmations, CloseTabAnswers) {
    App& app = with_three_unsaved();
    // The dialog holds the document's id, not its index. Once a.rkt is closed, index 0 is b.rkt,
    // while the id matches nothing and the question is dropped.
    const std::uint64_t a = app.documents[0].id;
    const Overlay confirm = overlays::CloseTabConfirm{.document_id = a};
    const auto content = palette::prepare_confirm(app, confirm);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title, "Save changes to \u201Ca.rkt\u201D?");
    EXPECT_EQ(content->message, "Your changes will be lost if you don't save them.");
    EXPECT_EQ(content->width, 400);

    // Neither a choice nor Escape: the dialog stays open and nothing changes.
    EXPECT_TRUE(palette::answer_confirm(app, confirm, std::nullopt, false));
    // Escape and Cancel close the dialog and keep the tab.
    EXPECT_FALSE(palette::answer_confirm(app, confirm, std::nullopt, true));
    EXPECT_FALSE(palette::answer_confirm(app, confirm, ConfirmChoice::Cancel, false));
    EXPECT_EQ(app.documents.size(), 5u);
    // Don't Save closes it as it is, the file untouched.
    EXPECT_FALSE(palette::answer_confirm(app, confirm, ConfirmChoice::Discard, false));
    EXPECT_EQ(app.documents.size(), 4u);
    EXPECT_EQ(app.documents[0].path, std::optional<std::string>(file("b.rkt", "(b)")));
    // A tab closed meanwhile: nothing to ask.
    EXPECT_FALSE(palette::prepare_confirm(app, confirm));
}

TEST_F(Confirmations, CloseFolderAnswers) {
    App& app = make();
    app.open_project(folder("proj"));
    app.open_file(file("proj/m.rkt", "(m)"));
    type(app.documents.back(), " x");
    const Overlay confirm = overlays::CloseFolderConfirm{};
    const auto content = palette::prepare_confirm(app, confirm);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title, "Close proj with unsaved changes?");
    EXPECT_EQ(content->message, "Unsaved: m.rkt");
    EXPECT_EQ(content->discard, "Discard & Close");
    EXPECT_EQ(content->save, "Save All & Close");
    // Escape is Cancel.
    EXPECT_FALSE(palette::answer_confirm(app, confirm, std::nullopt, true));
    // The folder must survive Escape, because the Discard below acts on the same project.
    EXPECT_EQ(app.project_tabs[app.current_project].root, std::optional<std::string>(folder("proj")));
    EXPECT_FALSE(palette::answer_confirm(app, confirm, ConfirmChoice::Discard, false));
    // Discard drops the edited document along with the folder. The root is only required to differ
    // from the old one.
    EXPECT_TRUE(app.documents.empty());
    EXPECT_NE(app.project_tabs[app.current_project].root, std::optional<std::string>(folder("proj")));
}

}  // namespace
}  // namespace nv::testing
