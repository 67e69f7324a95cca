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
#include "kit/clipboard.h"
#include "ui/terminal_panel.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

class TerminalInput : public testing::AppFrameFixture {
protected:
    // Starts a terminal whose program prints `setup`, then logs its input
    // raw; returns once the program is reading.
    void start(const std::string& setup = "") {
        open_window("terminal-input", {1100, 700});
        log_ = root() / "log";
        const fs::path script = root() / "logger.sh";
        std::ofstream(script) << "#!/bin/sh\nstty raw -echo\nprintf '" << setup << "ready'\nexec cat > '" << log_.string()
                              << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        app().settings.shell = script.string();
        app().new_terminal(2);
        ASSERT_TRUE(wait([&] { return screen_text().find("ready") != std::string::npos; })) << screen_text();
        // The shell's `stty` ran before `ready`; `cat` may still be starting,
        // but bytes written meanwhile wait in the terminal for it.
    }
    TerminalTab& tab() { return app().terminals.tabs.back(); }
    terminal_panel::ViewState& view() { return terminal_panel::view_state(gui(), tab()); }

    // Frames until `done` holds, for at most 20 s (a loaded machine is slow).
    template <class F>
    bool wait(F&& done, ImVec2 pointer = {-1, -1}, bool down = false) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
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

}  // namespace
}  // namespace nv
