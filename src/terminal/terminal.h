#pragma once

// One terminal tab: a program (normally the user's shell) on a
// pseudo-terminal, with an I/O thread that feeds its output to the screen
// and its queued input to it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/vterm_screen.h"
#include "util/result.h"

namespace nv {

class TerminalSession {
public:
    struct Impl;

    // Nothing starts yet: the program runs from the first `start`, and
    // input written before then is held back and sent first. Fails with
    // "not a directory: …" when `folder` is not one.
    static Result<TerminalSession> create(const std::string& folder, std::string program,
                                          std::vector<std::string> args, std::string label,
                                          std::function<void()> request_repaint);

    TerminalSession(TerminalSession&&) noexcept;
    TerminalSession& operator=(TerminalSession&&) noexcept;
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    // Stops the I/O thread, hangs the terminal up and kills the program.
    ~TerminalSession();

    // The title the program set, unless blank; else the label.
    std::string title() const;
    const std::string& label() const;
    const std::string& working_dir() const;
    // Numbers the sessions of this process from 1.
    std::uint64_t serial() const;
    // 0 until started.
    int pid() const;

    bool started() const;
    // Starts the program on a terminal of this size; on failure the exit
    // status becomes 127 and the error names the program.
    Status start(std::uint16_t cols, std::uint16_t rows, std::uint16_t cell_w = 9, std::uint16_t cell_h = 18);
    // Queues bytes for the program without blocking; dropped once it ended.
    void write(std::string_view bytes);
    void resize(std::uint16_t cols, std::uint16_t rows, std::uint16_t cell_w, std::uint16_t cell_h);
    // The theme's colours for the program's colour queries.
    void set_query_colors(std::map<int, terminal::Rgb> colors);
    // The program's exit code (128 + signal for a killed one), once ended.
    std::optional<int> exit_code() const;
    // The text the program last stored into the clipboard (OSC 52), once;
    // the UI thread puts it on the system clipboard.
    std::optional<std::string> take_clipboard();

    // The screen, locked against the I/O thread for as long as the handle
    // lives.
    class Locked {
    public:
        terminal::Screen& operator*() const { return *screen_; }
        terminal::Screen* operator->() const { return screen_; }

    private:
        friend class TerminalSession;
        Locked(std::mutex& m, terminal::Screen& s) : lock_(m), screen_(&s) {}
        std::unique_lock<std::mutex> lock_;
        terminal::Screen* screen_;
    };
    Locked screen();

private:
    explicit TerminalSession(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

namespace terminal {

// The line written into the screen when the program ended: red with the
// code when it is not 0, dim "[Process completed]" for 0; it begins a line
// of its own and hides the cursor.
std::string exit_message(int code, bool mid_line);

// The user's login shell: $SHELL when it names an executable, else the
// account's shell, else "/bin/sh".
std::string default_shell();

// The program a shell setting names: the setting itself, unsplit (a path
// may hold spaces); the default shell when the setting is none or blank.
std::string shell_program(const std::optional<std::string>& shell);

// A session for the shell in `folder`, labelled with the shell's file name;
// `request_repaint` is called from the I/O thread when the screen changed.
Result<TerminalSession> open_terminal(const std::string& folder, const std::optional<std::string>& shell,
                                      std::function<void()> request_repaint);

}  // namespace terminal

}  // namespace nv
