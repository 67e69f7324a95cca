// The command table's shortcuts pressed where a user presses them: in a
// focused editor. Each must run its own command and leave the text alone;
// a key the editor also took would do two things, or the wrong one.

#include <SDL_keycode.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/commands.h"
#include "app/shortcut_keys.h"
#include "app_frame_fixture.h"
#include "editor_view/keys.h"
#include "ui/frame_ui.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kText = "#lang racket\n(define (f x)\n  (+ x 1))\n(f 2)\n";

// The SDL key code a shortcut's key is pressed with.
int sdl_key_of(Key k) {
    std::vector<int> codes{SDLK_0,     SDLK_1,      SDLK_2,     SDLK_PERIOD,    SDLK_SLASH, SDLK_SEMICOLON,
                           SDLK_COMMA, SDLK_EQUALS, SDLK_MINUS, SDLK_BACKQUOTE, SDLK_TAB,   SDLK_F8};
    for (int c = SDLK_a; c <= SDLK_z; ++c) codes.push_back(c);
    for (int c : codes)
        if (shortcut_keys::shortcut_key(c) == k) return c;
    ADD_FAILURE() << "no key code for " << commands::key_symbol(k);
    return 0;
}

kit::KeyEvent press_of(const Shortcut& s) {
    kit::KeyEvent k;
    k.key = sdl_key_of(s.key);
    k.mods.ctrl = k.mods.command = s.ctrl || s.command;
    k.mods.alt = s.alt;
    k.mods.shift = s.shift;
    return k;
}

class ShortcutWalk : public testing::AppFrameFixture {
protected:
    void SetUp() override {
        open_window("walk", ImVec2(1200, 800), [](const fs::path& root) {
            fs::create_directories(root / "work");
            std::ofstream(root / "work" / "a.rkt", std::ios::binary) << kText;
        });
        app_->toasts.clear();
        app_->layout.left.open = app_->layout.right.open = app_->layout.bottom.open = false;
        app_->open_file((root_ / "work" / "a.rkt").string());
        ASSERT_EQ(app_->documents.size(), 1u);
        focus_editor();
    }
    EditorView& editor() { return app_->documents.at(0).editor; }
    void focus_editor() {
        gui_.request_focus(editor().id);
        frame();
        ASSERT_TRUE(gui_.has_focus(editor().id));
    }
    // One press through the focused editor's key handling, then through the
    // application's shortcuts, as a frame runs them: the commands matched.
    std::vector<Command> press(const kit::KeyEvent& k, ui::frame::ShortcutFocus focus = {}) {
        ImGui::NewFrame();
        gui_.events().push(k);
        const EditorOptions options{app_->theme, app_->settings, 16.0f, EditorKind::Code};
        view::handle_keyboard(editor(), gui_, options);
        std::vector<Command> ran = ui::frame::dispatch_shortcuts(gui_.events(), focus);
        ImGui::EndFrame();
        gui_.events().clear();
        gui_.next_frame();
        return ran;
    }
    void push_key(int key, bool ctrl, bool shift = false) {
        kit::KeyEvent k;
        k.key = key;
        k.mods.ctrl = k.mods.command = ctrl;
        k.mods.shift = shift;
        gui_.events().push(k);
    }
};

TEST_F(ShortcutWalk, EveryShortcutInAFocusedEditorRunsItsCommandAndLeavesTheText) {
    std::vector<std::tuple<Command, kit::KeyEvent, std::string>> all;
    for (const CommandInfo& row : commands::table())
        if (row.shortcut) all.emplace_back(row.command, press_of(*row.shortcut), commands::format_shortcut(*row.shortcut));
    for (const shortcut_keys::SecondKey& k : shortcut_keys::second_keys())
        all.emplace_back(k.command, kit::KeyEvent{k.sdl_key, {}, true, false}, "second key");
    ASSERT_GT(all.size(), 40u);
    std::vector<Command> kept_by_editor;
    for (const auto& [command, event, label] : all) {
        editor().document.buffer.selection = Selection::single(20, 20);
        editor().find_open = false;
        // A chord the editor's key map has for an edit of its own stays the
        // editor's there; the command keeps it everywhere else.
        const auto row = view::key_map_row(editor(), event.key, event.mods);
        if (row && row->same_as != commands::info(command).name) {
            kept_by_editor.push_back(command);
            kit::EventList outside;
            outside.push(event);
            EXPECT_EQ(ui::frame::dispatch_shortcuts(outside, {}), std::vector<Command>{command}) << label;
            continue;
        }
        EXPECT_EQ(press(event), std::vector<Command>{command}) << label;
        EXPECT_EQ(editor().document.buffer.text(), kText) << label << " changed the text";
        EXPECT_FALSE(editor().find_open) << label << " opened the find bar";
    }
    EXPECT_EQ(kept_by_editor, (std::vector<Command>{Command::RunTests, Command::SelectTheme}));
}

// Every chord of the editor's key map that an application shortcut could
// also take (its letter with Ctrl, Shift and Alt held in any way) goes to
// one side only: the command where its exact chord makes the row's own
// edit, else the editor's edit. Ctrl+Alt+K deletes the datum rather than
// killing the program (Ctrl+K); a new collision fails here until decided.
TEST_F(ShortcutWalk, EveryChordBothTablesCouldTakeGoesToOneSide) {
    auto name_of = [](const kit::KeyEvent& k) {
        std::string out = "Ctrl+";
        if (k.mods.alt) out += "Alt+";
        if (k.mods.shift) out += "Shift+";
        if (k.key >= SDLK_a && k.key <= SDLK_z) out += static_cast<char>('A' + (k.key - SDLK_a));
        else out += static_cast<char>(k.key);
        return out;
    };
    using Seen = std::vector<std::pair<std::string, std::optional<Command>>>;
    Seen seen;
    for (int key : view::key_map_chord_keys())
        for (int held = 0; held < 4; ++held) {
            kit::KeyEvent k;
            k.key = key;
            k.mods.ctrl = k.mods.command = true;
            k.mods.shift = (held & 1) != 0;
            k.mods.alt = (held & 2) != 0;
            editor().document.buffer.set_text(kText);
            editor().document.buffer.selection = Selection::single(13, 13);
            // Ctrl+G is the find bar's next match only while the bar is open.
            editor().find_open = key == SDLK_g;
            if (!view::key_map_row(editor(), k.key, k.mods)) continue;
            if (!shortcut_keys::command_for_press(HeldModifiers{k.mods.alt, true, k.mods.shift, true}, key)) continue;
            const std::vector<Command> ran = press(k);
            EXPECT_LE(ran.size(), 1u) << name_of(k);
            seen.emplace_back(name_of(k), ran.empty() ? std::nullopt : std::optional<Command>(ran[0]));
        }
    const std::optional<Command> edit;
    const Seen expected = {
        {"Ctrl+Alt+/", Command::CommentOutWithBox},
        {"Ctrl+Alt+;", Command::CommentOutWithDatum},
        {"Ctrl+G", edit},
        {"Ctrl+Shift+G", edit},
        {"Ctrl+Alt+G", edit},
        {"Ctrl+Alt+Shift+G", edit},
        {"Ctrl+I", Command::ReindentAll},
        {"Ctrl+Alt+I", edit},
        {"Ctrl+Shift+K", edit},
        {"Ctrl+Alt+K", edit},
        {"Ctrl+Alt+Shift+K", edit},
        {"Ctrl+Shift+L", edit},
        {"Ctrl+Alt+Shift+L", edit},
        {"Ctrl+Alt+T", edit},
        {"Ctrl+Alt+Shift+T", edit},
    };
    EXPECT_EQ(seen, expected);

    // The edits themselves, at the caret before (define ...).
    editor().find_open = false;
    kit::KeyEvent k;
    k.key = SDLK_k;
    k.mods.ctrl = k.mods.command = k.mods.alt = true;
    editor().document.buffer.set_text(kText);
    editor().document.buffer.selection = Selection::single(13, 13);
    EXPECT_TRUE(press(k).empty());
    EXPECT_EQ(editor().document.buffer.text(), "#lang racket\n\n(f 2)\n") << "Ctrl+Alt+K kills the datum";
}

TEST_F(ShortcutWalk, VimKeepsCtrlButF5StillRuns) {
    app_->settings.vim_mode = true;
    editor().vim = VimState{};
    const ui::frame::ShortcutFocus vim{.vim_editor = true};
    EXPECT_EQ(press(kit::KeyEvent{SDLK_F5, {}, true, false}, vim), std::vector<Command>{Command::Run});
    EXPECT_TRUE(press(press_of(Shortcut{.command = true, .key = Key::R}), vim).empty()) << "Ctrl+R is Vim's redo";
}

TEST_F(ShortcutWalk, CtrlGGoesToALineAndTheDigitsTypedNextGoToThePrompt) {
    push_key(SDLK_g, true);
    frame();
    auto* palette = std::get_if<PaletteState>(&app_->overlay);
    ASSERT_NE(palette, nullptr) << "Ctrl+G opened nothing";
    EXPECT_EQ(palette->mode, PaletteMode::GoToLine);
    gui_.events().push(kit::TextEvent{"120"});
    frame();
    EXPECT_EQ(editor().document.buffer.text(), kText);
}

TEST_F(ShortcutWalk, FindKeysWhileTheFindBarIsOpen) {
    // Ctrl+H opens the bar with its replace row; Ctrl+G then moves to the
    // next match (from the find field, which now has the focus) and F3 too.
    push_key(SDLK_h, true);
    frame();
    ASSERT_TRUE(editor().find_open);
    EXPECT_TRUE(editor().replace_open);
    editor().find_query = std::string{"f"};  // g++ 12 flags the literal assignment with a false -Wrestrict
    frame();
    ASSERT_GE(editor().find_matches.size(), 3u);
    // The caret is before every match: the first Ctrl+G selects the one
    // the counter shows, the next one moves on.
    const std::size_t first = editor().find_current;
    push_key(SDLK_g, true);
    frame();
    EXPECT_TRUE(overlay_is_none(app_->overlay)) << "Ctrl+G with the bar open is the next match";
    EXPECT_EQ(editor().find_current, first);
    EXPECT_EQ(editor().document.buffer.selection.primary_range().min(), editor().find_matches[first].start);
    push_key(SDLK_g, true);
    frame();
    EXPECT_EQ(editor().find_current, (first + 1) % editor().find_matches.size());
    push_key(SDLK_g, true, true);
    frame();
    EXPECT_EQ(editor().find_current, first);
    push_key(SDLK_F3, false);
    frame();
    EXPECT_EQ(editor().find_current, (first + 1) % editor().find_matches.size());
    EXPECT_EQ(editor().document.buffer.text(), kText);
}

TEST_F(ShortcutWalk, CtrlShiftFSearchesTheProjectNotTheFile) {
    push_key(SDLK_f, true, true);
    frame();
    EXPECT_FALSE(editor().find_open);
    EXPECT_TRUE(app_->layout.left.open);
    ASSERT_FALSE(app_->layout.left.items.empty());
    EXPECT_EQ(app_->layout.left.items.at(app_->layout.left.active).kind, PanelItem::Kind::Search);
}

}  // namespace
}  // namespace nv
