/*
 * Checks the way from a terminal cell to what is painted. Colours are looked up in a theme, with
 * the program's own changes laid over it; a cell is then resolved to final foreground and
 * background, and a row of resolved cells is grouped into text runs, background spans and box
 * characters. Box characters are turned into shapes separately. Tests that group rows resolve
 * their cells first, because grouping works on the resolved form.
 */
#include "terminal/screen_paint.h"

#include <cmath>

#include <gtest/gtest.h>

namespace nv::terminal {
namespace {

// Gives the table entries different values so that a wrong lookup shows: ansi entry i has red i,
// dim entry i has red 100 + i, and the three default colours differ from both.
TerminalColors theme() {
    TerminalColors c;
    for (int i = 0; i < 16; ++i) c.ansi[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), 1, 1};
    for (int i = 0; i < 8; ++i) c.dim[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(100 + i), 2, 2};
    c.background = {10, 10, 10};
    c.foreground = {200, 200, 200};
    c.dim_foreground = {90, 90, 90};
    return c;
}

CellColor indexed(int i) { return {CellColor::Kind::Indexed, static_cast<std::uint8_t>(i), {}}; }

TEST(ScreenPaint, CellColorsFollowThePaletteAndOverrides) {
    const auto colors = theme();
    const std::map<int, Rgb> none;
    struct Case {
        int index;
        Rgb rgb;
    };
    // Entries 16 to 231 are a 6×6×6 cube: 196 is 16 + 5 × 36, full red alone. Greys start at 232
    // with level 8 and rise by 10, so 255 is 8 + 23 × 10 = 238. Entry 4 comes from the theme.
    for (auto [i, rgb] : {Case{16, {0, 0, 0}}, Case{231, {255, 255, 255}}, Case{196, {255, 0, 0}},
                          Case{232, {8, 8, 8}}, Case{255, {238, 238, 238}}, Case{4, {4, 1, 1}}})
        EXPECT_EQ(cell_color(colors, none, indexed(i), true), rgb) << i;
    // Overrides share one map: palette entries under their index, the default background under
    // kNamedBackground.
    const std::map<int, Rgb> changed{{4, {9, 9, 9}}, {kNamedBackground, {1, 2, 3}}};
    EXPECT_EQ(cell_color(colors, changed, indexed(4), true), (Rgb{9, 9, 9}));
    // A default-kind colour has no index, so the last argument decides which default it means;
    // false asks for the background.
    EXPECT_EQ(cell_color(colors, changed, CellColor{}, false), (Rgb{1, 2, 3}));
    EXPECT_EQ(cell_color(colors, none, CellColor{CellColor::Kind::Direct, 0, {17, 34, 51}}, false), (Rgb{17, 34, 51}));
}

TEST(ScreenPaint, CellResolutionDimHiddenInverseAndSelection) {
    const auto colors = theme();
    const std::map<int, Rgb> changed{{4, {9, 9, 9}}};
    Cell dim_blue{.ch = U'x', .fg = indexed(4), .dim = true};
    // Dim blue keeps the theme's dim entry even when the program changed blue.
    EXPECT_EQ(resolve_cell(dim_blue, colors, changed, false, {}).foreground, (Rgb{104, 2, 2}));
    Cell dim_default{.ch = U'x', .dim = true};
    EXPECT_EQ(resolve_cell(dim_default, colors, {}, false, {}).foreground, colors.dim_foreground);
    Cell plain{.ch = U'x'};
    auto p = resolve_cell(plain, colors, {}, false, {});
    // A cell on the default background reports none, so there is nothing to paint behind it.
    EXPECT_FALSE(p.has_background);
    EXPECT_EQ(p.foreground, colors.foreground);
    // Inverse swaps the defaults too, and the former foreground now has to be painted as a
    // background.
    Cell inverse{.ch = U'x', .reverse = true};
    auto inv = resolve_cell(inverse, colors, {}, false, {});
    EXPECT_TRUE(inv.has_background);
    EXPECT_EQ(inv.background, colors.foreground);
    EXPECT_EQ(inv.foreground, colors.background);
    // Hidden text is drawn in its own background colour, so the cell keeps its look and only the
    // glyph vanishes.
    Cell hidden{.ch = U'x', .bg = indexed(1), .hidden = true};
    auto h = resolve_cell(hidden, colors, {}, false, {});
    EXPECT_EQ(h.foreground, h.background);
    auto sel = resolve_cell(plain, colors, {}, true, Rgba{110, 110, 110, 255});
    EXPECT_TRUE(sel.has_background);
    EXPECT_EQ(sel.background, (Rgb{110, 110, 110}));
}

TEST(ScreenPaint, RowGroupingMakesRunsBackgroundsAndBoxes) {
    const auto colors = theme();
    std::vector<PaintCell> cells;
    auto add = [&](Cell c) { cells.push_back(resolve_cell(c, colors, {}, false, {})); };
    // The range covers the whole literal array, so it also visits the closing zero, which would
    // otherwise take column 3.
    for (char32_t ch : U"ab ") add(Cell{.ch = ch});
    cells.pop_back();  // the string's terminator
    add(Cell{.ch = U'c', .fg = indexed(1)});
    add(Cell{.ch = U'\u2500'});
    add(Cell{.ch = U'\u4e2d', .width = 2, .bg = indexed(2)});
    add(Cell{.ch = 0, .width = 0, .bg = indexed(2)});
    add(Cell{.ch = U' '});
    auto row = group_row(cells, 9.0f);
    // The columns are a 0, b 1, blank 2, c 3, box 4, wide character 5 with its spacer 6, and blank
    // 7. Blanks and the box character break the text without adding runs of their own.
    ASSERT_EQ(row.runs.size(), 3u);
    EXPECT_EQ(row.runs[0].text, "ab");
    EXPECT_EQ(row.runs[1].text, "c");
    EXPECT_EQ(row.runs[1].column, 3);
    EXPECT_EQ(row.runs[2].text, "\xe4\xb8\xad");
    EXPECT_EQ(row.runs[2].column, 5);
    ASSERT_EQ(row.boxes.size(), 1u);
    EXPECT_EQ(row.boxes[0].column, 4);
    ASSERT_EQ(row.backgrounds.size(), 1u);  // the wide cell and its spacer join
    // Edges are column times cell width: 5 × 9 = 45 and 7 × 9 = 63.
    EXPECT_FLOAT_EQ(row.backgrounds[0].left, 45.0f);
    EXPECT_FLOAT_EQ(row.backgrounds[0].right, 63.0f);
}

// A cell with combining marks is drawn whole at its own column; the plain
// text around it keeps its runs.
TEST(ScreenPaint, CombiningMarksStayWithTheirCell) {
    const auto colors = theme();
    std::vector<PaintCell> cells;
    auto add = [&](Cell c) { cells.push_back(resolve_cell(c, colors, {}, false, {})); };
    add(Cell{.ch = U'x'});
    add(Cell{.ch = U'e', .combining = {U'\u0301'}});
    add(Cell{.ch = U'y'});
    add(Cell{.ch = U'\u0915', .combining = {U'\u094D', U'\u0937', U'\u093F'}});
    auto row = group_row(cells, 9.0f);
    // Colours are the same throughout, so only the marks can split this row: the cells at columns
    // 1 and 3 stand alone, leaving x and y as separate runs.
    ASSERT_EQ(row.runs.size(), 4u);
    EXPECT_EQ(row.runs[0].text, "x");
    EXPECT_EQ(row.runs[1].text, "e\xcc\x81");
    EXPECT_EQ(row.runs[1].column, 1);
    EXPECT_EQ(row.runs[1].cells, 1) << "a struck or underlined mark spans its one cell";
    EXPECT_EQ(row.runs[2].text, "y");
    EXPECT_EQ(row.runs[3].text, "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\xbf");
    EXPECT_EQ(row.runs[3].column, 3);
}

// A spacing mark that took a cell of its own (Devanagari's vowel sign i
// after its consonant) joins the cluster before it, over both cells; one
// after plain text, or in another colour, stays where it is.
TEST(ScreenPaint, SpacingMarksJoinTheClusterBefore) {
    const auto colors = theme();
    std::vector<PaintCell> cells;
    auto add = [&](Cell c) { cells.push_back(resolve_cell(c, colors, {}, false, {})); };
    add(Cell{.ch = U'\u0915'});                                // क
    add(Cell{.ch = U'\u093F'});                                // ि
    add(Cell{.ch = U'\u0924', .combining = {U'\u094D'}});      // त्
    add(Cell{.ch = U'\u093E'});                                // ा
    add(Cell{.ch = U'a'});
    add(Cell{.ch = U'\u093F'});                                // after plain text
    add(Cell{.ch = U'\u0928'});
    add(Cell{.ch = U'\u093F', .fg = indexed(1)});              // another colour
    auto row = group_row(cells, 9.0f);
    // Eight cells make six runs: columns 0–1 and 2–3 join into clusters, while 4, 5, 6 and 7 each
    // stay alone.
    ASSERT_EQ(row.runs.size(), 6u);
    EXPECT_EQ(row.runs[0].text, "\u0915\u093F");
    EXPECT_EQ(row.runs[0].column, 0);
    EXPECT_EQ(row.runs[0].cells, 2);
    EXPECT_EQ(row.runs[1].text, "\u0924\u094D\u093E");
    EXPECT_EQ(row.runs[1].column, 2);
    EXPECT_EQ(row.runs[1].cells, 2);
    EXPECT_EQ(row.runs[2].text, "a");
    EXPECT_EQ(row.runs[3].text, "\u093F");
    EXPECT_EQ(row.runs[3].column, 5);
    EXPECT_EQ(row.runs[4].text, "\u0928");
    EXPECT_EQ(row.runs[5].text, "\u093F");
    EXPECT_EQ(row.runs[5].cells, 1);
}

TEST(ScreenPaint, BoxCharactersAreSnappedShapes) {
    const Rgb c{255, 255, 255};
    auto light = box_shapes(U'\u2500', {0, 0}, {9, 18}, c, 1.0f);
    // A horizontal line is built from a left and a right arm, each one pixel thick at this scale.
    ASSERT_EQ(light.size(), 2u);
    for (const auto& s : light) EXPECT_FLOAT_EQ(s.max.y - s.min.y, 1.0f);
    EXPECT_FLOAT_EQ(light[0].max.x, light[1].min.x);  // the arms meet at the centre
    auto dbl = box_shapes(U'\u2550', {0, 0}, {9, 18}, c, 1.0f);
    ASSERT_EQ(dbl.size(), 4u);
    // Compares the centres of the first two bars, which lie 3 pixels apart; each bar of the double
    // line again has two arms, hence four shapes.
    EXPECT_FLOAT_EQ((dbl[1].min.y + dbl[1].max.y) / 2 - (dbl[0].min.y + dbl[0].max.y) / 2, 3.0f);
    auto round = box_shapes(U'\u256D', {0, 0}, {9, 18}, c, 1.0f);
    ASSERT_EQ(round.size(), 1u);
    ASSERT_EQ(round[0].points.size(), 13u);
    EXPECT_FLOAT_EQ(round[0].points.front().y, 18.0f);  // from the bottom edge
    EXPECT_FLOAT_EQ(round[0].points.back().x, 9.0f);    // to the right edge
    // The arc's circle has radius 4.5 and touches x = 5 and y = 9. The first and last points run
    // on to the cell edges, so the loop tests only the 11 between them.
    const auto centre = Point{5 + 4.5f, 9 + 4.5f};
    for (std::size_t i = 1; i + 1 < 13; ++i)
        EXPECT_NEAR(std::hypot(round[0].points[i].x - centre.x, round[0].points[i].y - centre.y), 4.5f, 1e-4);
    auto shade = box_shapes(U'\u2591', {0, 0}, {9, 18}, Rgb{200, 100, 0}, 1.0f);
    ASSERT_EQ(shade.size(), 1u);
    // A light shade is a quarter covered: 200 and 100 become 50 and 25, and alpha 255 / 4 rounds
    // to 64. The colour is already multiplied by the alpha.
    EXPECT_EQ(shade[0].color, (Rgb{50, 25, 0}));
    EXPECT_EQ(shade[0].alpha, 64);
    // An empty result means that this character is not drawn as shapes.
    EXPECT_TRUE(box_shapes(U'\u251E', {0, 0}, {9, 18}, c, 1.0f).empty());
    EXPECT_TRUE(box_shapes(U'\u2571', {0, 0}, {9, 18}, c, 1.0f).empty());
}

}  // namespace
}  // namespace nv::terminal
