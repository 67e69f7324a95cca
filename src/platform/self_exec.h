#pragma once

// Starting another copy of the running program.

#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace nv::platform {

// Takes note of the running executable's path. Called first thing in main:
// once an update has renamed or replaced the file, /proc/self/exe names
// "NAME (deleted)" or "NAME.old", not the program to start again.
void remember_executable();

// The running executable's path: the one noted at start, else
// /proc/self/exe resolved now.
Result<std::string> current_executable();

// Starts the executable noted at start (see current_executable) with `args` (after the program name), the
// current environment with `env` set over it, and the standard streams
// inherited. The child is not waited for.
Status start_self(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace nv::platform
