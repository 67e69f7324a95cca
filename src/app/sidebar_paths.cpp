/*
 * Splits paths into named parts and answers both sidebar questions from those parts alone. The
 * disk is not consulted, and ".." stays an ordinary name.
 */
#include "app/sidebar_paths.h"

#include <algorithm>
#include <vector>

#include "util/utf8.h"

namespace nv::sidebar {

namespace {

struct Components {
    bool absolute = false;
    // Views into the caller's text, so they must not outlive it.
    std::vector<std::string_view> names;  // without empty and "." parts

    bool operator==(const Components&) const = default;
};

Components components(std::string_view path) {
    Components c;
    c.absolute = path.starts_with('/');
    std::size_t i = 0;
    // The pass at i == size ends a trailing "/" with an empty part, which is dropped: "/a//b/./"
    // gives a and b.
    while (i <= path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".") c.names.push_back(part);
        i = end + 1;
    }
    return c;
}

std::string lossy(std::string_view text) { return utf8::encode(utf8::decode(text)); }

}  // namespace

std::string path_display_name(std::string_view path) {
    const Components c = components(path);
    if (c.names.empty() || c.names.back() == "..") return lossy(path);
    return lossy(c.names.back());
}

bool drop_allowed(std::string_view from, std::string_view into) {
    if (from == into) return false;
    const Components f = components(from);
    const Components t = components(into);
    if (f.absolute == t.absolute && t.names.size() >= f.names.size() &&
        std::equal(f.names.begin(), f.names.end(), t.names.begin()))
        return false;
    // No names are left here only when one path is absolute and the other relative; pop_back needs
    // at least one.
    if (f.names.empty()) return true;
    Components parent = f;
    parent.names.pop_back();
    return parent != t;
}

}  // namespace nv::sidebar
