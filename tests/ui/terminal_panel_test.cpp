// Headless rules of the terminal panel: the grid a panel holds, its cells
// and the cell under the pointer, the blink, the scroll bar's thumb, and the
// row cache that lays out only changed rows.

#include <gtest/gtest.h>

#include <cmath>

#include "ui/terminal_panel.h"

namespace nv {
namespace {

using terminal_panel::Grid;

TEST(TerminalPanel, GridFitsThePanelInsideItsMargins) {
    struct Case {
        float w, h, cw, ch;
        Grid want;
    };
    for (const Case& c : {Case{820, 352, 8, 17, {100, 20}}, Case{819.9f, 351.9f, 8, 17, {99, 19}},
                          Case{5, 5, 8, 17, {2, 1}}, Case{0, 0, 8, 17, {2, 1}},
                          Case{std::nanf(""), 100, 8, 17, {2, 5}}})
        EXPECT_EQ(terminal_panel::grid_size(c.w, c.h, c.cw, c.ch), c.want) << c.w << "x" << c.h;
}

TEST(TerminalPanel, CellsAreTheAdvanceAndRowAndAHalfRoundedToPixels) {
    using terminal_panel::CellSize;
    EXPECT_EQ(terminal_panel::cell_size(9.03f, 15, 1), (CellSize{9, 18}));
    EXPECT_EQ(terminal_panel::cell_size(14.4f, 24, 1), (CellSize{14, 29}));
    EXPECT_EQ(terminal_panel::cell_size(9.03f, 15, 2), (CellSize{9, 18.5f}));
}

// A pointer names the cell it is over, however far right in it; outside
// the grid the nearest cell.
TEST(TerminalPanel, ThePointerNamesTheCellUnderIt) {
    using terminal_panel::CellHit;
    const terminal_panel::CellSize cell{8, 16};
    const Grid grid{10, 5};
    struct Case {
        ImVec2 at;
        CellHit want;
    };
    for (const Case& c : {Case{{100 + 2, 50 + 1}, {0, 0, false}}, Case{{100 + 8 * 3 + 7.9f, 50 + 16 * 2 + 15.9f}, {3, 2, true}},
                          Case{{100 + 8 * 3 + 4, 50}, {3, 0, true}}, Case{{100 + 8 * 3 + 3.9f, 50}, {3, 0, false}},
                          Case{{40, 10}, {0, 0, false}}, Case{{900, 900}, {9, 4, true}}})
        EXPECT_EQ(terminal_panel::cell_under(c.at, {100, 50}, cell, grid), c.want) << c.at.x << "," << c.at.y;
}

TEST(TerminalPanel, TheCursorBlinksEvery530Milliseconds) {
    EXPECT_TRUE(terminal_panel::cursor_blink_on(0));
    EXPECT_TRUE(terminal_panel::cursor_blink_on(0.529));
    EXPECT_FALSE(terminal_panel::cursor_blink_on(0.53));
    EXPECT_TRUE(terminal_panel::cursor_blink_on(1.06));
    EXPECT_TRUE(terminal_panel::cursor_blink_on(-3)) << "a clock gone back counts as no time";
    EXPECT_NEAR(terminal_panel::next_blink_in(0.5), 0.03, 1e-9);
    EXPECT_NEAR(terminal_panel::next_blink_in(0), 0.53, 1e-9);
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
