// Whole frames of the editor view: geometry, Vim state, requests for the
// owner, and the painted layers read back from the draw data.

#include <cstdlib>

#include "editor/sexp.h"
#include "editor_view/gutter.h"

#include "frame_fixture.h"

namespace nv::testing {
namespace {

// Each of the n lines ends in a line break, so the buffer has n + 1 lines, the last one empty.
// Callers that want an exact count pass one less.
std::string lines_of(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "x\n";
    return s;
}

// Distinct colours, so each layer can be found by colour alone.
Color opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color::rgb(r, g, b); }

// Tests of painted output look up vertices by exact colour, so a colour shared by two layers would
// let one pass for the other. Where layers do share a colour, as error squiggles and gutter dots
// do, the tests narrow the search to a band of x or y.
class ViewPaintTest : public ViewFrameTest {
protected:
    ViewPaintTest() {
        // The low alpha matters: the band tests compare against 12 to tell a faint band from an
        // opaque or a dimmed one.
        theme_.active_line = Color::from_unmultiplied(200, 100, 50, 12);
        theme_.selection = Color::from_unmultiplied(40, 90, 160, 128);
        theme_.cursor = opaque(250, 20, 20);
        theme_.editor_bg = opaque(1, 2, 3);
        theme_.rainbow = {opaque(255, 0, 1), opaque(0, 255, 1), opaque(1, 0, 255)};
        theme_.syntax.punctuation.color = opaque(77, 77, 77);
        theme_.bracket_match = opaque(90, 40, 200);
        theme_.error = opaque(240, 10, 90);
        theme_.warning = opaque(230, 200, 10);
        theme_.line_number = opaque(100, 101, 102);
        theme_.active_line_number = opaque(210, 211, 212);
        // Pair boxes stay off unless a test asks for them, so that they add no vertices to the
        // other tests' frames.
        settings_.bracket_pair_highlight = false;
    }
    // Top of a line in window points, with the scroll taken into account. Run a frame first,
    // because the layout values it reads are settled there.
    float row_top(const EditorView& v, std::uint64_t line) const {
        return v.text_origin.y + line * v.row_height - v.scroll.y;
    }
    // Alphas of the band's vertices on the view's right edge in a row.
    std::vector<int> band_alphas(const Drawn& d, const EditorView& v, std::uint64_t line) const {
        std::vector<int> out;
        const float y0 = row_top(v, line), y1 = y0 + v.row_height;
        // The theme colour is premultiplied but vertices hold straight colours, so it is converted
        // before comparing. An 8-bit channel of 200 at alpha 12 is stored as 9 and comes back as
        // 191, which is why the match below allows a difference of 12.
        const kit::Rgba straight = kit::unmultiply(rgba_of(theme_.active_line));
        for (const ImDrawVert& vx : d.vertices) {
            // The view is 800 wide and the band runs to its right edge, so the exact test on x
            // picks the band's outer corners and passes over text.
            if (vx.pos.x != 800 || vx.pos.y < y0 || vx.pos.y > y1) continue;
            // ImGui packs red into the lowest byte and alpha into the highest. Alpha is returned,
            // not compared, so that a dimmed band is still found.
            const int r = vx.col & 0xFF, g = (vx.col >> 8) & 0xFF;
            if (std::abs(r - straight.r) <= 12 && std::abs(g - straight.g) <= 12) out.push_back(static_cast<int>(vx.col >> 24));
        }
        return out;
    }
};

// The gutter reserves room for at least two digits: 5 lines get 2, 1000 lines get 4. With numbers
// off it has a fixed width of 26, and in both cases the text starts 6 points to its right.
TEST_F(ViewFrameTest, GutterWidthFollowsTheLineCount) {
    struct Case {
        int lines;
        bool numbers;
        float digits;  // 0: the fixed narrow gutter
    };
    for (const Case& c : {Case{5, true, 2}, Case{1000, true, 4}, Case{100000, true, 6}, Case{1000, false, 0}}) {
        settings_.show_line_numbers = c.numbers;
        auto v = make_view(lines_of(c.lines - 1));
        frame(*v);
        const float want = c.digits > 0 ? c.digits * v->char_width + 40 : 26;
        EXPECT_FLOAT_EQ(v->gutter_width, want) << c.lines;
        EXPECT_FLOAT_EQ(v->text_origin.x, want + 6) << c.lines;
        EXPECT_FLOAT_EQ(v->text_origin.y, 6);
        EXPECT_FLOAT_EQ(v->row_height, std::round(16 * settings_.line_height));
    }
}

// The Vim state is created and dropped inside a frame, so each change of a setting or flag needs
// one more frame before it can be checked.
TEST_F(ViewFrameTest, VimStateFollowsTheSettingTheKindAndReadOnly) {
    auto v = make_view("(a b)");
    frame(*v);
    EXPECT_FALSE(v->vim);
    settings_.vim_mode = true;
    // Cleared by hand so that the true value seen after the frame must come from entering Vim
    // mode.
    v->document.buffer.break_merge = false;
    frame(*v);
    ASSERT_TRUE(v->vim);
    EXPECT_EQ(v->vim->mode, VimMode::Normal);
    EXPECT_TRUE(v->document.buffer.break_merge) << "the next edit starts a new undo step";
    v->read_only = true;
    frame(*v);
    EXPECT_FALSE(v->vim) << "a read-only view drops its Vim state";

    // Vim mode is still switched on here, so the missing state is due to the editor kind alone. A
    // REPL input also has no gutter and no left margin.
    auto repl = make_view("(+ 1 2)");
    frame(*repl, {}, ImVec2(-FLT_MAX, -FLT_MAX), false, EditorKind::Repl);
    EXPECT_FALSE(repl->vim);
    EXPECT_FLOAT_EQ(repl->gutter_width, 0);
    EXPECT_FLOAT_EQ(repl->text_origin.x, 0);
}

TEST_F(ViewFrameTest, SelectRangeClampsAndTheLastCallWins) {
    auto v = make_view("ab\ncd\nef");
    v->select_range(1, 2);
    v->select_range(99, 4);
    EXPECT_EQ(v->document.buffer.selection, Selection::single(8, 4));
    EXPECT_EQ(v->scroll_to_line, 2u);
    EXPECT_TRUE(v->force_recentre);
}

TEST_F(ViewFrameTest, TraceLinesOnlyWithTheSwitch) {
    auto v = make_view("a");
    ::unsetenv("NORVALEN_TRACE");
    ::testing::internal::CaptureStderr();
    v->focus_requested = true;
    frame(*v, {kit::TextEvent{"x"}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::setenv("NORVALEN_TRACE", "", 1);
    ::testing::internal::CaptureStderr();
    v->focus_requested = true;
    // The focus request is taken up in this frame, so the text event in the next one arrives with
    // the focus held and no request pending, as the last expected line says.
    frame(*v);
    frame(*v, {kit::TextEvent{"y"}});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::unsetenv("NORVALEN_TRACE");
    EXPECT_NE(err.find("focus requested: 7\n"), std::string::npos) << err;
    EXPECT_NE(err.find("focus 7 -> true\n"), std::string::npos) << err;
    EXPECT_NE(err.find("text event: editor 7 focused=true focus_request=false mode=Code\n"), std::string::npos) << err;
}

// A click at x 30 is still inside the gutter but beyond the part that toggles. The third case has
// a good x but lies at row 7.5, below the last of the three lines.
TEST_F(ViewFrameTest, GutterClicksToggleBreakpointsInTheirFirst24Points) {
    auto v = make_view("a\nb\nc");
    frame(*v);
    const float y1 = v->text_origin.y + 1.5f * v->row_height;  // inside line 1
    struct Case {
        ImVec2 at;
        std::optional<std::uint64_t> line;
    };
    for (const Case& c : {Case{{10, y1}, 1}, Case{{30, y1}, std::nullopt},
                          Case{{10, v->text_origin.y + 7.5f * v->row_height}, std::nullopt}}) {
        v->events.clear();
        // A click takes three frames: pointer in place, button down, button up. ImGui derives
        // presses and releases from the change of the button between frames.
        frame(*v, {}, c.at, false);
        frame(*v, {}, c.at, true);
        frame(*v, {}, c.at, false);
        if (c.line) {
            ASSERT_EQ(v->events.size(), 1u) << c.at.x;
            EXPECT_EQ(v->events[0], EditorEvent(editor_event::ToggleBreakpoint{*c.line}));
        } else {
            for (const EditorEvent& e : v->events) EXPECT_NE(event_kind(e), 3) << c.at.x << "," << c.at.y;
        }
    }
}

TEST_F(ViewPaintTest, ActiveLineBandKeepsTheThemesOwnAlpha) {
    auto v = make_view("one\nt¦wo\nthree");
    focus(*v);
    Drawn d = frame(*v);
    const Box band = d.of(rgba_of(theme_.active_line), row_top(*v, 1), row_top(*v, 1) + v->row_height);
    ASSERT_GT(band.vertices, 0);
    EXPECT_FLOAT_EQ(band.left, v->gutter_width) << "starts at the gutter's right edge";
    EXPECT_FLOAT_EQ(band.right, 800);
    EXPECT_FLOAT_EQ(band.top, row_top(*v, 1));
    EXPECT_FLOAT_EQ(band.bottom, row_top(*v, 1) + v->row_height);
    for (int a : band_alphas(d, *v, 1)) EXPECT_EQ(a, 12) << "a faint band, never an opaque bar";

    // Without focus the band is dimmer still.
    auto other = make_view("x¦", 8);
    // Both views share one GUI context, so giving the focus to the second view takes it from the
    // first.
    other->focus_requested = true;
    frame(*other);
    d = frame(*v);
    const auto dim = band_alphas(d, *v, 1);
    ASSERT_FALSE(dim.empty());
    for (int a : dim) EXPECT_TRUE(a > 0 && a < 12) << a;
}

TEST_F(ViewPaintTest, ActiveLineBandOnlyForCaretsAndOnThePrimaryLine) {
    auto v = make_view("a¦a\nbb\nc¦c");
    v->document.buffer.selection.primary = 1;
    focus(*v);
    Drawn d = frame(*v);
    EXPECT_EQ(d.of(rgba_of(theme_.active_line), row_top(*v, 0), row_top(*v, 0) + v->row_height - 1).vertices, 0);
    EXPECT_GT(d.of(rgba_of(theme_.active_line), row_top(*v, 2), row_top(*v, 2) + v->row_height).vertices, 0);

    v->document.buffer.selection = Selection::single(0, 1);
    d = frame(*v);
    EXPECT_FALSE(d.has(rgba_of(theme_.active_line))) << "a selection hides the band";
}

TEST_F(ViewPaintTest, SelectionCoversRowsAndShowsSelectedLineBreaks) {
    auto v = make_view("a‹bc\ndef\ngh›i");
    focus(*v);
    Drawn d = frame(*v);
    const kit::Rgba sel = rgba_of(theme_.selection);
    const float cw = v->char_width;
    struct Row {
        std::uint64_t line;
        float left, right;
    };
    for (const Row& r : {Row{0, v->x_for_column(0, 1), v->x_for_column(0, 3) + 0.6f * cw},
                         Row{1, v->x_for_column(1, 0), v->x_for_column(1, 3) + 0.6f * cw},
                         Row{2, v->x_for_column(2, 0), v->x_for_column(2, 2)}}) {
        const Box b = d.of(sel, row_top(*v, r.line), row_top(*v, r.line) + v->row_height);
        ASSERT_GT(b.vertices, 0) << r.line;
        EXPECT_NEAR(b.left, r.left, 1.0f) << r.line;
        EXPECT_NEAR(b.right, r.right, 1.0f) << r.line;
        EXPECT_NEAR(b.bottom - b.top, v->row_height, 1.05f) << "full row height, line " << r.line;
    }
}

// The width setting is limited to 1 to 8 points: 0.5 gives 1 and 20 gives 8. The bar is centred on
// the boundary between two chars and stays 3 points inside the row at top and bottom.
TEST_F(ViewPaintTest, BarCaretWidthAndPlace) {
    struct Case {
        float setting, width;
    };
    for (const Case& c : {Case{0.5f, 1}, Case{2, 2}, Case{5, 5}, Case{20, 8}}) {
        settings_.cursor_width = c.setting;
        auto v = make_view("ab\nc¦d");
        focus(*v);
        const Box b = frame(*v).of(rgba_of(theme_.cursor));
        ASSERT_GT(b.vertices, 0) << c.setting;
        const ImVec2 p = v->point_for_line_col(1, 1);
        EXPECT_NEAR(b.width(), c.width, 1.05f) << c.setting;
        EXPECT_NEAR((b.left + b.right) / 2, p.x, 0.5f) << c.setting;
        EXPECT_NEAR(b.top, p.y + 3, 1.0f) << c.setting;
        EXPECT_NEAR(b.bottom, p.y + v->row_height - 3, 1.0f) << c.setting;
    }
}

// The char under the block is painted in the editor's background colour, so that colour among the
// vertices means a char was redrawn on top of the caret.
TEST_F(ViewPaintTest, BlockCaretShowsItsCharacterExceptAtALineEnd) {
    settings_.cursor_shape = CursorShape::Block;
    auto v = make_view("¦ab");
    focus(*v);
    Drawn d = frame(*v);
    EXPECT_TRUE(d.has(rgba_of(theme_.cursor)));
    EXPECT_TRUE(d.has(rgba_of(theme_.editor_bg))) << "the char under the block";
    // Offset 2 is the end of "ab", where there is no char to redraw.
    v->document.buffer.selection = Selection::single(2, 2);
    d = frame(*v);
    EXPECT_TRUE(d.has(rgba_of(theme_.cursor)));
    EXPECT_FALSE(d.has(rgba_of(theme_.editor_bg))) << "nothing drawn on the line end";

    // Without focus: a dimmed outline.
    auto other = make_view("x", 8);
    other->focus_requested = true;
    frame(*other);
    d = frame(*v);
    EXPECT_FALSE(d.has(rgba_of(theme_.cursor)));
    EXPECT_TRUE(d.has(alpha_of(theme_.cursor, 150)));
}

TEST_F(ViewPaintTest, CaretBlinksAfterAPause) {
    settings_.cursor_blink = true;
    auto v = make_view("a¦b");
    focus(*v);
    struct Step {
        double after_activity;
        bool shown;
    };
    for (const Step& s : {Step{0.3, true}, Step{0.7, false}, Step{1.2, true}, Step{1.7, false}}) {
        // The next frame uses time_ as its clock before advancing it, so the last activity is
        // exactly this many seconds old when the caret is painted. The four ages fall into
        // successive half seconds, alternately shown and hidden.
        v->last_activity = time_ - s.after_activity;
        EXPECT_EQ(frame(*v).has(rgba_of(theme_.cursor)), s.shown) << s.after_activity;
    }
}

TEST_F(ViewPaintTest, BracketsTakeRainbowColoursByDepth) {
    auto v = make_view("(a ¦(b) c)");
    frame(*v);
    Drawn d = frame(*v);
    const auto& tokens = v->document.tokens();
    int brackets = 0;
    for (const Token& t : tokens) {
        if (t.highlight != HighlightClass::Bracket) continue;
        ++brackets;
        const float y = row_top(*v, 0);
        const Box b = d.of(rgba_of(theme_.rainbow[t.depth % 3]), y, y + v->row_height);
        // An opening bracket and its partner have the same colour, so the box can span both. The
        // checks therefore ask that it reaches over this bracket, not that it fits it exactly.
        ASSERT_GT(b.vertices, 0) << t.start;
        EXPECT_LE(b.left, v->x_for_column(0, t.start) + 1) << t.start;
        EXPECT_GE(b.right, v->x_for_column(0, t.start) + 1) << t.start;
    }
    // Guards against the loop passing without having seen a bracket: two pairs make four.
    EXPECT_EQ(brackets, 4);
    EXPECT_FALSE(d.has(rgba_of(theme_.syntax.punctuation.color)));

    settings_.rainbow_brackets = false;
    d = frame(*v);
    for (const Color& c : theme_.rainbow) EXPECT_FALSE(d.has(rgba_of(c)));
    EXPECT_TRUE(d.has(rgba_of(theme_.syntax.punctuation.color)));
}

// The caret at 6 is just behind the inner closing bracket, so the pair is the one at 3 and 5, and
// the box runs from column 3 to column 6. The alphas, 45 for rainbow and 150 for the theme colour,
// tell the two styles apart.
TEST_F(ViewPaintTest, BracketPairBoxesInRainbowOrThemeColours) {
    settings_.bracket_pair_highlight = true;
    auto v = make_view("(a (b)¦ c)");
    frame(*v);
    const auto pair = sexp::bracket_pair_at(v->document.tokens(), 6);
    ASSERT_TRUE(pair);
    const Color r = theme_.rainbow[v->document.tokens()[pair->first].depth % 3];
    Drawn d = frame(*v);
    const Box box = d.of(alpha_of(r, 45));
    ASSERT_GT(box.vertices, 0);
    EXPECT_NEAR(box.left, v->x_for_column(0, 3) - 1, 1.5f) << "the inner pair, grown by a point";
    EXPECT_NEAR(box.right, v->x_for_column(0, 6) + 1, 1.5f);

    settings_.rainbow_brackets = false;
    d = frame(*v);
    EXPECT_FALSE(d.has(alpha_of(r, 45)));
    EXPECT_TRUE(d.has(alpha_of(theme_.bracket_match, 150)));

    // Two carets: no pair.
    v->document.buffer.selection.ranges.push_back({0, 0});
    // The range was appended behind a later one, so the selection has to be put back in order
    // before the view uses it.
    v->document.buffer.selection.normalize();
    d = frame(*v);
    EXPECT_FALSE(d.has(alpha_of(theme_.bracket_match, 150)));
}

TEST_F(ViewPaintTest, DiagnosticSquigglesFadeInAndHideWhileEditing) {
    auto v = make_view("(define x 1)\n(f y)");
    v->diagnostics.push_back(Diagnostic{std::nullopt, "unbound", 16, 17, DiagnosticSeverity::Error, true});
    v->diagnostics.push_back(Diagnostic{std::nullopt, "unused", 8, 9, DiagnosticSeverity::Warning, false});
    focus(*v);
    // A quarter of a second between two frames takes the squiggles past their fade. The colour
    // lookup is exact, so a half-faded squiggle would not be found.
    dt_ = 0.25;
    frame(*v);
    Drawn d = frame(*v);
    dt_ = 1.0 / 60;
    const float text_left = v->gutter_width;
    // Expected middle of the wave: below the centre of the row by 0.36 of its height, but by no
    // more than 9 points.
    const float base1 = row_top(*v, 1) + v->row_height / 2 + std::min(0.36f * v->row_height, 9.0f);
    // Starting at the gutter's edge leaves out the gutter dot, which has the same error colour.
    const Box err = d.of(rgba_of(theme_.error), -FLT_MAX, FLT_MAX, text_left);
    ASSERT_GT(err.vertices, 0);
    EXPECT_NEAR(err.top, base1 - 1.5f, 1.5f);
    EXPECT_NEAR(err.bottom, base1 + 1.5f, 1.5f);
    EXPECT_NEAR(err.left, v->x_for_column(1, 3), 1.0f);
    EXPECT_GE(err.right, v->x_for_column(1, 3) + v->char_width - 2.5f) << "at least one char wide";
    EXPECT_GT(d.of(rgba_of(theme_.warning), -FLT_MAX, FLT_MAX, text_left).vertices, 0);

    // Editing inside the Check Syntax error hides it; the run error stays.
    v->editing_at = 16;
    d = frame(*v);
    EXPECT_FALSE(d.has(rgba_of(theme_.error))) << "neither squiggle nor gutter dot";
    // The start time is dropped as well, so the squiggle fades in afresh when it returns.
    EXPECT_FALSE(v->diagnostics[0].shown_since);
    EXPECT_TRUE(d.has(rgba_of(theme_.warning)));
}

TEST_F(ViewPaintTest, GutterNumbersAndMarkers) {
    auto v = make_view("a\nb¦\nc\nd");
    v->breakpoints.insert(2);
    v->diagnostics.push_back(Diagnostic{std::nullopt, "w", 6, 7, DiagnosticSeverity::Warning, false});
    v->diagnostics.push_back(Diagnostic{std::nullopt, "e", 6, 7, DiagnosticSeverity::Error, false});
    v->diagnostics.push_back(Diagnostic{std::nullopt, "e", 4, 5, DiagnosticSeverity::Error, false});
    frame(*v);
    Drawn d = frame(*v);
    auto row = [&](std::uint64_t l) { return std::make_pair(row_top(*v, l), row_top(*v, l) + v->row_height); };
    auto [a0, a1] = row(1);
    const Box active = d.of(rgba_of(theme_.active_line_number), a0, a1);
    ASSERT_GT(active.vertices, 0);
    EXPECT_LE(active.right, v->gutter_width - 14 + 0.5f) << "right-aligned 14 points from the gutter edge";
    auto [b0, b1] = row(0);
    EXPECT_GT(d.of(rgba_of(theme_.line_number), b0, b1).vertices, 0);
    // The caret's line has its number in the active colour only, so the ordinary colour must be
    // missing from that row.
    EXPECT_EQ(d.of(rgba_of(theme_.line_number), a0, a1).vertices, 0);

    // Line 2: the breakpoint wins over the error dot; line 3: warning and
    // error give the error dot.
    auto [c0, c1] = row(2);
    const float g = v->gutter_width;
    // Limited to the gutter to keep the squiggles out. Breakpoint and error dot share a colour, so
    // size tells them apart: about 10 points against 6.
    const Box bp = d.of(rgba_of(theme_.error), c0, c1, 0, g);
    ASSERT_GT(bp.vertices, 0);
    EXPECT_NEAR(bp.width(), 10, 1.5f);
    auto [e0, e1] = row(3);
    const Box dot = d.of(rgba_of(theme_.error), e0, e1, 0, g);
    ASSERT_GT(dot.vertices, 0);
    EXPECT_LT(dot.right, v->gutter_width);
    EXPECT_NEAR(dot.width(), 6, 1.5f);
}


TEST_F(ViewPaintTest, WrapGuideAtItsColumnUntilScrolledPast) {
    theme_.wrap_guide = opaque(11, 222, 33);
    settings_.wrap_guide_column = 0;
    // The line is longer than the view is wide, so there is something to scroll sideways.
    auto v = make_view(std::string(300, 'a'));
    frame(*v);
    Box g = frame(*v).of(rgba_of(theme_.wrap_guide));
    ASSERT_GT(g.vertices, 0);
    // The guide's x is rounded and moved by half a point, which puts a line one point wide on
    // whole pixels.
    EXPECT_NEAR((g.left + g.right) / 2, std::round(v->text_origin.x) + 0.5f, 0.01f);
    // The guide at column 0 moves left together with the text and would land on the gutter, so it
    // is not drawn.
    v->scroll.x = 30;
    frame(*v);
    EXPECT_FALSE(frame(*v).has(rgba_of(theme_.wrap_guide))) << "left of the text start once scrolled";
    settings_.wrap_guide_column = 10;
    v->scroll.x = 0;
    g = frame(*v).of(rgba_of(theme_.wrap_guide));
    EXPECT_NEAR((g.left + g.right) / 2, std::round(v->text_origin.x + 10 * v->char_width) + 0.5f, 0.01f);
    EXPECT_NEAR(g.top, 0, 1.0f);
}

TEST_F(ViewPaintTest, IndentGuideLinesRunThroughBlankLinesInsideAForm) {
    settings_.indent_style = IndentStyle::Lines;
    // With rainbow guides off, ordinary guides share one colour and the guide of the caret's form
    // has another, so the two kinds can be looked up separately.
    settings_.rainbow_indent_guides = false;
    theme_.indent_guide = opaque(5, 50, 150);
    theme_.indent_guide_active = opaque(6, 60, 160);
    auto v = make_view("(define (f x)\n  (let ([y 1])\n\n    (+ x¦ y)))\n(g)");
    frame(*v);
    Drawn d = frame(*v);
    // Line 2 is empty: the guides of "(define" (column 0) and "(let"
    // (column 2) cross it; the caret's innermost form "(+" starts on line 3.
    const float y2 = row_top(*v, 2);
    for (std::uint64_t column : {0u, 2u}) {
        const float x = std::round(v->text_origin.x + column * v->char_width) + 0.5f;
        // The narrow range of x around the expected position separates this guide from its
        // neighbour two columns away.
        const Box guide = d.of(rgba_of(theme_.indent_guide), y2, y2 + v->row_height, x - 3, x + 3);
        ASSERT_GT(guide.vertices, 0) << column;
        EXPECT_NEAR((guide.left + guide.right) / 2, x, 0.01f) << column;
    }
    // Line 3's indent holds column 0 and column 2 guides as well.
    const float y3 = row_top(*v, 3);
    EXPECT_GT(d.of(rgba_of(theme_.indent_guide), y3, y3 + v->row_height, v->gutter_width, 800).vertices, 0);
    // The last line is outside every form: no guide.
    const float y4 = row_top(*v, 4);
    EXPECT_EQ(d.of(rgba_of(theme_.indent_guide), y4 + 1, y4 + v->row_height - 1, v->gutter_width, 800).vertices, 0);
}

TEST_F(ViewPaintTest, MarksTintUnderlineAndPointFromTheGutter) {
    theme_.text_accent = opaque(12, 34, 56);
    auto v = make_view("(a)\n(step here)\n(c)");
    v->marks.push_back(Mark{4, 15, 4});
    v->marks.push_back(Mark{0, 3, 0});
    frame(*v);
    Drawn d = frame(*v);
    const float y1 = row_top(*v, 1);
    const Box tint = d.of(alpha_of(theme_.text_accent, 46), y1, y1 + v->row_height);
    ASSERT_GT(tint.vertices, 0);
    EXPECT_NEAR(tint.left, v->x_for_column(1, 0), 1.0f);
    EXPECT_NEAR(tint.right, v->x_for_column(1, 11), 1.0f);
    EXPECT_GT(d.of(alpha_of(theme_.text_accent, 200), y1, y1 + v->row_height).vertices, 0) << "underline";
    // Tint, underline and triangle use the same accent colour and differ in alpha: 46, 200 and
    // opaque. Limiting x to the gutter also checks the place of the triangle.
    const Box glyph = d.of(rgba_of(theme_.text_accent), y1, y1 + v->row_height, 0, v->gutter_width);
    ASSERT_GT(glyph.vertices, 0) << "the step's triangle in the gutter";
    EXPECT_NEAR(glyph.right, v->text_origin.x - 6, 1.5f);
    EXPECT_TRUE(d.has(alpha_of(theme_.error, 46))) << "the run error's tint";
}

TEST_F(ViewPaintTest, VimYankFlashFadesOutAtHalfASecond) {
    settings_.vim_mode = true;
    theme_.warning = opaque(200, 180, 20);
    auto v = make_view("(yank me)");
    frame(*v);
    ASSERT_TRUE(v->vim);
    // Put in place by hand, as a yank of "yank" would leave it. The view moves it into its own
    // flash state, which carries the timing.
    v->vim->yank_flash = std::pair<std::uint64_t, std::uint64_t>{1, 5};
    // Frames from here on are 0.125 s apart, with the flash starting at the first. The third is at
    // 0.25 s and the fifth at 0.5 s, where the flash must be over.
    dt_ = 0.125;
    EXPECT_TRUE(frame(*v).has(alpha_of(theme_.warning, 100))) << "full strength at first";
    EXPECT_FALSE(v->vim->yank_flash) << "taken by the view";
    frame(*v);
    Drawn d = frame(*v);  // 0.25 s after: fading
    EXPECT_FALSE(d.has(alpha_of(theme_.warning, 100)));
    EXPECT_TRUE(d.has(alpha_of(theme_.warning, 83)));
    frame(*v);
    d = frame(*v);  // 0.5 s
    EXPECT_FALSE(v->flash.active);
    EXPECT_FALSE(d.has(alpha_of(theme_.warning, 0)));
}

TEST_F(ViewPaintTest, SmoothCaretGlidesButJumpsFarMovesAtOnce) {
    settings_.smooth_caret = true;
    auto v = make_view("¦" + std::string(40, 'a') + "\n" + std::string(40, 'b'));
    focus(*v);
    const ImVec2 start = v->point_for_line_col(0, 0);
    v->document.buffer.selection = Selection::single(12, 12);  // 12 chars right
    frame(*v);
    const ImVec2 target = v->point_for_line_col(0, 12);
    // The glide is expected only for moves up to 400 points, so this checks that twelve chars stay
    // below that before the position is tested.
    ASSERT_LT(target.x - start.x, 400);
    // One frame covers 45 percent of the way. For a move of 100 points the caret would be painted
    // 45 points along.
    EXPECT_NEAR(v->smooth_caret.x, start.x + (target.x - start.x) * 0.45f, 0.01f);
    for (int i = 0; i < 30; ++i) frame(*v);
    EXPECT_NEAR(v->smooth_caret.x, target.x, 0.5f);

    rect_.max.x = 5000;  // room for a jump of more than 400 points
    v->document.buffer.selection = Selection::single(40 + 1 + 39, 40 + 1 + 39);
    frame(*v);
    v->document.buffer.selection = Selection::single(0, 0);
    frame(*v);
    ASSERT_GT(std::abs(v->point_for_line_col(1, 39).x - v->point_for_line_col(0, 0).x) +
                  std::abs(v->point_for_line_col(1, 39).y - v->point_for_line_col(0, 0).y), 0);
    for (int i = 0; i < 30; ++i) frame(*v);
    // A fresh view starts with its caret at rest at column 0, so the move to column 90 is a single
    // jump whose length is checked before the result.
    auto far = make_view("¦" + std::string(100, 'a'), 9);
    focus(*far);
    far->document.buffer.selection = Selection::single(90, 90);
    frame(*far);
    ASSERT_GT(far->point_for_line_col(0, 90).x - far->point_for_line_col(0, 0).x, 400);
    EXPECT_FLOAT_EQ(far->smooth_caret.x, far->point_for_line_col(0, 90).x) << "a jump over 400 points is immediate";
}

// Events are not cleared between the steps, so comparing the whole list also shows that no extra
// lookup was sent. The second field is the head's offset: "foo" is at 1 and "bar" at 11.
TEST_F(ViewFrameTest, SignatureLookupOncePerCallHead) {
    auto v = make_view("(foo a¦ b) (bar)");
    focus(*v);
    frame(*v);
    std::vector<EditorEvent> want{editor_event::SignatureLookup{"foo", 1}};
    EXPECT_EQ(v->events, want);
    // Offset 14 is just before the closing bracket of "(bar)", so the caret is inside that call.
    v->document.buffer.selection = Selection::single(14, 14);
    frame(*v);
    want.push_back(editor_event::SignatureLookup{"bar", 11});
    EXPECT_EQ(v->events, want);
    EXPECT_EQ(v->signature_head, std::optional<std::string>("bar"));
    frame(*v);
    EXPECT_EQ(v->events, want) << "the same head is asked once";
    // Moved by an edit before it: asked again at its new place.
    v->document.buffer.apply_edits({Edit{" ", 0, 0}}, std::nullopt, UndoKind::Other);
    frame(*v);
    want.push_back(editor_event::SignatureLookup{"bar", 12});
    EXPECT_EQ(v->events, want);
}

TEST_F(ViewPaintTest, CheckSyntaxErrorHiddenWhileTypingInsideItsForm) {
    auto v = make_view("(define (f x)\n  (g ¦x))\n(h y)");
    // The Check Syntax error covers "(g x)", 16 to 21, and the run error " x", 18 to 20. The caret
    // at 19 is inside both.
    v->diagnostics.push_back(Diagnostic{std::nullopt, "g: unbound", 16, 21, DiagnosticSeverity::Error, true});
    v->diagnostics.push_back(Diagnostic{std::nullopt, "boom", 18, 20, DiagnosticSeverity::Error, false});
    focus(*v);
    // The "z" goes in at 19, so the caret and editing_at become 20. The run error is removed,
    // while the Check Syntax error is kept and grows to end at 22.
    frame(*v, {kit::TextEvent{"z"}});
    EXPECT_EQ(v->editing_at, 20u);
    ASSERT_EQ(v->diagnostics.size(), 1u) << "typing inside a run error's range removes it";
    EXPECT_EQ(v->diagnostics[0].start, 16u);
    EXPECT_EQ(v->diagnostics[0].end, 22u);
    Drawn d = frame(*v);
    EXPECT_EQ(d.of(rgba_of(theme_.error), -FLT_MAX, FLT_MAX, v->gutter_width).vertices, 0) << "hidden while editing";
    // A caret move inside the same top-level form keeps it hidden; leaving
    // the form shows it again.
    frame(*v, {kit::KeyEvent{SDLK_UP, {}, true, false}});
    EXPECT_LT(v->document.buffer.selection.head(), 14u);
    EXPECT_TRUE(v->editing_at);
    const ImVec2 outside(v->x_for_column(2, 3), row_top(*v, 2) + v->row_height / 2);
    frame(*v, {}, outside, false);
    frame(*v, {}, outside, true);
    frame(*v, {}, outside, false);
    EXPECT_EQ(v->document.buffer.selection.head(), 27u);
    EXPECT_FALSE(v->editing_at);
    // The error was hidden, so its fade starts again and needs time to pass before the exact
    // colour can be found.
    dt_ = 0.25;
    frame(*v);
    d = frame(*v);
    EXPECT_GT(d.of(rgba_of(theme_.error), -FLT_MAX, FLT_MAX, v->gutter_width).vertices, 0);
}


TEST_F(ViewPaintTest, GutterTestIconsPreviewAndPriority) {
    theme_.success = opaque(20, 230, 40);
    auto v = make_view("(t1)\n(t2)\n(t3)\n(t4)");
    v->test_results.push_back(TestResult{"boom", 0, 4, true});
    v->test_results.push_back(TestResult{"", 5, 9, false});
    v->test_results.push_back(TestResult{"x", 10, 14, true});
    v->breakpoints.insert(2);
    v->diagnostics.push_back(Diagnostic{std::nullopt, "e", 10, 11, DiagnosticSeverity::Error, false});
    frame(*v);
    const float g = v->gutter_width;
    auto in_row = [&](const Drawn& d, kit::Rgba c, std::uint64_t l) {
        return d.of(c, row_top(*v, l), row_top(*v, l) + v->row_height, 0, g).vertices > 0;
    };
    // Hover the gutter of line 3: the breakpoint preview.
    const ImVec2 hover(30, row_top(*v, 3) + v->row_height / 2);
    frame(*v, {}, hover);
    Drawn d = frame(*v, {}, hover);
    EXPECT_TRUE(in_row(d, rgba_of(theme_.error), 0)) << "failed test icon";
    EXPECT_TRUE(in_row(d, rgba_of(theme_.success), 1)) << "passed test icon";
    const Box bp = d.of(rgba_of(theme_.error), row_top(*v, 2), row_top(*v, 2) + v->row_height, 0, g);
    EXPECT_NEAR(bp.width(), 10, 1.5f) << "only the breakpoint dot on a line with a failed test and an error";
    EXPECT_TRUE(in_row(d, alpha_of(theme_.error, 70), 3)) << "preview under the pointer";
    EXPECT_FALSE(in_row(d, alpha_of(theme_.error, 70), 2));

    settings_.test_results_in_editor = false;
    d = frame(*v, {}, hover);
    EXPECT_FALSE(in_row(d, rgba_of(theme_.success), 1));
    EXPECT_FALSE(in_row(d, rgba_of(theme_.error), 0));
}

TEST_F(ViewFrameTest, RelativeLineNumbersOnlyWithVim) {
    auto v = make_view("a\nb\nc¦\nd\ne");
    settings_.relative_line_numbers = true;
    frame(*v);
    struct Case {
        bool vim;
        std::uint64_t line, shown;
    };
    for (const Case& c : {Case{false, 0, 1}, Case{false, 2, 3}, Case{true, 2, 3}, Case{true, 1, 1}, Case{true, 3, 1},
                          Case{true, 0, 2}}) {
        settings_.vim_mode = c.vim;
        // The frame creates or drops the Vim state for the new setting, and the shown number
        // depends on it.
        frame(*v);
        EXPECT_EQ(gutter::shown_number(*v, settings_, c.line, gutter::caret_line(*v)), c.shown) << c.vim << " " << c.line;
    }
    // In Visual mode the active number follows the Vim cursor.
    v->vim->mode = VimMode::Visual;
    v->vim->visual_head = 7;
    EXPECT_EQ(gutter::caret_line(*v), 3u);
}

}  // namespace
}  // namespace nv::testing
