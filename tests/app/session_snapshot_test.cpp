/*
 * Checks what a session snapshot contains and when it reaches session.json. A snapshot is
 * collected from the App's open documents, layout, zooms and project tabs, leaving out what cannot
 * be restored, such as terminals and untitled documents, and moving active indexes to match.
 * session::tick compares such snapshots over GUI time and writes one only after it has stopped
 * changing. App::save_session writes directly, and its outcome also decides whether the periodic
 * checks go on.
 */
#include "app/session_snapshot.h"

#include "save_test_fixture.h"

namespace nv {
namespace {

using namespace save_test;

PanelItem panel(PanelItem::Kind k, uint64_t terminal = 0) { return PanelItem{k, terminal}; }

// The active index moves to the last kept item at or before the old one. In the bottom dock the
// active terminal at 3 has two kept items before it, so the new index is 1. A dock with only
// terminals ends up empty with index 0.
TEST(SessionLayout, TerminalsAreLeftOutAndActiveIndexesFollow) {
    using K = PanelItem::Kind;
    Layout l = Layout::default_layout();
    l.bottom.items = {panel(K::Interactions), panel(K::Terminal, 7), panel(K::Log), panel(K::Terminal, 9)};
    l.bottom.active = 3;
    l.bottom.size = 211.5f;
    l.right.items = {panel(K::Terminal, 4)};
    l.right.active = 0;
    l.left.items = {panel(K::Files), panel(K::Outline)};
    l.left.active = 1;

    Layout saved = session::layout_without_terminals(l);
    EXPECT_EQ(saved.bottom.items, (std::vector<PanelItem>{panel(K::Interactions), panel(K::Log)}));
    EXPECT_EQ(saved.bottom.active, 1u);
    EXPECT_EQ(saved.bottom.size, 211.5f);
    EXPECT_TRUE(saved.right.items.empty());
    EXPECT_EQ(saved.right.active, 0u);
    EXPECT_EQ(saved.left, l.left);
    EXPECT_EQ(saved.interactions_below, l.interactions_below);
}

TEST(SessionFiles, ActiveIndexCountsOnlyTheSavedFiles) {
    const std::optional<std::string> none;
    // The byte 0xFF is never valid in UTF-8, so this path is dropped from the files like an
    // untitled one.
    const std::string bad = "/p/\xff.rkt";  // cannot be written as JSON text
    struct Case {
        std::vector<std::optional<std::string>> paths;
        uint64_t active;
        std::vector<std::string> files;
        uint64_t saved_active;
    } cases[] = {
        {{"/a", none, "/b"}, 2, {"/a", "/b"}, 1},  // untitled before the active file is not counted
        {{"/a", none, "/b"}, 1, {"/a", "/b"}, 0},  // untitled active: the file before it
        {{none, "/a"}, 0, {"/a"}, 0},
        {{none, none}, 1, {}, 0},
        {{"/a", bad, "/b"}, 2, {"/a", "/b"}, 1},
        {{"/a", "/b"}, 5, {"/a", "/b"}, 2},  // nothing active stays nothing
    };
    for (const auto& c : cases) {
        // The saved index is the number of kept files up to and including the active tab, less
        // one, but not below 0. An index past the end becomes the number of kept files: 5 with two
        // files gives 2, which again points at nothing.
        auto got = session::tab_files(c.paths, c.active);
        EXPECT_EQ(got.files, c.files);
        EXPECT_EQ(got.active, c.saved_active) << "active " << c.active;
    }
}

class SessionSnapshot : public SaveFixture {
protected:
    std::string session_file() const { return config_dir + "/session.json"; }
    // One frame-logic check at GUI time t.
    void check_at(double t) {
        // Only the GUI clock is set, so seconds of waiting pass at once and the check times are
        // exact.
        gui.time = t;
        session::tick(*app);
    }
};

TEST_F(SessionSnapshot, SnapshotHoldsTheFilesTheLayoutAndTheZooms) {
    write_file(file("a.rkt"), "#lang racket\n");
    open(file("a.rkt"));
    // An untitled document between the two files, so the active index 2 has to be saved as 1.
    add(std::nullopt, "");
    write_file(file("b.rkt"), "#lang racket\n");
    open(file("b.rkt"));
    app->active = 2;
    app->zooms = {{file("b.rkt"), 1.25f}, {file("a.rkt"), 0.75f}};
    app->layout.bottom.items.push_back(PanelItem{PanelItem::Kind::Terminal, 3});

    Session s = app->collect_session();
    EXPECT_EQ(s.files, (std::vector<std::string>{file("a.rkt"), file("b.rkt")}));
    EXPECT_EQ(s.active, 1u);
    EXPECT_EQ(s.layout, session::layout_without_terminals(app->layout));
    EXPECT_EQ(s.zooms, app->zooms);
    ASSERT_EQ(s.projects.size(), 1u);
    // The current project is stored twice, in the top-level fields and as its entry in projects,
    // and the two must agree.
    EXPECT_EQ(s.projects[0], (ProjectSession{s.project, s.files, s.active}));
    EXPECT_EQ(s.current, 0u);
}

TEST_F(SessionSnapshot, WrittenAboutASecondAfterStartThenOnlyOnceChangesSettle) {
    check_at(0.1);  // too early: the first check waits 0.25 s
    EXPECT_FALSE(app->saves.session.pending_json);
    // The first check only remembers the text as pending. It is written at 1.0, once the checks at
    // 0.5, 0.75 and 1.0 have found it unchanged.
    check_at(0.25);
    EXPECT_TRUE(app->saves.session.pending_json);
    check_at(0.5);
    check_at(0.75);
    EXPECT_FALSE(fs::exists(session_file()));
    check_at(1.0);
    ASSERT_TRUE(fs::exists(session_file()));
    const std::string first = read_file(session_file());

    // Unchanged: no further write, no pending text.
    fs::remove(session_file());
    for (double t = 1.25; t < 5; t += 0.25) check_at(t);
    EXPECT_FALSE(fs::exists(session_file()));
    EXPECT_FALSE(app->saves.session.pending_json);

    // A dock size changing at every check is never written while it moves.
    double t = 5;
    // The size goes from 200 to 211, a new value at every check, so the pending text is replaced
    // each time and never settles.
    for (int i = 0; i < 12; ++i, t += 0.25) {
        app->layout.bottom.size = 200.0f + static_cast<float>(i);
        check_at(t);
    }
    EXPECT_FALSE(fs::exists(session_file()));
    // The last size was first seen at 7.75, so it has settled by the check at 8.5, within these
    // four.
    for (int i = 0; i < 4; ++i, t += 0.25) check_at(t);
    ASSERT_TRUE(fs::exists(session_file()));
    EXPECT_NE(read_file(session_file()), first);
    EXPECT_EQ(app->collect_session().layout.bottom.size, 211.0f);
}

TEST_F(SessionSnapshot, AFailedWriteIsReportedOnceAndStopsTheChecks) {
    // A configuration folder below a plain file cannot be created.
    write_file(file("plain"), "x");
    ::setenv("NORVALEN_CONFIG_DIR", file("plain/cfg").c_str(), 1);
    // Eleven checks run, from 0.25 to 2.75. The write is tried and fails once the text has
    // settled, and save_failed then holds back the later checks, so there is one toast and not a
    // row of them.
    for (double t = 0.25; t < 3; t += 0.25) check_at(t);
    ASSERT_EQ(app->toasts.size(), 1u);
    EXPECT_TRUE(app->toasts[0].message.starts_with("Could not save session: ")) << app->toasts[0].message;
    EXPECT_TRUE(app->saves.session.save_failed);

    // The save hook tries again and reports again; a success re-enables
    // the checks.
    app->toasts.clear();
    // save_session does not heed save_failed, so it tries, fails and reports again.
    app->save_session();
    EXPECT_EQ(app->toasts.size(), 1u);
    ::setenv("NORVALEN_CONFIG_DIR", config_dir.c_str(), 1);
    app->save_session();
    EXPECT_FALSE(app->saves.session.save_failed);
    EXPECT_TRUE(fs::exists(session_file()));
    // The written text is remembered, so later checks can tell an unchanged session from a new
    // one.
    EXPECT_EQ(app->saves.session.written_json, app->collect_session().serialize());
}

TEST_F(SessionSnapshot, ThreeProjectTabsWithTheSecondCurrent) {
    // Builds a project tab that is not the current one. Ids come from the App's own counter, so
    // they stay distinct from those of the documents added below.
    auto parked = [&](std::optional<std::string> root, std::vector<std::optional<std::string>> paths, size_t active) {
        ProjectTab t = ProjectTab::empty();
        t.root = std::move(root);
        for (auto& p : paths) {
            const uint64_t id = app->next_document_id++;
            t.documents.push_back(OpenDocument{.editor = EditorView("", static_cast<uint32_t>(id)), .path = p, .id = id});
        }
        t.active = active;
        return t;
    };
    app->project_tabs.clear();
    app->project_tabs.push_back(parked("/p0", {"/p0/a.rkt"}, 0));
    // The current project's slot is only a placeholder: its documents live in the App itself, and
    // the snapshot has to take them from there.
    app->project_tabs.push_back(ProjectTab::empty());
    app->project_tabs.push_back(parked(std::nullopt, {std::nullopt, "/x/d.rkt", "/x/e.rkt"}, 2));
    app->current_project = 1;
    add("/p1/b.rkt", "");
    add(std::nullopt, "");
    add("/p1/c.rkt", "");
    app->active = 2;

    Session s = app->collect_session();
    EXPECT_EQ(s.current, 1u);
    ASSERT_EQ(s.projects.size(), 3u);
    EXPECT_EQ(s.projects[1], (ProjectSession{s.project, s.files, s.active}));
    EXPECT_EQ(s.files, (std::vector<std::string>{"/p1/b.rkt", "/p1/c.rkt"}));
    EXPECT_EQ(s.active, 1u);
    EXPECT_EQ(s.projects[0], (ProjectSession{"/p0", {"/p0/a.rkt"}, 0}));
    // The untitled document is left out, so active index 2, "/x/e.rkt", becomes 1.
    EXPECT_EQ(s.projects[2], (ProjectSession{std::nullopt, {"/x/d.rkt", "/x/e.rkt"}, 1}));
}

// The checks run long enough for a normal session to be written. Not even a pending text may
// appear, so nothing is left over to be written later.
TEST_F(SessionSnapshot, NothingIsWrittenWhileAnAutomationScriptRuns) {
    app->automation.run = std::make_unique<automation::AutomationRun>();
    for (double t = 0.25; t < 5; t += 0.25) check_at(t);
    EXPECT_FALSE(fs::exists(session_file()));
    EXPECT_FALSE(app->saves.session.pending_json);
    // Nor by the save hook.
    app->save_session();
    EXPECT_FALSE(fs::exists(session_file()));
}

}  // namespace
}  // namespace nv
