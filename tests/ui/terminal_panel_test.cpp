// Headless rules of the terminal panel: the grid a panel holds, its cells
// and the cell under the pointer, the blink, the scroll bar's thumb, and the
// row cache keyed by the rows' content.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

// Rows are cached by their content: equal rows share one entry wherever
// they are, a scroll lays out only the row that came in, and a cache fed
// new rows every frame keeps near the screen's size.
TEST(TerminalPanel, RowCacheIsKeyedByContentAndEvictsOldRows) {
    using Rows = std::vector<std::vector<terminal::PaintCell>>;
    auto numbered = [](int n) {
        std::vector<terminal::PaintCell> row(80);
        const std::string digits = std::to_string(n);
        for (std::size_t i = 0; i < digits.size(); ++i) row[i].ch = static_cast<char32_t>(digits[i]);
        return row;
    };
    terminal_panel::RowCache cache;
    std::uint64_t frame = 0;
    auto show = [&](const Rows& rows) {
        const int laid = cache.update(rows, 8, 15, 1);
        cache.painted(++frame);
        return laid;
    };
    Rows rows(24, std::vector<terminal::PaintCell>(80));
    EXPECT_EQ(show(rows), 1) << "a blank screen is one entry";
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(show(rows), 0) << "an unchanged frame";
    rows[5][3].ch = U'x';
    EXPECT_EQ(show(rows), 1) << "a typed character";
    ASSERT_EQ(cache.row(5).runs.size(), 1u);
    EXPECT_EQ(cache.row(5).runs[0].column, 3);
    EXPECT_TRUE(cache.row(6).runs.empty());

    Rows text;
    for (int i = 0; i < 24; ++i) text.push_back(numbered(i));
    EXPECT_EQ(show(text), 24);
    text.erase(text.begin());
    text.push_back(numbered(24));
    EXPECT_EQ(show(text), 1) << "a one-line scroll lays out the row that came in";
    EXPECT_EQ(cache.update(text, 8, 15, 2), 24) << "another scale is another key";
    EXPECT_EQ(cache.update(text, 9, 15, 2), 24) << "a new cell width lays out everything";

    // Ten rows, all new each frame: at most 6 × 10 + 64 entries are held,
    // and the rows of the last frames stay.
    cache.clear();
    const std::size_t limit = terminal_panel::RowCache::limit(10);
    EXPECT_EQ(limit, 124u);
    Rows last;
    for (int f = 0; f < 40; ++f) {
        Rows fresh;
        for (int i = 0; i < 10; ++i) fresh.push_back(numbered(1000 + f * 10 + i));
        EXPECT_EQ(show(fresh), 10);
        EXPECT_LE(cache.size(), limit) << "frame " << f;
        last = std::move(fresh);
    }
    EXPECT_GT(cache.size(), 20u) << "the last frames' rows are kept";
    EXPECT_EQ(show(last), 0);
}

}  // namespace
}  // namespace nv
