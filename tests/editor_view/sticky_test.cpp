// The sticky header: when it shows, which line, and the jump on a click.

#include <string>

#include "editor_view/sticky.h"
#include "frame_fixture.h"

namespace nv::testing {
namespace {

class StickyTest : public ViewFrameTest {};

// Twenty lines: a form over lines 0-9 with a nested form from line 3, a
// blank line 10, a second form over lines 11-19.
std::string two_forms() {
    std::string s = "(define (f)\n  1\n  2\n  (let ()\n    3\n    4\n    5\n    6\n    7)\n  8)\n\n(define g\n";
    for (int i = 0; i < 7; ++i) s += "  " + std::to_string(i) + "\n";
    return s + "  9)";
}

TEST_F(StickyTest, WhichFormHeadsTheView) {
    auto v = make_view(two_forms());
    frame(*v);
    const TokenView tokens = v->document.tokens();
    struct Case {
        std::uint64_t first_visible;
        float scroll;
        EditorKind kind;
        std::optional<std::uint64_t> line;
    } cases[] = {
        {0, 0, EditorKind::Code, std::nullopt},   // not scrolled
        {0, 1, EditorKind::Code, std::nullopt},   // the form's first line is in view
        {2, 40, EditorKind::Code, 0},             // inside the first form
        {5, 100, EditorKind::Code, 0},            // inside the nested form: still the top-level one
        {10, 200, EditorKind::Code, std::nullopt},  // between two forms
        {14, 280, EditorKind::Code, 11},
        {14, 280, EditorKind::Repl, std::nullopt},  // never in the REPL input
    };
    for (const Case& c : cases) {
        v->first_visible = c.first_visible;
        v->scroll.y = c.scroll;
        v->kind = c.kind;
        const auto h = sticky::header(*v, tokens);
        EXPECT_EQ(h ? std::optional<std::uint64_t>(h->line) : std::nullopt, c.line) << c.first_visible;
    }
}

TEST_F(StickyTest, StripShowsTheHeaderAndAClickJumpsToTheForm) {
    auto v = make_view(two_forms());
    frame(*v);
    v->scroll.y = 15 * v->row_height;
    Drawn d = frame(*v);
    ASSERT_EQ(v->first_visible, 15u);
    const Box strip = d.of(rgba_of(theme_.editor_bg), 0, v->row_height + 2);
    ASSERT_GT(strip.vertices, 0);
    EXPECT_FLOAT_EQ(strip.left, 0) << "covers the gutter";
    EXPECT_FLOAT_EQ(strip.right, 788) << "leaves the scroll bar free";
    EXPECT_FLOAT_EQ(strip.bottom, v->row_height + 2);
    EXPECT_TRUE(d.has(rgba_of(theme_.line_number)));

    const ImVec2 at(200, v->row_height / 2);
    frame(*v, {}, at, false);
    frame(*v, {}, at, true);
    frame(*v, {}, at, false);
    frame(*v);
    const std::uint64_t bracket = v->document.buffer.line_to_char(11);
    EXPECT_EQ(v->document.buffer.selection, Selection::single(bracket, bracket));
    EXPECT_LE(v->first_visible, 11u) << "the form's line is scrolled into view";
    EXPECT_GE(v->last_visible, 11u);
}

TEST_F(StickyTest, WithoutLineNumbersTheStripHasNoNumber) {
    settings_.show_line_numbers = false;
    auto v = make_view(two_forms());
    frame(*v);
    v->scroll.y = 15 * v->row_height;
    Drawn d = frame(*v);
    EXPECT_TRUE(d.has(rgba_of(theme_.editor_bg)));
    EXPECT_FALSE(d.of(rgba_of(theme_.line_number), 0, v->row_height + 2).vertices > 0);
}

}  // namespace
}  // namespace nv::testing
