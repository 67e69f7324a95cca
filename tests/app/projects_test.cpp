#include <filesystem>

#include "app/documents.h"
#include "app_fixture.h"

namespace nv {
namespace {

using testing::AppFixture;

class Projects : public AppFixture {};

TEST_F(Projects, OpeningFoldersUsesTheEmptyTabThenAddsTabs) {
    App& app = make();
    ASSERT_EQ(app.project_tabs.size(), 1u);
    uint64_t first_id = app.project_tabs[0].id;
    std::string a = folder("a"), b = folder("b");

    app.whats_new_active = true;
    app.open_project(a);
    EXPECT_FALSE(app.whats_new_active);
    ASSERT_EQ(app.project_tabs.size(), 1u);
    EXPECT_EQ(app.project_tabs[0].id, first_id);
    ASSERT_TRUE(app.workspace);
    EXPECT_EQ(app.workspace->root, a);
    EXPECT_EQ(app.recents.projects.at(0).path, a);

    app.open_project(b);
    ASSERT_EQ(app.project_tabs.size(), 2u);
    EXPECT_EQ(app.current_project, 1u);
    EXPECT_GT(app.project_tabs[1].id, first_id);
    EXPECT_EQ(app.workspace->root, b);
    // The parked tab keeps its workspace.
    ASSERT_TRUE(app.project_tabs[0].workspace);
    EXPECT_EQ(app.project_tabs[0].workspace->root, a);

    // The same root again (spelled differently) makes its tab current.
    app.open_project(root_ + "/a/.");
    EXPECT_EQ(app.project_tabs.size(), 2u);
    EXPECT_EQ(app.current_project, 0u);
    EXPECT_EQ(app.workspace->root, a);
}

TEST_F(Projects, TabWithDocumentsButNoFolderGetsANewTabForAFolder) {
    App& app = make();
    app.new_file();
    app.open_project(folder("p"));
    EXPECT_EQ(app.project_tabs.size(), 2u);
    EXPECT_EQ(app.current_project, 1u);
    EXPECT_TRUE(app.documents.empty());
    EXPECT_EQ(app.project_tabs[0].documents.size(), 1u);
}

TEST_F(Projects, SwitchingParksDocumentsAndKeepsIdsUnique) {
    App& app = make();
    app.open_file(file("one.rkt", "(1)"));
    app.new_file();
    app.active = 0;
    app.open_project(folder("p"));
    app.new_file();
    ASSERT_EQ(app.documents.size(), 1u);
    // Untitled numbers count per project tab; ids across all of them.
    EXPECT_EQ(app::document_display_name(app.documents[0]), "Untitled");
    EXPECT_EQ(app.documents[0].id, 3u);

    app.switch_project(0);
    EXPECT_EQ(app.documents.size(), 2u);
    EXPECT_EQ(app.active, 0u);
    EXPECT_FALSE(app.workspace);
    EXPECT_EQ(app.project_tabs[1].documents.size(), 1u);
    ASSERT_TRUE(app.project_tabs[1].workspace);

    // Out of range and the current index change nothing but What's New.
    app.whats_new_active = true;
    app.switch_project(7);
    EXPECT_EQ(app.current_project, 0u);
    EXPECT_FALSE(app.whats_new_active);
}

// A check lost while its tab was parked (a server restart, say) is redone
// on return without waiting for an edit; a document whose result is
// current is left alone.
TEST_F(Projects, ReturningToATabForgetsItsChecksInFlightAndSchedulesTheStaleOnes) {
    App& app = make();
    app.settings.online_check_syntax = true;
    app.open_file(file("stale.rkt", "(1)"));
    app.open_file(file("current.rkt", "(2)"));
    app.documents[0].racket.check_in_flight = 41;
    app.documents[1].racket.check_in_flight = 42;
    app.documents[1].racket.check_version = app.documents[1].editor.document.buffer.revision;
    for (auto& d : app.documents) d.racket.check_deadline.reset();
    app.open_project(folder("p"));
    app.switch_project(0);
    ASSERT_EQ(app.documents.size(), 2u);
    EXPECT_FALSE(app.documents[0].racket.check_in_flight);
    EXPECT_FALSE(app.documents[1].racket.check_in_flight);
    EXPECT_EQ(app.documents[0].racket.check_deadline, std::optional<double>(0.0));
    EXPECT_FALSE(app.documents[1].racket.check_deadline);

    app.settings.online_check_syntax = false;
    for (auto& d : app.documents) d.racket.check_deadline.reset();
    app.switch_project(1);
    app.switch_project(0);
    EXPECT_FALSE(app.documents[0].racket.check_deadline);
}

TEST_F(Projects, UnsavedNamesCoverEveryTabInOrder) {
    App& app = make();
    app.new_file();
    app.new_file();
    type(app.documents[0], "x");
    type(app.documents[1], "y");
    app.open_project(folder("p"));
    app.open_file(file("p/f.rkt", "(f)"));
    type(app.documents[0], "z");
    app.open_project(folder("q"));
    app.new_file();
    app.documents[0].modified = true;  // a language change alone counts
    app.switch_project(1);
    EXPECT_EQ(app.unsaved_document_names(), (std::vector<std::string>{"f.rkt", "Untitled", "Untitled 2", "Untitled"}));
}

TEST_F(Projects, ClosingTabs) {
    App& app = make();
    std::string a = folder("a"), b = folder("b"), c = folder("c");
    app.open_project(a);
    app.open_project(b);
    app.open_project(c);
    uint64_t id_a = app.project_tabs[0].id, id_b = app.project_tabs[1].id;

    // The current last tab: the previous one becomes current.
    app.close_project(2, false);
    ASSERT_EQ(app.project_tabs.size(), 2u);
    EXPECT_EQ(app.current_project, 1u);
    EXPECT_EQ(app.workspace->root, b);

    // A parked tab before the current one: the current tab stays.
    app.close_project(0, false);
    ASSERT_EQ(app.project_tabs.size(), 1u);
    EXPECT_EQ(app.current_project, 0u);
    EXPECT_EQ(app.project_tabs[0].id, id_b);

    // The only tab is replaced by an empty one with a new id.
    app.close_project(0, false);
    ASSERT_EQ(app.project_tabs.size(), 1u);
    EXPECT_FALSE(app.workspace);
    EXPECT_FALSE(app.project_tabs[0].root);
    EXPECT_GT(app.project_tabs[0].id, id_b);
    EXPECT_NE(app.project_tabs[0].id, id_a);

    // The current first tab: the next one becomes current.
    app.open_project(a);
    app.open_project(b);
    app.switch_project(0);
    app.close_project(0, false);
    EXPECT_EQ(app.workspace->root, b);
}

TEST_F(Projects, ClosingATabWithUnsavedWorkAsksFirst) {
    App& app = make();
    app.new_file();
    type(app.documents[0], "x");
    app.open_project(folder("p"));
    app.close_project(0, false);
    EXPECT_EQ(app.project_tabs.size(), 2u);
    EXPECT_EQ(app.current_project, 0u);
    EXPECT_TRUE(std::holds_alternative<overlays::CloseFolderConfirm>(app.overlay));
    app.close_project(0, true);
    EXPECT_EQ(app.project_tabs.size(), 1u);
    EXPECT_TRUE(app.workspace);
    EXPECT_TRUE(app.unsaved_document_names().empty());
}

// The index, watcher and search threads are detached and may fire after the
// window has closed: what they hold must not reach the GUI link any more.
TEST_F(Projects, AWorkspaceRepainterFallsSilentOnceTheAppIsGone) {
    std::filesystem::create_directories(root_ + "/p");
    App& app = make();
    app.open_project(root_ + "/p");
    const Repainter kept = app.workspace->repainter;
    // While the App lives, the index thread may ask for a repaint of its own
    // at any moment (when it publishes the folder's index), so only the
    // kept repainter's share is certain here.
    const int before = gui_.repaints.load();
    kept.request();
    EXPECT_GE(gui_.repaints.load(), before + 1);
    kept.request_after(std::chrono::milliseconds(250));
    ASSERT_EQ(gui_.take_delayed(), std::vector<double>{0.25});

    app_.reset();
    const int after = gui_.repaints.load();
    kept.request();
    kept.request_after(std::chrono::milliseconds(250));
    EXPECT_EQ(gui_.repaints.load(), after);
    EXPECT_TRUE(gui_.take_delayed().empty());
}

}  // namespace
}  // namespace nv
