/*
 * Checks how raco and other programs are found, how their command lines are built and how they end
 * up as terminal tabs. The first tests call the lookup and command functions directly on files
 * made in the fixture's temporary folder. The later ones run commands through an App, with PATH
 * reduced to a stub raco so that no installed one is started. A command that is found adds a tab
 * in the bottom dock; one that is not found leaves a toast instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "app/prompts.h"
#include "app/terminal_programs.h"
#include "app_fixture.h"

namespace nv {
namespace {

using racket_ui::TerminalProgram;

class TerminalPrograms : public testing::AppFixture {
protected:
    // Gives the script its execute permission after writing it, since a newly created file
    // normally lacks it.
    std::string executable(const std::string& name) {
        const std::string p = file(name, "#!/bin/sh\n");
        ::chmod(p.c_str(), 0755);
        return p;
    }
    // PATH holds only a stub raco until the test ends.
    void raco_alone_on_path() {
        executable("bin/raco");
        const char* old = std::getenv("PATH");
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // that getenv returned.
        saved_path_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("PATH", (root_ + "/bin").c_str(), 1);
    }
    void TearDown() override {
        // PATH belongs to the whole process, so a changed value would leak into later tests. In
        // tests that never replaced it, saved_path_ is empty and PATH is left alone.
        if (saved_path_) ::setenv("PATH", saved_path_->c_str(), 1);
        AppFixture::TearDown();
    }
    std::optional<std::string> saved_path_;
};

TEST_F(TerminalPrograms, RacoBesideRacketElseTheBareName) {
    const std::string racket = executable("rk/bin/racket");
    // There is no raco next to racket yet, so the bare name is returned for a later search. Once
    // the file exists, the same call returns its full path.
    EXPECT_EQ(racket_ui::raco_program(racket), "raco");
    const std::string raco = executable("rk/bin/raco");
    EXPECT_EQ(racket_ui::raco_program(racket), raco);
    EXPECT_EQ(racket_ui::raco_program(std::nullopt), "raco");
}

TEST_F(TerminalPrograms, CreateExecutableWritesBesideTheSource) {
    // The output name is the source path without its extension. Only a dot in the last part
    // counts: the one in the folder name v1.2 is left alone.
    EXPECT_EQ(racket_ui::create_executable_command("raco", "/work/game.rkt"),
              (TerminalProgram{"raco", {"exe", "-o", "/work/game", "/work/game.rkt"}}));
    EXPECT_EQ(racket_ui::create_executable_command("/r/raco", "/work/v1.2/main"),
              (TerminalProgram{"/r/raco", {"exe", "-o", "/work/v1.2/main", "/work/v1.2/main"}}));
}

TEST_F(TerminalPrograms, FindsBareNamesOnThePathAndRefusesFolders) {
    const std::string tool = executable("bin2/tool");
    // The first folder holds no tool, so finding it shows that the search goes on to the next
    // entry.
    const std::string dirs = root_ + "/bin1:" + root_ + "/bin2";
    folder("bin1");
    EXPECT_EQ(racket_ui::find_program("tool", dirs), tool);
    // A name that is already a full path needs no search list, while a bare name without one is an
    // error.
    EXPECT_EQ(racket_ui::find_program(tool, std::nullopt), tool);
    EXPECT_EQ(racket_ui::find_program("tool", std::nullopt).error(), "program not found: tool");
    EXPECT_EQ(racket_ui::find_program("nothing", dirs).error(), "program not found: nothing");
    // This path exists but is a folder, so existing alone is not enough to count as a program.
    EXPECT_EQ(racket_ui::find_program(root_ + "/bin1", dirs).error(), "program not found: " + root_ + "/bin1");
    // Empty and relative entries are skipped, whatever the current folder holds.
    executable("here/tool2");
    // The current folder is shared by the whole process, so it is remembered here and put back
    // after the check.
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(root_ + "/here");
    // An empty entry and "." would both conventionally mean the current folder, where tool2 does
    // exist. The error therefore proves that they were skipped.
    EXPECT_EQ(racket_ui::find_program("tool2", ":.:" + root_ + "/bin1").error(), "program not found: tool2");
    std::filesystem::current_path(cwd);
}

TEST_F(TerminalPrograms, PackageCommandsOpenConsecutiveTabsInTheBottomDock) {
    App& app = make();
    raco_alone_on_path();
    racket_ui::run_in_terminal(app, TerminalProgram{"raco", {"pkg", "install", "--auto", "threading"}});
    racket_ui::run_in_terminal(app, TerminalProgram{"raco", {"pkg", "show", "--all"}});
    racket_ui::run_in_terminal(app, TerminalProgram{"missing-tool", {}});

    // Three commands were run but only two tabs exist, because the missing program never gets one.
    // Stopping here on a mismatch protects the indexing below.
    ASSERT_EQ(app.terminals.tabs.size(), 2u);
    EXPECT_EQ(app.terminals.tabs[0].session.label(), "raco pkg install --auto threading");
    EXPECT_EQ(app.terminals.tabs[1].session.label(), "raco pkg show --all");
    EXPECT_EQ(app.terminals.tabs[1].id, app.terminals.tabs[0].id + 1);
    EXPECT_TRUE(app.terminals.tabs[1].focus_requested);
    const DockState& bottom = app.layout.bottom;
    EXPECT_TRUE(bottom.open);
    // The dock shows the newest tab: its active item refers to the terminal by id, not by its
    // place in the list.
    EXPECT_EQ(bottom.items.at(bottom.active), (PanelItem{PanelItem::Kind::Terminal, app.terminals.tabs[1].id}));
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Could not run missing-tool: program not found: missing-tool"}));
}

// A typed name is never an option to raco, whatever it starts with: it goes
// after "--", and an empty one updates all (install and remove do nothing).
TEST_F(TerminalPrograms, PackageNamesComeAfterTheEndOfOptions) {
    App& app = make();
    raco_alone_on_path();
    const struct {
        // A null label means that confirming must open no tab. The typed text is trimmed first, so
        // " --help " becomes --help and two spaces count as empty.
        PromptKind kind;
        const char* typed;
        const char* label;
    } cases[] = {
        {PromptKind::InstallPackage, " --help ", "raco pkg install --auto -- --help"},
        {PromptKind::InstallPackage, "threading", "raco pkg install --auto -- threading"},
        {PromptKind::InstallPackage, "", nullptr},
        {PromptKind::UpdatePackage, "-a", "raco pkg update -- -a"},
        {PromptKind::UpdatePackage, "  ", "raco pkg update --all"},
        {PromptKind::RemovePackage, "--force", "raco pkg remove -- --force"},
        {PromptKind::RemovePackage, "", nullptr},
    };
    for (const auto& c : cases) {
        // Tabs pile up from case to case, so each case compares with the count just before it.
        const std::size_t before = app.terminals.tabs.size();
        prompts::confirm(app, TextPrompt{.kind = c.kind, .input = c.typed});
        if (!c.label) {
            EXPECT_EQ(app.terminals.tabs.size(), before) << c.typed;
            continue;
        }
        ASSERT_EQ(app.terminals.tabs.size(), before + 1) << c.typed;
        EXPECT_EQ(app.terminals.tabs.back().session.label(), c.label);
    }
}

}  // namespace
}  // namespace nv
