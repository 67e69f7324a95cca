/*
 * Replaces a leading home folder with "~/"; the one-argument form takes that folder from the
 * platform.
 */
#include "app/display_path.h"

#include "platform/folders.h"

namespace nv::projects {

std::string display_path(std::string_view path, const std::optional<std::string>& home) {
    if (!home || home->empty()) return std::string(path);
    std::string_view h = *home;
    while (h.size() > 1 && h.back() == '/') h.remove_suffix(1);
    // Only whole components count: /home/dev2 is not inside /home/dev.
    if (path.size() > h.size() + 1 && path.starts_with(h) && path[h.size()] == '/')
        return "~/" + std::string(path.substr(h.size() + 1));
    // The home folder itself, with or without a slash at its end, also comes back whole.
    return std::string(path);
}

std::string display_path(std::string_view path) { return display_path(path, platform::home_dir()); }

}  // namespace nv::projects
