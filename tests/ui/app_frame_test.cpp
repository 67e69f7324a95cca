#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL_keycode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "../app/recorded_replies.h"
#include "app/automation_runner.h"
#include "app/documents.h"
#include "ui/central_area.h"
#include "ui/dock_panel.h"
#include "ui/problems.h"
#include "ui/problems_counter.h"
#include "editor_view/chrome_style.h"
#include "app_frame_fixture.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"
#include "ui/tab_strip.h"
#include "ui/title_bar.h"
#include "ui/welcome.h"
#include "ui/widgets.h"
#include "kit/widgets.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// A headless App drawn in an ImGui context over a built atlas: each frame()
// is one pass of ui::draw_frame with the given pointer state and queued events.
class AppFrame : public testing::AppFrameFixture {
protected:
    void SetUp() override {
        open_window("frameui", ImVec2(1200, 800),
                    [](const fs::path& root) { fs::create_directories(root / "work" / "proj"); });
        app_->toasts.clear();
        // Docks closed: the central card is the whole working region.
        app_->layout.left.open = app_->layout.right.open = app_->layout.bottom.open = false;
        frame();
    }
    void right_click(ImVec2 at) {
        frame(at, false);
        ImGui::GetIO().MouseDown[1] = true;
        frame(at, false);
        ImGui::GetIO().MouseDown[1] = false;
        frame(at, false);
    }
    void settle() {
        for (int i = 0; i < 20; ++i) frame();
    }
    // The dock cards once their animations have finished.
    ui::frame::WindowLayout docked() {
        Layout l = app_->layout;
        auto shown = [](const DockState& d) { return d.open && !d.items.empty() ? 1.0f : 0.0f; };
        return ui::frame::compute_window_layout(ImGui::GetIO().DisplaySize, l,
                                                {shown(l.left), shown(l.right), shown(l.bottom)});
    }
    std::string write(const std::string& name, std::string_view text) {
        fs::path p = root_ / "work" / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Opens a file as the only document, caret at its start, its editor focused.
    OpenDocument& open_focused(const std::string& name, std::string_view text) {
        app_->open_file(write(name, text));
        EXPECT_EQ(app_->documents.size(), 1u);
        OpenDocument& doc = app_->documents.at(0);
        doc.editor.document.buffer.selection = Selection::single(0, 0);
        gui_.request_focus(doc.editor.id);
        frame();
        EXPECT_TRUE(gui_.has_focus(doc.editor.id));
        return doc;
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

};

TEST_F(AppFrame, WelcomeButtonRunsItsCommand) {
    ASSERT_TRUE(app_->documents.empty());
    kit::Rect new_file = welcome::action_rect(welcome::column(central()), 0);
    click(centre(new_file));
    ASSERT_EQ(app_->documents.size(), 1u);
    EXPECT_EQ(app::document_display_name(app_->documents[0]), "Untitled");
}

// A script's quit ends the program without the exit hook: a settings
// change still waiting to be written stays unwritten.
TEST_F(AppFrame, AnAutomationQuitSkipsTheExitHook) {
    const fs::path settings = config_ / "settings.json";
    auto on_disk = [&] {
        std::ifstream in(settings, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = on_disk();
    app_->automation.run = std::make_unique<automation::AutomationRun>(
        std::vector<automation::Step>{automation::Step{automation::Step::Quit{true}}});
    app_->run_command(Command::ToggleRainbowBrackets);
    ASSERT_TRUE(app_->settings_save_at);
    for (int i = 0; i < 8; ++i) {
        begin_frame();
        app_->raw_input_hook(gui_);
        end_frame();
    }
    EXPECT_TRUE(app_->quit_confirmed);
    app_->on_exit();
    EXPECT_EQ(on_disk(), before);
}

// A script's "saved" wait holds when the tab shows no unsaved changes, and
// only then: not while an edit is unsaved (the modified mark alone is clear),
// and again once undo is back at the loaded text.
TEST_F(AppFrame, TheSavedWaitHoldsWhenTheTabShowsNoUnsavedChanges) {
    app_->open_file(write("s.rkt", "#lang racket\n"));
    settle();
    Buffer& b = app_->documents.at(0).editor.document.buffer;
    b.apply_edits({Edit{"x", 0, 0}}, std::nullopt, UndoKind::Other);
    ASSERT_TRUE(app::has_unsaved_changes(app_->documents[0]));
    app_->automation.run = std::make_unique<automation::AutomationRun>(std::vector<automation::Step>{
        automation::Step{automation::Step::WaitUntil{"saved"}}, automation::Step{automation::Step::Log{"went on"}}});
    auto run_frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            begin_frame();
            app_->raw_input_hook(gui_);
            end_frame();
        }
    };
    run_frames(20);
    EXPECT_EQ(app_->automation.run->next_step, 0u) << "the wait passed over an unsaved edit";
    ASSERT_TRUE(b.undo());
    EXPECT_FALSE(app::has_unsaved_changes(app_->documents[0]));
    run_frames(3);
    EXPECT_GE(app_->automation.run->next_step, 1u);
}

// Each dock toggle of the title bar flips its own dock, one click each, with
// the pointer going straight from one toggle to the next.
TEST_F(AppFrame, TitleBarTogglesFlipTheirDocks) {
    app_->open_file(write("a.rkt", "#lang racket\n"));
    settle();
    const kit::Rect bar{{0, 0}, {ImGui::GetIO().DisplaySize.x, 46}};
    const chrome::RightGroup group = chrome::right_group(chrome::title_bar_inner(bar, false));
    auto toggle = [&](int i) { return ImVec2(group.toggles[i] + chrome::kDockToggleSide / 2, 23); };
    auto open = [&] {
        return std::array{app_->layout.right.open, app_->layout.bottom.open, app_->layout.left.open};
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::array want = open();
        want[i] = true;
        click(toggle(i));
        EXPECT_EQ(open(), want);
    }
    settle();
    for (int i : {2, 0, 1}) {
        SCOPED_TRACE(i);
        std::array want = open();
        want[i] = false;
        click(toggle(i));
        EXPECT_EQ(open(), want);
    }
}

TEST_F(AppFrame, ShortcutRunsWhenNoViewTookTheKey) {
    kit::KeyEvent k;
    k.key = SDLK_n;
    k.mods = kit::Modifiers{false, true, false, true};
    gui_.events().push(k);
    frame();
    EXPECT_EQ(app_->documents.size(), 1u);
}

// Ctrl+Alt+; is both a command and a key of the editor's map: the datum
// is commented out once, not twice.
TEST_F(AppFrame, AChordOfBothRunsOnce) {
    OpenDocument& doc = open_focused("a.rkt", "(a b)\n");
    ASSERT_TRUE(gui_.has_focus(doc.editor.id));
    kit::KeyEvent k;
    k.key = SDLK_SEMICOLON;
    k.mods = kit::Modifiers{true, true, false, true};
    gui_.events().push(k);
    frame();
    EXPECT_EQ(app_->documents[0].editor.document.buffer.text(), "#;(a b)\n");
}

// Through the frame's own order (the focused view's keys, then the
// window's shortcuts): the Vim editor keeps Ctrl+R as its redo, not Run,
// and Ctrl+Shift+P still opens the palette.
TEST_F(AppFrame, TheVimEditorKeepsCtrlChordsButThePalettes) {
    app_->settings.vim_mode = true;
    OpenDocument& doc = open_focused("v.rkt", "abc\n");
    ASSERT_TRUE(gui_.has_focus(doc.editor.id));
    // A key and, without Ctrl, its text, as SDL delivers them.
    auto press = [&](int key, kit::Modifiers mods) {
        gui_.events().push(kit::KeyEvent{key, mods, true});
        if (!mods.ctrl) gui_.events().push(kit::TextEvent{std::string(1, static_cast<char>(key))});
        frame();
    };
    press(SDLK_x, {});
    ASSERT_EQ(doc.editor.document.buffer.text(), "bc\n");
    press(SDLK_u, {});
    ASSERT_EQ(doc.editor.document.buffer.text(), "abc\n");
    press(SDLK_r, {.ctrl = true, .command = true});
    EXPECT_EQ(doc.editor.document.buffer.text(), "bc\n") << "Ctrl+R redid";
    EXPECT_FALSE(doc.racket.runner) << "Ctrl+R ran the program";
    press(SDLK_p, {.ctrl = true, .shift = true, .command = true});
    EXPECT_NE(std::get_if<PaletteState>(&app_->overlay), nullptr) << "no palette";
    EXPECT_EQ(doc.editor.document.buffer.text(), "bc\n");
}

// A read-only document has no Vim state to take the Ctrl chords: under the
// Vim setting the window's shortcuts still reach it.
TEST_F(AppFrame, AReadOnlyEditorUnderVimKeepsTheWindowShortcuts) {
    app_->settings.vim_mode = true;
    OpenDocument& doc = open_focused("bytes.rkt", "bad \xFF byte\n");
    ASSERT_TRUE(doc.editor.read_only);
    ASSERT_TRUE(gui_.has_focus(doc.editor.id));
    gui_.events().push(kit::KeyEvent{SDLK_w, {.ctrl = true, .command = true}, true});
    frame();
    EXPECT_TRUE(app_->documents.empty()) << "Ctrl+W did not close the read-only tab";
}

// The confirmations and the prompt answer from the keyboard: the emphasised
// button (the field, for a prompt) holds the focus when one opens, Tab moves
// it on to Cancel and then to the button left of it, Enter or Space
// activates the focused one, and the focus goes back to the editor.
class KeyboardAnswers : public AppFrame {
protected:
    void press(int key, kit::Modifiers mods = {}) {
        gui_.events().push(kit::KeyEvent{key, mods, true});
        frame();
    }
    void type(const std::string& text) {
        gui_.events().push(kit::TextEvent{text});
        frame();
    }
    void keys(std::string_view names) {
        for (char c : names) {
            switch (c) {
                case 'T': press(SDLK_TAB); break;
                case 'S': press(SDLK_TAB, {.shift = true}); break;
                case 'E': press(SDLK_RETURN); break;
                case 'K': press(SDLK_KP_ENTER); break;
                case ' ': press(SDLK_SPACE); break;
                case 'X': press(SDLK_ESCAPE); break;
            }
        }
    }
    // Frames with the frame logic, until `done` or a generous bound: saves
    // finish on their own threads.
    bool until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            app_->logic(0);
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(KeyboardAnswers, CloseTabConfirmation) {
    struct Case {
        std::string_view keys;  // T Tab, S Shift+Tab, E Enter, K keypad Enter, ' ' Space, X Escape
        bool closed;
        std::string_view on_disk;
    };
    const Case cases[] = {
        {"E", true, "xorig\n"},    // Save
        {"TE", false, "orig\n"},   // Cancel
        {"TT ", true, "orig\n"},   // Don't Save
        {"SK", true, "orig\n"},    // backwards from Save, round to Don't Save
        {"TTTE", true, "xorig\n"}, // round to Save again
        {"X", false, "orig\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys));
        OpenDocument& doc = open_focused("c.rkt", "orig\n");
        const std::uint64_t id = doc.id;
        const std::uint32_t editor = doc.editor.id;
        type("x");
        ASSERT_TRUE(app::has_unsaved_changes(app_->documents.at(0)));
        press(SDLK_w, {.ctrl = true, .command = true});
        ASSERT_TRUE(std::holds_alternative<overlays::CloseTabConfirm>(app_->overlay));
        keys(c.keys);
        EXPECT_TRUE(overlay_is_none(app_->overlay));
        EXPECT_TRUE(until([&] { return app_->saves.queue.idle() && app_->documents.empty() == c.closed; }));
        EXPECT_EQ(read(root_ / "work" / "c.rkt"), c.on_disk);
        if (!c.closed) {
            ASSERT_EQ(app_->documents.size(), 1u);
            EXPECT_TRUE(app::has_unsaved_changes(app_->documents[0]));
            frame();
            EXPECT_TRUE(gui_.has_focus(editor)) << "the editor did not get the focus back";
            app_->close_document(id, true);
        }
    }
}

TEST_F(KeyboardAnswers, QuitConfirmation) {
    struct Case {
        std::string_view keys;
        bool quit;
        std::string_view on_disk;
    };
    const Case cases[] = {
        {"TE", false, "orig\n"},  // Cancel
        {"XE", true, "xorig\n"},  // Escape leaves it open; Save All & Quit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys));
        OpenDocument& doc = open_focused("q.rkt", "orig\n");
        const std::uint64_t id = doc.id;
        type("x");
        app_->request_quit();
        frame();
        ASSERT_TRUE(std::holds_alternative<overlays::QuitConfirm>(app_->overlay));
        keys(c.keys.substr(0, 1));
        if (c.keys[0] == 'X') {
            EXPECT_TRUE(std::holds_alternative<overlays::QuitConfirm>(app_->overlay)) << "Escape closed it";
        }
        keys(c.keys.substr(1));
        EXPECT_TRUE(overlay_is_none(app_->overlay));
        EXPECT_TRUE(until([&] { return app_->saves.queue.idle() && app_->quit_confirmed == c.quit; }));
        EXPECT_EQ(read(root_ / "work" / "q.rkt"), c.on_disk);
        app_->close_document(id, true);
        app_->quit_confirmed = false;
    }
}

TEST_F(KeyboardAnswers, Prompt) {
    struct Case {
        std::string_view keys;
        bool made;
    };
    const Case cases[] = {
        {"E", true},    // Enter in the field
        {"TE", true},   // OK
        {"TT ", false}, // Cancel
        {"S ", false},  // backwards from the field to Cancel
        {"TTTE", true}, // round to the field
        {"TX", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys));
        const std::string name = "made" + std::to_string(n++);
        app_->overlay = sidebar::new_folder_prompt(root_.string());
        frame();
        type(name);  // the field has the focus without a click
        keys(c.keys);
        EXPECT_TRUE(overlay_is_none(app_->overlay));
        EXPECT_EQ(fs::is_directory(root_ / name), c.made);
    }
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

TEST_F(AppFrame, ADropAndACloseInOneFrameCloseTheRightTab) {
    for (const char* n : {"a.rkt", "b.rkt", "c.rkt"}) app_->open_file(write(n, "#lang racket\n"));
    app_->active = 0;
    const uint64_t b = app_->documents[1].id;
    // A dropped past C's middle while B's close area was clicked.
    chrome::tabs::FrameRequests req;
    req.dropped = std::pair{std::size_t{0}, 1000.0f};
    req.close = b;
    const std::vector<kit::Rect> rects = {kit::Rect{{0, 0}, {100, 30}}, kit::Rect{{102, 0}, {202, 30}},
                                          kit::Rect{{204, 0}, {304, 30}}};
    chrome::tabs::apply(*app_, rects, req);
    ASSERT_EQ(app_->documents.size(), 2u);
    EXPECT_EQ(app::document_display_name(app_->documents[0]), "c.rkt");
    EXPECT_EQ(app::document_display_name(app_->documents[1]), "a.rkt");
    EXPECT_EQ(app_->active, 1u) << "A stays active";

    // An id that no document has any more does nothing.
    req = {};
    req.clicked = b;
    req.close = b;
    chrome::tabs::apply(*app_, rects, req);
    EXPECT_EQ(app_->documents.size(), 2u);
    EXPECT_EQ(app_->active, 1u);
}

TEST_F(AppFrame, TabMenuMovesFilesToTheBottomPanel) {
    app_->layout.left.open = true;
    settle();
    const kit::Rect card = docked().left->card;
    const ImVec2 files(card.min.x + 6 + 14, card.min.y + 4 + 16);
    right_click(files);
    const kit::menu::Style style = menu_style(app_->theme);
    // The left dock's menu: "Move to Right Sidebar", "Move to Bottom Panel".
    click(ImVec2(files.x + 40, files.y + style.padding + style.row_height * 1.5f));
    EXPECT_EQ(app_->layout.left.items, (std::vector{PanelItem{PanelItem::Kind::Outline}, PanelItem{PanelItem::Kind::Search}}));
    EXPECT_EQ(app_->layout.bottom.items.back(), PanelItem{PanelItem::Kind::Files});
    EXPECT_EQ(app_->layout.bottom.active, 1u);
    EXPECT_TRUE(app_->layout.bottom.open);
}

TEST_F(AppFrame, CheckSyntaxErrorInCounterPopupAndProblemsPanel) {
    app_->open_file(write("unbound.rkt", testing::read_fixture("unbound.rkt")));
    auto reply = testing::recorded_reply("unbound");
    ASSERT_TRUE(reply) << reply.error();
    EditorView& v = app_->documents[0].editor;
    testing::deliver_check_syntax(*app_, app_->documents[0], *reply);
    const auto list = problems::collect_for_document(v);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "width: unbound identifier");
    EXPECT_EQ(list[0].line, 3u);
    EXPECT_EQ(problems::summary_text(list), "1 error");
    frame();

    // The counter: one chip; a click opens the popup, a row click selects.
    const kit::Rect editor = central::editor_rect(central());
    auto counts = problems::chip_count_labels(gui_, problems::kind_chips(list, std::array{problems::ProblemKind::Error}, app_->theme));
    const kit::Rect counter = central::counter_rect(editor, 10 + 18 + counts[0]->size.x + 10);
    click(ImVec2((counter.min.x + counter.max.x) / 2, (counter.min.y + counter.max.y) / 2));
    const float pw = std::min(editor.width() - 24, 440.0f);
    const ImVec2 row(counter.max.x - pw / 2, counter.max.y + 4 + 4 + 26 + 14);
    click(row);
    const SelectionRange sel = v.document.buffer.selection.primary_range();
    EXPECT_EQ(sel.anchor, 63u);
    EXPECT_EQ(sel.head, 68u);

    // The popup's footer opens the Problems panel; so does the status bar's
    // problems button (the second button from the left).
    click(ImVec2((counter.min.x + counter.max.x) / 2, (counter.min.y + counter.max.y) / 2));
    click(ImVec2(counter.max.x - pw / 2, counter.max.y + 4 + 4 + 26 + 28 + 7 + 14));
    EXPECT_TRUE(app_->layout.bottom.open);
    EXPECT_EQ(app_->layout.bottom.items[app_->layout.bottom.active], PanelItem{PanelItem::Kind::Problems});
    app_->layout.bottom.open = false;
    settle();
    click(ImVec2(10 + 26 + 2 + 13, ImGui::GetIO().DisplaySize.y - 16));
    EXPECT_TRUE(app_->layout.bottom.open);

    // The Problems panel lists it with its file and line; a click there
    // selects the range too.
    v.document.buffer.selection.set_primary(0, 0);
    settle();
    const kit::Rect bottom = docked().bottom->card;
    const auto project = sidebar::collect_project_problems(app_->documents);
    ASSERT_EQ(project.size(), 1u);
    EXPECT_EQ(project[0].document_name, "unbound.rkt");
    click(ImVec2((bottom.min.x + bottom.max.x) / 2, bottom.min.y + sidebar::kDockHeader + 6 + 14));
    EXPECT_EQ(v.document.buffer.selection.primary_range().anchor, 63u);
    EXPECT_EQ(v.document.buffer.selection.primary_range().head, 68u);
    EXPECT_TRUE(v.focus_requested || gui_.has_focus(v.id));
}

TEST_F(AppFrame, OpenTabsListAndFileMenuOfTheStrip) {
    app_->open_file(write("a.rkt", "#lang racket\n"));
    app_->open_file(write("b.rkt", "#lang racket\n"));
    // Enough tabs that the row runs on, clipped, under the two buttons.
    for (int i = 0; i < 20; ++i) app_->open_file(write(fmt::format("more-{}.rkt", i), "#lang racket\n"));
    frame();
    const kit::Rect c = central();
    const float top = c.min.y;
    ASSERT_LT(c.width(), 22 * 60.0f) << "the tabs do not overflow";
    // ⌄ then ⋮ at the strip's right end; their menus open 4 points below.
    click(ImVec2(c.max.x - 6 - 28 - 14, top + 20));
    click(ImVec2(1100, top + 34 + 4 + 6 + 14));
    EXPECT_EQ(app_->active, 0u) << "a.rkt chosen from Open Tabs";
    click(ImVec2(c.max.x - 6 - 14, top + 20));
    click(ImVec2(1100, top + 34 + 4 + 6 + 28 * 3 + 14));  // "Close Tab"
    ASSERT_EQ(app_->documents.size(), 21u);
    EXPECT_EQ(app::document_display_name(app_->documents[0]), "b.rkt");
}

TEST_F(AppFrame, NoticesExpireOnTime) {
    // A notice's time starts when it is first drawn, also after a frame that
    // came late (raised at 20, first drawn at 25).
    const struct {
        double raised, drawn;
    } cases[] = {{10.0, 10.0}, {20.0, 25.0}};
    for (const auto& c : cases) {
        gui_.set_time(c.raised);
        app_->push_toast("Check Syntax: no errors", ToastKind::Success);
        for (double t : {c.drawn, c.drawn + 3.49}) {
            time_ = t - 1.0 / 60;
            frame();
            EXPECT_EQ(app_->toasts.size(), 1u) << t;
        }
        time_ = c.drawn + 3.5 - 1.0 / 60;
        frame();
        EXPECT_TRUE(app_->toasts.empty()) << c.drawn;
    }
    // One that never expires stays, and must not upset the repaint delay.
    app_->toasts.push_back(Toast{"backend", std::numeric_limits<double>::max(), ToastKind::Error});
    frame();
    EXPECT_EQ(app_->toasts.size(), 1u);
    EXPECT_LT(gui_.repaint().deadline(), kit::RepaintSignal::Clock::time_point::max());
}

// A notice's glyphs are in the atlas before any notice is raised, and a
// notice raised while the atlas waits for a build (a start, on a loaded
// machine a second or two) starts its time only once it is drawn with them.
TEST_F(AppFrame, FirstNoticeNeedsNoAtlasBuildAndWaitsForOne) {
    settle();
    ASSERT_FALSE(gui_.fonts().needs_rebuild());
    const int builds = gui_.fonts().builds();
    app_->push_toast("Norvalen closed unexpectedly while reopening files last time; they were not reopened.",
                     ToastKind::Error);
    frame();
    frame();
    EXPECT_EQ(gui_.fonts().builds(), builds);
    EXPECT_FALSE(gui_.fonts().needs_rebuild());
    ASSERT_EQ(app_->toasts.size(), 1u);
    EXPECT_TRUE(app_->toasts[0].drawn);

    app_->toasts.clear();
    time_ = 10.0 - 1.0 / 60;
    gui_.set_time(10.0);
    app_->push_toast("raised at 10", ToastKind::Info);
    begin_frame();
    gui_.fonts().font("proportional", 41.5f);  // a size the atlas lacks: a build follows this frame
    ui::draw_frame(*app_, gui_, 0.0);
    end_frame();
    EXPECT_FALSE(app_->toasts[0].drawn);
    time_ = 12.0 - 1.0 / 60;  // the build took two seconds
    frame();
    ASSERT_TRUE(app_->toasts[0].drawn);
    time_ = 15.4 - 1.0 / 60;
    frame();
    EXPECT_EQ(app_->toasts.size(), 1u);
}

// A notice is anchored to the window, not to the space the docks leave: with
// the bottom and right docks open it still ends 16 points from the window's
// right edge and 48 from its bottom, over the panels.
TEST_F(AppFrame, NoticesAreAnchoredToTheWindowsCorner) {
    app_->layout.bottom.open = app_->layout.right.open = true;
    settle();
    const ui::frame::WindowLayout l = docked();
    ASSERT_TRUE(l.bottom && l.right);
    app_->push_toast("Saved everything", ToastKind::Success);
    frame();
    // The notice's card is the only thing on the foreground layer; its
    // shadow may spill a few points.
    const ImDrawList* fg = ImGui::GetForegroundDrawList();
    ASSERT_GT(fg->VtxBuffer.Size, 0);
    ImVec2 hi{-1e9f, -1e9f};
    for (const ImDrawVert& v : fg->VtxBuffer) {
        if ((v.col >> IM_COL32_A_SHIFT & 0xFF) < 0xF0) continue;  // the shadow's soft edge
        hi = {std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y)};
    }
    const ImVec2 window = ImGui::GetIO().DisplaySize;
    EXPECT_NEAR(hi.x, window.x - 16, 1.0f);
    EXPECT_NEAR(hi.y, window.y - 48, 1.0f);
    EXPECT_GT(hi.y, l.bottom->card.min.y) << "the bottom dock does not push it up";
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
