#pragma once

// Where the window was when the last normal run ended: its size and
// position (the restored ones while it was maximised) and whether it was
// maximised. Kept in a small JSON file of the configuration folder, read at
// start and placed onto a display that exists.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nv::kit {

struct WindowGeometry {
    int x = 0, y = 0;
    int width = 0, height = 0;
    bool maximized = false;
    bool operator==(const WindowGeometry&) const = default;
};

struct DisplayBounds {
    int x = 0, y = 0, width = 0, height = 0;
};

// The file's text, and the geometry it holds (none for anything malformed,
// sizes below 1 or beyond 100,000).
std::string format_window_geometry(const WindowGeometry& g);
std::optional<WindowGeometry> parse_window_geometry(std::string_view text);

// The geometry moved and shrunk onto the display it overlaps most (the
// first display when it overlaps none): at most the display's size, at
// least the minimum size, and wholly on it where it fits. None without
// displays.
std::optional<WindowGeometry> place_on_displays(WindowGeometry g, const std::vector<DisplayBounds>& displays,
                                                int min_width, int min_height);

// Reads and writes the file; a missing or unreadable file is no geometry,
// and a failed write changes nothing.
std::optional<WindowGeometry> load_window_geometry(const std::string& path);
bool store_window_geometry(const std::string& path, const WindowGeometry& g);

}  // namespace nv::kit
