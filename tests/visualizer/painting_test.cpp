/*
 * Paints pieces of the diagram and checks the numbers and colours that come out, with no picture
 * to compare against. Painting functions need fonts and a draw list, so those checks run inside a
 * callback while a frame is open; the functions that only compute are called directly. Value slots
 * and objects report their references by appending to a vector of arrow starts owned by the
 * caller. For whole objects the order is fixed: paint_objects fills in the rectangles and the
 * arrow starts, then paint_arrows joins the two.
 */
#include <gtest/gtest.h>

#include "theme/chrome_colors.h"
#include "visualizer/frame_paint.h"
#include "visualizer/object_paint.h"
#include "visualizer/rich_text.h"
#include "visualizer/value_paint.h"
#include "canvas_fixture.h"

namespace nv::visualizer {
namespace {

using testing::CanvasTest;
using testing::num;
using testing::ref;

// Adds to the canvas fixture a way to call painting functions that take a PaintContext, without
// building a diagram or a CanvasFrame around them.
class PaintingTest : public CanvasTest {
protected:
    // Runs `body` inside a frame with a context at zoom z and opacity o.
    void with_context(float z, float o, const std::function<void(const PaintContext&)>& body) {
        // The pointer is put at (-1, -1), away from the positive coordinates the tests paint at.
        // The text helper and the colours are locals of this callback, so a body must not keep the
        // context it is given.
        frame_at(1.0, {-1, -1}, {}, [&](kit::Painter& p) {
            const DiagramText text(gui_, p.list());
            const ChromeColors colours = ChromeColors::from_theme(theme_);
            body(PaintContext{text, theme_, z, o, 8.0f, colours.editor_fill, colours.divider});
        });
    }
};

TEST(PrimitiveText, TextAndColourByKind) {
    // Colours are what tell the kinds apart here, so the check is only as sharp as the theme: two
    // syntax colours that were equal would hide a mix-up between their kinds.
    const Theme t = testing::distinct_theme();
    struct Case {
        std::string v, k, text;
        Color colour;
    };
    for (const Case& c : {Case{"3", "num", "3", t.syntax.number.color},
                          Case{"\"hi\"", "str", "\"hi\"", t.syntax.string.color},
                          Case{"#\\a", "char", "#\\a", t.syntax.string.color},
                          Case{"'x", "sym", "'x", t.syntax.symbol.color},
                          Case{"#true", "bool", "#true", t.syntax.constant.color},
                          Case{"'()", "empty", "empty", t.syntax.constant.color},
                          Case{"fact", "fn", "\xC6\x92 fact", t.syntax.function.color},
                          Case{"\xE2\x80\xA6", "more", "\xE2\x80\xA6", t.text_muted}}) {
        // Text passes through unchanged except for two kinds: the empty list written '() is shown
        // as the word empty, and a function gets a sign and a space before its name. Characters
        // share the string colour, and the empty list shares the constant colour with booleans.
        const ColouredText shown = primitive_text(t, VizPrimRef{c.v, c.k});
        EXPECT_EQ(shown.text, c.text) << c.k;
        EXPECT_EQ(shown.colour, c.colour) << c.k;
    }
}

TEST_F(PaintingTest, ValueSlotsPlaceDotsAndRecordOneArrowPerReference) {
    // Zoom 2 and opacity 0.5 both differ from 1, so a size that is not scaled or an opacity that
    // is not handed on changes a checked number. The position (100, 50) is already in painted
    // coordinates and is not scaled.
    with_context(2.0f, 0.5f, [&](const PaintContext& ctx) {
        std::vector<ArrowStart> arrows;
        // The return value is the left end of what was painted. With right alignment the dot's
        // centre lies 4 units inside, at 100 - 8 = 92, and the slot ends 3.5 units further left,
        // at 92 - 7 = 85, which is 100 - 7.5 * 2.
        EXPECT_FLOAT_EQ(paint_value_box(ctx, ref(4), {100, 50}, HAlign::right, arrows, true), 100 - 7.5f * 2);
        // A fatal check inside a lambda leaves only the lambda, which is enough here: with no
        // arrow recorded, the reads of arrows[0] below are skipped.
        ASSERT_EQ(arrows.size(), 1u);
        EXPECT_FLOAT_EQ(arrows[0].start.x, 100 - 4 * 2);
        EXPECT_EQ(arrows[0].target, 4u);
        // Emphasis comes straight from the last argument, and the opacity below comes from the
        // context, so an arrow carries the look of the slot it leaves.
        EXPECT_TRUE(arrows[0].emphasis);
        EXPECT_FALSE(arrows[0].downward);
        EXPECT_FLOAT_EQ(arrows[0].opacity, 0.5f);
        // Centred, the arrow starts at the given x itself, and the left end is again 3.5 units
        // from it: 100 - 7 = 93. The new arrow is appended to the same vector, which is why the
        // next line looks at the back.
        EXPECT_FLOAT_EQ(paint_value_box(ctx, ref(5), {100, 50}, HAlign::centre, arrows, false), 100 - 3.5f * 2);
        EXPECT_FLOAT_EQ(arrows.back().start.x, 100);
        // A primitive records no arrow and ends where its text begins.
        const float left = paint_value_box(ctx, num("12345"), {100, 50}, HAlign::right, arrows, false);
        EXPECT_EQ(arrows.size(), 2u);
        // The expected width is measured with the same text object at the zoomed size, 13.5 * 2 =
        // 27, so the check holds whatever the font's real glyph widths are.
        EXPECT_FLOAT_EQ(left, 100 - ctx.text.width("monospace", 13.5f * 2, "12345"));
    });
}

// The diagram draws straight onto its draw list; those shapes count in the
// frame's paint statistics as a Painter's do.
TEST_F(PaintingTest, ShapesDrawnStraightOntoTheListAreCounted) {
    // Counting is switched on before the frame opens, so that the shapes painted in it are
    // tallied.
    kit::count_shapes(true);
    with_context(1.0f, 1.0f, [&](const PaintContext& ctx) {
        std::vector<ArrowStart> arrows;
        // Only differences from this reading are checked, because the frame may have put shapes of
        // its own on the list already.
        const std::size_t before = kit::shapes_painted(ctx.text.list());
        paint_value_box(ctx, ref(4), {100, 50}, HAlign::right, arrows, false);
        EXPECT_EQ(kit::shapes_painted(ctx.text.list()), before + 1) << "the reference's dot";
        paint_value_box(ctx, num("12"), {100, 50}, HAlign::right, arrows, false);
        EXPECT_EQ(kit::shapes_painted(ctx.text.list()), before + 2) << "the number's text";
    });
    // The switch lives outside the fixture, so it is put back by hand; left on, it would carry
    // over into tests that run later in the same process.
    kit::count_shapes(false);
}

TEST(Fade, ScalesEveryChannelAtOpacityBelowOne) {
    // Alpha is scaled together with the colour channels, and halves round up: 51 * 0.5 = 25.5
    // becomes 26 and 255 * 0.5 = 127.5 becomes 128.
    EXPECT_EQ(fade(Color{200, 100, 51, 255}, 0.5f), (Color{100, 50, 26, 128}));
    EXPECT_EQ(fade(Color{200, 100, 51, 255}, 1.0f), (Color{200, 100, 51, 255}));
    // An opacity below zero gives the default colour. Without a lower bound the negative products
    // would not fit a colour channel.
    EXPECT_EQ(fade(Color{200, 100, 51, 255}, -1.0f), Color{});
    // The value agrees with 1 - (1 - t)^3: at 0.5 that is 1 - 0.125 = 0.875, so most of the way is
    // covered in the first half. Inputs outside 0 to 1 are held at the ends, as the next two
    // checks show.
    EXPECT_FLOAT_EQ(ease(0.5f), 0.875f);
    EXPECT_FLOAT_EQ(ease(-1), 0);
    EXPECT_FLOAT_EQ(ease(2), 1);
}

TEST_F(PaintingTest, BadgesEndWhereTheTitleMayRun) {
    with_context(1.0f, 1.0f, [&](const PaintContext& ctx) {
        const float w = ctx.text.width("semibold", 9.5f, "RUNNING");
        // The result is the x at which the title has to stop: the right edge at 400, less 26 of
        // fixed room, less the badge's word. The word must be measured in the family and size the
        // badge is drawn in, or the two sides drift apart.
        EXPECT_FLOAT_EQ(draw_frame_header(ctx, FrameState::Running, 400, theme_.text_accent, 30), 400 - 26 - w);
        // The waiting badge is set in another family and size than the running one, so its word is
        // measured separately.
        const float word = ctx.text.width("medium", 11, "waiting");
        const float waiting = draw_frame_header(ctx, FrameState::Waiting, 400, theme_.text_accent, 30);
        // The clock glyph sits 4 left of the word, which ends 14 inside.
        EXPECT_LT(waiting, 400 - 14 - word - 4);
        // The glyph's exact width is left open. Together the two bounds say that it takes some
        // room to the left of the word, but less than 20.
        EXPECT_GT(waiting, 400 - 14 - word - 4 - 20);
    });
}

TEST(FrameState, FromActivityReturnAndTheEndStep) {
    // One box and one step are changed bit by bit and nothing is reset, so each check also shows
    // which condition wins over those set before it.
    FrameBox box;
    VizStep step;
    step.kind = "call";
    EXPECT_EQ(frame_state(box, step), FrameState::Waiting);
    box.active = true;
    EXPECT_EQ(frame_state(box, step), FrameState::Running);
    box.top_level = true;
    step.kind = "end";
    // The box is still active at this point. For a top-level box the end step outranks that, so it
    // reads as done and not as running.
    EXPECT_EQ(frame_state(box, step), FrameState::Done);
    box.returns = num("1");
    // A return value outranks everything set so far, even the end step on a top-level box.
    EXPECT_EQ(frame_state(box, step), FrameState::Returning);
}

TEST(ArrowEnd, EntersTheTargetFromTheSideFacingTheStart) {
    // The corners are left, top, right and bottom, so the box is 60 wide and 40 high, its top
    // centre is (130, 100) and its middle height is 120.
    const VizRect target{100, 100, 160, 140};
    struct Case {
        ImVec2 start;
        bool downward;
        // The direction is the way the arrow travels as it goes in. As y grows downwards, {0, 1}
        // runs down into the top edge and {1, 0} runs right into the left edge.
        ImVec2 point, direction;
    };
    // The deciding measure is how far the start lies outside the box sideways, against the box's
    // width of 60. From x = 80 it is 20 from the left edge, so the top is used; from x = 20 it is
    // 80, and from x = 300 it is 140 beyond the right edge, so a side is used.
    for (const Case& c : {
             // Below and across, within a box width: into the top.
             Case{{80, 40}, false, {130, 100}, {0, 1}},
             // Level with it on the left: into the left edge.
             Case{{20, 120}, false, {100, 120}, {1, 0}},
             // Level with it on the right: into the right edge.
             Case{{300, 120}, false, {160, 120}, {-1, 0}},
             // Below it, between its edges: into the top.
             Case{{130, 200}, false, {130, 100}, {0, 1}},
             // A tree's child link always enters the top.
             Case{{300, 120}, true, {130, 100}, {0, 1}},
         }) {
        ArrowStart a;
        a.start = c.start;
        a.downward = c.downward;
        const ArrowEnd e = arrow_end(a, target);
        EXPECT_FLOAT_EQ(e.point.x, c.point.x) << c.start.x << "," << c.start.y;
        EXPECT_FLOAT_EQ(e.point.y, c.point.y) << c.start.x << "," << c.start.y;
        EXPECT_FLOAT_EQ(e.direction.x, c.direction.x);
        EXPECT_FLOAT_EQ(e.direction.y, c.direction.y);
    }
}

TEST(ObjectChange, CreatedChangedOrUntouchedAtTheStep) {
    VizRecording r;
    // The history is written directly, without record_step. Object 3 has a first version at step 2
    // and a second at step 5.
    r.history[3] = {ObjectVersion{2, {}}, ObjectVersion{5, {}}};
    EXPECT_EQ(object_change(r, 3, 2), ObjectChange::created);
    EXPECT_EQ(object_change(r, 3, 5), ObjectChange::changed);
    // Step 4 still shows the version from step 2, yet nothing happened to the object at step 4
    // itself. Only a version made at exactly the asked step counts.
    EXPECT_EQ(object_change(r, 3, 4), ObjectChange::none);
    // An id with no history is an ordinary case and reads as untouched.
    EXPECT_EQ(object_change(r, 9, 2), ObjectChange::none);
}

// A diagram of two boxes: a cons cell pointing at a tree node whose left
// child is empty and whose right child is another node.
class ObjectPaintingTest : public PaintingTest {
protected:
    ObjectPaintingTest() {
        VizObject cell = testing::cons(1, num("1"), ref(2));
        VizObject node;
        node.id = 2;
        node.k = "struct";
        node.name = "node";
        node.fields = {{"key", num("5")}, {"left", VizPrimRef{"#false", "bool"}}, {"right", ref(3)}};
        // The child starts as a copy to keep the kind and the struct name; its id and its whole
        // field list are then replaced.
        VizObject child = node;
        child.id = 3;
        child.fields = {{"key", num("7")}, {"left", VizPrimRef{"#false", "bool"}}, {"right", VizPrimRef{"#false", "bool"}}};
        VizStep s;
        s.kind = "call";
        // The recorded step holds no objects. The boxes below are placed in the diagram by hand,
        // so the positions in the tests do not depend on any layout code.
        record_step(recording_, s);
        diagram_.objects.emplace(1, ObjectBox{cell, shape::ConsCell{}, {300, 0, 380, 32}});
        // The pair {1, 2} gives the positions of the link fields, counted from zero: left and
        // right, with key at 0. The rectangle is 60 wide, which the tests use to work out where a
        // link leaves.
        diagram_.objects.emplace(2, ObjectBox{node, shape::TreeNode{{1, 2}}, {300, 80, 360, 114}});
        diagram_.objects.emplace(3, ObjectBox{child, shape::TreeNode{{1, 2}}, {340, 160, 400, 194}});
        diagram_.object_order = {1, 2, 3};
    }

    // Paints all objects and then the arrows in one frame, and returns the arrow starts in the
    // order the objects were painted. The hovered id is written through the reference, so a caller
    // that paints twice keeps the same variable.
    std::vector<ArrowStart> paint(std::optional<std::uint64_t>& hovered, bool pointing = false,
                                  ImVec2 origin = {0, 0}) {
        std::vector<ArrowStart> arrows;
        // With no origin shift, the pointer at (350, 95) is inside object 2 alone, whose box runs
        // from 300 to 360 across and from 80 to 114 down.
        frame_at(1.0, {350, 95}, {}, [&](kit::Painter& p) {
            const DiagramText text(gui_, p.list());
            const ChromeColors colours = ChromeColors::from_theme(theme_);
            std::vector<HoverRow> rows;
            // The animation map is new on each call, so two calls in one test cannot influence
            // each other through it.
            BoxAnimMap anim;
            const CanvasFrame f{text, theme_, colours, recording_, 0, diagram_, nullptr, anim, 1.0, 1.0f, origin,
                                1.0f, 8.0f, rows, arrows};
            CanvasIo io;
            std::unordered_map<std::uint64_t, VizRect> rects;
            paint_objects(f, ObjectPaintInput{io, pointing, hovered, view_.pictures, gui_.images()}, rects);
            // Each object in the order list must have its rectangle, also when the origin moves it
            // out of view, because an arrow may still lead to it.
            EXPECT_EQ(rects.size(), diagram_.object_order.size());
            paint_arrows(f, p.list(), rects);
        });
        return arrows;
    }

    Diagram diagram_;
};

TEST_F(ObjectPaintingTest, TreeLinksLeaveDownwardsLabelledAndEmptyLinksGetNoArrow) {
    std::optional<std::uint64_t> hovered;
    const std::vector<ArrowStart> arrows = paint(hovered);
    // Of the references in the three boxes only two lead to objects. The #false links are
    // primitives and leave no arrow start.
    ASSERT_EQ(arrows.size(), 2u);
    // The cell's rest, from the centre of its right half.
    EXPECT_EQ(arrows[0].target, 2u);
    EXPECT_FALSE(arrows[0].downward);
    EXPECT_FALSE(arrows[0].label);
    // The node's right link, from the right quarter of its bottom edge.
    EXPECT_EQ(arrows[1].target, 3u);
    EXPECT_TRUE(arrows[1].downward);
    EXPECT_EQ(arrows[1].label, std::optional<std::string>("right"));
    // The box starts at 300 and is 60 wide, so three quarters along is 345. Its bottom edge is at
    // 114.
    EXPECT_FLOAT_EQ(arrows[1].start.x, 300 + 60 * 0.75f);
    EXPECT_FLOAT_EQ(arrows[1].start.y, 114);
    EXPECT_FALSE(hovered) << "the pointer hovers nothing unless the canvas is hovered";
}

TEST_F(ObjectPaintingTest, ObjectsOutOfViewStartTheirArrowsWhereTheyWouldInView) {
    VizObject vec;
    vec.id = 4;
    vec.k = "vector";
    vec.items = {num("10"), ref(2)};
    VizObject posn;
    posn.id = 5;
    posn.k = "struct";
    posn.name = "posn";
    posn.fields = {{"x", num("1")}, {"next", ref(1)}};
    // The two plain boxes add an arrow each, from the vector's second item to object 2 and from
    // the posn's next field to object 1, which brings the total to four.
    diagram_.objects.emplace(4, ObjectBox{vec, shape::Plain{}, {0, 0, 120, 52}});
    diagram_.objects.emplace(5, ObjectBox{posn, shape::Plain{}, {0, 100, 150, 190}});
    diagram_.object_order = {1, 2, 3, 4, 5};
    std::optional<std::uint64_t> hovered;
    const std::vector<ArrowStart> seen = paint(hovered);
    // An origin of -5000 takes every box far off to the left. Painting may save work there, but it
    // must still report the same arrows in the same order.
    const std::vector<ArrowStart> unseen = paint(hovered, false, {-5000, 0});
    ASSERT_EQ(seen.size(), 4u);
    ASSERT_EQ(unseen.size(), seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(unseen[i].target, seen[i].target);
        EXPECT_EQ(unseen[i].label, seen[i].label);
        EXPECT_EQ(unseen[i].downward, seen[i].downward);
        // The comparison allows a small difference because a float near 5000 has steps of about
        // 0.0005, so adding the shift back does not restore the exact value.
        EXPECT_NEAR(unseen[i].start.x + 5000, seen[i].start.x, 0.01) << i;
        EXPECT_NEAR(unseen[i].start.y, seen[i].start.y, 0.01) << i;
    }
}

TEST_F(ObjectPaintingTest, ObjectsTheActiveCallCannotReachAreDimmedAndTheLastUnderThePointerIsHovered) {
    // Object 1, the cons cell, is left out of the focus set, so it is the one to be dimmed.
    diagram_.focus_objects = std::unordered_set<std::uint64_t>{2, 3};
    std::optional<std::uint64_t> hovered;
    const std::vector<ArrowStart> arrows = paint(hovered, true);
    ASSERT_EQ(arrows.size(), 2u);
    // The opacity follows the object an arrow leaves, not the one it reaches: the first arrow runs
    // from object 1 to object 2, which is in focus, and is still dimmed.
    EXPECT_FLOAT_EQ(arrows[0].opacity, 0.45f);
    EXPECT_FLOAT_EQ(arrows[1].opacity, 1.0f);
    EXPECT_EQ(hovered, std::optional<std::uint64_t>(2));
}

TEST(TextRun, HeadsNumbersAndBracketsTakeTheirColours) {
    const Theme t = testing::distinct_theme();
    VizRecording r;
    const auto pieces = text_run_pieces(r, VizPrimRef{"(make-node 67 empty empty)", "other"}, 0, t);
    std::string all;
    for (const auto& p : pieces) all += p.text;
    // The pieces joined together must give back the source text, spaces and brackets included,
    // since colouring may split the text but not alter it.
    EXPECT_EQ(all, "(make-node 67 empty empty)");
    // Returns the colour of the first piece with exactly this text. A fatal check cannot be used
    // in a function that returns a value, so a missing word is reported with ADD_FAILURE and a
    // default colour is returned.
    const auto colour_of = [&](std::string_view word) {
        for (const auto& p : pieces)
            if (p.text == word) return p.colour;
        ADD_FAILURE() << "no piece " << word;
        return Color{};
    };
    EXPECT_EQ(colour_of("make-node"), t.syntax.function.color);
    EXPECT_EQ(colour_of("67"), t.syntax.number.color);
    // Inside a run of text the word empty keeps the plain text colour, unlike an empty value shown
    // by itself, which takes the constant colour.
    EXPECT_EQ(colour_of("empty"), t.text);
    EXPECT_EQ(colour_of("("), t.text_muted);
    // A head stays a head across spaces.
    EXPECT_EQ(text_run_pieces(r, VizPrimRef{"( f x)", "other"}, 0, t).at(1).colour, t.syntax.function.color);
}

TEST(RichText, EachPieceKindHasItsFontSizeAndBackground) {
    const Theme t = testing::distinct_theme();
    // The colour handed in here comes back as the background of code pieces; the other backgrounds
    // are derived from the theme.
    ExplainPaintContext ctx = ExplainPaintContext::from_theme(t, Color::rgb(1, 2, 3));
    const Color plain = Color::rgb(9, 9, 9);
    struct Case {
        ExplainPiece piece;
        std::string text, family;
        float size;
        Color colour;
        std::optional<Color> background;
    };
    // Pieces that show code or values get a space on each side, so the background reaches past the
    // letters, and drop from size 15 to 14 in monospace. Plain words take the caller's colour,
    // while names and answers choose their own.
    const std::vector<Case> cases = {
        {piece::Plain{"calls"}, "calls", "proportional", 15, plain, std::nullopt},
        {piece::Name{"fact"}, "fact", "medium", 15, t.syntax.variable.color, std::nullopt},
        {piece::Code{"(f 1)"}, " (f 1) ", "monospace", 14, t.text, Color::rgb(1, 2, 3)},
        {piece::Quote{"(random 6)"}, " (random 6) ", "monospace", 14, t.text, at_alpha(t.terminal.ansi[5], 56)},
        {piece::Value{"3"}, " 3 ", "monospace", 14, t.text, at_alpha(t.text_accent, 40)},
        {piece::Object{"a list", 4}, " a list ", "monospace", 14, t.text, at_alpha(t.text_accent, 55)},
        {piece::Answer{true}, "Yes", "semibold", 15, t.success, std::nullopt},
        {piece::Answer{false}, "No", "semibold", 15, t.error, std::nullopt},
    };
    for (const Case& c : cases) {
        const PieceStyle s = piece_style(ctx, c.piece, 15, plain);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.family, c.family) << c.text;
        EXPECT_FLOAT_EQ(s.size, c.size) << c.text;
        EXPECT_EQ(s.colour, c.colour) << c.text;
        EXPECT_EQ(s.background, c.background) << c.text;
    }
    // Hovered in the diagram, an object takes the strong background, in
    // its own colour when it has one.
    ctx.diagram_hovered = 4;
    // The piece's id matches the hovered one, so the alpha of its background rises from 55 to 110.
    EXPECT_EQ(piece_style(ctx, piece::Object{"a list", 4}, 15, plain).background, at_alpha(t.text_accent, 110));
    // Colours are looked up by object id. Only the hue changes with this entry; the strong alpha
    // of 110 stays.
    ctx.object_colours[4] = t.warning;
    EXPECT_EQ(piece_style(ctx, piece::Object{"a list", 4}, 15, plain).background, at_alpha(t.warning, 110));
}

TEST_F(CanvasTest, StructPopupNamesANamelessStructAndShowsEmptyFields) {
    VizObject o;
    o.id = 2;
    o.k = "struct";
    o.fields = {{"rest", VizPrimRef{"'()", "empty"}}, {"n", num("4")}};
    frame_at(1.0, {-1, -1}, {}, [&](kit::Painter&) {
        PopupBody body(gui_);
        struct_popup(body, recording_, 2, 0, theme_, o);
        std::vector<std::string> texts;
        // Flattens the popup to its label texts in reading order: a title, then each field's name
        // followed by its value.
        for (const auto& item : body.items())
            for (const auto& label : item.labels) texts.push_back(label->job.text);
        // Fatal, because the checks below read up to index 5. The first text is left unchecked.
        ASSERT_GE(texts.size(), 6u);
        EXPECT_EQ(texts[1], "struct");
        EXPECT_EQ(texts[2], "rest");
        EXPECT_EQ(texts[3], "empty");
        EXPECT_EQ(texts[4], "n");
        EXPECT_EQ(texts[5], "4");
        EXPECT_GT(body.size().y, 0);
    });
}

}  // namespace
}  // namespace nv::visualizer
