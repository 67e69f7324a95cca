/*
 * Runs the application's commands on a headless App and checks the state they leave behind:
 * documents, layout, overlay, toasts and settings. The fixture builds the App in a temporary
 * folder and replaces the dialog runner and the reveal and Racket hooks with recorders, which
 * tests set up before a command and read after it. One table-driven test rebuilds the fixture for
 * each entry of commands::table(), so a command without a case fails there. The other tests cover
 * sequences and edge cases such as wrapping, read-only documents and cancelled dialogs.
 */
#include "app/dispatcher.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/documents.h"
#include "app/images.h"
#include "kit/clipboard.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// The clock stands still unless a test moves it, so deadlines computed from now() can be compared
// with exact numbers. Repaint requests are dropped, as there is no window.
class FakeGui final : public GuiLink {
public:
    double time = 100.0;
    double now() const override { return time; }
    void request_repaint() override {}
    void request_repaint_after(double) override {}
};

// Binary mode keeps newlines as given, so byte offsets in the tests hold. The temporary stream
// closes at the end of the statement, so the file is complete before anything opens it.
void write_file(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// A headless App over a private configuration folder, with the dialog
// programs and the file manager replaced; the clipboard is the kit's
// in-process store, as without a window.
class Dispatcher : public ::testing::Test {
public:
    // Also called by hand from EveryCommandRunsOnce, so it must leave a clean fixture when run
    // again on the same object.
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string rather than a
        // literal.
        std::string tmpl = (fs::temp_directory_path() / "nv-dispatch-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        config_ = root_ / "config";
        work_ = root_ / "work";
        fs::create_directories(config_);
        fs::create_directories(work_ / "proj" / "sub");
        ::setenv("NORVALEN_CONFIG_DIR", config_.c_str(), 1);
        // Members outlive a repeated SetUp, so the recorders are emptied here instead of relying
        // on a new fixture object.
        dialog_calls_.clear();
        dialog_answer_.clear();
        clipboard::set_text("");
        revealed_.clear();
        racket_.clear();
        // Stands in for running a dialog program. The arguments are logged first, so even a
        // cancelled dialog leaves a trace; an empty answer then gives exit status 1, as for
        // Cancel, and any other answer gives status 0 and the path with a newline after it.
        platform::dialogs::set_runner_for_tests([this](const Argv& argv) -> Result<platform::dialogs::RunOutput> {
            dialog_calls_.push_back(argv);
            if (dialog_answer_.empty()) return platform::dialogs::RunOutput{1, ""};
            return platform::dialogs::RunOutput{0, dialog_answer_ + "\n"};
        });
        CreationContext ctx;
        ctx.gui = &gui_;
        app_ = App::create(std::move(ctx), {}, config_.string());
        // Drops whatever notices creation raised, so a test sees just those of its own commands.
        app_->toasts.clear();
        app_->command_hooks.reveal = [this](const std::string& p) { revealed_.push_back(p); };
        // Records the command instead of carrying it out, so a Racket command can be checked
        // without a Racket process.
        app_->command_hooks.racket = [this](App&, Command c) { racket_.push_back(c); };
        app_->settings.shell = "/bin/sh";
    }
    void TearDown() override {
        // The App goes first: its hooks capture this fixture and its files lie under root_. The
        // runner captures the fixture too, so it is taken out before the fixture dies.
        app_.reset();
        platform::dialogs::set_runner_for_tests({});
        ::unsetenv("NORVALEN_CONFIG_DIR");
        // With an error code remove_all does not throw on a file system error, so a failed cleanup
        // does not fail the test.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A saved file opened into a tab; returns its index.
    size_t open_saved(const std::string& name, std::string_view text) {
        fs::path p = work_ / name;
        write_file(p, text);
        app_->open_file(p.string());
        // Relies on open_file making the tab active before it returns.
        return app_->active;
    }
    OpenDocument& doc(size_t i) { return app_->documents.at(i); }
    std::string text_of(size_t i) { return doc(i).editor.document.buffer.text(); }
    // Compares whole messages, so a notice that merely contains the text does not count.
    bool has_toast(std::string_view message) const {
        for (const auto& t : app_->toasts)
            if (t.message == message) return true;
        return false;
    }

    FakeGui gui_;
    fs::path root_, config_, work_;
    std::unique_ptr<App> app_;
    std::vector<Argv> dialog_calls_;
    std::string dialog_answer_;
    std::vector<std::string> revealed_;
    std::vector<Command> racket_;
};

template <class T>
bool overlay_is(const App& app) {
    return std::holds_alternative<T>(app.overlay);
}

// True just for a freshly opened palette: the right mode, nothing typed and nothing selected. With
// another overlay up, get_if gives null and the answer is false.
bool palette_in(const App& app, PaletteMode mode) {
    auto* p = std::get_if<PaletteState>(&app.overlay);
    return p && p->mode == mode && p->query.empty() && !p->selected;
}

// Every command once, each against its own fresh App with one saved file
// "a.rkt" open and active: what it must change.
TEST_F(Dispatcher, EveryCommandRunsOnce) {
    // The setup runs after a.rkt is open and before the command, the check right after the
    // command. Both take the fixture as an argument, because the table is built once while the App
    // is replaced for each command.
    struct Case {
        Command command;
        std::function<void(Dispatcher&)> setup;
        std::function<void(Dispatcher&)> check;
    };
    using C = Command;
    auto none = [](Dispatcher&) {};
    const std::vector<Case> cases = {
        {C::NewFile, none, [](Dispatcher& t) {
             // No folder is open, so NewFile adds an untitled document beside a.rkt. With a folder
             // open it asks for a name instead, as
             // NamePromptsTargetTheDocumentFolderInsideTheProject shows.
             ASSERT_EQ(t.app_->documents.size(), 2u);
             EXPECT_FALSE(t.doc(t.app_->active).path);
         }},
        {C::NewFolder, none, [](Dispatcher& t) { EXPECT_TRUE(t.has_toast(commands::kOpenFolderFirstNotice)); }},
        {C::OpenFile,
         [](Dispatcher& t) {
             write_file(t.work_ / "b.rkt", "#lang racket\n");
             t.dialog_answer_ = (t.work_ / "b.rkt").string();
         },
         [](Dispatcher& t) {
             ASSERT_EQ(t.app_->documents.size(), 2u);
             EXPECT_EQ(t.doc(t.app_->active).path, (t.work_ / "b.rkt").string());
             ASSERT_EQ(t.dialog_calls_.size(), 1u);
             // The open dialog must allow several files to be picked, which shows in the recorded
             // arguments.
             EXPECT_NE(std::find(t.dialog_calls_[0].begin(), t.dialog_calls_[0].end(), "--multiple"),
                       t.dialog_calls_[0].end());
         }},
        {C::OpenFolder, [](Dispatcher& t) { t.dialog_answer_ = (t.work_ / "proj").string(); },
         [](Dispatcher& t) {
             ASSERT_TRUE(t.app_->workspace);
             // The workspace holds the resolved path. Comparing with the canonical form keeps this
             // true where the temporary folder is reached through a symbolic link.
             EXPECT_EQ(fs::path(t.app_->workspace->root), fs::canonical(t.work_ / "proj"));
         }},
        {C::Save, [](Dispatcher& t) { t.doc(0).editor.document.insert_text("x", false, false); },
         [](Dispatcher& t) {
             // The write may still be queued or may already be done when the command returns, so
             // either state passes.
             EXPECT_TRUE(t.app_->saves.queue.has_saves() || !app::has_unsaved_changes(t.doc(0)));
         }},
        {C::SaveAs,
         [](Dispatcher& t) {
             // This override answers in place of the dialog runner. It belongs to the current App,
             // so the next rebuild drops it.
             t.app_->saves.dialog_override = [&t](const std::string&, const std::optional<std::string>&) {
                 return std::optional<std::string>((t.work_ / "copy.rkt").string());
             };
         },
         [](Dispatcher& t) {
             EXPECT_TRUE(t.app_->saves.queue.has_saves() || t.doc(0).path == (t.work_ / "copy.rkt").string());
         }},
        {C::SaveAll, [](Dispatcher& t) { t.doc(0).editor.document.insert_text("x", false, false); },
         [](Dispatcher& t) {
             EXPECT_TRUE(t.app_->saves.queue.has_saves() || !app::has_unsaved_changes(t.doc(0)));
         }},
        {C::CloseTab, none, [](Dispatcher& t) {
             EXPECT_TRUE(t.app_->documents.empty());
             // The closed path is remembered here, which is the list ReopenClosedTab takes its
             // file from.
             EXPECT_EQ(t.app_->closed_tabs, std::vector<std::string>{(t.work_ / "a.rkt").string()});
         }},
        {C::ReopenClosedTab,
         [](Dispatcher& t) {
             write_file(t.work_ / "c.rkt", "c");
             t.app_->closed_tabs = {(t.work_ / "c.rkt").string()};
         },
         [](Dispatcher& t) {
             // Reopening uses up the entry, so a second ReopenClosedTab would not bring back the
             // same file.
             EXPECT_TRUE(t.app_->closed_tabs.empty());
             EXPECT_EQ(t.doc(t.app_->active).path, (t.work_ / "c.rkt").string());
         }},
        {C::CloseFolder, [](Dispatcher& t) { t.app_->open_project((t.work_ / "proj").string()); },
         [](Dispatcher& t) { EXPECT_FALSE(t.app_->workspace); }},
        {C::RevealInFinder, none,
         [](Dispatcher& t) { EXPECT_EQ(t.revealed_, std::vector<std::string>{(t.work_ / "a.rkt").string()}); }},
        {C::Palette, none, [](Dispatcher& t) { EXPECT_TRUE(palette_in(*t.app_, PaletteMode::Commands)); }},
        {C::QuickOpen, none, [](Dispatcher& t) { EXPECT_TRUE(palette_in(*t.app_, PaletteMode::Files)); }},
        {C::GoToLine, none, [](Dispatcher& t) { EXPECT_TRUE(palette_in(*t.app_, PaletteMode::GoToLine)); }},
        {C::GoToSymbol, none, [](Dispatcher& t) { EXPECT_TRUE(palette_in(*t.app_, PaletteMode::Symbols)); }},
        {C::NextTab, [](Dispatcher& t) { t.app_->new_file(); }, [](Dispatcher& t) { EXPECT_EQ(t.app_->active, 0u); }},
        {C::PrevTab, [](Dispatcher& t) { t.app_->new_file(); }, [](Dispatcher& t) { EXPECT_EQ(t.app_->active, 0u); }},
        {C::NextProject, [](Dispatcher& t) { t.app_->open_project((t.work_ / "proj").string()); },
         [](Dispatcher& t) { EXPECT_EQ(t.app_->current_project, 0u); }},
        {C::PrevProject, [](Dispatcher& t) { t.app_->open_project((t.work_ / "proj").string()); },
         [](Dispatcher& t) { EXPECT_EQ(t.app_->current_project, 0u); }},
        {C::NextProblem,
         [](Dispatcher& t) {
             // With a single diagnostic the jump lands on it wherever the caret is, either
             // directly or by wrapping. Setting editing_at by hand shows that the jump also clears
             // it.
             t.doc(0).editor.diagnostics = {Diagnostic{{}, "e", 2, 4}};
             t.doc(0).editor.editing_at = 3;
         },
         [](Dispatcher& t) {
             auto r = t.doc(0).editor.document.buffer.selection.primary_range();
             EXPECT_EQ(r.anchor, 2u);
             EXPECT_EQ(r.head, 4u);
             EXPECT_FALSE(t.doc(0).editor.editing_at);
         }},
        {C::ToggleLeftPanel, none, [](Dispatcher& t) { EXPECT_FALSE(t.app_->layout.left.open); }},
        {C::ToggleRightPanel, none, [](Dispatcher& t) { EXPECT_FALSE(t.app_->layout.right.open); }},
        {C::ToggleBottomPanel, none, [](Dispatcher& t) { EXPECT_TRUE(t.app_->layout.bottom.open); }},
        {C::ShowFiles, none, [](Dispatcher& t) { EXPECT_FALSE(t.app_->layout.left.open); }},
        {C::ShowOutline, none, [](Dispatcher& t) {
             // ShowFiles above closes the left dock, which starts out open. ShowOutline must
             // instead keep it open and move to the item at index 1.
             EXPECT_TRUE(t.app_->layout.left.open);
             EXPECT_EQ(t.app_->layout.left.active, 1u);
         }},
        {C::ShowSearch, none, [](Dispatcher& t) {
             EXPECT_EQ(t.app_->layout.left.active, 2u);
             EXPECT_TRUE(t.app_->search_focus_requested);
         }},
        {C::FocusEditor, none, [](Dispatcher& t) { EXPECT_TRUE(t.doc(0).editor.focus_requested); }},
        {C::FocusInteractions, [](Dispatcher& t) { t.app_->layout.right = DockState{}; },
         [](Dispatcher& t) {
             EXPECT_TRUE(t.app_->layout.right.open);
             // The setup emptied the right dock, so the command has to open it, put the
             // Interactions panel back exactly once and ask for focus in its input.
             EXPECT_EQ(t.app_->layout.right.items, std::vector<PanelItem>{PanelItem{PanelItem::Kind::Interactions}});
             EXPECT_TRUE(t.doc(0).racket.input.focus_requested);
         }},
        {C::NewTerminal, none, [](Dispatcher& t) {
             ASSERT_EQ(t.app_->terminals.tabs.size(), 1u);
             EXPECT_TRUE(t.app_->layout.bottom.open);
             // The new panel item is added last and tied to its terminal by id, not by position.
             EXPECT_EQ(t.app_->layout.bottom.items.back().terminal_id, t.app_->terminals.tabs[0].id);
         }},
        {C::ZoomIn, none, [](Dispatcher& t) {
             // One step is 0.1, so 1.0 becomes 1.1. The zoom is also remembered under the file's
             // path.
             EXPECT_FLOAT_EQ(t.doc(0).zoom, 1.1f);
             EXPECT_EQ(t.app_->zooms.count((t.work_ / "a.rkt").string()), 1u);
         }},
        {C::ZoomOut, none, [](Dispatcher& t) { EXPECT_FLOAT_EQ(t.doc(0).zoom, 0.9f); }},
        {C::ZoomReset, [](Dispatcher& t) { t.app_->zoom_document(ZoomMode::Step, 0.5f); },
         [](Dispatcher& t) {
             EXPECT_FLOAT_EQ(t.doc(0).zoom, 1.0f);
             // A reset removes the remembered entry rather than storing 1.0 for the file.
             EXPECT_TRUE(t.app_->zooms.empty());
         }},
        {C::SelectTheme, none, [](Dispatcher& t) {
             auto* p = std::get_if<PaletteState>(&t.app_->overlay);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->mode, PaletteMode::Themes);
             // The picker records the theme in use at the moment it opens.
             EXPECT_EQ(p->restore_theme, t.app_->theme.name);
         }},
        {C::ToggleRainbowBrackets, none, [](Dispatcher& t) {
             EXPECT_FALSE(t.app_->settings.rainbow_brackets);
             // Changing a setting also sets a deadline for saving it; the file is not expected to
             // be written at once.
             EXPECT_TRUE(t.app_->settings_save_at);
         }},
        {C::ToggleBindingArrows, none, [](Dispatcher& t) {
             EXPECT_TRUE(t.app_->settings.show_binding_arrows);
             EXPECT_TRUE(t.app_->settings_save_at);
         }},
        {C::ToggleVimMode, none, [](Dispatcher& t) {
             EXPECT_TRUE(t.app_->settings.vim_mode);
             EXPECT_TRUE(t.has_toast(commands::vim_mode_notice(true)));
         }},
        {C::MoveInteractions, none, [](Dispatcher& t) { EXPECT_TRUE(t.app_->layout.interactions_below); }},
        {C::ReportProblem, [](Dispatcher& t) { t.app_->racket.racket_version = "8.7"; },
         [](Dispatcher& t) {
             // The program version is written out here, so this line has to change together with
             // it. The Racket version comes from the setup.
             EXPECT_NE(clipboard::text().find("1.0.0-beta.16"), std::string::npos) << clipboard::text();
             EXPECT_NE(clipboard::text().find("(Racket 8.7)"), std::string::npos) << clipboard::text();
             EXPECT_TRUE(t.has_toast(commands::kProblemReportCopiedNotice));
         }},
        {C::Revert,
         [](Dispatcher& t) {
             // The edit exists just in the buffer, so getting the original text back shows that
             // Revert reread the file.
             t.doc(0).editor.document.insert_text("zz", false, false);
         },
         [](Dispatcher& t) { EXPECT_EQ(t.text_of(0), "(define x\n1)"); }},
        {C::Print, none,
         [](Dispatcher& t) {
             // Only the failure notice is ruled out; other toasts may appear.
             for (const auto& toast : t.app_->toasts)
                 EXPECT_EQ(toast.message.find("Could not prepare printing"), std::string::npos);
         }},
        {C::InsertLambda, none, [](Dispatcher& t) {
             EXPECT_NE(t.text_of(0).find("λ"), std::string::npos);
             // Sizes are in bytes: the text has 12, and the lambda takes two in UTF-8, giving 14.
             EXPECT_EQ(t.text_of(0).size(), std::string("(define x\n1)").size() + 2);
         }},
        {C::InsertImage,
         [](Dispatcher& t) {
             // One opaque red pixel, encoded here so that the test needs no image file of its own.
             DecodedImage rgba{1, 1, {255, 0, 0, 255}};
             auto png = images::from_rgba(rgba);
             std::ofstream(t.work_ / "p.png", std::ios::binary)
                 .write(reinterpret_cast<const char*>(png->png->data()), std::streamsize(png->png->size()));
             t.dialog_answer_ = (t.work_ / "p.png").string();
         },
         [](Dispatcher& t) {
             EXPECT_EQ(t.doc(0).editor.document.images.size(), 1u);
             // The picture is held in the text as a single character, so 12 bytes become 16, while
             // its data sits in document.images.
             EXPECT_EQ(t.text_of(0).size(), std::string("(define x\n1)").size() + 4);  // one 4-byte character
         }},
        {C::CommentOutWithBox,
         [](Dispatcher& t) { t.doc(0).editor.document.buffer.selection = Selection::single(0, 12); },
         [](Dispatcher& t) { EXPECT_EQ(t.text_of(0), "#|(define x\n1)|#"); }},
        {C::CommentOutWithDatum, none, [](Dispatcher& t) { EXPECT_NE(t.text_of(0).find("#;"), std::string::npos); }},
        {C::ReindentAll, none, [](Dispatcher& t) { EXPECT_EQ(t.text_of(0), "(define x\n  1)"); }},
        {C::ReindentWithStyleGuide, none, [](Dispatcher& t) { EXPECT_EQ(t.text_of(0), "(define x 1)"); }},
        {C::Settings, none, [](Dispatcher& t) {
             auto* s = std::get_if<overlays::Settings>(&t.app_->overlay);
             ASSERT_TRUE(s);
             EXPECT_EQ(s->page, SettingsPage::Appearance);
         }},
        {C::KeyboardShortcuts, none, [](Dispatcher& t) { EXPECT_TRUE(palette_in(*t.app_, PaletteMode::Commands)); }},
        {C::About, none, [](Dispatcher& t) { EXPECT_TRUE(overlay_is<overlays::About>(*t.app_)); }},
        {C::CheckForUpdates, none,
         [](Dispatcher& t) { EXPECT_TRUE(t.has_toast(commands::kUpdateChecksOffNotice)); }},
        {C::RestartToUpdate, none, [](Dispatcher& t) {
             // Nothing has been published to the updater, so the command must explain itself and
             // leave the exit flag alone.
             EXPECT_TRUE(t.has_toast(commands::kNoUpdateReadyNotice));
             EXPECT_FALSE(t.app_->install_update_on_exit);
         }},
        {C::WhatsNew, none, [](Dispatcher& t) {
             EXPECT_TRUE(t.app_->whats_new_open);
             EXPECT_TRUE(t.app_->whats_new_active);
             EXPECT_EQ(t.app_->whats_new_opened, 1u);
         }},
    };

    // A set, so a command listed twice counts once and cannot make up for a missing one in the
    // final sum.
    std::set<Command> covered;
    for (const auto& c : cases) covered.insert(c.command);
    for (const auto& rec : commands::table()) {
        const Command c = rec.command;
        SCOPED_TRACE(std::string(commands::name(c)));
        // The first TearDown ends the SetUp that gtest ran, and the last SetUp is ended by gtest's
        // own TearDown, so the calls stay paired.
        TearDown();
        SetUp();
        // The 1 is left unindented on its own line so that the two reindent commands differ:
        // ReindentAll indents it by two spaces, while the style guide joins the form into one
        // line.
        open_saved("a.rkt", "(define x\n1)");
        dialog_answer_.clear();
        dialog_calls_.clear();
        app_->toasts.clear();
        // Tested before is_racket_command, because this command opens its own dialog and must not
        // reach the Racket hook yet.
        if (c == Command::ChooseLanguage) {
            // The dialog opens here; OK applies the choice later.
            app_->run_command(c);
            EXPECT_TRUE(std::holds_alternative<overlays::LanguageDialog>(app_->overlay));
            EXPECT_EQ(text_of(0), "(define x\n1)");
            EXPECT_TRUE(racket_.empty());
            continue;
        }
        // A Racket command must reach the hook exactly once and change neither the text nor the
        // overlay.
        if (commands::is_racket_command(c)) {
            const std::string before = text_of(0);
            app_->run_command(c);
            EXPECT_EQ(racket_, std::vector<Command>{c});
            EXPECT_EQ(text_of(0), before);
            EXPECT_TRUE(overlay_is_none(app_->overlay));
            continue;
        }
        auto found = std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.command == c; });
        // Ends the whole test when a command in the table has no case, since found could not be
        // dereferenced below.
        ASSERT_NE(found, cases.end()) << "no case for " << commands::name(c);
        found->setup(*this);
        app_->run_command(c);
        // An ASSERT inside a check returns from that lambda only, so the loop still goes on to the
        // next command.
        found->check(*this);
        EXPECT_TRUE(racket_.empty());
    }
    // The 22 are the commands without a case: ChooseLanguage and those the Racket branch takes.
    // Adding another of these means raising the number.
    EXPECT_EQ(covered.size() + 22, kCommandCount);
}

// Two flags are followed here: whats_new_open says the page has a tab, whats_new_active says it is
// in front. Closing clears both, while saving clears just the second.
TEST_F(Dispatcher, WhatsNewGate) {
    size_t a = open_saved("a.rkt", "(a)");
    app_->run_command(Command::WhatsNew);

    // CloseTab closes the page and nothing else.
    app_->run_command(Command::CloseTab);
    EXPECT_FALSE(app_->whats_new_active);
    EXPECT_FALSE(app_->whats_new_open);
    EXPECT_EQ(app_->documents.size(), 1u);

    // The palette opens over the page, which stays active.
    app_->run_command(Command::WhatsNew);
    // The counter goes up with each opening and is not reset by closing, so the second one makes
    // it 2.
    EXPECT_EQ(app_->whats_new_opened, 2u);
    app_->run_command(Command::Palette);
    EXPECT_TRUE(app_->whats_new_active);
    EXPECT_TRUE(palette_in(*app_, PaletteMode::Commands));

    // Save leaves the page (its tab stays) and then saves.
    doc(a).editor.document.insert_text("x", false, false);
    app_->run_command(Command::Save);
    EXPECT_FALSE(app_->whats_new_active);
    EXPECT_TRUE(app_->whats_new_open);
    EXPECT_TRUE(app_->saves.queue.has_saves() || !app::has_unsaved_changes(doc(a)));
}

TEST_F(Dispatcher, ReadOnlyDocumentRefusesEveryTextEdit) {
    size_t a = open_saved("a.rkt", "(define x\n1)");
    doc(a).editor.read_only = true;
    // The commands run one after another on the same App. Checking the text after each lets the
    // trace name the one that changed it.
    for (Command c : {Command::InsertLambda, Command::CommentOutWithBox, Command::CommentOutWithDatum,
                      Command::ReindentAll, Command::ReindentWithStyleGuide, Command::ChooseLanguage,
                      Command::InsertImage}) {
        SCOPED_TRACE(std::string(commands::name(c)));
        app_->run_command(c);
        EXPECT_EQ(text_of(a), "(define x\n1)");
    }
    EXPECT_TRUE(racket_.empty());        // ChooseLanguage was not passed on
    EXPECT_TRUE(dialog_calls_.empty());  // InsertImage showed no dialog
    // Other Racket commands still run on it.
    app_->run_command(Command::Run);
    EXPECT_EQ(racket_, std::vector<Command>{Command::Run});
}

TEST_F(Dispatcher, CommandsByNameMatchLetterCase) {
    EXPECT_FALSE(app_->run_command_named("newfile"));
    EXPECT_FALSE(app_->run_command_named("New File"));  // a label is not a name
    EXPECT_TRUE(app_->documents.empty());
    EXPECT_TRUE(app_->run_command_named("NewFile"));
    EXPECT_EQ(app_->documents.size(), 1u);
}

TEST_F(Dispatcher, TabCyclingWrapsAndNeedsDocuments) {
    // Without documents there is no count to wrap around, so both commands must leave active at 0.
    app_->run_command(Command::NextTab);
    app_->run_command(Command::PrevTab);
    EXPECT_EQ(app_->active, 0u);
    open_saved("a.rkt", "a");
    open_saved("b.rkt", "b");
    open_saved("c.rkt", "c");
    // From the first of three tabs, PrevTab wraps from 0 to 2 and NextTab then wraps from 2 back
    // to 0.
    app_->active = 0;
    app_->run_command(Command::PrevTab);
    EXPECT_EQ(app_->active, 2u);
    app_->run_command(Command::NextTab);
    EXPECT_EQ(app_->active, 0u);
}

TEST_F(Dispatcher, ProjectCyclingNeedsTwoTabsAndWraps) {
    // The App starts with a single project tab that has no folder, so cycling has nowhere to go.
    app_->run_command(Command::NextProject);
    EXPECT_EQ(app_->project_tabs.size(), 1u);
    EXPECT_EQ(app_->current_project, 0u);
    for (const char* name : {"p1", "p2", "p3"}) {
        fs::create_directories(work_ / name);
        app_->open_project((work_ / name).string());
    }
    ASSERT_EQ(app_->project_tabs.size(), 3u);  // the first folder took the empty tab
    ASSERT_EQ(app_->current_project, 2u);
    // Opening a folder makes it current, so the start is 2, the last of three: next wraps to 0 and
    // previous wraps back to 2.
    app_->run_command(Command::NextProject);
    EXPECT_EQ(app_->current_project, 0u);
    app_->run_command(Command::PrevProject);
    EXPECT_EQ(app_->current_project, 2u);
}

TEST_F(Dispatcher, NextProblemPicksTheFirstRangeAfterTheCaret) {
    size_t a = open_saved("a.rkt", "0123456789abcdef");
    auto& view = doc(a).editor;
    // Given out of order; the jump sorts them by start, then end.
    view.diagnostics = {Diagnostic{{}, "c", 9, 12}, Diagnostic{{}, "a", 2, 3}, Diagnostic{{}, "b", 5, 6},
                        Diagnostic{{}, "b2", 5, 8}};
    // Places an empty selection at the caret, runs the jump and returns the range it selected.
    auto select_from = [&](uint64_t caret) {
        view.document.buffer.selection = Selection::single(caret, caret);
        app_->run_command(Command::NextProblem);
        auto r = view.document.buffer.selection.primary_range();
        return std::pair{r.anchor, r.head};
    };
    // The start must lie strictly after the caret, so the range at 2 is passed over. Two ranges
    // start at 5, and the one that ends first, 5 to 6, wins.
    EXPECT_EQ(select_from(2), (std::pair<uint64_t, uint64_t>{5, 6}));   // a caret on a start skips it
    EXPECT_EQ(select_from(4), (std::pair<uint64_t, uint64_t>{5, 6}));
    // The range 9 to 12 starts on the caret and so does not count; with nothing later, the jump
    // goes to the earliest range, 2 to 3.
    EXPECT_EQ(select_from(9), (std::pair<uint64_t, uint64_t>{2, 3}));   // past the last: wraps
    view.diagnostics.clear();
    EXPECT_EQ(select_from(7), (std::pair<uint64_t, uint64_t>{7, 7}));   // none: selection kept
}

TEST_F(Dispatcher, StyleGuideNoticeCountsUnmatchedForms) {
    app_->settings.wrap_guide_column = std::nullopt;
    size_t a = open_saved("a.rkt", "(define x\n1)\n(f (g\n");
    app_->run_command(Command::ReindentWithStyleGuide);
    // The define is closed and gets reindented. The second form misses two brackets but is counted
    // once, since the notice counts forms.
    EXPECT_TRUE(has_toast("Left 1 form as they were: fix the unmatched brackets first.")) << text_of(a);
    app_->toasts.clear();
    size_t b = open_saved("b.rkt", "(define y 2)\n");
    app_->run_command(Command::ReindentWithStyleGuide);
    EXPECT_TRUE(app_->toasts.empty()) << text_of(b);
}

TEST_F(Dispatcher, VimToggleTwiceRestoresTheSettingWithTwoNotices) {
    const bool before = app_->settings.vim_mode;
    app_->run_command(Command::ToggleVimMode);
    gui_.time += 1.0;
    app_->run_command(Command::ToggleVimMode);
    EXPECT_EQ(app_->settings.vim_mode, before);
    ASSERT_EQ(app_->toasts.size(), 2u);
    EXPECT_EQ(app_->toasts[0].message, commands::vim_mode_notice(!before));
    EXPECT_EQ(app_->toasts[1].message, commands::vim_mode_notice(before));
    // Each toggle moved the settings deadline.
    EXPECT_DOUBLE_EQ(*app_->settings_save_at, gui_.time + 0.4);
}

TEST_F(Dispatcher, RestartToUpdateQuitsThroughTheUnsavedCheck) {
    app_->updater.publish(updater::Ready{"2.0.0"}, false);
    size_t a = open_saved("a.rkt", "x");
    doc(a).editor.document.insert_text("y", false, false);
    app_->run_command(Command::RestartToUpdate);
    // The flag is set before the user has answered the unsaved-changes question. The window may
    // close only after that answer.
    EXPECT_TRUE(app_->install_update_on_exit);
    EXPECT_TRUE(overlay_is<overlays::QuitConfirm>(*app_));
    EXPECT_FALSE(app_->window_close_requested);

    // Puts the state back by hand, as the question was never answered, and closes the edited
    // document so that the second attempt finds nothing unsaved.
    app_->install_update_on_exit = false;
    app_->overlay = overlays::None{};
    app_->close_document(doc(a).id, true);
    app_->run_command(Command::RestartToUpdate);
    EXPECT_TRUE(app_->install_update_on_exit);
    EXPECT_TRUE(app_->window_close_requested);
}

TEST_F(Dispatcher, NamePromptsTargetTheDocumentFolderInsideTheProject) {
    app_->open_project((work_ / "proj").string());
    // Taken from the workspace and not from work_, because the stored root is the resolved path.
    const std::string root = app_->workspace->root;
    app_->run_command(Command::NewFile);  // folder open: a prompt, not a document
    auto* p = std::get_if<TextPrompt>(&app_->overlay);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, sidebar::new_file_prompt(root));
    EXPECT_TRUE(app_->documents.empty());

    write_file(fs::path(root) / "sub" / "x.rkt", "x");
    app_->open_file((fs::path(root) / "sub" / "x.rkt").string());
    app_->run_command(Command::NewFolder);
    // The new prompt replaces the overlay's content, so the pointer is fetched again rather than
    // reused.
    p = std::get_if<TextPrompt>(&app_->overlay);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, "New Folder");
    EXPECT_EQ(p->placeholder, "folder name");
    // The folder of the active document, not the project root, is where the new folder goes.
    EXPECT_EQ(p->path, (fs::path(root) / "sub").string());

    // A document outside the project: the prompt targets the root.
    open_saved("outside.rkt", "o");
    app_->run_command(Command::NewFolder);
    EXPECT_EQ(std::get<TextPrompt>(app_->overlay).path, root);
}

TEST_F(Dispatcher, ImageInsertionReportsUnreadableFiles) {
    size_t a = open_saved("a.rkt", "x");
    write_file(work_ / "not-an-image.txt", "just text");
    dialog_answer_ = (work_ / "not-an-image.txt").string();
    app_->run_command(Command::InsertImage);
    // The runner's answer ends in a newline. The match shows that it was stripped before the path
    // was used.
    EXPECT_TRUE(has_toast("Could not read " + dialog_answer_ + " as an image."));
    EXPECT_EQ(text_of(a), "x");
    // Cancelling the dialog changes nothing and says nothing.
    app_->toasts.clear();
    // An empty answer makes the runner report status 1, which is how a cancelled dialog looks.
    dialog_answer_.clear();
    app_->run_command(Command::InsertImage);
    EXPECT_TRUE(app_->toasts.empty());
}

TEST_F(Dispatcher, NoDialogProgramIsReported) {
    // Takes out the replacement from SetUp, so the real lookup of a dialog program runs.
    platform::dialogs::set_runner_for_tests({});
    std::string tmpl = (root_ / "empty-XXXXXX").string();
    std::string empty_dir = ::mkdtemp(tmpl.data());
    const char* old = std::getenv("PATH");
    // Copied before setenv is called, because the pointer from getenv may no longer be valid after
    // it.
    std::string saved = old ? old : "";
    ::setenv("PATH", empty_dir.c_str(), 1);
    app_->run_command(Command::OpenFile);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(has_toast(platform::dialogs::kNoDialogProgram));
}

}  // namespace
}  // namespace nv
