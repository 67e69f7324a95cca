#pragma once

// The save pipeline's helpers.

#include <string_view>

namespace nv::saves {

// Whether a change at `path` concerns the project at `root`: not when the
// path lies outside the root, nor when a component below the root is an
// ignored folder name or one of the program's own temporary files (names
// holding ".norvalen-" and ending in ".tmp"). The root itself matters.
bool path_change_matters(std::string_view root, std::string_view path);

}  // namespace nv::saves
