/*
 * Gives tokens their style, writes themes as diagnostic text, and reads colours and styles out of
 * JSON values. The JSON readers rest on two helpers, member for looking up a key and string_color
 * for turning a value into a colour, so a value of the wrong type counts as missing instead of
 * raising an error. The debug_text overloads build on each other, from Highlight up to Theme.
 * Nothing here keeps state between calls.
 */
#include "theme/theme.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace nv {

// Classes 9, 15 and those above 17 have no case of their own and come out in the keyword style.
// The depth matters for class 13 alone.
Highlight Theme::style_for_token(std::uint8_t cls, std::uint16_t depth) const {
    switch (cls) {
        case 0: return Highlight{editor_fg, false, false};
        case 1: return syntax.comment;
        case 2: return syntax.string;
        case 3: return syntax.string_escape;
        case 4: return syntax.regex;
        case 5: return syntax.number;
        case 6: return syntax.constant;
        case 7: return syntax.hash_keyword;
        case 8: return syntax.symbol;
        case 10: return syntax.function;
        case 11: return syntax.operator_;
        case 12: return syntax.variable;
        case 13:
            // Themes the program builds always have rainbow colours; a
            // hand-made one without them paints brackets as plain text.
            if (rainbow.empty()) return Highlight{editor_fg, false, false};
            // The depth wraps round: with three colours, depths 0, 1, 2 and 3 give colours 0, 1, 2
            // and 0. The empty check above keeps the divisor from being zero.
            return Highlight{rainbow[depth % rainbow.size()], false, false};
        case 14: return syntax.punctuation;
        case 16: return syntax.lang;
        case 17: return Highlight{error, false, false};
        default: return syntax.keyword;  // keyword, directive and unknown classes
    }
}

namespace {

// Takes std::array and std::vector alike; an empty one gives "[]".
std::string colors_text(const auto& colors) {
    std::string out = "[";
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (i) out += ", ";
        out += debug_text(colors[i]);
    }
    return out + "]";
}

}  // namespace

std::string debug_text(const Highlight& h) {
    return fmt::format("Highlight {{ color: {}, italic: {}, bold: {} }}", debug_text(h.color),
                       h.italic, h.bold);
}

std::string debug_text(const Syntax& s) {
    std::string out = "Syntax {";
    auto field = [&](const char* name, const Highlight& h) {
        out += fmt::format(" {}: {},", name, debug_text(h));
    };
    field("keyword", s.keyword);
    field("function", s.function);
    field("variable", s.variable);
    field("string", s.string);
    field("string_escape", s.string_escape);
    field("regex", s.regex);
    field("number", s.number);
    field("constant", s.constant);
    field("symbol", s.symbol);
    field("comment", s.comment);
    field("punctuation", s.punctuation);
    field("operator", s.operator_);
    field("lang", s.lang);
    field("hash_keyword", s.hash_keyword);
    field("type_", s.type_);
    // Each field ends in a comma, so the last comma is turned into the space before the closing
    // brace.
    out.back() = ' ';
    return out + "}";
}

std::string debug_text(const TerminalColors& t) {
    return fmt::format(
        "TerminalColors {{ background: {}, foreground: {}, bright_foreground: {}, "
        "dim_foreground: {}, ansi: {}, dim: {} }}",
        debug_text(t.background), debug_text(t.foreground), debug_text(t.bright_foreground),
        debug_text(t.dim_foreground), colors_text(t.ansi), colors_text(t.dim));
}

std::string debug_text(const Theme& t) {
    // {:?} quotes and escapes the name, so a quote or line feed inside it does not break up the
    // text.
    std::string out = fmt::format("Theme {{ name: {:?}, dark: {}, background: {}, window_bg: {},",
                                  t.name, t.dark, debug_text(t.background),
                                  t.window_bg ? "Some(" + debug_text(*t.window_bg) + ")" : "None");
// #f makes the label from the field's own name, so a colour added to NV_THEME_COLOR_FIELDS is
// printed without a change here. A field declared outside that list has to be added by hand.
#define NV_THEME_FIELD_TEXT(f) out += fmt::format(" " #f ": {},", debug_text(t.f));
    NV_THEME_COLOR_FIELDS(NV_THEME_FIELD_TEXT)
#undef NV_THEME_FIELD_TEXT
    out += fmt::format(" syntax: {}, terminal: {}, rainbow: {}, accents: {} }}",
                       debug_text(t.syntax), debug_text(t.terminal), colors_text(t.rainbow),
                       colors_text(t.accents));
    return out;
}

}  // namespace nv

namespace nv::theme {

namespace {

std::optional<Color> string_color(const nlohmann::json& v) {
    // get_ref throws on a value of another type, so the type is tested first.
    if (!v.is_string()) return std::nullopt;
    return parse_hex_color(v.get_ref<const std::string&>());
}

// The result points into obj and is good only while obj lives unchanged. A key holding JSON null
// still gives a pointer, so callers test the type of the value themselves.
const nlohmann::json* member(const nlohmann::json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

}  // namespace

std::vector<Color> parse_hex_color_values(const nlohmann::json& values) {
    std::vector<Color> out;
    if (!values.is_array()) return out;
    for (const auto& v : values) {
        if (auto c = string_color(v)) out.push_back(*c);
    }
    return out;
}

std::optional<Color> color_from_keys(const nlohmann::json& style,
                                     std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        if (const auto* v = member(style, key)) {
            if (auto c = string_color(*v)) return c;
        }
    }
    return std::nullopt;
}

std::optional<Highlight> highlight_from_syntax(const nlohmann::json& style,
                                               std::initializer_list<std::string_view> names) {
    const auto* syntax = member(style, "syntax");
    if (!syntax || !syntax->is_object()) return std::nullopt;
    for (std::string_view name : names) {
        const auto* entry = member(*syntax, name);
        if (!entry || !entry->is_object()) continue;
        const auto* color_value = member(*entry, "color");
        // An entry without a colour is passed over whole: its italic or bold setting is not
        // carried to the next name.
        if (!color_value) continue;
        auto color = string_color(*color_value);
        if (!color) continue;
        Highlight h{*color, false, false};
        if (const auto* fs = member(*entry, "font_style"))
            h.italic = fs->is_string() && fs->get_ref<const std::string&>() == "italic";
        // The parser stores a non-negative integer such as 700 as unsigned, while a negative one
        // is signed. Each kind is read with its own type, so a negative weight is compared as
        // negative and does not wrap to a huge value.
        if (const auto* fw = member(*entry, "font_weight")) {
            // Integers only: 700.0 is not bold.
            if (fw->is_number_unsigned()) h.bold = fw->get<std::uint64_t>() >= 600;
            else if (fw->is_number_integer()) h.bold = fw->get<std::int64_t>() >= 600;
        }
        return h;
    }
    return std::nullopt;
}

std::optional<std::pair<Color, Color>> player_colors(const nlohmann::json& entry) {
    const auto* cursor_value = member(entry, "cursor");
    if (!cursor_value) return std::nullopt;
    auto cursor = string_color(*cursor_value);
    if (!cursor) return std::nullopt;
    std::optional<Color> selection;
    if (const auto* s = member(entry, "selection")) selection = string_color(*s);
    // An unreadable selection is treated like a missing one. Alpha 60 of 255 is about 24 %
    // opacity.
    return std::pair{*cursor, selection ? *selection : with_alpha(*cursor, 60)};
}

// Unusable entries leave no gap, so the first pair may come from a later entry;
// from_zed_theme_json takes the first pair as the source of the cursor colour.
std::vector<std::pair<Color, Color>> collect_players(const nlohmann::json& players) {
    std::vector<std::pair<Color, Color>> out;
    if (!players.is_array()) return out;
    for (const auto& entry : players) {
        if (auto p = player_colors(entry)) out.push_back(*p);
    }
    return out;
}

}  // namespace nv::theme
