// Scrolling the editor view: wheel axis lock, the one-shot requests and clamping.

#include "editor_view/scroll.h"

#include "input_fixture.h"
#include "kit/region.h"

namespace nv::testing {
namespace {

std::string lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + (i + 1 < n ? "\n" : "");
    return text;
}

// A wheel step of (dx, dy) points as the view reads them: dx > 0 scrolls
// left, dy > 0 scrolls up.
kit::InputEvent wheel(float dx, float dy, bool shift = false) {
    kit::Modifiers m;
    m.shift = shift;
    return kit::WheelEvent{ImVec2(-dx / view::kWheelPoints, dy / view::kWheelPoints), m};
}

class ScrollTest : public EditorInputTest {
protected:
    // One scrolling step, the pointer over the text unless told otherwise.
    view::VisibleLines scroll(EditorView& v, std::vector<kit::InputEvent> events = {}, float limit_x = 1000,
                              bool bar_dragged = false, ImVec2 mouse = ImVec2(300, 200)) {
        view::VisibleLines out;
        EditorKind kind = v.kind;
        float content = kind == EditorKind::Code ? static_cast<float>(v.document.buffer.len_lines()) * v.row_height
                                                 : v.content_height;
        EditorOptions opts = options(kind);
        frame(std::move(events), [&] {
            auto area = kit::region::interact(gui_, v.id, kit::Rect{v.area_min, ImVec2(v.area_right, v.text_bottom)});
            out = view::scroll_viewport(v, gui_, opts, area, {content, limit_x, bar_dragged});
        }, mouse);
        return out;
    }
};

TEST_F(ScrollTest, WheelAxisLockDecisions) {
    using view::kAxisHorizontal, view::kAxisUndecided, view::kAxisVertical;
    struct Case {
        std::uint8_t axis;
        double gap;
        float dx, dy;
        std::uint8_t expect;
    };
    const std::vector<Case> cases = {
        {kAxisUndecided, 0.0, 10, 12, kAxisVertical},     // diagonal swipe: vertical
        {kAxisUndecided, 0.0, 19, 12, kAxisHorizontal},   // over 1.5 x |dy|
        {kAxisUndecided, 0.0, 18, 12, kAxisVertical},     // exactly 1.5 x stays vertical
        {kAxisVertical, 0.1, 40, 10, kAxisHorizontal},    // more than 3 x |dy| switches
        {kAxisVertical, 0.1, 30, 10, kAxisVertical},      // 3 x does not
        {kAxisHorizontal, 0.1, 10, 31, kAxisVertical},
        {kAxisHorizontal, 0.1, 10, 20, kAxisHorizontal},
        {kAxisHorizontal, 0.3, 10, 12, kAxisVertical},    // a pause starts a new gesture
        {kAxisVertical, 0.3, 19, 12, kAxisHorizontal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view::wheel_axis_for(c.axis, c.gap, c.dx, c.dy), c.expect)
            << int(c.axis) << " " << c.gap << " " << c.dx << "," << c.dy;
}

TEST_F(ScrollTest, WheelAppliesOnlyTheLockedAxis) {
    auto v = make_view(lines(200));
    v->scroll = ImVec2(100, 100);
    // A diagonal swipe in a new gesture scrolls vertically only.
    scroll(*v, {wheel(10, 12)});
    EXPECT_FLOAT_EQ(v->scroll.x, 100);
    EXPECT_FLOAT_EQ(v->scroll.y, 88);
    EXPECT_TRUE(all_consumed());
    // Within 0.25 s a strongly sideways step switches the lock.
    scroll(*v, {wheel(40, 10)});
    EXPECT_FLOAT_EQ(v->scroll.x, 60);
    EXPECT_FLOAT_EQ(v->scroll.y, 88);
    EXPECT_EQ(v->wheel_axis, view::kAxisHorizontal);
    // Shift turns a pure vertical wheel sideways; with a sideways part the lock decides.
    scroll(*v, {wheel(0, -20, true)});
    EXPECT_FLOAT_EQ(v->scroll.x, 80);
    EXPECT_FLOAT_EQ(v->scroll.y, 88);
    time_ += 1.0;
    scroll(*v, {wheel(2, 30, true)});
    EXPECT_FLOAT_EQ(v->scroll.x, 80);
    EXPECT_FLOAT_EQ(v->scroll.y, 58);
    // The wheel clears the hover state.
    v->hover = EditorHover{ImVec2(3, 4), 1.0};
    scroll(*v, {wheel(0, 5)});
    EXPECT_FALSE(v->hover.has_value());
}

TEST_F(ScrollTest, WheelIgnoredOutsideTheTextOrWhileABarIsDragged) {
    auto v = make_view(lines(200));
    v->scroll = ImVec2(0, 100);
    scroll(*v, {wheel(0, 30)}, 1000, true);
    EXPECT_FLOAT_EQ(v->scroll.y, 100);
    scroll(*v, {wheel(0, 30)}, 1000, false, ImVec2(900, 200));
    EXPECT_FLOAT_EQ(v->scroll.y, 100);
    EXPECT_FALSE(gui_.events().consumed(0)) << "a wheel the editor did not use stays for others";
    // Under a popup drawn above the text (the problems list), the wheel is
    // the popup's.
    frame({}, [&] { gui_.shield(ImVec2(250, 150), ImVec2(350, 250), kit::region::id("problems-list")); });
    scroll(*v, {wheel(0, 30)});
    EXPECT_FLOAT_EQ(v->scroll.y, 100);
    EXPECT_FALSE(gui_.events().consumed(0));
    scroll(*v, {wheel(0, 30)});
    EXPECT_LT(v->scroll.y, 100) << "the shield lasts one frame";
}

TEST_F(ScrollTest, ClampingLetsThreeLinesRemainAtTheTop) {
    // 10 lines of 20 points, V = 400 - 6 = 394: E = 334, C = 200, so y reaches 140.
    auto v = make_view(lines(10));
    v->scroll = ImVec2(-50, 1000);
    scroll(*v, {}, 30);
    EXPECT_FLOAT_EQ(v->scroll.y, 140);
    EXPECT_FLOAT_EQ(v->scroll.x, 0);
    v->scroll = ImVec2(500, -5);
    scroll(*v, {}, 30);
    EXPECT_FLOAT_EQ(v->scroll.y, 0);
    EXPECT_FLOAT_EQ(v->scroll.x, 30);
    EXPECT_FLOAT_EQ(view::max_scroll_y(394, 200, 20, true), 140);
    EXPECT_FLOAT_EQ(view::max_scroll_y(394, 200, 20, false), 0);
    EXPECT_FLOAT_EQ(view::max_scroll_y(394, 1000, 20, false), 606);
}

TEST_F(ScrollTest, ScrollToLineRecentresOnlyWhenAskedOrOutOfView) {
    auto v = make_view(lines(300));
    // A visible line without force_recentre does not scroll.
    v->scroll.y = 200;
    v->scroll_to_line = 15;
    v->ensure_caret_visible = true;  // the line request wins over the caret
    scroll(*v);
    EXPECT_FLOAT_EQ(v->scroll.y, 200);
    EXPECT_FALSE(v->scroll_to_line.has_value());
    EXPECT_FALSE(v->ensure_caret_visible);
    // select_range recentres even a visible line: 0.35 x V above it.
    v->select_range(v->document.buffer.line_to_char(12), v->document.buffer.line_to_char(15));
    v->select_range(v->document.buffer.line_to_char(16), v->document.buffer.line_to_char(16));
    scroll(*v);
    EXPECT_FLOAT_EQ(v->scroll.y, 16 * 20 - 0.35f * 394);
    EXPECT_FALSE(v->force_recentre);
    // A line below the view is brought in the same way.
    v->scroll_to_line = 250;
    scroll(*v);
    EXPECT_FLOAT_EQ(v->scroll.y, 250 * 20 - 0.35f * 394);
}

TEST_F(ScrollTest, CaretKeptVisibleWithTwoRowsOfMargin) {
    auto v = make_view(lines(300));
    Buffer& b = v->document.buffer;
    // Rows 0..19 are visible; the last one (19) scrolls so two more rows stay below.
    b.selection = Selection::single(b.line_to_char(19), b.line_to_char(19));
    v->ensure_caret_visible = true;
    scroll(*v);
    EXPECT_FLOAT_EQ(v->scroll.y, 19 * 20 + 20 - 394 + 40);
    EXPECT_FALSE(v->ensure_caret_visible);
    // Above the view: two rows above the caret stay visible.
    v->scroll.y = 2000;
    b.selection = Selection::single(b.line_to_char(50), b.line_to_char(50));
    v->ensure_caret_visible = true;
    scroll(*v);
    EXPECT_FLOAT_EQ(v->scroll.y, 50 * 20 - 40);
    // A caret inside the margins leaves the scroll alone.
    v->ensure_caret_visible = true;
    b.selection = Selection::single(b.line_to_char(55), b.line_to_char(55));
    scroll(*v);
    EXPECT_FLOAT_EQ(v->scroll.y, 50 * 20 - 40);
}

TEST_F(ScrollTest, CaretKeptVisibleSideways) {
    // Text width T = 800 - 46 - 12 - 8 = 734.
    auto v = make_view(std::string(300, 'x'));
    Buffer& b = v->document.buffer;
    b.selection = Selection::single(200, 200);  // x = 1600
    v->ensure_caret_visible = true;
    scroll(*v, {}, 5000);
    EXPECT_FLOAT_EQ(v->scroll.x, 1600 - 734 + 32);
    b.selection = Selection::single(10, 10);  // x = 80, left of the view
    v->ensure_caret_visible = true;
    scroll(*v, {}, 5000);
    EXPECT_FLOAT_EQ(v->scroll.x, 80 - 32);

    // On a line laid out in pieces the pieces' x positions count, not columns.
    std::vector<float> advances(300, 10.0f);
    LongLineEntry entry;
    entry.layout = view::layout_from_advances(advances, 64);
    v->long_lines[0] = entry;
    b.selection = Selection::single(200, 200);  // x = 2000
    v->ensure_caret_visible = true;
    scroll(*v, {}, 5000);
    EXPECT_FLOAT_EQ(v->scroll.x, 2000 - 734 + 32);
}

TEST_F(ScrollTest, VimRequests) {
    auto v = make_view(lines(300));
    Buffer& b = v->document.buffer;
    b.selection = Selection::single(b.line_to_char(100), b.line_to_char(100));
    struct Case {
        VimScroll request;
        float start, expect;
        bool ensure;
    };
    const std::vector<Case> cases = {
        {{0, 0}, 0, 2000 - (394 - 20) * 0.5f, false},  // centre
        {{1, 0}, 0, 2000, false},                      // top
        {{2, 0}, 0, 2000 + 20 - 394, false},           // bottom
        {{3, 5}, 1000, 1100, true},                    // by lines, then the caret rule
    };
    for (const Case& c : cases) {
        v->scroll.y = c.start;
        v->vim_scroll = c.request;
        v->ensure_caret_visible = !c.ensure;
        scroll(*v);
        EXPECT_FALSE(v->vim_scroll.has_value());
        // Kind 3 leaves the caret rule to run: line 100 is then kept in view.
        if (c.ensure) EXPECT_FLOAT_EQ(v->scroll.y, 100 * 20 + 20 - 394 + 40);
        else EXPECT_FLOAT_EQ(v->scroll.y, c.expect) << int(c.request.kind);
    }
}

TEST_F(ScrollTest, VisibleLines) {
    auto v = make_view(lines(300));
    v->scroll.y = 105;
    auto vis = scroll(*v);
    EXPECT_EQ(vis.first, 5u);
    EXPECT_EQ(vis.last, 5u + 20 + 1);  // ceil(394 / 20) + 1 rows below the first
    EXPECT_EQ(v->first_visible, 5u);
    EXPECT_EQ(v->last_visible, 26u);
    auto small = make_view(lines(3));
    vis = scroll(*small);
    EXPECT_EQ(vis.first, 0u);
    EXPECT_EQ(vis.last, 2u);
}

TEST_F(ScrollTest, ReplNeverScrollsSideways) {
    auto v = make_view(lines(40), EditorKind::Repl);
    v->content_height = 40 * 20;
    v->scroll = ImVec2(50, 0);
    scroll(*v, {wheel(40, 0)});
    EXPECT_FLOAT_EQ(v->scroll.x, 0);
    // The REPL's own clamp: to the content's end, no extra rows.
    v->scroll.y = 5000;
    auto vis = scroll(*v);
    EXPECT_FLOAT_EQ(v->scroll.y, 800 - 400);
    EXPECT_EQ(vis.first, 0u);
    EXPECT_EQ(vis.last, 39u);
}

}  // namespace
}  // namespace nv::testing
