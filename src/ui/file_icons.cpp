/*
 * Turns icon-theme JSON into lookup maps and resolves file and folder names to embedded SVG icons.
 * parse_theme runs the text through the JSON parser with a callback that catches repeated record
 * keys, then reads the finished tree into a ThemeJson; builtin_theme does this for the embedded
 * text and keeps the result. A file name leads to an icon key, the key to an icon path, and the
 * last part of that path to an entry of the sorted icon table. texture then hands the SVG bytes to
 * the image cache under a URI made from the icon's name. The lookups share the static theme and
 * table, so the views they hand out stay valid.
 */
#include "ui/file_icons.h"

#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "embedded/material_icons.h"
#include "embedded/material_theme.h"
#include "kit/image_cache.h"

namespace nv::file_icons {

namespace {

using nlohmann::json;

// What an object in the icon-theme text is, from where it stands.
enum class Shape { Family, Theme, IconPath, DirIcons, IconMap, DirMap, TextMap, ThemeList, Other };

// The first repeated record key met. It is set aside while the parse goes on, so a syntax error
// further down the text is reported ahead of it.
struct DuplicateKey {
    std::string key;
    std::string record;
};

const char* record_name(Shape s) {
    switch (s) {
    case Shape::Family: return "struct Family";
    case Shape::Theme: return "struct ThemeJson";
    case Shape::IconPath: return "struct IconPath";
    case Shape::DirIcons: return "struct DirIcons";
    default: return "";
    }
}

// These shapes have their keys remembered in Frame::keys. Maps and unknown objects are left out,
// so equal keys in them raise no error.
bool is_record(Shape s) {
    return s == Shape::Family || s == Shape::Theme || s == Shape::IconPath || s == Shape::DirIcons;
}

// The shape of a value under `key` of a container of shape `parent`.
Shape child_shape(Shape parent, std::string_view key) {
    // Example of a way down: Family, "themes", ThemeList, Theme, "file_icons", IconMap, then
    // IconPath under whatever key. Below Other everything is Other again, so a repeated key in a
    // skipped part of the text is let through.
    switch (parent) {
    case Shape::Family: return key == "themes" ? Shape::ThemeList : Shape::Other;
    case Shape::ThemeList: return Shape::Theme;
    case Shape::Theme:
        if (key == "file_icons") return Shape::IconMap;
        if (key == "directory_icons") return Shape::DirIcons;
        if (key == "named_directory_icons") return Shape::DirMap;
        if (key == "file_suffixes" || key == "file_stems") return Shape::TextMap;
        return Shape::Other;
    case Shape::IconMap: return Shape::IconPath;
    case Shape::DirMap: return Shape::DirIcons;
    default: return Shape::Other;
    }
}

// One open object or array of the parse. last_key names the value that comes next, which is how a
// nested container gets its shape from its parent.
struct Frame {
    Shape shape;
    std::vector<std::string> keys;  // records only
    std::string last_key;
};

std::string missing(const char* key, const char* record) {
    return std::string("missing field `") + key + "` in " + record;
}

std::string wrong_type(const char* expected) { return std::string("invalid type: expected ") + expected; }

Result<std::string> text_field(const json& obj, const char* key, const char* record) {
    const auto it = obj.find(key);
    if (it == obj.end()) return fail(missing(key, record));
    if (!it->is_string()) return fail(std::string("invalid type for `") + key + "` in " + record + ": expected a string");
    return it->get<std::string>();
}

Result<std::string> icon_path(const json& v) {
    if (!v.is_object()) return fail(wrong_type("struct IconPath"));
    return text_field(v, "path", "struct IconPath");
}

Result<DirIcons> dir_icons(const json& v) {
    if (!v.is_object()) return fail(wrong_type("struct DirIcons"));
    auto collapsed = text_field(v, "collapsed", "struct DirIcons");
    if (!collapsed) return fail(collapsed.error());
    auto expanded = text_field(v, "expanded", "struct DirIcons");
    if (!expanded) return fail(expanded.error());
    return DirIcons{std::move(*collapsed), std::move(*expanded)};
}

// Applies `read` to each entry and stops at the first failure, putting the place in front of the
// message, as in "file_icons.rust: missing field `path` in struct IconPath". The map itself must
// be present but may be empty.
template <class V, class Read>
Result<StringMap<V>> read_map(const json& theme, const char* key, Read read) {
    const auto it = theme.find(key);
    if (it == theme.end()) return fail(missing(key, "struct ThemeJson"));
    if (!it->is_object()) return fail(std::string("invalid type for `") + key + "`: expected a map");
    StringMap<V> out;
    out.reserve(it->size());
    for (const auto& [k, v] : it->items()) {
        auto value = read(v);
        if (!value) return fail(std::string(key) + "." + k + ": " + value.error());
        out.insert_or_assign(k, std::move(*value));
    }
    return out;
}

// All five fields are required. The first bad one ends the read, so the order of the reads decides
// which of several faults is reported.
Result<ThemeJson> read_theme(const json& t) {
    if (!t.is_object()) return fail(wrong_type("struct ThemeJson"));
    ThemeJson theme;
    auto icons = read_map<std::string>(t, "file_icons", icon_path);
    if (!icons) return fail(icons.error());
    theme.file_icons = std::move(*icons);
    const auto dir = t.find("directory_icons");
    if (dir == t.end()) return fail(missing("directory_icons", "struct ThemeJson"));
    auto d = dir_icons(*dir);
    if (!d) return fail("directory_icons: " + d.error());
    theme.directory_icons = std::move(*d);
    auto named = read_map<DirIcons>(t, "named_directory_icons", dir_icons);
    if (!named) return fail(named.error());
    theme.named_directory_icons = std::move(*named);
    auto key_text = [](const json& v) -> Result<std::string> {
        if (!v.is_string()) return fail("invalid type: expected a string");
        return v.get<std::string>();
    };
    auto suffixes = read_map<std::string>(t, "file_suffixes", key_text);
    if (!suffixes) return fail(suffixes.error());
    theme.file_suffixes = std::move(*suffixes);
    auto stems = read_map<std::string>(t, "file_stems", key_text);
    if (!stems) return fail(stems.error());
    theme.file_stems = std::move(*stems);
    return theme;
}

std::string_view after_last_slash(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Changes only the bytes A to Z, by the fixed ASCII distance ('R' is 82, 'r' is 114), so the bytes
// of UTF-8 sequences stay as they are.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The icons, sorted by name (the embedded list is in directory order,
// which is byte order; checked once).
std::span<const material_icons::EmbeddedFile> table() {
    // A function-local static is set up once, also under threads. The binary search in builtin_svg
    // needs this order: with an unsorted list it could miss icons that exist, so the check throws
    // instead.
    static const auto files = [] {
        auto f = material_icons::embedded_files();
        if (!std::is_sorted(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.name < b.name; }))
            throw std::logic_error("icon table order");
        return f;
    }();
    return files;
}

}  // namespace

// Repeats have to be caught by the callback, because the finished tree holds one value per key and
// no longer shows them. The callback returns true throughout: it watches the parse and drops no
// value.
Result<ThemeJson> parse_theme(std::string_view text) {
    std::vector<Frame> stack;
    std::optional<DuplicateKey> duplicate;
    auto on_event = [&](int, json::parse_event_t event, json& parsed) -> bool {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start: {
            Shape shape = Shape::Family;
            if (!stack.empty()) {
                const Frame& top = stack.back();
                // A list element has no key of its own, so a ThemeList passes an empty one, which
                // child_shape ignores for that parent.
                shape = child_shape(top.shape, top.shape == Shape::ThemeList ? std::string_view() : top.last_key);
            }
            // A container of the wrong kind, such as an array under "file_icons", becomes Other
            // and its keys go unchecked. The type error itself comes from the reading functions
            // after the parse.
            if (event == json::parse_event_t::array_start && shape != Shape::ThemeList) shape = Shape::Other;
            if (event == json::parse_event_t::object_start && shape == Shape::ThemeList) shape = Shape::Other;
            stack.push_back({shape, {}, {}});
            break;
        }
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            if (!stack.empty()) stack.pop_back();
            break;
        case json::parse_event_t::key: {
            // A key event comes only inside an open object, so the stack has a top here.
            Frame& top = stack.back();
            top.last_key = parsed.get<std::string>();
            if (is_record(top.shape)) {
                // Unknown keys of a record count too: two "name" keys in one theme are a duplicate
                // field although nothing reads them.
                if (std::find(top.keys.begin(), top.keys.end(), top.last_key) != top.keys.end()) {
                    if (!duplicate) duplicate = DuplicateKey{top.last_key, record_name(top.shape)};
                    return true;
                }
                top.keys.push_back(top.last_key);
            }
            break;
        }
        case json::parse_event_t::value:
            break;
        }
        return true;
    };
    json root;
    try {
        root = json::parse(text.begin(), text.end(), on_event);
    } catch (const json::exception& e) {
        return fail(std::string("icon theme: ") + e.what());
    }
    if (duplicate) return fail("duplicate field `" + duplicate->key + "` in " + duplicate->record);
    if (!root.is_object()) return fail(wrong_type("struct Family"));
    const auto themes = root.find("themes");
    if (themes == root.end()) return fail(missing("themes", "struct Family"));
    if (!themes->is_array()) return fail("invalid type for `themes`: expected a list");
    if (themes->empty()) return fail("one icon theme");
    // Later themes are not read, yet a record key repeated inside one of them has already been
    // refused above.
    return read_theme(themes->front());
}

const ThemeJson& builtin_theme() {
    static const ThemeJson theme = [] {
        const auto* f = material_theme::find_embedded("theme.json");
        if (f == nullptr) throw std::logic_error("icon theme json");
        auto parsed = parse_theme(f->bytes);
        // Compares with the literal that parse_theme returns for an empty list; the two strings
        // must stay equal for this case to keep its own message.
        if (!parsed) throw std::logic_error(parsed.error() == "one icon theme" ? "one icon theme" : "icon theme json");
        return std::move(*parsed);
    }();
    return theme;
}

std::string icon_uri(const SvgIcon& icon) { return std::string(kUriPrefix) + std::string(icon.name); }

std::size_t builtin_count() { return table().size(); }

std::optional<SvgIcon> builtin_svg(std::string_view path) {
    const std::string_view name = after_last_slash(path);
    const auto t = table();
    const auto it = std::lower_bound(t.begin(), t.end(), name, [](const auto& e, std::string_view n) { return e.name < n; });
    // lower_bound gives the first name not less than the one sought, which may be the end or a
    // greater name, so equality is checked here.
    if (it == t.end() || it->name != name) return std::nullopt;
    return SvgIcon{it->name, it->bytes};
}

std::optional<SvgIcon> icon_by_key(std::string_view key) {
    const ThemeJson& theme = builtin_theme();
    const auto it = theme.file_icons.find(key);
    if (it == theme.file_icons.end()) return std::nullopt;
    return builtin_svg(it->second);
}

SvgIcon icon_for_file(std::string_view name) {
    const ThemeJson& theme = builtin_theme();
    const std::string lower = ascii_lower(name);
    // The view returned points into the static theme or at a literal, so it does not depend on
    // `lower` or `name`.
    auto key = [&]() -> std::string_view {
        // The name as written goes before its lower-case form, so a table entry with capitals can
        // still match.
        if (auto it = theme.file_stems.find(name); it != theme.file_stems.end()) return it->second;
        if (auto it = theme.file_stems.find(lower); it != theme.file_stems.end()) return it->second;
        // Goes from the longest suffix to the shortest: "index.d.ts" tries "d.ts" first, then
        // "ts".
        for (std::size_t dot = lower.find('.'); dot != std::string::npos; dot = lower.find('.', dot + 1))
            if (auto it = theme.file_suffixes.find(std::string_view(lower).substr(dot + 1)); it != theme.file_suffixes.end())
                return it->second;
        // The part before the first dot is tried only after every suffix failed: "build.local.txt"
        // gives "build". Without a dot, find returns npos and substr takes the whole name.
        const std::string_view stem = std::string_view(lower).substr(0, lower.find('.'));
        if (auto it = theme.file_stems.find(stem); it != theme.file_stems.end()) return it->second;
        const auto last_dot = lower.rfind('.');
        const std::string_view last = last_dot == std::string::npos ? std::string_view(lower) : std::string_view(lower).substr(last_dot + 1);
        // These extensions borrow the icon of "rkt" when the theme lists none for them. A name
        // without a dot is compared whole, so a file called just "scm" is included.
        if (last == "ss" || last == "scm" || last == "sls" || last == "rktl" || last == "rktd" || last == "scrbl")
            if (auto it = theme.file_suffixes.find(std::string_view("rkt")); it != theme.file_suffixes.end())
                return it->second;
        return "default";
    }();
    if (auto icon = icon_by_key(key)) return *icon;
    if (auto icon = icon_by_key("default")) return *icon;
    if (auto icon = builtin_svg("file.svg")) return *icon;
    // The last resort, reached when neither the key, "default" nor "file.svg" has an embedded
    // file; front() needs a table with at least one icon.
    const auto& first = table().front();
    return {first.name, first.bytes};
}

SvgIcon icon_for_folder(std::string_view name, bool expanded) {
    const ThemeJson& theme = builtin_theme();
    // Starts from the general folder pair. A named entry replaces both pictures together, so the
    // open and closed state of a folder match; the exact name is tried before the lower-case one.
    const DirIcons* icons = &theme.directory_icons;
    if (auto it = theme.named_directory_icons.find(name); it != theme.named_directory_icons.end()) {
        icons = &it->second;
    } else if (auto lit = theme.named_directory_icons.find(ascii_lower(name)); lit != theme.named_directory_icons.end()) {
        icons = &lit->second;
    }
    if (auto icon = builtin_svg(expanded ? icons->expanded : icons->collapsed)) return *icon;
    const auto& first = table().front();
    return {first.name, first.bytes};
}

ImTextureID texture(kit::GuiContext& gui, const SvgIcon& icon, float side) {
    ImageCache& cache = gui.images();
    const std::string uri = icon_uri(icon);
    auto id = cache.find(uri);
    if (!id) {
        auto added = cache.add(uri, std::vector<std::uint8_t>(icon.svg.begin(), icon.svg.end()));
        if (!added) return nullptr;
        id = *added;
    }
    // One decode per icon serves every size it is drawn at (16 in tabs, 15 in
    // the status bar): the cache keeps a single size per image.
    const float scale = ImGui::GetIO().DisplayFramebufferScale.y > 0 ? ImGui::GetIO().DisplayFramebufferScale.y : 1.0f;
    // A side of 16 at scale 2 gives max(16, 32) * 2 = 64 pixels, and a side of 40 at scale 1.5
    // gives 60. Scales under 1 count as 1.
    const auto px = static_cast<std::uint32_t>(std::lround(std::max(side, 32.0f) * std::max(scale, 1.0f)));
    auto tex = cache.texture(*id, px, px);
    return tex ? static_cast<ImTextureID>(*tex) : nullptr;
}

}  // namespace nv::file_icons
