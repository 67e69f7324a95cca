#pragma once

// Starting another copy of the running program.

#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace nv::platform {

// The running executable's path (/proc/self/exe resolved).
Result<std::string> current_executable();

// Starts the running executable with `args` (after the program name), the
// current environment with `env` set over it, and the standard streams
// inherited. The child is not waited for.
Status start_self(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace nv::platform
