/*
 * Converts one JSON theme object into a Theme, filling in a fallback wherever the style lacks a
 * readable colour. from_zed_theme_json checks the object's shape, picks dark or light defaults,
 * then runs the read_ functions in turn over one Theme shared through a StyleReader. Their order
 * matters, since later fallbacks are computed from fields that earlier steps have filled. A bad
 * colour costs only that colour; a missing name or style gives no theme at all.
 */
#include "theme/zed.h"

#include <nlohmann/json.hpp>

namespace nv::theme {

namespace {

// Each cast keeps the low 8 bits of the shifted value: 0x61AFEF gives red 0x61, green 0xAF and
// blue 0xEF. Bits above the lowest 24 are dropped.
constexpr Color hex(std::uint32_t v) {
    return Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                      static_cast<std::uint8_t>(v));
}

// kDark and kLight fill this by position, so a member inserted or moved here shifts the colours in
// both tables.
struct Defaults {
    Color background, text, accent, error, warning, success;
    Color orange, purple, blue, green;
    std::array<Color, 3> rainbow;
};

// The values all pass through Color::rgb and are opaque, which lets the default background serve
// as the base of the very first opaque_over.
constexpr Defaults kDark{hex(0x1E2127), hex(0xABB2BF), hex(0x61AFEF), hex(0xE05561),
                         hex(0xD19A66), hex(0x98C379), hex(0xD19A66), hex(0xC678DD),
                         hex(0x61AFEF), hex(0x98C379),
                         {hex(0xE5C07B), hex(0xD55FDE), hex(0x52ADF2)}};
constexpr Defaults kLight{hex(0xFAFAFA), hex(0x383A42), hex(0x61AFEF), hex(0xE05561),
                          hex(0xD19A66), hex(0x98C379), hex(0x986801), hex(0xA626A4),
                          hex(0x4078F2), hex(0x50A14F),
                          {hex(0xB07D00), hex(0xA626A4), hex(0x4078F2)}};

constexpr std::array<Color, 16> kTerminalAnsi{
    hex(0x3F4451), hex(0xE05561), hex(0x8CC265), hex(0xD18F52), hex(0x4AA5F0), hex(0xC162DE),
    hex(0x42B3C2), hex(0xD7DAE0), hex(0x4F5666), hex(0xFF616E), hex(0xA5E075), hex(0xF0A45D),
    hex(0x4DC4FF), hex(0xDE73FF), hex(0x4CD1E0), hex(0xFFFFFF)};

// Index i here stands for ansi[i], ansi[i + 8] and dim[i], so the order must match both halves of
// kTerminalAnsi.
constexpr const char* kAnsiNames[8] = {"black", "red",     "green", "yellow",
                                       "blue",  "magenta", "cyan",  "white"};

// Reads colours from a theme's "style" object into a Theme, each with a
// fallback for a missing or unreadable key.
struct StyleReader {
    // Both members are references: the reader must not outlive the style or the Theme, and a const
    // reader can still write to the Theme.
    const nlohmann::json& style;
    Theme& t;

    Color key(std::initializer_list<std::string_view> keys, Color fallback) const {
        return color_from_keys(style, keys).value_or(fallback);
    }
    // The base has to be opaque already, so the callers pass the default background or a field
    // that was itself read with opaque.
    Color opaque(std::initializer_list<std::string_view> keys, Color fallback, Color base) const {
        return opaque_over(key(keys, fallback), base);
    }
    // State fills: the state colour made translucent, laid over the editor.
    Color state_fill(std::initializer_list<std::string_view> keys, Color state, std::uint8_t alpha,
                     bool compose_key) const {
        // Needs editor_bg to be set. The fallback is flattened in either case; compose_key decides
        // only about a colour the theme gives. True flattens it as well, as for the *_bg fields,
        // and false keeps its alpha, as for the borders.
        Color fallback = opaque_over(with_alpha(state, alpha), t.editor_bg);
        auto c = color_from_keys(style, keys);
        if (!c) return fallback;
        return compose_key ? opaque_over(*c, t.editor_bg) : *c;
    }
};

// The fields other fallbacks depend on.
void read_base_colors(const StyleReader& r, const Defaults& d) {
    Theme& t = r.t;
    // Comes first because it is the base or fallback of many lines below.
    t.background = r.opaque({"background"}, d.background, d.background);
    t.editor_bg = r.opaque({"editor.background", "background"}, t.background, t.background);
    t.text = r.key({"text", "editor.foreground"}, d.text);
    // Moves 35 % of the way from text to background. With the dark defaults, red goes from 171
    // towards 30 and lands near 171 - 141 * 0.35 = 121.65.
    t.text_muted = r.key({"text.muted"}, lerp_color(t.text, t.background, 0.35f));
    t.text_placeholder = r.key({"text.placeholder"}, lerp_color(t.text, t.background, 0.55f));
    t.text_accent = r.key({"text.accent", "icon.accent", "border.focused"}, d.accent);
    // Runs the other way, from background to text, for a faint line: with the dark defaults red is
    // near 30 + 141 * 0.12 = 46.92.
    t.border = r.key({"border"}, lerp_color(t.background, t.text, 0.12f));
    t.surface = r.opaque({"surface.background"}, t.background, t.background);
    // Falls back to surface, so surface has to be read before it.
    t.panel = r.opaque({"panel.background"}, t.surface, t.background);
    t.element = r.key({"element.background"}, lerp_color(t.background, t.text, 0.12f));
    // A theme that styles only the ghost elements lends those colours to the normal ones.
    // read_remaining_colors does the reverse for ghost_hover and ghost_selected.
    t.element_hover = r.key({"element.hover", "ghost_element.hover"}, lerp_color(t.background, t.text, 0.08f));
    t.element_selected =
        r.key({"element.selected", "ghost_element.selected"}, lerp_color(t.background, t.text, 0.14f));
    // The same two keys as for text, in the opposite order, so a theme that gives just one of them
    // gets that colour in both fields.
    t.editor_fg = r.key({"editor.foreground", "text"}, t.text);
}

void read_status_colors(const StyleReader& r, const Defaults& d, const std::pair<Color, Color>* first_player) {
    Theme& t = r.t;
    // first_player is null when no player entry was usable; the accent from read_base_colors then
    // stands in, at alpha 70.
    t.selection = r.key({"element.selection_background"},
                        first_player ? first_player->second : with_alpha(t.text_accent, 70));
    t.error = r.key({"error"}, d.error);
    t.warning = r.key({"warning"}, d.warning);
    t.info = r.key({"info"}, t.text_accent);
    t.success = r.key({"success", "created"}, d.success);
}

void read_syntax(const StyleReader& r, const Defaults& d) {
    const Theme& t = r.t;
    // Looked up once as the shared fallback of constant, symbol and hash_keyword. In a theme that
    // styles only "number", all three take the number style; the default orange is used when none
    // of these names is usable.
    auto general_constant = highlight_from_syntax(r.style, {"constant", "boolean", "number"});
    auto hl = [&](std::initializer_list<std::string_view> names, Highlight fallback) {
        return highlight_from_syntax(r.style, names).value_or(fallback);
    };
    auto plain = [](Color c) { return Highlight{c, false, false}; };
    Highlight constant_fallback = general_constant.value_or(plain(d.orange));
    Syntax& s = r.t.syntax;
    s.keyword = hl({"keyword"}, plain(d.purple));
    s.function = hl({"function", "function.method"}, plain(d.blue));
    s.variable = hl({"variable"}, plain(t.editor_fg));
    s.string = hl({"string"}, plain(d.green));
    s.string_escape = hl({"string.escape", "string.special"}, plain(d.orange));
    s.regex = hl({"string.regex", "string.special"}, plain(d.green));
    s.number = hl({"number", "constant"}, plain(d.orange));
    s.constant = hl({"constant.builtin", "boolean", "constant"}, constant_fallback);
    s.symbol = hl({"string.special.symbol", "constant", "string.special"}, constant_fallback);
    // The italic flag belongs to the fallback alone: a theme's own comment entry without a
    // "font_style" stays upright.
    s.comment = hl({"comment"}, Highlight{lerp_color(t.editor_fg, t.editor_bg, 0.45f), true, false});
    s.punctuation = hl({"punctuation.bracket", "punctuation"}, plain(t.text_muted));
    s.operator_ = hl({"operator", "punctuation.special"}, plain(t.editor_fg));
    s.lang = hl({"variable.special", "type"}, plain(d.orange));
    s.hash_keyword = hl({"constant", "attribute"}, constant_fallback);
    s.type_ = hl({"type", "constructor"}, plain(d.orange));
}

void read_terminal_palette(const StyleReader& r) {
    const Theme& t = r.t;
    TerminalColors& term = r.t.terminal;
    // The panel colour is opaque by now, so it can be both fallback and base.
    term.background = r.opaque({"terminal.background"}, t.panel, t.panel);
    term.foreground = r.key({"terminal.foreground"}, t.editor_fg);
    term.bright_foreground = r.key({"terminal.bright_foreground"}, t.text);
    term.dim_foreground = r.key({"terminal.dim_foreground"}, t.text_muted);
    // For i = 1 the keys end in "red", "bright_red" and "dim_red" and fill ansi[1], ansi[9] and
    // dim[1].
    for (int i = 0; i < 8; ++i) {
        std::string normal = std::string("terminal.ansi.") + kAnsiNames[i];
        std::string bright = std::string("terminal.ansi.bright_") + kAnsiNames[i];
        std::string dim = std::string("terminal.ansi.dim_") + kAnsiNames[i];
        term.ansi[i] = r.key({normal}, kTerminalAnsi[i]);
        term.ansi[i + 8] = r.key({bright}, kTerminalAnsi[i + 8]);
        // Computed from the ansi colour just read, so a theme that sets only its normal red gets a
        // dim red to match, 40 % of the way to the terminal background.
        term.dim[i] = r.key({dim}, lerp_color(term.ansi[i], term.background, 0.4f));
    }
}

// The theme's own accents, else the players' cursors.
void read_accents(const StyleReader& r, const std::vector<std::pair<Color, Color>>& players) {
    Theme& t = r.t;
    if (auto it = r.style.find("accents"); it != r.style.end()) t.accents = parse_hex_color_values(*it);
    // Also reached when "accents" is present but holds no readable colour. Without usable players
    // the list stays empty.
    if (t.accents.empty()) {
        for (const auto& p : players) t.accents.push_back(p.first);
    }
}

// In declaration order.
void read_remaining_colors(const StyleReader& r, const std::pair<Color, Color>* first_player) {
    // The fallbacks below use only fields set by read_base_colors and read_status_colors, or the
    // first player. None reads a field set in this function, so its lines can be reordered freely.
    Theme& t = r.t;
    // The one field here without a fallback: it stays unset unless the theme gives a readable
    // colour.
    if (auto w = color_from_keys(r.style, {"norvalen.window.background"})) t.window_bg = opaque_over(*w, t.background);
    t.elevated_surface = r.opaque({"elevated_surface.background"}, t.surface, t.background);
    t.title_bar = r.opaque({"title_bar.background"}, t.background, t.background);
    t.status_bar = r.opaque({"status_bar.background"}, t.background, t.background);
    t.tab_bar = r.opaque({"tab_bar.background"}, t.background, t.background);
    // The active tab, the toolbar and the gutter take editor_bg as base and fallback, so a
    // translucent colour blends with the editor and not with the window background.
    t.tab_active = r.opaque({"tab.active_background"}, t.editor_bg, t.editor_bg);
    t.tab_inactive = r.opaque({"tab.inactive_background"}, t.background, t.background);
    t.toolbar = r.opaque({"toolbar.background"}, t.editor_bg, t.editor_bg);
    t.border_variant = r.key({"border.variant"}, t.border);
    t.border_focused = r.key({"border.focused"}, t.text_accent);
    t.border_selected = r.key({"border.selected"}, t.element_selected);
    t.element_active = r.key({"element.active"}, t.element_selected);
    t.ghost_hover = r.key({"ghost_element.hover"}, t.element_hover);
    t.ghost_selected = r.key({"ghost_element.selected"}, t.element_selected);
    t.drop_target = r.key({"drop_target.background"}, with_alpha(t.text_accent, 50));
    t.text_disabled = r.key({"text.disabled"}, t.text_placeholder);
    t.icon = r.key({"icon"}, t.text_muted);
    t.icon_muted = r.key({"icon.muted"}, t.text_placeholder);
    t.icon_accent = r.key({"icon.accent"}, t.text_accent);
    t.gutter_bg = r.opaque({"editor.gutter.background"}, t.editor_bg, t.editor_bg);
    // Read with key, so a theme's own line colour keeps its alpha.
    t.active_line = r.key({"editor.active_line.background", "editor.highlighted_line.background"},
                        lerp_color(t.editor_bg, t.text, 0.05f));
    t.line_number = r.key({"editor.line_number"}, t.text_placeholder);
    t.active_line_number = r.key({"editor.active_line_number"}, t.text);
    t.wrap_guide = r.key({"editor.wrap_guide"}, with_alpha(t.text, 30));
    t.indent_guide = r.key({"editor.indent_guide"}, lerp_color(t.editor_bg, t.text, 0.12f));
    t.indent_guide_active =
        r.key({"editor.indent_guide_active"}, lerp_color(t.editor_bg, t.text, 0.3f));
    t.highlight_read =
        r.key({"editor.document_highlight.read_background"}, with_alpha(t.text_accent, 40));
    t.highlight_write =
        r.key({"editor.document_highlight.write_background"}, with_alpha(t.text_accent, 60));
    t.bracket_match =
        r.key({"editor.document_highlight.bracket_background"}, with_alpha(t.text_accent, 60));
    // No style key is read for the cursor; in the theme data only "players" can set it.
    t.cursor = first_player ? first_player->first : t.text_accent;
    t.search_match = r.key({"search.match_background"}, with_alpha(t.text_accent, 60));
    t.search_active_match =
        r.key({"search.active_match_background"}, with_alpha(t.text_accent, 110));
    t.scrollbar_thumb = r.key({"scrollbar.thumb.background"}, with_alpha(t.text, 40));
    t.scrollbar_thumb_hover = r.key({"scrollbar.thumb.hover_background"}, with_alpha(t.text, 70));
    // Alpha 32 lets about 13 % of the state colour through, and 110 for the borders about 43 %.
    // With the dark defaults, the red of this fallback is about 224 * 32 / 255 + 30 * 223 / 255 =
    // 54.
    t.error_bg = r.state_fill({"error.background"}, t.error, 32, true);
    t.error_border = r.state_fill({"error.border"}, t.error, 110, false);
    t.warning_bg = r.state_fill({"warning.background"}, t.warning, 32, true);
    t.warning_border = r.state_fill({"warning.border"}, t.warning, 110, false);
    t.info_bg = r.state_fill({"info.background"}, t.info, 32, true);
    t.info_border = r.state_fill({"info.border"}, t.info, 110, false);
    t.hint = r.key({"hint"}, t.text_muted);
    t.success_bg = r.state_fill({"success.background"}, t.success, 32, true);
    t.success_border = r.state_fill({"success.border"}, t.success, 110, false);
    // success also accepts the "created" key, so a theme that gives just one of the two gets the
    // same colour in both fields.
    t.created = r.key({"created"}, t.success);
    t.modified = r.key({"modified"}, t.warning);
    t.deleted = r.key({"deleted"}, t.error);
    t.ignored = r.key({"ignored"}, t.text_placeholder);
}

}  // namespace

std::optional<Theme> from_zed_theme_json(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto name_it = value.find("name");
    if (name_it == value.end() || !name_it->is_string()) return std::nullopt;
    auto style_it = value.find("style");
    if (style_it == value.end() || !style_it->is_object()) return std::nullopt;
    const nlohmann::json& style = *style_it;

    Theme t;
    t.name = name_it->get<std::string>();
    auto appearance = value.find("appearance");
    // Dark unless "appearance" is exactly the string "light"; a missing key, another type or
    // "Light" gives a dark theme.
    t.dark = !(appearance != value.end() && appearance->is_string() &&
               appearance->get_ref<const std::string&>() == "light");
    const Defaults& d = t.dark ? kDark : kLight;
    const StyleReader reader{style, t};

    // Must run before the other readers: the status step needs text_accent, the syntax step
    // editor_fg, editor_bg and text_muted, and the terminal step panel and text. The last step
    // also needs the status colours.
    read_base_colors(reader, d);
    std::vector<std::pair<Color, Color>> players;
    if (auto it = style.find("players"); it != style.end()) players = collect_players(*it);
    // Points into players, so that vector must not grow or be moved from while the readers below
    // use the pointer.
    const std::pair<Color, Color>* first_player = players.empty() ? nullptr : &players.front();
    read_status_colors(reader, d, first_player);
    read_syntax(reader, d);
    read_terminal_palette(reader);
    read_accents(reader, players);
    read_remaining_colors(reader, first_player);
    // The style has no say in the bracket colours. Copying the three defaults keeps rainbow from
    // being empty; apply_theme_overrides can replace them later.
    t.rainbow.assign(d.rainbow.begin(), d.rainbow.end());
    return t;
}

}  // namespace nv::theme
