#pragma once

// Showing a file or folder in the desktop's file manager.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nv::platform {

// "file://" and the path with every byte other than letters, digits,
// "-._~" and "/" percent-encoded, so the URI is also safe inside a quoted
// D-Bus string literal.
std::string file_uri(std::string_view absolute_path);

// Runs an argument vector to its end and gives its exit code (negative
// when it could not be started).
using ExitCodeRunner = std::function<int(const std::vector<std::string>& argv)>;

// Asks the file manager to show the item selected (the FileManager1
// ShowItems call over the session bus); when that fails, opens the folder
// holding it with xdg-open. Runs on `run`, on the calling thread.
void reveal_with(const std::string& path, const ExitCodeRunner& run);

// The same with the real programs, on a thread of its own so a slow bus
// never holds up the caller. Errors are ignored.
void reveal(const std::string& path);

}  // namespace nv::platform

namespace nv::projects {

// "Show in Explorer" of the project and file tree menus: the platform's
// reveal of the item.
inline void reveal_in_explorer(const std::string& path) { platform::reveal(path); }

}  // namespace nv::projects
