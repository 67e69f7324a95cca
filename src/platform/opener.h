#pragma once

// Opening a file or URL with the desktop's default program (xdg-open).

#include <string>

#include "util/result.h"

namespace nv::platform {

// Starts `xdg-open target` as a detached child with an argument vector (no
// shell) and does not wait for it. Refuses an empty target or one that
// begins with "-", which would read as an option.
Status open_with_default(const std::string& target);

// The same with another opener program (looked up on PATH).
Status open_with(const std::string& program, const std::string& target);

}  // namespace nv::platform
