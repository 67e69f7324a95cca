#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "theme/color.h"

namespace nv {

// The style of one kind of token.
struct Highlight {
    Color color;
    bool italic = false;
    bool bold = false;
    friend bool operator==(const Highlight&, const Highlight&) = default;
};

struct Syntax {
    Highlight keyword, function, variable, string, string_escape, regex, number, constant,
        symbol, comment, punctuation, operator_, lang, hash_keyword, type_;
    friend bool operator==(const Syntax&, const Syntax&) = default;
};

// The palette of the terminal panels.
struct TerminalColors {
    Color background, foreground, bright_foreground, dim_foreground;
    std::array<Color, 16> ansi{};  // normal 0-7, bright 8-15
    std::array<Color, 8> dim{};
    friend bool operator==(const TerminalColors&, const TerminalColors&) = default;
};

// The colour fields of a theme after `window_bg`, in declaration order.
#define NV_THEME_COLOR_FIELDS(X)                                                               \
    X(surface) X(elevated_surface) X(panel) X(title_bar) X(status_bar) X(tab_bar) X(tab_active) \
    X(tab_inactive) X(toolbar) X(border) X(border_variant) X(border_focused) X(border_selected) \
    X(element) X(element_hover) X(element_active) X(element_selected) X(ghost_hover)            \
    X(ghost_selected) X(drop_target) X(text) X(text_muted) X(text_placeholder)                  \
    X(text_disabled) X(text_accent) X(icon) X(icon_muted) X(icon_accent) X(editor_bg)           \
    X(editor_fg) X(gutter_bg) X(active_line) X(line_number) X(active_line_number)              \
    X(wrap_guide) X(indent_guide) X(indent_guide_active) X(highlight_read) X(highlight_write)   \
    X(bracket_match) X(selection) X(cursor) X(search_match) X(search_active_match)              \
    X(scrollbar_thumb) X(scrollbar_thumb_hover) X(error) X(error_bg) X(error_border)            \
    X(warning) X(warning_bg) X(warning_border) X(info) X(info_bg) X(info_border) X(hint)        \
    X(success) X(success_bg) X(success_border) X(created) X(modified) X(deleted) X(ignored)

// One complete colour theme. Fields marked opaque in their use (backgrounds,
// bars, tabs, editor and gutter fills, the *_bg fields and the terminal
// background) always have alpha 255 in themes the program builds, and
// `rainbow` is never empty.
struct Theme {
    std::string name;
    bool dark = true;
    Color background;
    std::optional<Color> window_bg;
#define NV_THEME_DECLARE_FIELD(f) Color f;
    NV_THEME_COLOR_FIELDS(NV_THEME_DECLARE_FIELD)
#undef NV_THEME_DECLARE_FIELD
    Syntax syntax;
    TerminalColors terminal;
    std::vector<Color> rainbow;  // bracket colours by nesting depth
    std::vector<Color> accents;  // may be empty

    friend bool operator==(const Theme&, const Theme&) = default;

    // The style of a token of highlight class `cls` (the lexer's class as
    // its numeric value) at bracket nesting depth `depth`.
    Highlight style_for_token(std::uint8_t cls, std::uint16_t depth) const;

    template <class E>
        requires std::is_enum_v<E>
    Highlight style_for_token(E cls, std::uint16_t depth) const {
        return style_for_token(static_cast<std::uint8_t>(cls), depth);
    }
};

// Diagnostic text forms: the type name and every field by name, in order.
std::string debug_text(const Highlight& h);
std::string debug_text(const Syntax& s);
std::string debug_text(const TerminalColors& t);
std::string debug_text(const Theme& t);

}  // namespace nv

namespace nv::theme {

// The JSON values that are strings holding a colour, in order.
std::vector<Color> parse_hex_color_values(const nlohmann::json& values);

// The colour of the first key present in `style` whose value is a string
// that parses as a colour; keys with other values are passed over.
std::optional<Color> color_from_keys(const nlohmann::json& style,
                                     std::initializer_list<std::string_view> keys);

// The style of the first name of the style's "syntax" object that has a
// usable "color", with its italic ("font_style" "italic") and bold (integer
// "font_weight" of at least 600) flags.
std::optional<Highlight> highlight_from_syntax(const nlohmann::json& style,
                                               std::initializer_list<std::string_view> names);

// (cursor, selection) of one "players" entry; a missing selection is the
// cursor colour with alpha 60.
std::optional<std::pair<Color, Color>> player_colors(const nlohmann::json& entry);

// The pairs of every usable entry of a "players" array, in order.
std::vector<std::pair<Color, Color>> collect_players(const nlohmann::json& players);

}  // namespace nv::theme
