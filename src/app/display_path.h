#pragma once

// How a path is shown to the user: below the home folder as "~/" and the
// rest, otherwise whole.

#include <optional>
#include <string>
#include <string_view>

namespace nv::projects {

// With the home folder `home` (none when it is unknown).
std::string display_path(std::string_view path, const std::optional<std::string>& home);
// With the user's home folder.
std::string display_path(std::string_view path);

}  // namespace nv::projects
