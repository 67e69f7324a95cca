// The terminal panel's input path in a headless App, against a program on
// a real pseudo-terminal that writes every byte it reads into a file: what
// the keys, clicks and clipboard requests send is read back exactly.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "app_frame_fixture.h"
#include "ui/docks.h"
#include "kit/clipboard.h"
#include "ui/terminal_panel.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

class TerminalInput : public testing::AppFrameFixture {
protected:
    // Starts a terminal whose program prints `setup`, runs the shell text
    // `then` and logs its input raw; returns once the program is reading.
    void start(const std::string& setup = "", const std::string& then = "") {
        open_window("terminal-input", {1100, 700});
        log_ = root() / "log";
        const fs::path script = root() / "logger.sh";
        std::ofstream(script) << "#!/bin/sh\nstty raw -echo\nprintf '" << setup << "ready'\n" << then << "\nexec cat > '"
                              << log_.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        app().settings.shell = script.string();
        app().new_terminal(2);
        ASSERT_TRUE(wait([&] { return screen_text().find("ready") != std::string::npos; })) << screen_text();
        // The shell's `stty` ran before `ready`; `cat` may still be starting,
        // but bytes written meanwhile wait in the terminal for it.
    }
    TerminalTab& tab() { return app().terminals.tabs.back(); }
    terminal_panel::ViewState& view() { return terminal_panel::view_state(gui(), tab()); }

    // Frames until `done` holds, for at most 20 s (a loaded machine is slow),
    // each the App's logic and then its drawing, as the window runs them.
    template <class F>
    bool wait(F&& done, ImVec2 pointer = {-1, -1}, bool down = false) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            app().logic(gui().frame());
            frame(pointer, down);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::string logged() const {
        std::ifstream in(log_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Frames until the log holds `want`'s length, then the log.
    std::string read_back(std::size_t length) {
        wait([&] { return logged().size() >= length; });
        return logged();
    }
    std::string screen_text() {
        auto s = tab().session.screen();
        std::string out;
        for (int y = 0; y < s->rows(); ++y) {
            for (int x = 0; x < s->columns(); ++x) {
                const char32_t c = s->view_cell(y, x).ch;
                out += c >= ' ' && c < 0x80 ? static_cast<char>(c) : ' ';
            }
            out += '\n';
        }
        return out;
    }
    void key(int k, kit::Modifiers mods = {}, bool down = true) { gui().events().push(kit::KeyEvent{k, mods, down}); }
    void text(const std::string& t) { gui().events().push(kit::TextEvent{t}); }
    // A point in cell (column, row) of the grid, `fx` and `fy` across it.
    ImVec2 at(int column, int row, float fx = 0.5f, float fy = 0.5f) {
        const auto& v = view();
        const float cw = v.cells.width() / v.grid.columns, ch = v.cells.height() / v.grid.rows;
        return {v.cells.min.x + (static_cast<float>(column) + fx) * cw, v.cells.min.y + (static_cast<float>(row) + fy) * ch};
    }

    fs::path log_;
};

constexpr kit::Modifiers kCtrl{.ctrl = true, .command = true};

// Ctrl+L, then `ls` typed as SDL delivers it: a key press with no text for
// the chord, then a key and its text for each letter.
TEST_F(TerminalInput, TheTextAfterACtrlChordIsSent) {
    start();
    key(SDLK_LCTRL, kCtrl);
    key(SDLK_l, kCtrl);
    key(SDLK_l, kCtrl, false);
    key(SDLK_LCTRL, {}, false);
    frame();
    key(SDLK_l);
    text("l");
    key(SDLK_s);
    text("s");
    frame();
    // Alt+x sends ESC x once: its own text is swallowed, the next text is not.
    key(SDLK_x, {.alt = true});
    text("x");
    text("y");
    frame();
    EXPECT_EQ(read_back(6), "\x0c" "ls\x1bxy");
}

// Clicks anywhere in a cell, its right half too, name that cell.
TEST_F(TerminalInput, AClickReportsTheCellUnderThePointer) {
    start("\\033[?1000h\\033[?1006h");
    ASSERT_TRUE(wait([&] { return tab().session.screen()->modes().sgr_mouse; }));
    const ImVec2 p = at(5, 3, 0.8f, 0.9f);
    frame(p, false);
    frame(p, true);
    frame(p, false);
    EXPECT_EQ(read_back(18), "\x1b[<0;6;4M\x1b[<0;6;4m");
}

// A press, the drag across two cells and the release where it ended, each
// as it happens; motion alone only in any-motion mode, once per cell.
TEST_F(TerminalInput, PressDragAndReleaseAreReportedAsTheyHappen) {
    start("\\033[?1002h\\033[?1006h");
    ASSERT_TRUE(wait([&] { return tab().session.screen()->modes().mouse_drag; }));
    frame(at(2, 1), false);
    frame(at(2, 1), true);
    frame(at(2, 1, 0.9f), true);  // the same cell: nothing
    frame(at(3, 1), true);
    frame(at(4, 2), true);
    frame(at(4, 2), false);
    frame(at(6, 2), false);  // no button, not mode 1003: nothing
    EXPECT_EQ(read_back(38), "\x1b[<0;3;2M\x1b[<32;4;2M\x1b[<32;5;3M\x1b[<0;5;3m");
}

TEST_F(TerminalInput, AnyMotionWheelAndModifiersInMouseMode) {
    start("\\033[?1003h\\033[?1006h");
    ASSERT_TRUE(wait([&] { return tab().session.screen()->modes().mouse_motion; }));
    frame(at(1, 0), false);
    frame(at(1, 0, 0.7f), false);
    frame(at(2, 0), false);
    gui().events().push(kit::WheelEvent{{0, -1}, {.ctrl = true}});  // one notch down, with Ctrl
    frame(at(2, 0), false);
    gui().events().push(kit::WheelEvent{{0, 1}, {}});  // and one up
    frame(at(2, 0), false);
    EXPECT_EQ(read_back(40), "\x1b[<35;2;1M\x1b[<35;3;1M\x1b[<81;3;1M\x1b[<64;3;1M");
}

// One wheel notch is one line wherever it goes: the history, or a program
// on the alternate screen, which reads one arrow.
TEST_F(TerminalInput, OneWheelNotchIsOneLine) {
    start("\\033[?1049h\\033[?1007h");
    ASSERT_TRUE(wait([&] { return tab().session.screen()->modes().alternate_scroll; }));
    gui().events().push(kit::WheelEvent{{0, 1}, {}});
    frame(at(2, 2), false);
    gui().events().push(kit::WheelEvent{{0, -1}, {}});
    frame(at(2, 2), false);
    EXPECT_EQ(read_back(6), "\x1b[A\x1b[B");
    // Back on the main screen, with history to scroll.
    tab().session.screen()->feed("\x1b[?1049l" + std::string(100, '\n'));
    gui().events().push(kit::WheelEvent{{0, 1}, {}});
    frame(at(2, 2), false);
    EXPECT_EQ(tab().session.screen()->display_offset(), 1);
}

// Ctrl+C, Ctrl+X and Ctrl+V as the window hands them over are the program's
// bytes, with a selection or not; Ctrl+Shift+C and Ctrl+Shift+V copy and paste.
TEST_F(TerminalInput, ControlChordsBelongToTheProgramAndShiftChordsToTheClipboard) {
    start("\\033[?2004hselect me ");
    {
        auto s = tab().session.screen();
        s->set_selection({0, 0}, {0, 6});
        ASSERT_EQ(s->selected_text(), "select");
    }
    clipboard::set_text("was");
    key(SDLK_LCTRL, kCtrl);
    gui().events().push(kit::CopyEvent{});
    gui().events().push(kit::CutEvent{});
    gui().events().push(kit::PasteEvent{"text"});  // Ctrl+V with text on the clipboard
    key(SDLK_v, kCtrl, false);
    frame();
    EXPECT_EQ(clipboard::text(), "was") << "Ctrl+C copied nothing";
    EXPECT_TRUE(tab().session.screen()->selection()) << "and kept the selection";
    // Ctrl+V with nothing to paste: the window sent no paste, its release counts.
    key(SDLK_v, kCtrl, false);
    frame();
    const kit::Modifiers ctrl_shift{.ctrl = true, .shift = true, .command = true};
    key(SDLK_c, ctrl_shift);
    frame();
    EXPECT_EQ(clipboard::text(), "select");
    clipboard::set_text("a\nb");
    key(SDLK_v, ctrl_shift);
    key(SDLK_v, ctrl_shift, false);
    frame();
    // Shift+Insert: a paste with Shift held is a paste.
    key(SDLK_LSHIFT, {.shift = true});
    gui().events().push(kit::PasteEvent{"c"});
    frame();
    EXPECT_EQ(read_back(32), "\x03\x18\x16\x16\x1b[200~a\rb\x1b[201~\x1b[200~c\x1b[201~");
}

TEST_F(TerminalInput, TypingClearsTheSelectionAndReturnsToTheBottom) {
    start("\\r\\n\\r\\n");
    for (int i = 0; i < 3; ++i) tab().session.screen()->feed(std::string(200, '\n'));
    {
        auto s = tab().session.screen();
        s->scroll_display(5);
        s->set_selection({-3, 0}, {-3, 4});
    }
    text("a");
    frame();
    EXPECT_EQ(read_back(1), "a");
    auto s = tab().session.screen();
    EXPECT_FALSE(s->selection());
    EXPECT_EQ(s->display_offset(), 0);
}

TEST_F(TerminalInput, ClipboardStoresFromTheProgramReachTheClipboard) {
    clipboard::set_text("");
    start("\\033]52;c;aGk=\\007");
    EXPECT_TRUE(wait([&] { return clipboard::text() == "hi"; })) << clipboard::text();
}

// The colour queries answer the theme in use: a switch to another
// background answers the new one.
TEST_F(TerminalInput, ColourQueriesFollowAThemeSwitch) {
    start();
    app().theme.terminal.background = Color{0x10, 0x20, 0x30, 255};
    app().theme.cursor = Color{0xaa, 0xbb, 0xcc, 255};
    frame();
    tab().session.screen()->feed("\x1b]11;?\x07\x1b]12;?\x07");
    const std::string first = "\x1b]11;rgb:1010/2020/3030\x07\x1b]12;rgb:aaaa/bbbb/cccc\x07";
    EXPECT_EQ(read_back(first.size()), first);
    app().theme.terminal.background = Color{0xfa, 0xfb, 0xfc, 255};
    frame();
    tab().session.screen()->feed("\x1b]11;?\x07");
    EXPECT_EQ(read_back(first.size() + 24), first + "\x1b]11;rgb:fafa/fbfb/fcfc\x07");
}

// With focus reports on, losing focus and a click that takes it back are told.
TEST_F(TerminalInput, FocusChangesAreReportedInMode1004) {
    start("\\033[?1004h");
    ASSERT_TRUE(wait([&] { return tab().session.screen()->modes().focus_events; }));
    gui().surrender_focus(tab().view_id);
    EXPECT_TRUE(wait([&] { return logged().ends_with("\x1b[O"); })) << logged();
    click(at(3, 3));
    EXPECT_TRUE(wait([&] { return logged().ends_with("\x1b[O\x1b[I"); })) << logged();
}

// Ctrl+Shift+P in a focused terminal goes through the frame's own order
// (the terminal's input, then the window's shortcuts): the palette opens
// and the program reads nothing for the chord.
TEST_F(TerminalInput, ThePaletteChordOpensThePaletteAndTheProgramReadsNothing) {
    start();
    ASSERT_TRUE(wait([&] { return gui().has_focus(tab().view_id); }));
    const kit::Modifiers ctrl_shift{.ctrl = true, .shift = true, .command = true};
    text("a");
    key(SDLK_LCTRL, kCtrl);
    key(SDLK_LSHIFT, ctrl_shift);
    key(SDLK_p, ctrl_shift);
    frame();
    EXPECT_NE(std::get_if<PaletteState>(&app().overlay), nullptr) << "no palette";
    app().overlay = Overlay{};
    gui().request_focus(tab().view_id);
    frame();
    text("b");
    frame();
    EXPECT_EQ(read_back(2), "ab");
}

// A drag selects the cells it went over, either way round: one ending on
// the right half of a cell takes that cell, on its left half not.
TEST_F(TerminalInput, ADragSelectsTheCellsItWentOver) {
    start("hello world\\r\\n");
    struct Case {
        int from;
        float from_x;
        int to;
        float to_x;
        const char* text;
    } cases[] = {
        {0, 0.2f, 4, 0.8f, "hello"}, {4, 0.8f, 0, 0.2f, "hello"}, {0, 0.2f, 4, 0.3f, "hell"},
        {6, 0.1f, 10, 0.9f, "world"}, {2, 0.6f, 2, 0.7f, ""},
    };
    for (const Case& c : cases) {
        next_dt_ = 0.5f;  // no double click
        frame(at(c.from, 0, c.from_x), false);
        frame(at(c.from, 0, c.from_x), true);
        frame(at(c.to, 0, c.to_x), true);
        frame(at(c.to, 0, c.to_x), false);
        EXPECT_EQ(tab().session.screen()->selected_text(), c.text) << c.from << " to " << c.to << "." << c.to_x;
    }
    frame(at(0, 0, 0.2f), false);
    frame(at(0, 0, 0.2f), true);
    frame(at(4, 0, 0.8f), true);
    frame(at(4, 0, 0.8f), false);
    key(SDLK_c, {.ctrl = true, .shift = true, .command = true});
    frame();
    EXPECT_EQ(clipboard::text(), "hello");
}

// A theme switch paints an idle screen in the new colours at once.
TEST_F(TerminalInput, AThemeSwitchResolvesAnIdleScreenAgain) {
    start("\\033[41mred\\033[0m plain\\r\\n");
    frame();
    app().theme.terminal.ansi[1] = Color{0x12, 0x34, 0x56, 255};
    app().theme.terminal.foreground = Color{0x65, 0x43, 0x21, 255};
    frame();
    const terminal::RowPaint& row = view().cache.row(0);
    ASSERT_FALSE(row.backgrounds.empty());
    EXPECT_EQ(row.backgrounds[0].color, (terminal::Rgb{0x12, 0x34, 0x56}));
    ASSERT_FALSE(row.runs.empty());
    EXPECT_EQ(row.runs.back().color, (terminal::Rgb{0x65, 0x43, 0x21}));
}

// The cells are measured on the display's pixels and again when its scale
// changes, which lays every row out again.
TEST_F(TerminalInput, CellsAreMeasuredAtTheDisplaysScale) {
    start();
    const float size = view().font_size;
    EXPECT_EQ(view().cell.height, std::round(size * 1.22f));
    ImGui::GetIO().DisplayFramebufferScale = {2, 2};
    frame();
    EXPECT_EQ(view().pixels_per_point, 2);
    EXPECT_EQ(view().cell.height, std::round(2 * size * 1.22f) / 2);
    EXPECT_EQ(view().cell.width * 2, std::round(view().cell.width * 2));
    EXPECT_EQ(static_cast<std::size_t>(view().laid_out), view().cache.size()) << "every row laid out again";
    EXPECT_GT(view().laid_out, 0);
    ImGui::GetIO().DisplayFramebufferScale = {1, 1};
    frame();
    EXPECT_EQ(view().cell.height, std::round(size * 1.22f));
}

// What the program stores into the clipboard gets there while its tab is
// hidden, not when it is next drawn.
TEST_F(TerminalInput, AClipboardStoreArrivesWhileTheTabIsHidden) {
    clipboard::set_text("");
    start("", "read go\nprintf '\\033]52;c;aGk=\\007'");
    app().layout.bottom.open = false;
    std::uint64_t shows = 0;
    ASSERT_TRUE(wait([&] { return std::exchange(shows, view().frame_counter) == view().frame_counter; }));
    tab().session.write("go\n");
    EXPECT_TRUE(wait([&] { return clipboard::text() == "hi"; })) << clipboard::text();
    EXPECT_EQ(view().frame_counter, shows) << "the tab was drawn";
}

// Closing a terminal frees its view's state (its row cache) in the GUI memory.
TEST_F(TerminalInput, AClosedTerminalsViewStateIsFreed) {
    start();
    const std::uint32_t view_id = tab().view_id;
    ASSERT_NE(gui().memory().find<terminal_panel::ViewState>(view_id), nullptr);
    docks::apply_close(app().layout, app().terminals, gui().memory(), tab().id);
    frame();
    EXPECT_TRUE(app().terminals.tabs.empty());
    EXPECT_EQ(gui().memory().find<terminal_panel::ViewState>(view_id), nullptr);
}

// The exit line is in the screen: red with the code, dim for 0, the cursor hidden.
class TerminalExit : public TerminalInput {
protected:
    void check(int code) {
        open_window("terminal-exit", {1100, 700});
        const fs::path script = root() / "ends.sh";
        // The dock may still be opening when the program starts: it waits
        // until its terminal is wide enough for the exit line, which is
        // written at the width of the moment (as any output is).
        std::ofstream(script) << "#!/bin/sh\nwhile [ \"$(stty size | cut -d' ' -f2)\" -lt 30 ]; do sleep 0.02; done\n"
                              << "printf 'last words'\nexit " << code << "\n";
        fs::permissions(script, fs::perms::owner_all);
        app().settings.shell = script.string();
        app().new_terminal(2);
        const std::string want = code ? "[Process exited with code 3]" : "[Process completed]";
        ASSERT_TRUE(wait([&] { return screen_text().find(want) != std::string::npos; })) << screen_text();
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(screen_text().find(want), screen_text().rfind(want)) << "written once";
        auto s = tab().session.screen();
        EXPECT_EQ(s->buffer_cell(1, 0).ch, U'[') << "a line of its own after the output";
        const terminal::Cell c = s->buffer_cell(1, 1);
        if (code) EXPECT_EQ(c.fg, (terminal::CellColor{terminal::CellColor::Kind::Indexed, 1, {}}));
        else EXPECT_TRUE(c.dim);
        EXPECT_FALSE(s->cursor_visible());
    }
};
TEST_F(TerminalExit, ZeroIsADimCompletedLine) { check(0); }
TEST_F(TerminalExit, ThreeIsARedExitedLine) { check(3); }

// The font follows the setting: a larger size gives fewer, larger cells.
TEST_F(TerminalInput, TheFontSizeSettingSizesTheGrid) {
    start();
    app().settings.terminal_font_size = 24;
    wait([&] { return view().font_size == 24 && view().font_px == 24; });
    const terminal_panel::Grid big = view().grid;
    EXPECT_EQ(view().cell.height, std::round(24 * 1.22f));
    app().settings.terminal_font_size = 12;
    wait([&] { return view().font_size == 12 && view().font_px == 12; });
    EXPECT_GT(view().grid.columns, big.columns);
    EXPECT_GT(view().grid.rows, big.rows);
    EXPECT_EQ(tab().session.screen()->columns(), view().grid.columns);
}

// Dragging a selection above the panel scrolls the history a line at a time.
TEST_F(TerminalInput, ASelectionDraggedAboveThePanelScrollsTheHistory) {
    start();
    tab().session.screen()->feed(std::string(300, '\n'));
    const ImVec2 p = at(2, 2);
    frame(p, false);
    frame(p, true);
    const ImVec2 above{p.x, view().cells.min.y - 40};
    for (int i = 0; i < 12; ++i) {
        next_dt_ = 0.05f;  // more than the 40 ms between steps
        frame(above, true);
    }
    auto s = tab().session.screen();
    EXPECT_GE(s->display_offset(), 10);
    ASSERT_TRUE(s->selection());
    EXPECT_LT(s->selection()->first.line, -5);
}

// The thumb drags the view back through the history.
TEST_F(TerminalInput, TheScrollBarThumbDragsTheView) {
    start();
    tab().session.screen()->feed(std::string(500, '\n'));
    frame();
    const kit::Rect panel = view().panel;
    const ImVec2 thumb{panel.max.x - 5, panel.max.y - 10};
    frame(thumb, false);
    frame(thumb, true);
    for (float dy = 10; dy <= 100; dy += 10) frame({thumb.x, thumb.y - dy}, true);
    const int offset = tab().session.screen()->display_offset();
    EXPECT_GT(offset, 20);
    frame({thumb.x, thumb.y - 100}, false);
    EXPECT_FALSE(tab().session.screen()->selection()) << "the thumb's press selects nothing";
    EXPECT_EQ(tab().session.screen()->display_offset(), offset);
}

}  // namespace
}  // namespace nv
