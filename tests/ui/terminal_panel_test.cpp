// Headless rules of the terminal panel: the grid a body holds, the scroll
// bar's thumb, and the row cache that lays out only changed rows.

#include <gtest/gtest.h>

#include "ui/terminal_panel.h"

namespace nv {
namespace {

using terminal_panel::Grid;

TEST(TerminalPanel, GridFitsTheBodyLessTheScrollBar) {
    struct Case {
        float w, h, cw, ch;
        Grid want;
    };
    for (const Case& c : {Case{812, 340, 8, 17, {100, 20}}, Case{811.9f, 339.9f, 8, 17, {99, 19}},
                          Case{5, 5, 8, 17, {1, 1}}, Case{0, 0, 8, 17, {1, 1}}})
        EXPECT_EQ(terminal_panel::grid_size(c.w, c.h, c.cw, c.ch), c.want) << c.w << "x" << c.h;
}

TEST(TerminalPanel, ClicksOnOneCellCycleCharacterWordLine) {
    using terminal::BufferPoint;
    const BufferPoint a{0, 3}, b{0, 4};
    std::optional<double> last;
    std::uint8_t count = 0;
    auto press = [&](double t, BufferPoint at) {
        count = terminal_panel::click_count_after(last, a, count, t, at);
        last = t;
        return count;
    };
    EXPECT_EQ(press(1.0, a), 1);
    EXPECT_EQ(press(1.2, a), 2);
    EXPECT_EQ(press(1.5, a), 3);
    EXPECT_EQ(press(1.6, a), 1);  // a fourth press starts over
    EXPECT_EQ(press(2.1, a), 1);  // 0.5 s is too late
    EXPECT_EQ(press(2.2, b), 1);  // another cell
    last = 3.0;
    count = 1;
    EXPECT_EQ(press(2.9, a), 2);  // a clock gone back counts as no time
}

TEST(TerminalPanel, ThumbKeepsItsLeastHeightAndFollowsTheOffset) {
    // 10,000 history lines over 24 rows: the thumb would be under a pixel.
    auto t = terminal_panel::scroll_thumb(400, 10'000, 24, 0);
    EXPECT_FLOAT_EQ(t.height, 24.0f);
    EXPECT_FLOAT_EQ(t.top, 376.0f) << "at the bottom with no offset";
    t = terminal_panel::scroll_thumb(400, 10'000, 24, 10'000);
    EXPECT_FLOAT_EQ(t.top, 0.0f);
    t = terminal_panel::scroll_thumb(400, 24, 24, 12);
    EXPECT_FLOAT_EQ(t.height, 200.0f);
    EXPECT_FLOAT_EQ(t.top, 100.0f);
    t = terminal_panel::scroll_thumb(400, 0, 24, 0);
    EXPECT_FLOAT_EQ(t.height, 400.0f);
}

TEST(TerminalPanel, RowCacheLaysOutOnlyChangedRows) {
    std::vector<std::vector<terminal::PaintCell>> rows(24, std::vector<terminal::PaintCell>(80));
    terminal_panel::RowCache cache;
    EXPECT_EQ(cache.update(rows, 8), 24);
    EXPECT_EQ(cache.update(rows, 8), 0) << "an unchanged frame";
    rows[5][3].ch = U'x';
    EXPECT_EQ(cache.update(rows, 8), 1) << "a typed character";
    ASSERT_EQ(cache.row(5).runs.size(), 1u);
    EXPECT_EQ(cache.row(5).runs[0].column, 3);
    EXPECT_EQ(cache.update(rows, 9), 24) << "a new cell width lays out everything";
    rows.resize(50, std::vector<terminal::PaintCell>(80));
    cache.update(rows, 9);
    EXPECT_LE(cache.size(), terminal_panel::RowCache::limit(50));
    rows.resize(10);
    cache.update(rows, 9);
    EXPECT_EQ(cache.size(), 10u) << "a smaller grid drops the rows it no longer shows";
}

}  // namespace
}  // namespace nv
