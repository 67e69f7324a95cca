/*
 * Exercises the App's state without a window, then version comparison and the Racket transcript on
 * their own. The App tests first write settings, session or marker files into the fixture's
 * private configuration folder, then call make(), which starts an App on that folder, and check
 * its public fields. Order matters: what is written after make() reaches only the next App. The
 * fixture holds one App at a time, so a second make() plays the part of a restart and ends the
 * life of references to the previous one.
 */
#include "app/app.h"
#include "app/documents.h"
#include "app_fixture.h"
#include "update/semver.h"
#include "platform/fs.h"
#include "util/version.h"

namespace nv {
namespace {

using testing::AppFixture;

class AppState : public AppFixture {};

TEST_F(AppState, UnsavedDocumentNames) {
    App& app = make();
    app.new_file();
    // A new file without text has nothing to lose and is not listed.
    EXPECT_TRUE(app.unsaved_document_names().empty());
    type(app.documents[0], "x");
    EXPECT_EQ(app.unsaved_document_names(), std::vector<std::string>{"Untitled"});
    app.new_file();
    type(app.documents[1], "y");
    EXPECT_EQ(app.unsaved_document_names(), (std::vector<std::string>{"Untitled", "Untitled 2"}));

    // A language change with the text unchanged counts.
    App& b = make();
    // `app` is dangling from here on, since make() has replaced the App it referred to.
    b.open_file(file("a.rkt", "(a)"));
    EXPECT_TRUE(b.unsaved_document_names().empty());
    b.documents[0].modified = true;
    EXPECT_EQ(b.unsaved_document_names(), std::vector<std::string>{"a.rkt"});
}

TEST_F(AppState, ActiveIndexPastTheEndMeansNoDocument) {
    App& app = make();
    EXPECT_EQ(app.active_document(), nullptr);
    app.new_file();
    // With one document the only valid index is 0, so 1 is the first value past the end.
    app.active = 1;
    EXPECT_EQ(app.active_document(), nullptr);
    app.active = 0;
    app.close_document(app.documents[0].id, false);
    EXPECT_TRUE(app.documents.empty());
    EXPECT_EQ(app.active, 0u);
}

TEST_F(AppState, SetThemeFallsBackToTheBuiltInTheme) {
    App& app = make();
    app.set_theme("No Such Theme", false);
    EXPECT_EQ(app.theme.name, "Ovrel One Dark");
    EXPECT_EQ(app.settings.theme, "Ovrel One Dark");
    // The flag passed to set_theme decides this: with false the fallback is used but no save is
    // scheduled, with true settings_save_at is set.
    EXPECT_FALSE(app.settings_save_at);
    // Overwritten so that the check after the second call cannot pass on the name left by the
    // first.
    app.settings.theme = "Something Else";
    app.set_theme("No Such Theme", true);
    EXPECT_EQ(app.settings.theme, "Ovrel One Dark");
    EXPECT_TRUE(app.settings_save_at);
}

// The table takes 1.0.0-beta.16 as the running version, so the rows near it must move along with
// kVersion: under a later version the "same version" row would count as an upgrade. The last row
// shows that an older version file is enough without settings, and that a leading "v" is accepted.
TEST_F(AppState, WhatsNewAfterAnUpgrade) {
    struct Case {
        std::optional<std::string> last_version;
        bool settings_exist;
        bool shown;
    };
    const Case cases[] = {
        {std::nullopt, false, false},         // first installation
        {std::nullopt, true, true},           // from before the version file
        {"1.0.0-beta.15\n", true, true},      // upgrade
        {"1.0.0-beta.16", true, false},       // same version
        {"1.0.0", true, false},               // a newer version ran here
        {"v1.0.0-beta.9", false, true},
    };
    for (const auto& c : cases) {
        // The App of the previous row has written its own last-version here, which would decide
        // the next row.
        std::filesystem::remove_all(config_);
        std::filesystem::create_directories(config_);
        if (c.last_version) std::ofstream(config_ + "/last-version") << *c.last_version;
        if (c.settings_exist) std::ofstream(config_ + "/settings.json") << "{}";
        App& app = make();
        EXPECT_EQ(app.whats_new_open, c.shown) << c.last_version.value_or("none");
        EXPECT_EQ(app.whats_new_active, c.shown);
        EXPECT_EQ(app.whats_new_opened, c.shown ? 1u : 0u);
        // Every start records the running version, even over a newer one such as "1.0.0". The
        // comparison is exact, so the file has no trailing newline.
        EXPECT_EQ(platform::read_file(config_ + "/last-version").value_or(""), kVersion);
    }
}

TEST_F(AppState, NoConfigurationFolderWritesNoVersionFileWhereTheProgramStarted) {
    const auto start = std::filesystem::current_path();
    // With an empty folder name a relative "last-version" would land in the current folder, so the
    // test moves to one where such a file can be noticed.
    std::filesystem::current_path(root_);
    EXPECT_FALSE(app::check_whats_new(""));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/last-version"));
    // The current folder belongs to the whole process and TearDown deletes root_, so later tests
    // would otherwise run from a deleted folder.
    std::filesystem::current_path(start);
}

TEST_F(AppState, UpgradeWithAFileOnTheCommandLineKeepsTheFileInFront) {
    // Settings without a last-version file count as an upgrade, which opens What's New.
    std::ofstream(config_ + "/settings.json") << "{}";
    std::string p = file("cli.rkt", "(cli)");
    App& app = make({p});
    EXPECT_TRUE(app.whats_new_open);
    EXPECT_FALSE(app.whats_new_active);
    ASSERT_EQ(app.documents.size(), 1u);
    EXPECT_EQ(app.documents[0].path, p);
}

TEST_F(AppState, CommandLinePathsOpenFoldersAsProjectsAndReportMissingFiles) {
    std::string dir = folder("proj");
    std::string missing = root_ + "/nope.rkt";
    App& app = make({dir, missing});
    ASSERT_TRUE(app.workspace);
    // folder() returns the canonical path, which matches because Workspace::open canonicalises its
    // root too.
    EXPECT_EQ(app.workspace->root, dir);
    EXPECT_TRUE(app.documents.empty());
    ASSERT_EQ(app.toasts.size(), 1u);
    // Only the beginning is compared, leaving the rest of the message free to vary.
    EXPECT_TRUE(app.toasts[0].message.starts_with("Could not open " + missing));
}

class SessionRestore : public AppFixture {
protected:
    // Must run before make(), because the session is read while the App is being created.
    void write_session(const std::string& json) { std::ofstream(config_ + "/session.json") << json; }
};

// Three kinds of stale data are mixed: a missing project folder, a deleted file, and indices past
// the end (active 4 with one file, current 9 with two remaining tabs).
TEST_F(SessionRestore, ProjectsFilesAndTheCurrentTab) {
    std::string gone_dir = root_ + "/gone";
    std::string p = folder("p");
    std::string f1 = file("p/one.rkt", "(1)"), f2 = file("p/two.rkt", "(2)"), loose = file("loose.rkt", "(l)");
    write_session(R"({"projects": [
        {"project": ")" + gone_dir + R"(", "files": [")" + root_ + R"(/gone/x.rkt"], "active": 0},
        {"project": null, "files": [")" + loose + R"("], "active": 4},
        {"project": ")" + p + R"(", "files": [")" + f1 + R"(", ")" + root_ + R"(/p/deleted.rkt", ")" + f2 +
                  R"("], "active": 1}
      ], "current": 9})");
    App& app = make();
    // The first entry is skipped; the next one uses the initial tab.
    ASSERT_EQ(app.project_tabs.size(), 2u);
    // 9 is brought down to the last tab that was restored.
    EXPECT_EQ(app.current_project, 1u);
    ASSERT_TRUE(app.workspace);
    EXPECT_EQ(app.workspace->root, p);
    ASSERT_EQ(app.documents.size(), 2u);
    EXPECT_EQ(app.documents[0].path, f1);
    EXPECT_EQ(app.documents[1].path, f2);
    // Index 1 named the deleted file. With that file gone the same index falls on two.rkt.
    EXPECT_EQ(app.active, 1u);
    // The documents of a tab that is not current are kept in its project_tabs entry, those of the
    // current one in app.documents.
    ASSERT_EQ(app.project_tabs[0].documents.size(), 1u);
    EXPECT_EQ(app.project_tabs[0].documents[0].path, loose);
    EXPECT_EQ(app.project_tabs[0].active, 0u);
    // Paths missing from a session are skipped silently, unlike a missing path on the command
    // line, which gives a toast.
    EXPECT_TRUE(app.toasts.empty());
}

// Here files and active stand at the top level, without a projects list. Of the layout, Docs is
// dropped although the left side names it, and Visualizer, which the session lacks, is put between
// Stepper and Tests.
TEST_F(SessionRestore, OlderSingleProjectFieldsAndTheLayoutRules) {
    std::string f = file("old.rkt", "(old)");
    write_session(R"({"files": [")" + f + R"("], "active": 0,
        "layout": {"left": {"open": true, "size": 200, "items": ["Docs", "Files"], "active": 1},
                   "right": {"open": false, "size": 300, "items": ["Outline", "Stepper", "Tests"], "active": 0},
                   "bottom": {"open": false, "size": 200, "items": [], "active": 0}}})");
    App& app = make();
    ASSERT_EQ(app.documents.size(), 1u);
    EXPECT_EQ(app.documents[0].path, f);
    EXPECT_FALSE(app.layout.find_panel(PanelItem{PanelItem::Kind::Docs}));
    std::vector<PanelItem::Kind> right;
    for (const auto& i : app.layout.right.items) right.push_back(i.kind);
    EXPECT_EQ(right, (std::vector<PanelItem::Kind>{PanelItem::Kind::Outline, PanelItem::Kind::Stepper,
                                                   PanelItem::Kind::Visualizer, PanelItem::Kind::Tests}));
}

// The marker file "reopening" carries the state from one start to the next: it exists while
// documents have been reopened and no normal end has followed, so finding it at startup means the
// last run broke off.
TEST_F(SessionRestore, AStartThatEndedWhileReopeningSkipsTheDocumentsOnce) {
    const std::string p = folder("p");
    const std::string f = file("p/crashes.rkt", "(c)");
    const std::string session = R"({"projects": [{"project": ")" + p + R"(", "files": [")" + f + R"("], "active": 0}]})";
    write_session(session);
    const auto marker = std::filesystem::path(config_) / "reopening";
    {
        // Ordinary start: the documents come back; the marker outlasts the
        // first frames (a crash while drawing them counts) and goes at a
        // normal end.
        App& app = make();
        EXPECT_EQ(app.documents.size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(marker));
        for (std::uint64_t f = 0; f < 6; ++f) app.logic(f);
        EXPECT_TRUE(std::filesystem::exists(marker));
        app.on_exit();
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
    // That start ended before its first frame: the next reopens the project
    // only, says why, and leaves the session file alone.
    std::ofstream(marker) << "";
    // The first App lives in app_ until this call replaces it; the block above ended only the
    // reference.
    App& after = make();
    ASSERT_TRUE(after.workspace);
    EXPECT_EQ(after.workspace->root, p);
    EXPECT_TRUE(after.documents.empty());
    ASSERT_EQ(after.toasts.size(), 1u);
    EXPECT_EQ(after.toasts[0].message,
              "Norvalen closed unexpectedly while reopening files last time; they were not reopened.");
    // Read before on_exit and compared byte for byte, so starting without the documents must not
    // rewrite the session.
    std::ifstream in(config_ + "/session.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), session);
    after.on_exit();
    EXPECT_FALSE(std::filesystem::exists(marker));
    // and the one after that reopens the documents again.
    App& again = make();
    // The file returns although the run before ended with no document open, so that run's exit
    // must not have dropped it from the session.
    EXPECT_EQ(again.documents.size(), 1u);
}

TEST_F(SessionRestore, NotWithCommandLinePathsOrWhenSwitchedOff) {
    std::string kept = file("kept.rkt", "(k)"), cli = file("cli.rkt", "(c)");
    write_session(R"({"files": [")" + kept + R"("], "active": 0, "zooms": {")" + cli + R"(": 2.0}})");
    // A path on the command line keeps the session's files closed, so kept.rkt must not appear.
    App& app = make({cli});
    ASSERT_EQ(app.documents.size(), 1u);
    EXPECT_EQ(app.documents[0].path, cli);
    // Zooms come from the session whether or not it is restored.
    EXPECT_FLOAT_EQ(app.documents[0].zoom, 2.0f);

    // This start has no command line paths, so only the setting can hold the session back.
    std::ofstream(config_ + "/settings.json") << R"({"restore_session": false})";
    App& off = make();
    EXPECT_TRUE(off.documents.empty());
}

TEST_F(SessionRestore, AutomationFileThatIsMissingStartsNormally) {
    std::string kept = file("kept.rkt", "(k)");
    write_session(R"({"files": [")" + kept + R"("], "active": 0})");
    ::setenv("NORVALEN_AUTOMATION", (root_ + "/no-such-script.json").c_str(), 1);
    App& app = make();
    ::unsetenv("NORVALEN_AUTOMATION");
    // A script that cannot be found does not count as an automation run, so the session is
    // restored as usual.
    EXPECT_FALSE(app.automation.run);
    EXPECT_EQ(app.documents.size(), 1u);
}

}  // namespace
}  // namespace nv

namespace nv {
namespace {

// The rows cover the precedence rules: numeric parts compare as numbers (beta.16 over beta.9,
// 1.10.0 over 1.9.0), a release beats its pre-releases, a numeric identifier ranks below a word,
// and build metadata is ignored. Text that is no version gives false on either side.
TEST(UpdateVersions, NewerBySemanticPrecedence) {
    struct Case {
        std::string_view a, b;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.0-beta.16", "1.0.0-beta.15", true}, {"1.0.0-beta.16", "1.0.0-beta.16", false},
        {"1.0.0-beta.16", "1.0.0-beta.9", true},  {"1.0.0-beta.16", "1.0.0", false},
        {"1.0.0", "1.0.0-rc.1", true},            {"v1.2.0", "1.1.9", true},
        {"1.0.0-beta.2", "1.0.0-beta", true},     {"1.0.0-beta", "1.0.0-alpha.5", true},
        {"1.0.0-1", "1.0.0-alpha", false},        {"1.10.0", "1.9.0", true},
        {"1.0.0+build.5", "1.0.0", false},        {"garbage", "1.0.0", false},
        {"1.0.0", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(update::is_newer_version(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace nv

namespace nv {
namespace {

transcript::Text out(std::string t, OutputStream s = OutputStream::Out) { return {std::move(t), s}; }

// Text joins the last entry only if that is text of the same stream. "a" and "b" make one entry,
// "c" and "d" change stream and bring the count to 3, and the notice keeps "e" apart from "d",
// giving 5.
TEST(Transcript, RunsOfOneStreamMerge) {
    RacketDocState r(1);
    EXPECT_EQ(r.check_version, kNoVersion);
    EXPECT_EQ(r.seen_version, kNoVersion);
    r.push_transcript(out("a"));
    r.push_transcript(out("b"));
    ASSERT_EQ(r.transcript.size(), 1u);
    EXPECT_EQ(std::get<transcript::Text>(r.transcript[0]).text, "ab");
    r.push_transcript(out("c", OutputStream::Err));
    r.push_transcript(out("d"));
    EXPECT_EQ(r.transcript.size(), 3u);
    r.push_transcript(transcript::Notice{"n"});
    r.push_transcript(out("e"));
    EXPECT_EQ(r.transcript.size(), 5u);
    EXPECT_TRUE(r.transcript_changed);
}

TEST(Transcript, MergedTextKeepsItsLast400000BytesAtACharacterBoundary) {
    RacketDocState r(1);
    r.push_transcript(out(std::string(400'000, 'a')));
    r.push_transcript(out("b"));
    auto& t = std::get<transcript::Text>(r.transcript[0]).text;
    // 400,001 bytes are one too many, so the oldest "a" goes and the new "b" stays at the end.
    EXPECT_EQ(t.size(), 400'000u);
    EXPECT_EQ(t.back(), 'b');

    // "é" is two bytes; the cut would fall on its second one.
    RacketDocState v(3);
    // 1 + 2 + 399,997 bytes fill the limit exactly. Adding "yz" asks for two bytes to go, which
    // would split "é", so all three leading bytes go and 399,999 remain.
    v.push_transcript(out("a\xC3\xA9" + std::string(399'997, 'x')));
    v.push_transcript(out("yz"));
    auto& z = std::get<transcript::Text>(v.transcript[0]).text;
    EXPECT_EQ(z.size(), 399'999u);
    EXPECT_EQ(z.front(), 'x');
}

TEST(Transcript, OldestFiveHundredGoPastThreeThousand) {
    RacketDocState r(1);
    for (int i = 0; i < 3000; ++i) r.push_transcript(transcript::Notice{std::to_string(i)});
    // Gives each entry a height, so the check below can show that removing entries clears them
    // all: the remaining ones would no longer line up.
    r.entry_heights.assign(3000, 10.0f);
    r.push_transcript(out("x"));
    r.push_transcript(out("y"));  // a merge removes nothing
    // The 3,001st entry removes the first 500, which leaves 2,501 and makes notice "500" the
    // first.
    EXPECT_EQ(r.transcript.size(), 2501u);
    EXPECT_TRUE(r.entry_heights.empty());
    EXPECT_EQ(std::get<transcript::Notice>(r.transcript[0]).text, "500");

    RacketDocState h(2);
    h.push_transcript(transcript::Notice{"a"});
    h.push_transcript(out("b"));
    h.entry_heights = {1.0f, 2.0f};
    h.push_transcript(out("c"));
    // The merge changed only the last entry's text, so its height is dropped while the first entry
    // keeps its own.
    EXPECT_EQ(h.entry_heights, std::vector<float>{1.0f});
}

}  // namespace
}  // namespace nv
