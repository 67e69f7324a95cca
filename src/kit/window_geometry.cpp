/*
 * Turns the window's geometry into JSON text and back, and fits it to the connected displays.
 * Loading reads and parses the file but does not place the result: the caller passes it to
 * place_on_displays with the current displays. Failures come back as an empty optional or false.
 */
#include "kit/window_geometry.h"

#include <algorithm>

#include "platform/file_safety.h"
#include "platform/fs.h"
#include "util/json.h"

namespace nv::kit {

namespace {

constexpr int kLargest = 100000;

// Accepts integers only, so 800.0 is refused, and checks the range in 64 bits before narrowing to
// int.
std::optional<int> member_int(const json::Value& v, const char* key, int lo, int hi) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_number_integer()) return std::nullopt;
    const auto n = it->get<std::int64_t>();
    if (n < lo || n > hi) return std::nullopt;
    return static_cast<int>(n);
}

long long overlap(const WindowGeometry& g, const DisplayBounds& d) {
    // Both sides must be positive, since two negative ones would multiply to a positive area. The
    // product needs long long: 100000 * 100000 exceeds int.
    const long long w = std::min<long long>(g.x + g.width, d.x + d.width) - std::max(g.x, d.x);
    const long long h = std::min<long long>(g.y + g.height, d.y + d.height) - std::max(g.y, d.y);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

std::string format_window_geometry(const WindowGeometry& g) {
    json::Value v = json::Value::object();
    v["x"] = g.x;
    v["y"] = g.y;
    v["width"] = g.width;
    v["height"] = g.height;
    v["maximized"] = g.maximized;
    return json::write_pretty(v) + "\n";
}

std::optional<WindowGeometry> parse_window_geometry(std::string_view text) {
    auto v = json::parse(text, {.max_bytes = 4096});
    if (!v || !v->is_object()) return std::nullopt;
    auto x = member_int(*v, "x", -kLargest, kLargest), y = member_int(*v, "y", -kLargest, kLargest);
    auto w = member_int(*v, "width", 1, kLargest), h = member_int(*v, "height", 1, kLargest);
    if (!x || !y || !w || !h) return std::nullopt;
    WindowGeometry g{*x, *y, *w, *h, false};
    // May be absent, meaning not maximised, but a value of another type rejects the whole
    // geometry.
    if (auto m = v->find("maximized"); m != v->end()) {
        if (!m->is_boolean()) return std::nullopt;
        g.maximized = m->get<bool>();
    }
    return g;
}

std::optional<WindowGeometry> place_on_displays(WindowGeometry g, const std::vector<DisplayBounds>& displays,
                                                int min_width, int min_height) {
    const DisplayBounds* best = nullptr;
    long long best_area = 0;
    for (const DisplayBounds& d : displays) {
        if (d.width <= 0 || d.height <= 0) continue;
        const long long a = overlap(g, d);
        // The first usable display is taken even with no overlap, and a tie keeps the earlier one.
        if (!best || a > best_area) best = &d, best_area = a;
    }
    if (!best) return std::nullopt;
    const DisplayBounds& d = *best;
    // The minimum is capped by the display, keeping clamp's bounds in order: a minimum of 400 on a
    // display 300 wide gives 300.
    g.width = std::clamp(g.width, std::min(min_width, d.width), std::max(d.width, 1));
    g.height = std::clamp(g.height, std::min(min_height, d.height), std::max(d.height, 1));
    // Needs the width settled above. At x 1500, a window 800 wide on a 1920 display at 0 moves to
    // 1120.
    g.x = std::clamp(g.x, d.x, d.x + d.width - g.width);
    g.y = std::clamp(g.y, d.y, d.y + d.height - g.height);
    return g;
}

std::optional<WindowGeometry> load_window_geometry(const std::string& path) {
    if (path.empty()) return std::nullopt;
    auto text = platform::read_config_file(path);
    if (!text) return std::nullopt;
    return parse_window_geometry(*text);
}

bool store_window_geometry(const std::string& path, const WindowGeometry& g) {
    if (path.empty()) return false;
    return file_safety::write_atomic(path, format_window_geometry(g)).has_value();
}

}  // namespace nv::kit
