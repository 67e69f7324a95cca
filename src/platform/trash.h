#pragma once

// Moving a file or folder to the desktop's trash (the freedesktop trash
// through GIO). There is no fallback to deleting: when the trash cannot take
// the entry, it stays where it is and the caller is told why.

#include <string>

#include "util/result.h"

namespace nv::platform {

// Moves exactly `path` (a folder with all it holds) to the trash. The error
// is GIO's own text, e.g. "Trashing on system internal mounts is not
// supported".
Status move_to_trash(const std::string& path);

}  // namespace nv::platform
