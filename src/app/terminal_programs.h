#pragma once

// Racket's command-line tools run visibly in terminal tabs of the bottom
// dock: the package manager's commands and the executable builder. Nothing
// waits for them or reads their output.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace nv {
class App;
}

namespace nv::racket_ui {

struct TerminalProgram {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const TerminalProgram&) const = default;
};

// The `raco` beside the located racket when it is there, else the bare
// name, found on PATH when it runs.
std::string raco_program(const std::optional<std::string>& racket_executable);

// The executable builder's command for a saved source file: the output
// beside it under its name without the extension.
TerminalProgram create_executable_command(std::string raco, const std::string& source_path);

// The program a name stands for: a path (it holds a "/") must be an
// existing file, a bare name is looked for in the folders of `path_list`
// (":"-separated). The error reads "program not found: {program}".
Result<std::string> find_program(const std::string& program, const std::optional<std::string>& path_list);

// A new terminal tab running the program in the active document's folder
// (else the project's, else "."), brought to the front of the bottom dock.
// A program that cannot be found or started is a notification.
void run_in_terminal(App& app, TerminalProgram command);

// raco with "pkg", the subcommand and the arguments.
void run_raco_pkg(App& app, std::string subcommand, std::vector<std::string> args);

// What the package prompts run for a typed (trimmed) name.
enum class PackageCommand : std::uint8_t { install, update, remove };
// raco's arguments after "pkg": the name follows "--", so that a name
// starting with "-" is a package name raco refuses, never one of its
// options. An empty name updates all packages; for install and remove it
// gives none (nothing runs).
std::optional<std::vector<std::string>> package_arguments(PackageCommand command, const std::string& name);
void run_package_command(App& app, PackageCommand command, const std::string& name);
void install_package(App& app, const std::string& name);

}  // namespace nv::racket_ui
