#pragma once

// A child process on a pseudo-terminal: the child gets the terminal's slave
// side as its controlling terminal and standard streams; we keep the master.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "util/result.h"

namespace nv::platform {

struct PtyCommand {
    // Looked up on PATH when it holds no "/".
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> working_dir;
    // Variables set in the child over the inherited environment.
    std::vector<std::pair<std::string, std::string>> env;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
};

// The started child with the master side of its terminal. The master is
// close-on-exec, so no other child inherits it.
struct PtyProcess {
    ChildProcess child;
    Fd master;
};

// Starts the command on a new pseudo-terminal in a new session. Failures
// to find the program, enter the folder or execute it are reported here,
// not as an early exit of the child.
Result<PtyProcess> spawn_pty(const PtyCommand& command);

// Tells the terminal (and so the child) its new size in cells.
Status resize_pty(const Fd& master, std::uint16_t cols, std::uint16_t rows);

// The program's path: `program` itself when it holds a "/", else the first
// executable regular file of that name in PATH's absolute folders
// ("/bin:/usr/bin" when PATH is unset).
std::optional<std::string> find_program(const std::string& program);

}  // namespace nv::platform
