// A terminal tab in the real window around the App, with real shells: the
// session starts at the panel's grid, bash draws its prompt and coloured
// `ls`, exact background colours reach the pixels, an unchanged frame lays
// out no row and a typed character one, `exit 3` leaves its exit line, and
// a shell that cannot start shows why; then what the keys, the mouse and
// the clipboard give a program, the font size, vim's bar cursor and the
// red exit line. The frames are kept as screenshots.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <SDL.h>

#include "app/commands.h"
#include "kit/clipboard.h"
#include "kit/shell.h"
#include "ui/app_window.h"
#include "ui/chrome_colors.h"
#include "ui/terminal_panel.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

struct TerminalShots {
    kit::CapturedFrame prompt, less, exited, failed;
    std::string saved, less_last_row;
    bool less_alt = false, after_less_alt = true;
    int less_rows = 0;
    int start_rows = 0, start_cols = 0;
    terminal_panel::Grid grid{};
    int quiet_layouts = -1, typed_layouts = -1;
    std::optional<int> exit_code;
    std::string start_error;
};

// The App's own window with a test step after each frame's drawing; events
// a step queues reach the next frame's widgets.
class TerminalWindowProbe : public kit::ShellApp {
public:
    TerminalWindowProbe(kit::ShellCreation& c, fs::path home, std::uint64_t frame_limit)
        : inner_(c, {}, ""), home_(std::move(home)), frame_limit_(frame_limit) {}
    void raw_input(const kit::FrameInfo& i) override { inner_.raw_input(i); }
    void logic(const kit::FrameInfo& i) override { inner_.logic(i); }
    void ui(const kit::FrameInfo& i) override {
        for (kit::InputEvent& e : queued_) inner_.gui().events().push(std::move(e));
        queued_.clear();
        // A gesture's clock: a millisecond a frame, however slow the machine.
        if (clock_) inner_.gui().set_time(*clock_ += 0.001);
        inner_.ui(i);
        step();
        if (i.completed_frames > frame_limit_) kit::Shell::current()->quit();
        inner_.gui().repaint().request_after(0.02);
    }
    kit::Rgba clear_color() const override { return inner_.clear_color(); }

protected:
    virtual void step() = 0;
    App& app() { return inner_.app(); }
    TerminalTab* tab() { return app().terminals.tabs.empty() ? nullptr : &app().terminals.tabs.back(); }
    void type(std::string text) { queued_.push_back(kit::TextEvent{std::move(text)}); }

    // Row and column of the first `needle` on the screen.
    std::optional<std::pair<int, int>> find(const std::string& needle) {
        const int rows = tab()->session.screen()->rows();
        for (int y = 0; y < rows; ++y)
            if (auto at = row_text(y).find(needle); at != std::string::npos) return std::pair{y, static_cast<int>(at)};
        return std::nullopt;
    }
    // The text of the screen's row `y` (printable ASCII, others as spaces).
    std::string row_text(int y) {
        auto s = tab()->session.screen();
        std::string row;
        for (int x = 0; x < s->columns(); ++x) {
            char32_t c = s->view_cell(y, x).ch;
            row += c > ' ' && c < 0x80 ? static_cast<char>(c) : ' ';
        }
        return row;
    }
    bool exists(const char* name) { return fs::exists(home_ / name) && fs::file_size(home_ / name) > 0; }
    // The screen point at the middle of a cell of the view.
    ImVec2 cell_point(int row, int column) {
        const auto& v = terminal_panel::view_state(inner_.gui(), *tab());
        const float cw = v.cells.width() / v.grid.columns, ch = v.cells.height() / v.grid.rows;
        return {v.cells.min.x + (column + 0.5f) * cw, v.cells.min.y + (row + 0.5f) * ch};
    }
    void button(ImVec2 p, bool down) {
        auto& s = inner_.gui().events().synthetic();
        s.push(kit::PointerMoveEvent{p});
        s.push(kit::PointerButtonEvent{p, 0, down});
    }
    void capture(kit::CapturedFrame& into) {
        kit::Shell::current()->capture_next_frame([&into](kit::CapturedFrame f) { into = std::move(f); });
    }
    // The cursor's row starts with the prompt and the cursor is right after it.
    bool at_prompt() {
        auto s = tab()->session.screen();
        const terminal::BufferPoint c = s->cursor();
        std::string row;
        for (int x = 0; x < 4; ++x) row += static_cast<char>(s->buffer_cell(c.line, x).ch);
        return row == "nv$ " && c.column == 4;
    }
    // The screen has the panel's grid, unchanged for ten frames: the dock's
    // layout has settled and the shell has the size it will report.
    bool settled() {
        const int columns = tab()->session.screen()->columns();
        const bool fits = columns == terminal_panel::view_state(inner_.gui(), *tab()).grid.columns;
        stable_frames_ = fits && columns == last_columns_ ? stable_frames_ + 1 : 0;
        last_columns_ = columns;
        return stable_frames_ >= 10;
    }
    void next(std::uint64_t f) {
        ++stage_;
        since_ = f;
        std::fprintf(stderr, "terminal: stage %d from frame %llu\n", stage_, static_cast<unsigned long long>(f));
    }

    ui::AppWindow inner_;
    fs::path home_;
    std::vector<kit::InputEvent> queued_;
    std::uint64_t frame_ = 0;
    // Set while clicks must count as one multi-click: the panel reads its
    // clock, which on a loaded machine can pass the multi-click time between
    // two frames.
    std::optional<double> clock_;

    int stage_ = 0;
    std::uint64_t since_ = 0;

private:
    std::uint64_t frame_limit_;
    int last_columns_ = -1, stable_frames_ = 0;
};

class TerminalProbe final : public TerminalWindowProbe {
public:
    TerminalProbe(kit::ShellCreation& c, fs::path home, TerminalShots& shots)
        : TerminalWindowProbe(c, std::move(home), 8000), shots_(shots) {}

private:
    int laid_out() { return terminal_panel::view_state(inner_.gui(), *tab()).laid_out; }


    // Each stage waits for what the one before it started, however long the
    // shell takes; the frame limit bounds the whole run. Frame counts only
    // measure what the window itself does (the layouts of a quiet stretch).
    void step() override {
        const std::uint64_t f = frame_++;
        if (f == 5) {
            app().settings.shell = "/bin/bash";
            app().new_terminal(2);
            if (tab()) shots_.start_rows = tab()->session.started() ? -1 : 0;  // not started before it is drawn
        }
        if (!tab()) return;
        if (f == 6) {
            auto s = tab()->session.screen();
            shots_.start_rows = shots_.start_rows == 0 ? s->rows() : -1;
            shots_.start_cols = s->columns();
            shots_.grid = terminal_panel::view_state(inner_.gui(), *tab()).grid;
        }
        if (f < 6) return;
        const std::uint64_t k = f - since_;
        // (The screen stays locked while its accessor's result lives.)
        switch (stage_) {
        case 0:
            if (!at_prompt()) return;
            tab()->focus_requested = true;
            next(f);
            return;
        case 1:
            if (!settled()) return;
            prompt_line_ = tab()->session.screen()->cursor().line;
            type("ls --color=always / ; printf '\\e[48;5;196m        \\e[48;2;17;34;51m        "
                 "\\e[48;5;232m        \\e[0m\\n'\r");
            next(f);
            return;
        case 2:
            // The command ran: a new prompt on a later line.
            if (const int line = tab()->session.screen()->cursor().line; line == prompt_line_ || !at_prompt()) return;
            capture(shots_.prompt);
            next(f);
            return;
        case 3:
            // A quiet stretch, then one typed character.
            if (k > 10 && k <= 40) quiet_ += laid_out();
            if (k < 40) return;
            shots_.quiet_layouts = quiet_;
            type("x");
            next(f);
            return;
        case 4: {
            typed_ += laid_out();
            // Counted until twenty frames after the echo shows.
            bool echoed;
            {
                auto screen = tab()->session.screen();
                const terminal::BufferPoint c = screen->cursor();
                echoed = c.column == 5 && screen->buffer_cell(c.line, 4).ch == U'x';
            }
            if (!echoed) since_ = f;
            if (!echoed || k < 20) return;
            shots_.typed_layouts = typed_;
            type("\x15vim -u NONE v.txt\r");
            next(f);
            return;
        }
        case 5:
            // Vim's screen: the file's name on the last row, the command gone.
            if (const int rows = tab()->session.screen()->rows();
                row_text(rows - 1).find("v.txt") == std::string::npos || find("vim -u NONE"))
                return;
            type("ihello from vim");
            next(f);
            return;
        case 6:
            if (!find("hello from vim")) return;
            queued_.push_back(kit::KeyEvent{SDLK_ESCAPE, {}, true});
            next(f);
            return;
        case 7:
            // Vim steps back onto the last character when insert mode ends.
            if (k == 1) queued_.push_back(kit::KeyEvent{SDLK_ESCAPE, {}, false});
            if (k < 1 || tab()->session.screen()->cursor().column != 13) return;
            type(":wq\r");
            next(f);
            return;
        case 8: {
            if (!at_prompt()) return;
            std::ifstream in(home_ / "v.txt");
            std::getline(in, shots_.saved);
            type("seq 500 | less\r");
            next(f);
            return;
        }
        case 9: {
            // less's prompt on the last row of the alternate screen.
            auto screen = tab()->session.screen();
            const int rows = screen->rows();
            if (!screen->modes().alt_screen || screen->view_cell(rows - 1, 0).ch != U':') return;
            shots_.less_alt = true;
            shots_.less_last_row.clear();
            shots_.less_rows = rows;
            for (int x = 0; x < 6; ++x)
                if (char32_t c = screen->view_cell(rows - 2, x).ch; c > ' ') shots_.less_last_row += static_cast<char>(c);
            capture(shots_.less);
            next(f);
            return;
        }
        case 10:
            if (shots_.less.width == 0) return;
            if (!less_quit_) {
                type("q");
                less_quit_ = true;
                return;
            }
            if (!at_prompt()) return;
            shots_.after_less_alt = tab()->session.screen()->modes().alt_screen;
            type("exit 3\r");
            next(f);
            return;
        case 11:
            shots_.exit_code = tab()->session.exit_code();
            if (!shots_.exit_code) return;
            capture(shots_.exited);
            next(f);
            return;
        case 12:
            if (shots_.exited.width == 0) return;
            app().settings.shell = "/nonexistent/sh";
            app().new_terminal(2);
            next(f);
            return;
        case 13:
            shots_.start_error = terminal_panel::view_state(inner_.gui(), *tab()).start_error;
            if (shots_.start_error.empty()) return;
            capture(shots_.failed);
            next(f);
            return;
        default:
            if (shots_.failed.width > 0) kit::Shell::current()->quit();
            return;
        }
    }

    TerminalShots& shots_;
    int quiet_ = 0, typed_ = 0;
    int prompt_line_ = -1;
    bool less_quit_ = false;
};


// Width changes, wide characters, a flood and pointer selections in the
// window, against a bash that writes what it sees into files.
struct MoreShots {
    std::string size_before, size_after, column_after, wide_column;
    int columns_before = 0, columns_after = 0;
    double flood_stop_seconds = -1;
    bool flooded = false;
    std::string word, line, single;
    kit::CapturedFrame word_shot;
};

class TerminalMoreProbe final : public TerminalWindowProbe {
public:
    TerminalMoreProbe(kit::ShellCreation& c, fs::path home, MoreShots& shots)
        : TerminalWindowProbe(c, std::move(home), 6000), shots_(shots) {}

private:
    std::string read(const char* name) {
        std::ifstream in(home_ / name);
        std::string line;
        std::getline(in, line);
        return line;
    }
    // Each stage waits for what the one before it started, however long the
    // shell takes; the frame limit bounds the whole run.
    void step() override {
        const std::uint64_t f = frame_++;
        if (f == 5) {
            app().settings.shell = "/bin/bash";
            app().new_terminal(2);
        }
        if (!tab()) return;
        switch (stage_) {
        case 0:
            if (!at_prompt()) return;
            tab()->focus_requested = true;
            next(f);
            return;
        case 1:
            if (!settled()) return;
            shots_.columns_before = tab()->session.screen()->columns();
            type("stty size > s1; printf '\xe4\xb8\xad\xe6\x96\x87\\e[6n'; IFS= read -rsdR r; echo \"${r#*;}\" > w\r");
            next(f);
            return;
        case 2:
            if (!exists("s1") || !exists("w")) return;
            shots_.size_before = read("s1");
            shots_.wide_column = read("w");
            app().run_command(Command::ToggleLeftPanel);
            next(f);
            return;
        case 3:
            // (The screen stays locked while its accessor's result lives.)
            if (const int columns = tab()->session.screen()->columns();
                columns == shots_.columns_before || !settled() || !at_prompt())
                return;
            shots_.columns_after = tab()->session.screen()->columns();
            type("clear; stty size > s2; printf '\\e[999C\\e[6n'; IFS= read -rsdR r; echo \"${r#*;}\" > c2\r");
            next(f);
            return;
        case 4:
            if (!exists("s2") || !exists("c2")) return;
            shots_.size_after = read("s2");
            shots_.column_after = read("c2");
            type("yes\r");
            next(f);
            return;
        case 5:
            if (tab()->session.screen()->view_cell(0, 0).ch != U'y') return;
            shots_.flooded = true;
            // Ctrl+C: the window hands it over as a copy request.
            queued_.push_back(kit::CopyEvent{});
            flood_stop_ = std::chrono::steady_clock::now();
            next(f);
            return;
        case 6:
            // The interrupt flushes what was typed with it, as in any
            // terminal: the next command goes in at the new prompt.
            if (!at_prompt()) return;
            type("echo stopped > done\r");
            next(f);
            return;
        case 7:
            if (!exists("done")) return;
            shots_.flood_stop_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - *flood_stop_).count();
            type("clear; echo alpha beta-gamma delta\r");
            next(f);
            return;
        case 8:
            at_ = find("beta-gamma");
            if (!at_ || !at_prompt()) return;
            clock_ = inner_.gui().time();
            next(f);
            return;
        default: break;
        }
        // A double click selects the word, a triple click the line.
        const ImVec2 p = cell_point(at_->first, at_->second + 6);
        const std::uint64_t k = f - since_;
        if (k == 1 || k == 3 || k == 9) button(p, true);
        if (k == 2 || k == 4 || k == 10) button(p, false);
        if (k == 7) {
            shots_.word = tab()->session.screen()->selected_text();
            kit::Shell::current()->capture_next_frame([this](kit::CapturedFrame c) { shots_.word_shot = std::move(c); });
        }
        if (k == 13) {
            shots_.line = tab()->session.screen()->selected_text();
            clock_.reset();
        }
        // Then a single click, on another cell, leaves nothing selected.
        const ImVec2 other = cell_point(at_->first, at_->second + 13);
        if (k == 16) button(other, true);
        if (k == 17) button(other, false);
        if (k == 20) {
            shots_.single = tab()->session.screen()->selection() ? "selection" : "";
            kit::Shell::current()->quit();
        }
    }

    MoreShots& shots_;
    std::optional<std::chrono::steady_clock::time_point> flood_stop_;
    std::optional<std::pair<int, int>> at_;
};

// Whether the frame holds a run of at least `run` pixels of exactly this colour.
bool has_run(const kit::CapturedFrame& f, std::uint8_t r, std::uint8_t g, std::uint8_t b, int run) {
    for (int y = 0; y < f.height; ++y) {
        int n = 0;
        for (int x = 0; x < f.width; ++x) {
            const std::uint8_t* p = &f.rgba[(static_cast<std::size_t>(y) * f.width + x) * 4];
            n = p[0] == r && p[1] == g && p[2] == b ? n + 1 : 0;
            if (n >= run) return true;
        }
    }
    return false;
}

// Runs a probe window on a bash of its own: HOME and the configuration
// folder point into a fresh folder, put back afterwards. With cd_into_dir
// the shell starts in that folder.
template <class Probe, class Shots>
auto run_probe(const std::string& name, bool cd_into_dir, Shots& shots) {
    const fs::path dir = fs::temp_directory_path() / (name + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cfg");
    std::ofstream bashrc(dir / ".bashrc");
    bashrc << "PS1='nv$ '\n";
    if (cd_into_dir) bashrc << "cd " << dir.string() << "\n";
    bashrc.close();
    const char* old_home = std::getenv("HOME");
    const std::string home = old_home ? old_home : "";
    ::setenv("NORVALEN_CONFIG_DIR", (dir / "cfg").c_str(), 1);
    ::setenv("HOME", dir.c_str(), 1);
    kit::WindowOptions o;
    o.backend = kit::Backend::Software;
    o.width = 1100;
    o.height = 700;
    auto st = kit::run_shell(o, kit::default_font_definitions(),
                             [&](kit::ShellCreation& c) { return std::make_unique<Probe>(c, dir, shots); });
    ::unsetenv("NORVALEN_CONFIG_DIR");
    if (old_home) ::setenv("HOME", home.c_str(), 1);
    fs::remove_all(dir);
    return st;
}

TEST(GuiTerminal, BashPromptColoursExitAndStartFailure) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    TerminalShots shots;
    auto st = run_probe<TerminalProbe>("nv-terminal-", false, shots);
    ASSERT_TRUE(st) << st.error();

    // The shell started at the panel's grid, not at a default size.
    EXPECT_EQ(shots.start_rows, shots.grid.rows);
    EXPECT_EQ(shots.start_cols, shots.grid.columns);
    EXPECT_EQ(shots.quiet_layouts, 0);
    EXPECT_EQ(shots.typed_layouts, 1);
    EXPECT_EQ(shots.saved, "hello from vim") << "vim got Escape and :wq saved";
    EXPECT_TRUE(shots.less_alt) << "less fills the panel on the alternate screen";
    EXPECT_EQ(shots.less_last_row, std::to_string(shots.less_rows - 1)) << "the last line above less's prompt";
    EXPECT_FALSE(shots.after_less_alt) << "q returns to the shell";
    EXPECT_EQ(shots.exit_code, 3);
    EXPECT_TRUE(shots.start_error.starts_with("Failed to start sh: ")) << shots.start_error;

    ASSERT_GT(shots.prompt.width, 0);
    EXPECT_TRUE(has_run(shots.prompt, 255, 0, 0, 40)) << "48;5;196";
    EXPECT_TRUE(has_run(shots.prompt, 17, 34, 51, 40)) << "48;2;17;34;51";
    EXPECT_TRUE(has_run(shots.prompt, 8, 8, 8, 40)) << "48;5;232";

    const fs::path out = fs::path(NV_BINARY_DIR) / "screenshots";
    fs::create_directories(out);
    for (const auto& [name, shot] : {std::pair{"terminal-prompt.png", &shots.prompt},
                                     std::pair{"terminal-less.png", &shots.less},
                                     std::pair{"terminal-exited.png", &shots.exited},
                                     std::pair{"terminal-failed.png", &shots.failed}}) {
        if (shot->width == 0) continue;
        EXPECT_TRUE(kit::write_png((out / name).string(), *shot));
        if (const char* keep = std::getenv("NV_GUI_KEEP_SHOTS"))
            fs::copy_file(out / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }
}


TEST(GuiTerminal, DockResizeWideCharactersFloodAndClickSelections) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    MoreShots shots;
    auto st = run_probe<TerminalMoreProbe>("nv-terminal-more-", true, shots);
    ASSERT_TRUE(st) << st.error();

    EXPECT_EQ(shots.wide_column, "5") << "two wide characters take columns 1 to 4";
    EXPECT_NE(shots.columns_after, shots.columns_before) << "toggling the left dock changes the width";
    EXPECT_EQ(shots.size_before.substr(shots.size_before.find(' ') + 1), std::to_string(shots.columns_before));
    EXPECT_EQ(shots.size_after.substr(shots.size_after.find(' ') + 1), std::to_string(shots.columns_after));
    EXPECT_EQ(shots.column_after, std::to_string(shots.columns_after)) << "the cursor stops at the new last column";
    EXPECT_TRUE(shots.flooded);
    EXPECT_GE(shots.flood_stop_seconds, 0) << "Ctrl+C did not stop yes";
    EXPECT_LT(shots.flood_stop_seconds, 10.0) << "a generous bound: the figure is printed below";
    EXPECT_EQ(shots.word, "beta-gamma");
    EXPECT_EQ(shots.line, "alpha beta-gamma delta");
    EXPECT_EQ(shots.single, "");
    if (shots.word_shot.width > 0) {
        const fs::path out = fs::path(NV_BINARY_DIR) / "screenshots";
        fs::create_directories(out);
        EXPECT_TRUE(kit::write_png((out / "terminal-word.png").string(), shots.word_shot));
        if (const char* keep = std::getenv("NV_GUI_KEEP_SHOTS"))
            fs::copy_file(out / "terminal-word.png", fs::path(keep) / "terminal-word.png",
                          fs::copy_options::overwrite_existing);
    }
    std::fprintf(stderr, "terminal: flood stopped and the next command ran in %.3f s\n", shots.flood_stop_seconds);
}

// The input a program gets and the clipboard, font size, cursor shape and
// exit line it meets, against a real bash in the window.
struct InputShots {
    std::string after_ctrl_l, mouse_log, cat_v, clip, xclip, size24, size12;
    std::string expected_mouse;
    bool sleep_stopped = false, red_exit = false;
    std::optional<int> exit_code;
    kit::CapturedFrame ctrl_l_shot, mouse_shot, cat_v_shot, font_shot, vim_shot, exit_shot;
    // The cell under vim's cursor in vim_shot and the cursor's colour.
    kit::Rect vim_cell{};
    kit::Rgba vim_cursor_colour{};
};

class TerminalInputProbe final : public TerminalWindowProbe {
public:
    TerminalInputProbe(kit::ShellCreation& c, fs::path home, InputShots& shots)
        : TerminalWindowProbe(c, std::move(home), 20000), shots_(shots) {}

private:
    std::string read(const char* name) {
        std::ifstream in(home_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void pointer(ImVec2 p) { inner_.gui().events().synthetic().push(kit::PointerMoveEvent{p}); }
    void ctrl_key(int key, bool down) {
        queued_.push_back(kit::KeyEvent{key, {.ctrl = true, .command = true}, down});
    }
    bool screen_has(const std::string& needle) { return find(needle).has_value(); }

    void step() override {
        const std::uint64_t f = frame_++;
        if (f == 5) {
            app().settings.shell = "/bin/bash";
            app().new_terminal(2);
        }
        if (!tab()) return;
        const std::uint64_t k = f - since_;
        switch (stage_) {
        case 0:
            if (!at_prompt()) return;
            tab()->focus_requested = true;
            next(f);
            return;
        case 1:
            if (!settled()) return;
            // Ctrl+L clears the screen; what is typed next reaches bash whole.
            queued_.push_back(kit::KeyEvent{SDLK_LCTRL, {.ctrl = true, .command = true}, true});
            ctrl_key(SDLK_l, true);
            ctrl_key(SDLK_l, false);
            queued_.push_back(kit::KeyEvent{SDLK_LCTRL, {}, false});
            type("echo ok > f\r");
            next(f);
            return;
        case 2:
            if (!exists("f") || !at_prompt()) return;
            shots_.after_ctrl_l = read("f");
            capture(shots_.ctrl_l_shot);
            // A program in drag mode with SGR reports, logging what it reads up
            // to the release's final "m".
            type("clear; printf '\\e[?1002h\\e[?1006h'; IFS= read -rs -d m x; printf '\\e[?1002l\\e[?1006l'; "
                 "printf '%s' \"$x\" > mlog\r");
            next(f);
            return;
        case 3: {
            bool on;
            {
                auto s = tab()->session.screen();
                on = s->modes().mouse_drag && s->modes().sgr_mouse;
            }
            if (!on) return;
            next(f);
            return;
        }
        case 4:
            // Press on (6, 4), drag through (7, 4) to (8, 4), release there.
            if (k == 2) button(cell_point(4, 6), true);
            if (k == 4) pointer(cell_point(4, 7));
            if (k == 6) pointer(cell_point(4, 8));
            if (k == 7) capture(shots_.mouse_shot);
            if (k == 8) button(cell_point(4, 8), false);
            if (k < 9) return;
            shots_.expected_mouse = "\x1b[<0;7;5M\x1b[<32;8;5M\x1b[<32;9;5M\x1b[<0;9;5";
            next(f);
            return;
        case 5:
            if (!exists("mlog") || !at_prompt()) return;
            shots_.mouse_log = read("mlog");
            // Ctrl+V: once as the paste the window made of it, once as the
            // key release of a Ctrl+V with nothing on the clipboard.
            type("clear; cat -v\r");
            next(f);
            return;
        case 6:
            if (k < 20) return;  // cat is reading (its input waits in the terminal anyway)
            queued_.push_back(kit::KeyEvent{SDLK_LCTRL, {.ctrl = true, .command = true}, true});
            queued_.push_back(kit::PasteEvent{"pasted"});
            ctrl_key(SDLK_v, false);
            ctrl_key(SDLK_v, false);
            queued_.push_back(kit::KeyEvent{SDLK_LCTRL, {}, false});
            type("\r");
            next(f);
            return;
        case 7: {
            // The terminal's own line editing takes the first ^V as "insert the
            // next character as it is": the second is the one cat reads. Its
            // echo and cat's output are two rows of "^V".
            int rows_with = 0;
            for (int y = 0; y < tab()->session.screen()->rows(); ++y) rows_with += row_text(y).starts_with("^V ");
            if (rows_with < 2) return;
            shots_.cat_v = "^V";
            capture(shots_.cat_v_shot);
            queued_.push_back(kit::KeyEvent{SDLK_LCTRL, {.ctrl = true, .command = true}, true});
            queued_.push_back(kit::CopyEvent{});
            queued_.push_back(kit::KeyEvent{SDLK_LCTRL, {}, false});
            next(f);
            return;
        }
        case 8:
            if (!at_prompt()) return;
            type("sleep 100\r");
            next(f);
            return;
        case 9:
            at_ = find("sleep");
            if (!at_) return;
            clock_ = inner_.gui().time();
            next(f);
            return;
        case 10: {
            // A double click selects "sleep"; Ctrl+C still interrupts it.
            const ImVec2 p = cell_point(at_->first, at_->second + 1);
            if (k == 1 || k == 3) button(p, true);
            if (k == 2 || k == 4) button(p, false);
            if (k < 6) return;
            clock_.reset();
            if (tab()->session.screen()->selected_text() != "sleep") return;
            queued_.push_back(kit::KeyEvent{SDLK_LCTRL, {.ctrl = true, .command = true}, true});
            queued_.push_back(kit::CopyEvent{});
            queued_.push_back(kit::KeyEvent{SDLK_LCTRL, {}, false});
            next(f);
            return;
        }
        case 11:
            if (!at_prompt()) return;
            shots_.sleep_stopped = true;
            type("clear; printf '\\e]52;c;%s\\a' \"$(printf hi | base64)\"\r");
            next(f);
            return;
        case 12:
            // On the clipboard, then read back by another X client.
            if (clipboard::text() != "hi" && k < 2000) return;
            shots_.clip = clipboard::text();
            type("xclip -o -selection clipboard > clip 2>&1; echo done > cdone\r");
            next(f);
            return;
        case 13:
            if (!exists("cdone") || !at_prompt()) return;
            shots_.xclip = read("clip");
            app().settings.terminal_font_size = 24;
            next(f);
            return;
        case 14:
            if (!settled()) return;
            type("clear; stty size > s24\r");
            next(f);
            return;
        case 15:
            if (!exists("s24") || !at_prompt()) return;
            shots_.size24 = read("s24");
            capture(shots_.font_shot);
            app().settings.terminal_font_size = 12;
            next(f);
            return;
        case 16:
            if (!settled() || k < 5) return;
            type("clear; stty size > s12\r");
            next(f);
            return;
        case 17:
            if (!exists("s12") || !at_prompt()) return;
            shots_.size12 = read("s12");
            app().settings.terminal_font_size = 15;
            type("clear; vim -u NONE --cmd 'let &t_SI=\"\\e[6 q\"' --cmd 'let &t_EI=\"\\e[2 q\"' v.txt\r");
            next(f);
            return;
        case 18: {
            const int rows = tab()->session.screen()->rows();
            if (row_text(rows - 1).find("v.txt") == std::string::npos) return;
            type("ihello");
            next(f);
            return;
        }
        case 19: {
            if (!screen_has("hello") || tab()->session.screen()->cursor_shape() != terminal::CursorShape::Bar) return;
            if (k < 3) return;
            // The frame captured must fall in the cursor's visible half of a
            // blink: the clock is held (a millisecond a frame) until it came.
            const auto& v = terminal_panel::view_state(inner_.gui(), *tab());
            const auto since = static_cast<std::int64_t>((inner_.gui().time() - v.input_epoch) * 1000.0);
            if (since < 0 || (since / 530) % 2 != 0 || 530 - since % 530 < 100) return;
            clock_ = inner_.gui().time();
            const terminal::BufferPoint c = tab()->session.screen()->cursor();
            const float cw = v.cells.width() / v.grid.columns, ch = v.cells.height() / v.grid.rows;
            shots_.vim_cell = kit::Rect{{v.cells.min.x + c.column * cw, v.cells.min.y + c.line * ch},
                                        {v.cells.min.x + (c.column + 1) * cw, v.cells.min.y + (c.line + 1) * ch}};
            shots_.vim_cursor_colour = ui::rgba(app().theme.cursor);
            capture(shots_.vim_shot);
            next(f);
            return;
        }
        case 20:
            if (shots_.vim_shot.width == 0) return;
            clock_.reset();
            queued_.push_back(kit::KeyEvent{SDLK_ESCAPE, {}, true});
            next(f);
            return;
        case 21:
            if (k == 1) queued_.push_back(kit::KeyEvent{SDLK_ESCAPE, {}, false});
            if (k < 2) return;
            type(":q!\r");
            next(f);
            return;
        case 22:
            if (!at_prompt()) return;
            type("exit 3\r");
            next(f);
            return;
        case 23: {
            shots_.exit_code = tab()->session.exit_code();
            const auto at = find("[Process");
            if (!shots_.exit_code || !at) return;
            const terminal::Cell c = tab()->session.screen()->view_cell(at->first, at->second);
            shots_.red_exit = c.fg.kind == terminal::CellColor::Kind::Indexed && c.fg.index == 1 &&
                              row_text(at->first).find("[Process exited with code 3]") != std::string::npos;
            capture(shots_.exit_shot);
            next(f);
            return;
        }
        default:
            if (shots_.exit_shot.width > 0) kit::Shell::current()->quit();
            return;
        }
    }

    InputShots& shots_;
    std::optional<std::pair<int, int>> at_;
};

TEST(GuiTerminal, ProgramInputClipboardFontCursorAndExitLine) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    InputShots shots;
    auto st = run_probe<TerminalInputProbe>("nv-terminal-input-", true, shots);
    ASSERT_TRUE(st) << st.error();

    EXPECT_EQ(shots.after_ctrl_l, "ok\n");
    EXPECT_EQ(shots.mouse_log, shots.expected_mouse);
    EXPECT_EQ(shots.cat_v, "^V");
    EXPECT_TRUE(shots.sleep_stopped);
    EXPECT_EQ(shots.clip, "hi");
    EXPECT_EQ(shots.xclip, "hi");
    const auto columns = [](const std::string& size) { return std::atoi(size.substr(size.find(' ') + 1).c_str()); };
    EXPECT_GT(columns(shots.size24), 0) << shots.size24;
    EXPECT_LT(columns(shots.size24), columns(shots.size12)) << shots.size24 << " / " << shots.size12;
    // Vim's insert-mode cursor is drawn as a bar: the cell's left edge in the
    // cursor's colour from top to bottom, its middle and its foot not.
    ASSERT_GT(shots.vim_shot.width, 0);
    const auto is_cursor = [&](float x, float y) {
        const kit::CapturedFrame& f = shots.vim_shot;
        const int px = static_cast<int>(x), py = static_cast<int>(y);
        if (px < 0 || py < 0 || px >= f.width || py >= f.height) return false;
        const std::uint8_t* p = &f.rgba[(static_cast<std::size_t>(py) * f.width + px) * 4];
        const kit::Rgba c = shots.vim_cursor_colour;
        return std::abs(p[0] - c.r) <= 8 && std::abs(p[1] - c.g) <= 8 && std::abs(p[2] - c.b) <= 8;
    };
    const kit::Rect cell = shots.vim_cell;
    const float edge = std::floor(cell.min.x) + 1, mid_x = cell.min.x + cell.width() * 0.6f;
    EXPECT_TRUE(is_cursor(edge, cell.min.y + 2) && is_cursor(edge, (cell.min.y + cell.max.y) / 2) &&
                is_cursor(edge, cell.max.y - 3))
        << "no bar at the cell's left edge";
    EXPECT_FALSE(is_cursor(mid_x, (cell.min.y + cell.max.y) / 2)) << "the cell's middle is painted: a block";
    EXPECT_FALSE(is_cursor(mid_x, cell.max.y - 1)) << "the cell's foot is painted: an underline";
    EXPECT_EQ(shots.exit_code, 3);
    EXPECT_TRUE(shots.red_exit);

    const fs::path out = fs::path(NV_BINARY_DIR) / "screenshots";
    fs::create_directories(out);
    for (const auto& [name, shot] : {std::pair{"terminal-ctrl-l.png", &shots.ctrl_l_shot},
                                     std::pair{"terminal-mouse-drag.png", &shots.mouse_shot},
                                     std::pair{"terminal-cat-v.png", &shots.cat_v_shot},
                                     std::pair{"terminal-font-24.png", &shots.font_shot},
                                     std::pair{"terminal-vim-bar.png", &shots.vim_shot},
                                     std::pair{"terminal-exit-3.png", &shots.exit_shot}}) {
        if (shot->width == 0) continue;
        EXPECT_TRUE(kit::write_png((out / name).string(), *shot));
        if (const char* keep = std::getenv("NV_GUI_KEEP_SHOTS"))
            fs::copy_file(out / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace nv
