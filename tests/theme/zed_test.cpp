/*
 * Checks how a Zed theme in JSON becomes a Theme, then how that Theme picks token styles and
 * prints itself. Most tests pass a small style object to convert(), which wraps it in a complete
 * document, and compare the result with literal colours or with a theme built from an empty style.
 * That empty-style theme is pinned field by field in the golden table, so the other tests only
 * need to show what a key changes. Where a key must leave the rest alone, the test puts the
 * changed fields back and compares whole themes.
 */
#include "theme/zed.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace nv {
namespace {

using nlohmann::json;
using theme::from_zed_theme_json;

// "#RRGGBB" for opaque colours, stored bytes and decimal alpha otherwise.
std::string text(Color c) {
    // Bytes are printed as stored, so a translucent colour shows its premultiplied channels:
    // Color{0x13, 0x22, 0x2F, 50} gives "13222F/50".
    if (c.a == 255) return fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b);
    return fmt::format("{:02X}{:02X}{:02X}/{}", c.r, c.g, c.b, c.a);
}
// The suffix order is fixed, italic before bold, and the expected strings below rely on it.
std::string text(const Highlight& h) { return text(h.color) + (h.italic ? " italic" : "") + (h.bold ? " bold" : ""); }

// The parse result is dereferenced unchecked, so pass only literals that parse.
Color hex(const char* t) { return *theme::parse_hex_color(t); }

// A refused document is recorded as a failure but does not stop the test: the caller gets a
// default Theme, and its later comparisons still run.
Theme convert(json style, const char* appearance = "dark") {
    // nlohmann turns a braced list into an object when each element is a pair starting with a
    // string, which holds for these three.
    json v = {{"name", "T"}, {"appearance", appearance}, {"style", std::move(style)}};
    auto t = from_zed_theme_json(v);
    EXPECT_TRUE(t.has_value());
    return t.value_or(Theme{});
}

TEST(ZedTheme, EmptyStyleGoldenDarkAndLight) {
    struct Row {
        const char* field;
        std::string (*get)(const Theme&);
        const char* dark;
        const char* light;
    };
// Each macro expands to two initialisers, the field's name as a string and a getter, so a row
// needs only its two colours after it. The lambdas must stay captureless to convert to the plain
// function pointer in Row.
#define C(f) #f, [](const Theme& t) { return text(t.f); }
#define S(f) #f, [](const Theme& t) { return text(t.syntax.f); }
    // Translucent rows hold premultiplied bytes. drop_target is the accent #61AFEF at alpha 50:
    // 97*50/255 = 19 (13), 175*50/255 = 34 (22), 239*50/255 = 47 (2F). Opaque tints are blends:
    // the dark border's red is 12% of the way from background to text, 30 + 0.12*(171-30) = 47
    // (2F).
    const Row rows[] = {
        {C(background), "#1E2127", "#FAFAFA"},
        {C(surface), "#1E2127", "#FAFAFA"},
        {C(elevated_surface), "#1E2127", "#FAFAFA"},
        {C(panel), "#1E2127", "#FAFAFA"},
        {C(title_bar), "#1E2127", "#FAFAFA"},
        {C(status_bar), "#1E2127", "#FAFAFA"},
        {C(tab_bar), "#1E2127", "#FAFAFA"},
        {C(tab_active), "#1E2127", "#FAFAFA"},
        {C(tab_inactive), "#1E2127", "#FAFAFA"},
        {C(toolbar), "#1E2127", "#FAFAFA"},
        {C(border), "#2F3239", "#E3E3E4"},
        {C(border_variant), "#2F3239", "#E3E3E4"},
        {C(border_focused), "#61AFEF", "#61AFEF"},
        {C(border_selected), "#32353C", "#DFDFE0"},
        {C(element), "#2F3239", "#E3E3E4"},
        {C(element_hover), "#292D33", "#EAEBEB"},
        {C(element_active), "#32353C", "#DFDFE0"},
        {C(element_selected), "#32353C", "#DFDFE0"},
        {C(ghost_hover), "#292D33", "#EAEBEB"},
        {C(ghost_selected), "#32353C", "#DFDFE0"},
        {C(drop_target), "13222F/50", "13222F/50"},
        {C(text), "#ABB2BF", "#383A42"},
        {C(text_muted), "#7A7F8A", "#7C7D82"},
        {C(text_placeholder), "#5D626B", "#A3A4A7"},
        {C(text_disabled), "#5D626B", "#A3A4A7"},
        {C(text_accent), "#61AFEF", "#61AFEF"},
        {C(icon), "#7A7F8A", "#7C7D82"},
        {C(icon_muted), "#5D626B", "#A3A4A7"},
        {C(icon_accent), "#61AFEF", "#61AFEF"},
        {C(editor_bg), "#1E2127", "#FAFAFA"},
        {C(editor_fg), "#ABB2BF", "#383A42"},
        {C(gutter_bg), "#1E2127", "#FAFAFA"},
        {C(active_line), "#25282F", "#F0F0F1"},
        {C(line_number), "#5D626B", "#A3A4A7"},
        {C(active_line_number), "#ABB2BF", "#383A42"},
        {C(wrap_guide), "141516/30", "070708/30"},
        {C(indent_guide), "#2F3239", "#E3E3E4"},
        {C(indent_guide_active), "#484D55", "#C0C0C3"},
        {C(highlight_read), "0F1B25/40", "0F1B25/40"},
        {C(highlight_write), "172938/60", "172938/60"},
        {C(bracket_match), "172938/60", "172938/60"},
        {C(selection), "1B3042/70", "1B3042/70"},
        {C(cursor), "#61AFEF", "#61AFEF"},
        {C(search_match), "172938/60", "172938/60"},
        {C(search_active_match), "2A4B67/110", "2A4B67/110"},
        {C(scrollbar_thumb), "1B1C1E/40", "09090A/40"},
        {C(scrollbar_thumb_hover), "2F3134/70", "0F1012/70"},
        {C(error), "#E05561", "#E05561"},
        {C(error_bg), "#36282E", "#F7E6E7"},
        {C(error_border), "#723840", "#EFB3B8"},
        {C(warning), "#D19A66", "#D19A66"},
        {C(warning_bg), "#34302F", "#F5EEE8"},
        {C(warning_border), "#6B5542", "#E8D0BA"},
        {C(info), "#61AFEF", "#61AFEF"},
        {C(info_bg), "#263340", "#E7F1F9"},
        {C(info_border), "#3B5E7D", "#B8D9F5"},
        {C(hint), "#7A7F8A", "#7C7D82"},
        {C(success), "#98C379", "#98C379"},
        {C(success_bg), "#2D3531", "#EEF3EA"},
        {C(success_border), "#53674A", "#D0E2C2"},
        {C(created), "#98C379", "#98C379"},
        {C(modified), "#D19A66", "#D19A66"},
        {C(deleted), "#E05561", "#E05561"},
        {C(ignored), "#5D626B", "#A3A4A7"},
        {S(keyword), "#C678DD", "#A626A4"},
        {S(function), "#61AFEF", "#4078F2"},
        {S(variable), "#ABB2BF", "#383A42"},
        {S(string), "#98C379", "#50A14F"},
        {S(string_escape), "#D19A66", "#986801"},
        {S(regex), "#98C379", "#50A14F"},
        {S(number), "#D19A66", "#986801"},
        {S(constant), "#D19A66", "#986801"},
        {S(symbol), "#D19A66", "#986801"},
        {S(comment), "#6C717B italic", "#8F9095 italic"},
        {S(punctuation), "#7A7F8A", "#7C7D82"},
        {S(operator_), "#ABB2BF", "#383A42"},
        {S(lang), "#D19A66", "#986801"},
        {S(hash_keyword), "#D19A66", "#986801"},
        {S(type_), "#D19A66", "#986801"},
        {"terminal.background", [](const Theme& t) { return text(t.terminal.background); }, "#1E2127", "#FAFAFA"},
        {"terminal.foreground", [](const Theme& t) { return text(t.terminal.foreground); }, "#ABB2BF", "#383A42"},
        {"terminal.bright_foreground", [](const Theme& t) { return text(t.terminal.bright_foreground); }, "#ABB2BF", "#383A42"},
        {"terminal.dim_foreground", [](const Theme& t) { return text(t.terminal.dim_foreground); }, "#7A7F8A", "#7C7D82"},
        {"terminal.ansi", [](const Theme& t) { std::string s; for (Color c : t.terminal.ansi) s += text(c) + " "; return s; },
         "#3F4451 #E05561 #8CC265 #D18F52 #4AA5F0 #C162DE #42B3C2 #D7DAE0 #4F5666 #FF616E #A5E075 #F0A45D #4DC4FF #DE73FF #4CD1E0 #FFFFFF ",
         "#3F4451 #E05561 #8CC265 #D18F52 #4AA5F0 #C162DE #42B3C2 #D7DAE0 #4F5666 #FF616E #A5E075 #F0A45D #4DC4FF #DE73FF #4CD1E0 #FFFFFF "},
        {"terminal.dim", [](const Theme& t) { std::string s; for (Color c : t.terminal.dim) s += text(c) + " "; return s; },
         "#323640 #92404A #60824C #896341 #3870A0 #804895 #347984 #8D9096 ",
         "#8A8D95 #EA979E #B8D8A1 #E1BA95 #90C7F4 #D89FE9 #8CCFD8 #E5E7EA "},
        {"rainbow", [](const Theme& t) { std::string s; for (Color c : t.rainbow) s += text(c) + " "; return s; },
         "#E5C07B #D55FDE #52ADF2 ", "#B07D00 #A626A4 #4078F2 "},
    };
#undef C
#undef S
    const Theme dark = convert(json::object(), "dark");
    const Theme light = convert(json::object(), "light");
    EXPECT_TRUE(dark.dark);
    EXPECT_FALSE(light.dark);
    EXPECT_EQ(dark.name, "T");
    // The table has no row for these two, so their empty defaults are checked here.
    for (const Theme* t : {&dark, &light}) {
        EXPECT_FALSE(t->window_bg.has_value());
        EXPECT_TRUE(t->accents.empty());
    }
    // EXPECT lets the loop go on after a mismatch, so one run lists every differing field with its
    // appearance.
    for (const Row& r : rows) {
        EXPECT_EQ(r.get(dark), r.dark) << "dark " << r.field;
        EXPECT_EQ(r.get(light), r.light) << "light " << r.field;
    }
}

TEST(ZedTheme, RejectedAndAcceptedShapes) {
    // In turn: a root that is no object, no name, a name that is no string, no style, a style that
    // is no object.
    for (const char* bad : {R"(5)", R"({"style": {}})", R"({"name": 3, "style": {}})",
                            R"({"name": "x"})", R"({"name": "x", "style": 1})"}) {
        EXPECT_FALSE(from_zed_theme_json(json::parse(bad)).has_value()) << bad;
    }
    // The name must be present and a string, but its length does not matter. The missing
    // appearance is no reason to refuse either.
    auto empty_name = from_zed_theme_json(json::parse(R"({"name": "", "style": {}})"));
    ASSERT_TRUE(empty_name.has_value());
    EXPECT_EQ(empty_name->name, "");
    // The values carry their own JSON quotes so that a bare number can be tried too. Wrong case, a
    // leading space or a wrong type falls back to dark instead of failing the conversion.
    for (const char* appearance : {R"("Light")", R"(" light")", "1"}) {
        auto v = json::parse(std::string(R"({"name": "x", "style": {}, "appearance": )") + appearance + "}");
        EXPECT_TRUE(from_zed_theme_json(v)->dark) << appearance;
    }
}

TEST(ZedTheme, TranslucentBackgroundIsLaidDownTwice) {
    // Alpha 80 is 128/255. The background is first blended over the default #1E2127, for red
    // 16*128/255 + 30*127/255 = 23 (17). The editor then lays the same translucent colour over
    // that result: 8.03 + 23*127/255 = 19 (13).
    Theme t = convert({{"background", "#10203080"}});
    EXPECT_EQ(text(t.background), "#17202C");
    EXPECT_EQ(text(t.editor_bg), "#13202E");
}

TEST(ZedTheme, TextAndEditorForegroundFeedDifferentFields) {
    Theme base = convert(json::object());
    Theme t = convert({{"text", "#FFFFFF"}, {"editor.foreground", "#000000"}});
    EXPECT_EQ(t.text, hex("#FFFFFF"));
    EXPECT_EQ(t.editor_fg, hex("#000000"));
    // Follow text.
    for (auto get : {+[](const Theme& x) { return x.active_line; }, +[](const Theme& x) { return x.wrap_guide; },
                     +[](const Theme& x) { return x.scrollbar_thumb; }, +[](const Theme& x) { return x.scrollbar_thumb_hover; },
                     +[](const Theme& x) { return x.indent_guide; }, +[](const Theme& x) { return x.indent_guide_active; },
                     +[](const Theme& x) { return x.terminal.bright_foreground; }}) {
        // Only a difference from the default is asked for here, since these fields are mostly
        // blends of text with another colour.
        EXPECT_NE(get(t), get(base));
    }
    EXPECT_EQ(t.terminal.bright_foreground, hex("#FFFFFF"));
    // Follow editor_fg.
    EXPECT_EQ(t.syntax.variable.color, hex("#000000"));
    EXPECT_EQ(t.syntax.operator_.color, hex("#000000"));
    EXPECT_EQ(t.terminal.foreground, hex("#000000"));
    // Comments sit 45% of the way from the editor's foreground to its background. With the dark
    // defaults, red is 171 - 0.45*(171-30) = 108, the 6C of #6C717B in the table.
    EXPECT_EQ(t.syntax.comment.color, theme::lerp_color(hex("#000000"), t.editor_bg, 0.45f));
}

TEST(ZedTheme, PlayersSelectionAndAccents) {
    // The first player has no cursor and the second an unreadable one, so the third is the first
    // usable entry.
    json players = json::array({json{{"background", "#333333"}}, json{{"cursor", "nope"}},
                                json{{"cursor", "#E4DC80"}}});
    Theme t = convert({{"players", players}});
    EXPECT_EQ(t.cursor, hex("#E4DC80"));
    // The cursor colour at alpha 60, premultiplied: 228*60/255 = 54 (36), 220*60/255 = 52 (34),
    // 128*60/255 = 30 (1E).
    EXPECT_EQ(t.selection, (Color{0x36, 0x34, 0x1E, 60}));
    // With no "accents" key the accents come from the players, and those without a usable cursor
    // add nothing.
    ASSERT_EQ(t.accents.size(), 1u);
    EXPECT_EQ(t.accents[0], hex("#E4DC80"));

    Theme with_sel = convert({{"players", players}, {"element.selection_background", "#010203"}});
    EXPECT_EQ(with_sel.selection, hex("#010203"));
    // With the selection put back, whole-theme equality shows that the key changed nothing else.
    with_sel.selection = t.selection;
    EXPECT_EQ(with_sel, t);

    // An explicit accents list wins over the players' cursors, and its unusable entries are
    // dropped one by one. The cursor still comes from the players.
    Theme own = convert({{"accents", json::array({"#111111", "nope", 7})},
                         {"players", json::array({json{{"cursor", "#222222"}}})}});
    ASSERT_EQ(own.accents.size(), 1u);
    EXPECT_EQ(own.accents[0], hex("#111111"));
    EXPECT_EQ(own.cursor, hex("#222222"));
}

TEST(ZedTheme, SyntaxEntries) {
    // One "boolean" entry feeds three fields, while number keeps its default.
    Theme b = convert({{"syntax", {{"boolean", {{"color", "#FF0000"}, {"font_weight", 700}}}}}});
    for (const Highlight* h : {&b.syntax.constant, &b.syntax.symbol, &b.syntax.hash_keyword}) {
        EXPECT_EQ(text(*h), "#FF0000 bold");
    }
    EXPECT_EQ(text(b.syntax.number), "#D19A66");

    // font_weight must be an integer of at least 600; font_style exactly "italic";
    // an entry without a usable colour is skipped for the next name.
    struct Case {
        json entry;
        const char* want;
    };
    // A weight of -700 matters because, read as unsigned, it would become huge and pass the 600
    // limit. In the last two rows the expected text has no "italic": a skipped entry hands none of
    // its style on to the next name.
    const Case cases[] = {
        {{{"color", "#112233"}, {"font_weight", 700.0}}, "#112233"},
        {{{"color", "#112233"}, {"font_weight", 600}}, "#112233 bold"},
        {{{"color", "#112233"}, {"font_weight", 599}}, "#112233"},
        {{{"color", "#112233"}, {"font_weight", -700}}, "#112233"},
        {{{"color", "#112233"}, {"font_style", "italic"}}, "#112233 italic"},
        {{{"color", "#112233"}, {"font_style", "Italic"}}, "#112233"},
        {{{"color", "#112233"}, {"font_style", "oblique"}}, "#112233"},
        {{{"font_style", "italic"}}, "#445566"},
        {{{"color", "zzz"}, {"font_style", "italic"}}, "#445566"},
    };
    for (const Case& c : cases) {
        // "function.method" is the next name tried for the function field, so #445566 appears
        // exactly when the "function" entry was skipped.
        Theme t = convert({{"syntax", {{"function", c.entry}, {"function.method", {{"color", "#445566"}}}}}});
        EXPECT_EQ(text(t.syntax.function), c.want) << c.entry.dump();
    }
    // A "syntax" value of the wrong type acts as if the key were absent; the theme is still
    // accepted.
    Theme not_object = convert({{"syntax", json::array()}});
    EXPECT_EQ(not_object, convert(json::object()));
}

TEST(ZedTheme, TextMutedReachesOnlyItsDependents) {
    Theme base = convert(json::object());
    Theme t = convert({{"text.muted", "#123456"}});
    Color m = hex("#123456");
    EXPECT_EQ(t.text_muted, m);
    EXPECT_EQ(t.icon, m);
    EXPECT_EQ(t.hint, m);
    EXPECT_EQ(t.syntax.punctuation.color, m);
    EXPECT_EQ(t.terminal.dim_foreground, m);
    // One value can restore all five because they share the same default, #7A7F8A in the dark
    // table.
    t.text_muted = t.icon = t.hint = t.syntax.punctuation.color = t.terminal.dim_foreground =
        base.text_muted;
    EXPECT_EQ(t, base);
}

TEST(ZedTheme, TransparentKeyStillCountsAsColour) {
    // Alpha 00 is a colour that adds nothing, so laying it over the background leaves exactly the
    // background.
    Theme t = convert({{"surface.background", "#12345600"}, {"background", "#202020"}});
    EXPECT_EQ(t.surface, t.background);
    Theme w = convert({{"norvalen.window.background", "#0f101580"}});
    ASSERT_TRUE(w.window_bg.has_value());
    // The window background comes out opaque although the key gave alpha 80.
    EXPECT_EQ(w.window_bg->a, 255);
}

TEST(StyleForToken, ClassesAndRainbowDepth) {
    Theme t = convert(json::object());
    // Three distinct colours make the chosen index visible.
    t.rainbow = {hex("#010101"), hex("#020202"), hex("#030303")};
    // Depth wraps around the list: 5 with three colours leaves 2, the third one.
    EXPECT_EQ(t.style_for_token(13, 5).color, hex("#030303"));
    EXPECT_EQ(t.style_for_token(13, 0).color, hex("#010101"));
    EXPECT_EQ(t.style_for_token(0, 0), (Highlight{t.editor_fg, false, false}));
    EXPECT_EQ(t.style_for_token(1, 0), t.syntax.comment);
    EXPECT_EQ(t.style_for_token(15, 0), t.syntax.keyword);
    EXPECT_EQ(t.style_for_token(16, 0), t.syntax.lang);
    EXPECT_EQ(t.style_for_token(17, 0), (Highlight{t.error, false, false}));
    // A class number far outside those above still gets a style, that of keywords.
    EXPECT_EQ(t.style_for_token(200, 0), t.syntax.keyword);
    // With no rainbow colours there is nothing to wrap around, so brackets take the editor's
    // foreground.
    t.rainbow.clear();
    EXPECT_EQ(t.style_for_token(13, 3).color, t.editor_fg);
}

TEST(ThemeText, NamesEveryFieldInOrder) {
    Theme t = convert(json::object());
    std::string s = debug_text(t);
    // Channels print in decimal: #1E2127 is 30, 33, 39.
    EXPECT_TRUE(s.starts_with("Theme { name: \"T\", dark: true, background: Color(30, 33, 39, 255), window_bg: None,"));
    // If " ignored: " were missing, find would return npos, the largest value, and the comparison
    // would fail as it should.
    EXPECT_LT(s.find(" ignored: "), s.find(" syntax: Syntax { keyword: Highlight"));
    EXPECT_NE(s.find("accents: [] }"), std::string::npos);
    Theme u = t;
    // Flipping the lowest bit moves red by one step, D1 to D0, and even that must show in the
    // text.
    u.modified.r ^= 1;
    EXPECT_NE(debug_text(u), s);
}

}  // namespace
}  // namespace nv
