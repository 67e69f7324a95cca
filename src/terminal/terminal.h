#pragma once

// One terminal tab: the user's shell on a pseudo-terminal, with a reader
// thread collecting what it prints until the terminal view takes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace nv {

class TerminalSession {
public:
    struct Impl;

    TerminalSession(TerminalSession&&) noexcept;
    TerminalSession& operator=(TerminalSession&&) noexcept;
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    // Stops the reader, hangs the terminal up and kills the shell.
    ~TerminalSession();

    // The tab title: the shell's name until the shell sets one.
    const std::string& title() const;
    void set_title(std::string title);
    const std::string& working_dir() const;
    int pid() const;

    // The bytes the shell wrote since the last call, in order.
    std::string take_output();
    // Sends bytes as typed input.
    Status write_input(std::string_view bytes);
    Status resize(std::uint16_t cols, std::uint16_t rows);
    // The shell's exit code (128 + signal for a killed shell) once it has
    // ended; none while it runs.
    std::optional<int> exit_code();

private:
    explicit TerminalSession(std::unique_ptr<Impl> impl);
    friend Result<TerminalSession> open_terminal_session(std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl_;
};

namespace terminal {

// The user's login shell: $SHELL when it names an executable, else the
// account's shell, else "/bin/sh".
std::string default_shell();

// The argument vector of a shell setting: its words split at white space
// (no quoting); the default shell when the setting is none or blank.
std::vector<std::string> shell_argv(const std::optional<std::string>& shell);

// Starts the shell in `folder`; `request_repaint` is called from the reader
// thread after output arrives. The error text is shown to the user.
Result<TerminalSession> open_terminal(const std::string& folder, const std::optional<std::string>& shell,
                                      std::function<void()> request_repaint);

}  // namespace terminal

}  // namespace nv
