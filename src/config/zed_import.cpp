#include "config/zed_import.h"

#include <algorithm>

#include "platform/folders.h"
#include "platform/fs.h"
#include "util/json.h"
#include "util/utf8.h"

namespace nv::recovery {
namespace {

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

std::optional<Settings> import_zed_settings_from(const std::string& path) {
    auto bytes = platform::read_file(path);
    if (!bytes || !utf8::valid(*bytes)) return std::nullopt;
    auto doc = json::parse(json::strip_trailing_commas(*bytes), {.duplicates = json::Duplicates::last_wins});
    if (!doc) return std::nullopt;
    const json::Value& root = *doc;

    Settings s;
    if (!root.is_object()) return s;
    if (auto v = lookup(root, "/buffer_font_size"); v && v->is_number())
        s.buffer_font_size = static_cast<float>(v->get<double>());
    if (auto v = lookup(root, "/ui_font_size"); v && v->is_number())
        s.ui_font_size = std::max(static_cast<float>(v->get<double>()) - 1.0f, 11.0f);
    if (auto v = lookup(root, "/terminal/font_size"); v && v->is_number())
        s.terminal_font_size = static_cast<float>(v->get<double>());
    if (auto v = lookup(root, "/cursor_shape"); v && v->is_string()) {
        const auto text = v->get<std::string>();
        if (text == "bar") s.cursor_shape = CursorShape::Bar;
        if (text == "block") s.cursor_shape = CursorShape::Block;
        if (text == "underline") s.cursor_shape = CursorShape::Underline;
    }
    if (auto v = lookup(root, "/autosave/after_delay/milliseconds")) {
        if (auto ms = json::as_unsigned(*v)) {
            s.autosave = true;
            s.autosave_delay_ms = std::max<std::uint64_t>(*ms, 100);
        }
    }
    if (auto v = lookup(root, "/cursor_blink"); v && v->is_boolean()) s.cursor_blink = v->get<bool>();
    if (auto v = lookup(root, "/colorize_brackets"); v && v->is_boolean()) s.rainbow_brackets = v->get<bool>();
    if (auto v = lookup(root, "/indent_guides/enabled"); v && v->is_boolean() && !v->get<bool>())
        s.indent_style = IndentStyle::Off;
    return s;
}

}  // namespace nv::recovery
