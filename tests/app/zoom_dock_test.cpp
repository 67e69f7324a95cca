/*
 * Checks panel toggling, zoom steps and the choice of a terminal's folder, first as plain
 * functions on values and then through an App. The plain tests start from the default layout or a
 * bare number and need no setup. The fixture builds a fresh App around a fake window link and a
 * temporary folder that also holds its configuration; tests give it commands and read the outcome
 * from its layout, zooms, terminals and toasts. The App is destroyed before its folder is removed.
 */
#include "app/zoom_dock.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/app.h"
#include "platform/folders.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using K = PanelItem::Kind;

// The id tells terminals apart; the other panels used here are identified by kind and keep id 0.
PanelItem item(K k, uint64_t id = 0) { return PanelItem{k, id}; }

TEST(ZoomDock, TogglePanelHidesWhatIsShownAndRevealsTheRest) {
    // `before` changes a default layout, `panel` is toggled once, and `check` looks at the result.
    // An ASSERT inside `check` leaves just that lambda, so the remaining cases still run.
    struct Case {
        const char* what;
        std::function<void(Layout&)> before;
        PanelItem panel;
        std::function<void(const Layout&)> check;
    };
    // The cases rely on the default layout: the left dock is open with three items, Files is first
    // and active, and Tests is in the right dock.
    const Case cases[] = {
        {"active and open: its dock closes, items kept", [](Layout&) {}, item(K::Files),
         [](const Layout& l) {
             EXPECT_FALSE(l.left.open);
             EXPECT_EQ(l.left.items.size(), 3u);
             EXPECT_EQ(l.left.active, 0u);
         }},
        {"in the open dock but not active: made active", [](Layout& l) { l.left.active = 2; }, item(K::Files),
         [](const Layout& l) {
             EXPECT_TRUE(l.left.open);
             EXPECT_EQ(l.left.active, 0u);
         }},
        {"active in a closed dock: the dock opens", [](Layout& l) { l.left.open = false; }, item(K::Files),
         [](const Layout& l) { EXPECT_TRUE(l.left.open); }},
        {"in the right dock: shown there", [](Layout&) {}, item(K::Tests),
         [](const Layout& l) { EXPECT_EQ(l.right.items[l.right.active], item(K::Tests)); }},
        {"in no dock: appended to the left dock, opened",
         [](Layout& l) {
             // Taking Outline out leaves two items, so the appended panel brings the count back to
             // three and gets index 2.
             l.remove_panel(item(K::Outline));
             l.left.open = false;
         },
         item(K::Outline),
         [](const Layout& l) {
             EXPECT_TRUE(l.left.open);
             ASSERT_EQ(l.left.items.size(), 3u);
             EXPECT_EQ(l.left.items.back(), item(K::Outline));
             EXPECT_EQ(l.left.active, 2u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l = Layout::default_layout();
        c.before(l);
        zoom_dock::toggle_panel(l, c.panel);
        c.check(l);
    }
    // Twice on the shown panel: closed, then open again with it active.
    Layout l = Layout::default_layout();
    zoom_dock::toggle_panel(l, item(K::Files));
    zoom_dock::toggle_panel(l, item(K::Files));
    EXPECT_TRUE(l.left.open);
    EXPECT_EQ(l.left.active, 0u);
}

TEST(ZoomDock, PanelLookUpMatchesTerminalsById) {
    Layout l = Layout::default_layout();
    // Problems already has index 0 in the bottom dock, so the terminals land at 1 and 2, and the
    // one revealed last is active.
    l.reveal_panel(item(K::Terminal, 7), DockSide::Bottom);
    l.reveal_panel(item(K::Terminal, 9), DockSide::Bottom);
    EXPECT_EQ(l.find_panel(item(K::Terminal, 7)), (std::pair{DockSide::Bottom, std::size_t{1}}));
    EXPECT_FALSE(l.find_panel(item(K::Terminal, 8)));
    EXPECT_EQ(l.bottom.active, 2u);
    // Revealing one already docked only activates it.
    l.reveal_panel(item(K::Terminal, 7), DockSide::Left);
    EXPECT_EQ(l.bottom.active, 1u);
    EXPECT_EQ(l.left.items.size(), 3u);
    // Removing the active one keeps a valid active index.
    l.remove_panel(item(K::Terminal, 7));
    EXPECT_EQ(l.bottom.items, (std::vector<PanelItem>{item(K::Problems), item(K::Terminal, 9)}));
    EXPECT_EQ(l.bottom.active, 1u);
}

TEST(ZoomDock, ZoomStepsRoundToTenthsWithinTheLimits) {
    float z = 1.0f;
    // 0.1f has no exact binary value, and ten plain additions would drift; rounding to tenths at
    // each step keeps the result at 2.0.
    for (int i = 0; i < 10; ++i) z = zoom_dock::next_zoom(z, ZoomMode::Step, 0.1f);
    EXPECT_FLOAT_EQ(z, 2.0f);
    for (int i = 0; i < 5; ++i) z = zoom_dock::next_zoom(z, ZoomMode::Step, 0.1f);
    EXPECT_FLOAT_EQ(z, 2.5f);
    // 2.5 is the upper limit, so a further step changes nothing. The repeated 0.5 in the list
    // below checks the lower limit in the same way.
    EXPECT_FLOAT_EQ(zoom_dock::next_zoom(z, ZoomMode::Step, 0.1f), 2.5f);
    z = 1.0f;
    const float down[] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.5f};
    for (float want : down) {
        z = zoom_dock::next_zoom(z, ZoomMode::Step, -0.1f);
        EXPECT_FLOAT_EQ(z, want);
    }
    // A step of 0 shows the rounding alone. 1.25 is exact in binary, so the next line tests a real
    // tie.
    EXPECT_FLOAT_EQ(zoom_dock::next_zoom(1.234f, ZoomMode::Step, 0.0f), 1.2f);
    EXPECT_FLOAT_EQ(zoom_dock::next_zoom(1.25f, ZoomMode::Step, 0.0f), 1.3f);  // halves away from zero
    // Reset ignores both the current zoom and the step.
    EXPECT_FLOAT_EQ(zoom_dock::next_zoom(2.5f, ZoomMode::Reset, 0.1f), 1.0f);
}

TEST(ZoomDock, TerminalFolderChoice) {
    const std::optional<std::string> none;
    // The first folder wins when given, then the folder that holds the file, then the home folder,
    // and "/" when there is nothing else. A bare file name has an empty parent, so it falls
    // through to home.
    EXPECT_EQ(zoom_dock::terminal_folder("/proj", "/else/a.rkt", "/home/u"), "/proj");
    EXPECT_EQ(zoom_dock::terminal_folder(none, "/else/a.rkt", "/home/u"), "/else");
    EXPECT_EQ(zoom_dock::terminal_folder(none, "a.rkt", "/home/u"), "/home/u");  // no parent folder
    EXPECT_EQ(zoom_dock::terminal_folder(none, none, "/home/u"), "/home/u");
    EXPECT_EQ(zoom_dock::terminal_folder(none, none, none), "/");
}

// Time stands still and repaint requests are dropped, so a test depends on the calls it makes and
// not on a running window.
class FakeGui final : public GuiLink {
public:
    double now() const override { return 0.0; }
    void request_repaint() override {}
    void request_repaint_after(double) override {}
};

class ZoomDockApp : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` writes the unique name over the X characters, so it needs a writable string
        // that outlives the call.
        std::string tmpl = (fs::temp_directory_path() / "nv-zoomdock-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        fs::create_directories(root_ / "config");
        ::setenv("NORVALEN_CONFIG_DIR", (root_ / "config").c_str(), 1);
        CreationContext ctx;
        ctx.gui = &gui_;
        app_ = App::create(std::move(ctx), {}, (root_ / "config").string());
        // Messages from startup would spoil the tests that count toasts.
        app_->toasts.clear();
        // A fixed shell keeps the user's own shell setting out of the results.
        app_->settings.shell = "/bin/sh";
    }
    void TearDown() override {
        // The App goes first, while its folder and the environment variable still exist. The
        // `error_code` overload below keeps a failed clean-up from throwing.
        app_.reset();
        ::unsetenv("NORVALEN_CONFIG_DIR");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string saved_file(const std::string& name) {
        auto p = root_ / name;
        // The temporary stream closes at the end of this statement, so the content is written
        // before the path is returned.
        std::ofstream(p) << "x";
        return p.string();
    }
    FakeGui gui_;
    fs::path root_;
    std::unique_ptr<App> app_;
};

TEST_F(ZoomDockApp, ZoomIsRememberedPerFileOnly) {
    app_->zoom_document(ZoomMode::Step, 0.1f);  // no document: nothing
    EXPECT_TRUE(app_->zooms.empty());

    const std::string path = saved_file("a.rkt");
    app_->open_file(path);
    app_->run_command(Command::ZoomIn);
    EXPECT_FLOAT_EQ(app_->zooms.at(path), 1.1f);
    app_->run_command(Command::ZoomOut);  // back to 1 in steps: entry gone
    EXPECT_TRUE(app_->zooms.empty());
    // Down to 0.9 and then reset: a return to 1 drops the entry by this way too, since the default
    // zoom is not stored.
    app_->run_command(Command::ZoomOut);
    app_->run_command(Command::ZoomReset);
    EXPECT_FLOAT_EQ(app_->active_document()->zoom, 1.0f);
    EXPECT_TRUE(app_->zooms.empty());

    // An untitled document has no path to serve as a key, so its zoom lives in the document alone.
    app_->new_file();
    app_->run_command(Command::ZoomIn);
    EXPECT_FLOAT_EQ(app_->active_document()->zoom, 1.1f);
    EXPECT_TRUE(app_->zooms.empty());
}

TEST_F(ZoomDockApp, TerminalsGetTheirOwnIdsInTheBottomDock) {
    app_->new_file();  // untitled, no folder: the terminal starts at home
    const uint64_t doc_id = app_->active_document()->id;
    app_->run_command(Command::NewTerminal);
    app_->run_command(Command::NewTerminal);
    ASSERT_EQ(app_->terminals.tabs.size(), 2u);
    // These references are taken after both terminals exist, because adding a tab could move the
    // earlier one in memory.
    const auto& first = app_->terminals.tabs[0];
    const auto& second = app_->terminals.tabs[1];
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.id, doc_id);
    EXPECT_NE(first.view_id, second.view_id);
    EXPECT_NE(first.view_id, 0u);
    EXPECT_TRUE(first.focus_requested && second.focus_requested);
    EXPECT_EQ(first.session.working_dir(), zoom_dock::terminal_folder({}, {}, platform::home_dir()));
    const auto& bottom = app_->layout.bottom;
    EXPECT_TRUE(bottom.open);
    ASSERT_EQ(bottom.items.size(), 3u);
    EXPECT_EQ(bottom.items[bottom.active], item(K::Terminal, second.id));
    // Terminals draw their ids from the same counter as documents, which is why an id can't belong
    // to both.
    EXPECT_EQ(app_->next_document_id, second.id + 1);
}

TEST_F(ZoomDockApp, TerminalFailureIsANotificationOnly) {
    // The folder is checked at once; a missing shell only at the first show.
    const char* old_home = std::getenv("HOME");
    // The value is copied, as the pointer from `getenv` may no longer be valid after the `setenv`
    // that follows.
    std::string saved = old_home ? old_home : "";
    ::setenv("HOME", "/no/such/home", 1);
    const Layout before = app_->layout;
    const uint64_t next_id = app_->next_document_id;
    app_->new_terminal(0);
    // HOME is restored before the checks, so a failed ASSERT cannot leave the wrong value for
    // later tests.
    if (old_home) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
    EXPECT_TRUE(app_->terminals.tabs.empty());
    // A refused terminal leaves no trace: no tab, no panel, and no id taken from the counter.
    EXPECT_EQ(app_->layout, before);
    EXPECT_EQ(app_->next_document_id, next_id);
    ASSERT_EQ(app_->toasts.size(), 1u);
    EXPECT_EQ(app_->toasts[0].kind, ToastKind::Error);
    EXPECT_EQ(app_->toasts[0].message, "Could not start terminal: not a directory: /no/such/home");
}

TEST_F(ZoomDockApp, DockCommandsFlipOnlyTheirFlag) {
    const Layout before = app_->layout;
    app_->run_command(Command::ToggleLeftPanel);
    app_->run_command(Command::ToggleBottomPanel);
    // Comparing whole layouts shows that the two commands changed nothing besides the two flags,
    // and negating them avoids assuming how they started.
    Layout want = before;
    want.left.open = !want.left.open;
    want.bottom.open = !want.bottom.open;
    EXPECT_EQ(app_->layout, want);
    app_->run_command(Command::ShowSearch);
    // The left dock was just toggled shut, so showing Search has to open it as well as make the
    // panel active.
    EXPECT_TRUE(app_->layout.left.open);
    EXPECT_EQ(app_->layout.left.items[app_->layout.left.active], item(K::Search));
    EXPECT_TRUE(app_->search_focus_requested);
}

}  // namespace
}  // namespace nv
