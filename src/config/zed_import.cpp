/*
 * Builds a Settings from the JSON file of another editor by laying the values it recognises over
 * the defaults. The bytes are read, checked as UTF-8 and parsed before values are looked up by
 * JSON pointer. A value that is missing or of the wrong type leaves its default, and nothing is
 * written to disk here.
 */
#include "config/zed_import.h"

#include <algorithm>
#include <cmath>

#include "platform/folders.h"
#include "platform/fs.h"
#include "util/json.h"
#include "util/utf8.h"

namespace nv::recovery {
namespace {

// The pointer returned refers into `root`, so it is valid only while that document lives.
const json::Value* lookup(const json::Value& root, const char* pointer) {
    try {
        json::Value::json_pointer p(pointer);
        if (!root.contains(p)) return nullptr;
        return &root.at(p);
    } catch (const std::exception&) {
        // A value on the way that is not an object finds nothing.
        return nullptr;
    }
}

}  // namespace

std::optional<Settings> import_zed_settings() {
    auto home = platform::home_dir();
    if (!home) return std::nullopt;
    return import_zed_settings_from(platform::join(*home, ".config/zed/settings.json"));
}

namespace {

// A font size of Zed's as a float; one beyond the float range is not taken.
std::optional<float> size_at(const json::Value& root, const char* pointer) {
    auto v = lookup(root, pointer);
    if (!v || !v->is_number()) return std::nullopt;
    const float size = json::to_float32(v->get<double>());
    if (!std::isfinite(size)) return std::nullopt;
    return size;
}

}  // namespace

std::optional<Settings> import_zed_settings_from(const std::string& path) {
    auto bytes = platform::read_config_file(path);
    if (!bytes || !utf8::valid(*bytes)) return std::nullopt;
    // With a repeated key the later value counts: buffer_font_size given as 14 and then 18 imports
    // 18.
    auto doc = json::parse(json::strip_trailing_commas(*bytes), {.duplicates = json::Duplicates::last_wins});
    if (!doc) return std::nullopt;
    const json::Value& root = *doc;

    Settings s;
    // Valid JSON that is not an object, such as [], gives the plain defaults and not none.
    if (!root.is_object()) return s;
    if (auto v = size_at(root, "/buffer_font_size")) s.buffer_font_size = *v;
    // One less than the source size, but at least 11: 16 becomes 15, and 10 becomes 11.
    if (auto v = size_at(root, "/ui_font_size")) s.ui_font_size = std::max(*v - 1.0f, 11.0f);
    if (auto v = size_at(root, "/terminal/font_size")) s.terminal_font_size = *v;
    // Other texts match none of the three and leave the default shape.
    if (auto v = lookup(root, "/cursor_shape"); v && v->is_string()) {
        const auto text = v->get<std::string>();
        if (text == "bar") s.cursor_shape = CursorShape::Bar;
        if (text == "block") s.cursor_shape = CursorShape::Block;
        if (text == "underline") s.cursor_shape = CursorShape::Underline;
    }
    // Autosave is switched on only when a delay in this nested form is present and as_unsigned
    // accepts it; a delay of 0 is raised to 100.
    if (auto v = lookup(root, "/autosave/after_delay/milliseconds")) {
        if (auto ms = json::as_unsigned(*v)) {
            s.autosave = true;
            s.autosave_delay_ms = std::max<std::uint64_t>(*ms, 100);
        }
    }
    if (auto v = lookup(root, "/cursor_blink"); v && v->is_boolean()) s.cursor_blink = v->get<bool>();
    if (auto v = lookup(root, "/colorize_brackets"); v && v->is_boolean()) s.rainbow_brackets = v->get<bool>();
    // Only an explicit false has an effect; true or a missing value keeps the default style.
    if (auto v = lookup(root, "/indent_guides/enabled"); v && v->is_boolean() && !v->get<bool>())
        s.indent_style = IndentStyle::Off;
    return s;
}

}  // namespace nv::recovery
