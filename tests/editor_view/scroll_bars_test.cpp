// The scroll bars' maths, their drags and clicks, and the overview ticks.

#include <cmath>
#include <string>

#include "editor_view/scroll_bars.h"
#include "frame_fixture.h"

namespace nv::testing {
namespace {

std::string lines(int n, std::string_view each = "x") {
    std::string s;
    for (int i = 0; i < n; ++i) (s += each) += i + 1 < n ? "\n" : "";
    return s;
}

TEST(ScrollBarMaths, ThumbAndTravelStayFiniteOnEveryTrack) {
    struct Case {
        float visible, scrollable, track, thumb, travel;
    } cases[] = {
        {494, 200000 + 434, 500, 28, 472},  // 10,000 lines: the minimum thumb
        {494, 988, 500, 250, 250},          // half the content in view
        {20, 400, 20, 20, 1},               // a 20-point track: the whole track, travel 1
        {10, 400, 10, 10, 1},
        {0, 0, 0, 0, 1},                    // nothing at all
        {500, 0, 500, 500, 1},              // nothing to scroll
    };
    for (const Case& c : cases) {
        const scroll_bars::Thumb t = scroll_bars::vertical_thumb(c.visible, c.scrollable, c.track);
        EXPECT_NEAR(t.length, c.thumb, 0.5f) << c.track << " " << c.scrollable;
        EXPECT_NEAR(t.travel, c.travel, 0.5f) << c.track << " " << c.scrollable;
        const float dragged = scroll_bars::drag_scroll(0, 7, t, 300);
        EXPECT_TRUE(std::isfinite(dragged) && dragged >= 0 && dragged <= 300);
        EXPECT_TRUE(std::isfinite(scroll_bars::click_scroll(5, 0, t, 300)));
        EXPECT_TRUE(std::isfinite(scroll_bars::thumb_offset(50, 0, t)));
    }
    const scroll_bars::Thumb h = scroll_bars::horizontal_thumb(300, 700);
    EXPECT_FLOAT_EQ(h.length, 490);  // 700² / 1000
    EXPECT_FLOAT_EQ(h.travel, 210);
    EXPECT_FLOAT_EQ(scroll_bars::horizontal_thumb(1e6f, 20).length, 20);
}

TEST(ScrollBarMaths, DragByTheTravelAndClicksAtTheEnds) {
    const scroll_bars::Thumb t{28, 472};
    EXPECT_FLOAT_EQ(scroll_bars::drag_scroll(0, 472, t, 9000), 9000);
    EXPECT_FLOAT_EQ(scroll_bars::drag_scroll(100, -1000, t, 9000), 0);
    EXPECT_FLOAT_EQ(scroll_bars::click_scroll(0, 0, t, 9000), 0);
    EXPECT_FLOAT_EQ(scroll_bars::click_scroll(500, 0, t, 9000), 9000);
    EXPECT_FLOAT_EQ(scroll_bars::thumb_offset(9000, 9000, t), 472);
}

class ScrollBarsTest : public ViewFrameTest {
protected:
    kit::Rgba thumb() const { return rgba_of(theme_.scrollbar_thumb); }
    kit::Rgba thumb_hot() const { return rgba_of(theme_.scrollbar_thumb_hover); }
};

TEST_F(ScrollBarsTest, TenThousandLinesGiveTheMinimumThumbAndADragToTheBottom) {
    rect_ = kit::Rect{{0, 0}, {800, 500}};
    auto v = make_view(lines(10000));
    frame(*v);
    const scroll_bars::Vertical bar = scroll_bars::vertical_measures(*v);
    ASSERT_TRUE(bar.present);
    EXPECT_FLOAT_EQ(bar.thumb.length, 28);
    Drawn d = frame(*v);
    const Box b = d.of(thumb(), -FLT_MAX, FLT_MAX, 790, 800);
    ASSERT_GT(b.vertices, 0);
    EXPECT_NEAR(b.left, 791, 1);
    EXPECT_NEAR(b.right, 797, 1);
    EXPECT_NEAR(b.bottom - b.top, 28, 1.5);

    // Press on the thumb and drag it by its travel and beyond: the maximum scroll.
    const ImVec2 at(794, 10);
    frame(*v, {}, at, false);
    frame(*v, {}, at, true);
    frame(*v, {}, ImVec2(794, 30), true);
    Drawn hot = frame(*v, {}, ImVec2(794, 10 + bar.thumb.travel + 40), true);
    EXPECT_TRUE(hot.has(thumb_hot())) << "the thumb lights up while dragged";
    frame(*v, {}, ImVec2(794, 10 + bar.thumb.travel + 40), false);
    EXPECT_FLOAT_EQ(v->scroll.y, bar.max_scroll);
    EXPECT_EQ(v->document.buffer.selection.head(), 0u) << "the press was the bar's, not the text's";

    // A click at the very top scrolls back to the top.
    frame(*v, {}, ImVec2(794, 1), true);
    frame(*v, {}, ImVec2(794, 1), false);
    EXPECT_FLOAT_EQ(v->scroll.y, 0);
}

TEST_F(ScrollBarsTest, OverviewTicks) {
    auto v = make_view(lines(3000, "xx"));
    const Buffer& b = v->document.buffer;
    v->diagnostics.push_back(Diagnostic{{}, "bad", b.line_to_char(200), b.line_to_char(200) + 1});
    v->find_query = "x";  // 6,000 matches once the find bar is open
    frame(*v);
    const kit::Rgba match = alpha_of(theme_.text_accent, 180);
    // Closed find bar: no match ticks.
    Drawn closed = frame(*v);
    EXPECT_EQ(closed.of(match, -FLT_MAX, FLT_MAX, 790, 794).vertices, 0);
    v->find_open = true;
    Drawn open = frame(*v);
    EXPECT_EQ(open.of(match, -FLT_MAX, FLT_MAX, 790, 794).vertices, 4 * 2000) << "the first 2,000 only";
    const scroll_bars::Vertical bar = scroll_bars::vertical_measures(*v);
    const Box diag = open.of(rgba_of(theme_.error), -FLT_MAX, FLT_MAX, 794, 798);
    ASSERT_GT(diag.vertices, 0);
    EXPECT_NEAR(diag.top, scroll_bars::tick_y(*v, bar, 200), 0.6);
    EXPECT_NEAR(diag.bottom - diag.top, 3, 1.1);  // the rounded corners sit inside the rectangle
    // The caret tick is drawn while the caret line is in view.
    EXPECT_TRUE(open.has(alpha_of(theme_.text, 70)));
}

TEST_F(ScrollBarsTest, HorizontalBarOnlyForWideLines) {
    auto narrow = make_view(lines(3));
    frame(*narrow);
    EXPECT_FLOAT_EQ(narrow->text_bottom, 400) << "lines that fit leave the bottom strip to the text";
    auto wide = make_view(lines(3, std::string(300, 'w')), 8);
    frame(*wide);
    Drawn d = frame(*wide);
    EXPECT_FLOAT_EQ(wide->text_bottom, 388);
    const Box thumb = d.of(rgba_of(theme_.scrollbar_thumb), 390, 400);
    ASSERT_GT(thumb.vertices, 0);
    EXPECT_NEAR(thumb.top, 391, 1);
    // A click at the right end of the track scrolls to the far right.
    frame(*wide, {}, ImVec2(786, 394), true);
    frame(*wide, {}, ImVec2(786, 394), false);
    EXPECT_FLOAT_EQ(wide->scroll.x, wide->content_width);
}

}  // namespace
}  // namespace nv::testing
