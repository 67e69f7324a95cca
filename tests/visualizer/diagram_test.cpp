/*
 * Checks how a recorded step becomes a diagram: the size of the frame boxes, the objects reached
 * from their values, the shape of trees, and the placement of it all. Small helpers build values,
 * frames and recordings; the early tests call the sizing and walking functions directly, while the
 * VizLayout tests run layout_diagram over a whole step. The last tests cover box animation and the
 * splitting of code into coloured runs. Many expected numbers are sums of character widths,
 * paddings and gaps, so a change to one layout constant moves several of them.
 */
#include <gtest/gtest.h>

#include "util/utf8.h"
#include "visualizer/box_anim.h"
#include "visualizer/code_runs.h"
#include "visualizer/diagram.h"

namespace nv::visualizer {
namespace {

VizRef num(std::string v) { return VizPrimRef{std::move(v), "num"}; }
VizRef empty_list() { return VizPrimRef{"'()", "empty"}; }
VizRef ref(std::uint64_t id) { return VizObjectRef{id}; }
constexpr float kW = 7;  // character width

VizObject object(std::uint64_t id, const char* k) {
    VizObject o;
    o.id = id;
    o.k = k;
    return o;
}

VizObject node(std::uint64_t id, VizRef left, VizRef right, const char* name = "node") {
    VizObject o = object(id, "struct");
    o.name = name;
    // The val field repeats the id, so node 1 is labelled "1" and a label tells which node it
    // belongs to.
    o.fields = {{"val", num(std::to_string(id))}, {"left", std::move(left)}, {"right", std::move(right)}};
    return o;
}

// nargs is 0 unless given, so a test that looks at argument texts has to pass the count. A frame
// with replaced set is one that a tail call has taken over.
SharedVizFrame frame(const char* name, std::vector<VizNamed> vars = {}, std::uint64_t nargs = 0, bool replaced = false) {
    return std::make_shared<const VizFrame>(VizFrame{name, std::move(vars), replaced, nargs, std::nullopt, 0, {}});
}

float height_of(FrameBox box) {
    std::vector<FrameBox> boxes;
    float y = 0;
    size_frame_box(kW, VizRecording{}, 0, y, std::move(box), boxes);
    return boxes[0].rect.height();
}

TEST(VizFrameBox, SizesFollowTheRows) {
    FrameBox top;
    top.name = "Top level";
    top.top_level = true;
    std::vector<FrameBox> boxes;
    float y = 0;
    size_frame_box(kW, VizRecording{}, 0, y, top, boxes);
    // Nine characters give 9 * 7 + 130 = 193. An empty top level may be narrower than 240; once it
    // has a row, as below, the minimum holds.
    EXPECT_EQ(boxes[0].rect, (VizRect{0, 0, 9 * kW + 130, 32}));
    // Sizing a box also moves y past it and the gap of 52, so the next box starts at 84.
    EXPECT_EQ(y, 32 + 52);
    top.vars = {{"x", num("1")}};
    size_frame_box(kW, VizRecording{}, 0, y, top, boxes);
    EXPECT_EQ(boxes[1].rect, (VizRect{0, 84, 240, 84 + 72}));

    FrameBox f;
    f.name = "f";
    // With no variables the box is still as high as with one row: 38 + 24 + 10 = 72.
    EXPECT_EQ(height_of(f), 72);
    f.vars = {{"a", num("1")}, {"b", num("2")}};
    f.returns = num("3");
    // Two rows make 38 + 2 * 24 + 10 = 96. The returned value adds 24, and in the cases below a
    // question adds 32 and a continuation 36.
    EXPECT_EQ(height_of(f), 120);
    f.returns.reset();
    f.question = "(< a b)";
    EXPECT_EQ(height_of(f), 128);
    f.question.reset();
    f.continuation = std::vector<PendingSegment>{segment::Gap{}};
    EXPECT_EQ(height_of(f), 38 + 2 * 24 + 10 + 36);

    // Widths: long values count as 18 characters, and the box stays
    // between 240 and 440.
    const auto width_of = [](FrameBox b) {
        std::vector<FrameBox> out;
        float y = 0;
        size_frame_box(kW, VizRecording{}, 0, y, std::move(b), out);
        return out[0].rect.width();
    };
    FrameBox wide;
    wide.name = "f";
    wide.vars = {{"name_of_twenty_chars", num(std::string(40, '9'))}};
    // 140 for the name, 126 for the value cut to 18 characters, and 80 of fixed space: 346, which
    // is between the limits, so neither of them hides the sum.
    EXPECT_EQ(width_of(wide), 20 * kW + 18 * kW + 16 + 64);
    wide.vars = {{std::string(100, 'v'), num("1")}};
    EXPECT_EQ(width_of(wide), 440);
    wide.vars = {};
    wide.arg_texts = {"1", "2"};
    EXPECT_EQ(width_of(wide), 240);
    // A continuation: the gap counts three characters, an arriving value
    // its description less one and a half.
    wide.continuation = std::vector<PendingSegment>{segment::Text{std::string(30, '(')}, segment::Gap{}};
    wide.incoming = num("12345");
    // 30 characters of text and 3 for the gap, plus 5 - 1.5 for the value, make 36.5 characters:
    // 255.5 + 100 = 355.5.
    EXPECT_EQ(width_of(wide), kW * (33 + 3.5f) + 16 + 84);
}

TEST(VizReachable, BreadthFirstOnceEachAndCapped) {
    VizRecording rec;
    // A cycle: 1 -> 2 -> 1, and 2 also points at 3 (recorded only later).
    VizObject a = object(1, "cons");
    a.first = num("1");
    a.rest = ref(2);
    VizObject b = object(2, "vector");
    b.items = {ref(1), ref(3), num("4"), ref(3)};
    rec.history[1].push_back({0, a});
    rec.history[2].push_back({0, b});
    // This version is dated step 5, so a walk at step 0 finds no object 3 and leaves it out.
    rec.history[3].push_back({5, object(3, "box")});
    // The walk takes its roots by address, so each one needs a named variable that outlives the
    // call.
    const VizRef r1 = ref(1), prim = num("2");
    EXPECT_EQ(reachable_objects(rec, 0, {&prim, &r1}), (std::vector<std::uint64_t>{1, 2}));
    // Object 2 points at 3 twice and back at 1, yet each id is listed once.
    EXPECT_EQ(reachable_objects(rec, 5, {&r1}), (std::vector<std::uint64_t>{1, 2, 3}));

    // A hash of 400 boxes: exactly the first 300 in walk order.
    VizObject h = object(1000, "hash");
    for (std::uint64_t i = 0; i < 400; ++i) {
        h.pairs.emplace_back(num(std::to_string(i)), ref(2000 + i));
        rec.history[2000 + i].push_back({0, object(2000 + i, "box")});
    }
    rec.history[1000].push_back({0, h});
    const VizRef hr = ref(1000);
    const auto ids = reachable_objects(rec, 0, {&hr});
    ASSERT_EQ(ids.size(), 300u);
    EXPECT_EQ(ids[0], 1000u);
    // The hash itself takes the first of the 300 places, which leaves 299 boxes: 2000 to 2298.
    EXPECT_EQ(ids[299], 2298u);
}

TEST(VizTree, NodesInPreOrderWithBoundedWidthAndDepth) {
    VizRecording rec;
    VizStep s;
    s.kind = "define";
    // 1 has 2 on the left and #false on the right; 2 shares 3 on both sides.
    s.objects = {node(3, VizPrimRef{"#false", "bool"}, VizPrimRef{"#false", "bool"}), node(2, ref(3), ref(3)),
                 node(1, ref(2), VizPrimRef{"#false", "bool"}), node(9, ref(1), VizPrimRef{"#false", "bool"}, "other")};
    record_step(rec, std::move(s));
    std::unordered_set<std::uint64_t> placed;
    std::vector<ObjectTreeNode> nodes;
    // The return value is the root's index in nodes, not its id.
    EXPECT_EQ(layout_object(1, 0, rec, 0, placed, nodes, kW), 0u);
    ASSERT_EQ(nodes.size(), 3u);
    // Children are indexes into nodes as well: 1 stands for object 2. The #false on the right
    // keeps its slot as an empty link.
    EXPECT_EQ(nodes[0].children, (std::vector<std::optional<std::size_t>>{1, std::nullopt}));
    // The left link has already placed object 3, so the right link to it stays empty and the
    // shared node gets a single box.
    EXPECT_EQ(nodes[1].children, (std::vector<std::optional<std::size_t>>{2, std::nullopt}));
    EXPECT_EQ(nodes[2].depth, 2u);
    EXPECT_EQ(nodes[0].width, 44);  // the label "1"
    // Object 9 points at 1 but is not below it, so the walk never places it.
    EXPECT_EQ(placed, (std::unordered_set<std::uint64_t>{1, 2, 3}));

    // Ten characters give 10 * 7 + 28 = 98. Short labels are widened to 44 and long ones held to
    // 220.
    const std::vector<std::pair<std::string, float>> widths = {{"abcdefghij", 98}, {"", 44}, {std::string(40, 'x'), 220}};
    for (const auto& [label, w] : widths) {
        VizObject o = object(50, "struct");
        o.name = "t";
        if (!label.empty()) o.fields = {{"v", num(label)}};
        VizRecording one;
        one.history[50].push_back({0, o});
        std::vector<ObjectTreeNode> out;
        std::unordered_set<std::uint64_t> seen;
        layout_object(50, 0, one, 0, seen, out, kW);
        EXPECT_EQ(out[0].width, w) << label;
    }

    // A chain of 60 nodes stops at depth 40.
    VizRecording chain;
    VizStep c;
    c.kind = "define";
    // Counting down to 1 ends when i reaches 0, so the unsigned counter does not wrap.
    for (std::uint64_t i = 60; i >= 1; --i) {
        VizObject o = object(i, "struct");
        o.name = "link";
        o.fields = {{"v", num("0")}, {"next", i == 60 ? VizRef(empty_list()) : ref(i + 1)}};
        c.objects.push_back(o);
    }
    record_step(chain, std::move(c));
    nodes.clear();
    placed.clear();
    layout_object(1, 0, chain, 0, placed, nodes, kW);
    // Depths 0 to 40 make 41 nodes. The last one does link to a further object, but that link is
    // left empty.
    ASSERT_EQ(nodes.size(), 41u);
    EXPECT_EQ(nodes.back().depth, 40u);
    EXPECT_EQ(nodes.back().children, (std::vector<std::optional<std::size_t>>{std::nullopt}));

    EXPECT_EQ(struct_fields_text(node(7, ref(1), empty_list()), {}), "7 \u2022 empty");
    // With all its fields left out, a struct falls back to its name; with neither fields nor a
    // name, the text is empty.
    EXPECT_EQ(struct_fields_text(node(7, ref(1), empty_list()), {0, 1, 2}), "node");
    EXPECT_EQ(struct_fields_text(object(8, "struct"), {}), "");
    EXPECT_EQ(shorten_text("abcdefghijklmn", 14), "abcdefghijklmn");
    // The limit includes the ellipsis: of 15 characters, 13 are kept and the mark makes 14.
    EXPECT_EQ(shorten_text("abcdefghijklmno", 14), "abcdefghijklm\u2026");
}

TEST(VizObjectSizes, BoxesByKind) {
    VizObject img = object(1, "image");
    EXPECT_EQ(plain_object_size(img, kW), (VizRect{0, 0, 12, 12}));
    img.width = 280;
    img.height = 140;
    // The picture is shown at half size, 140 by 70, with 12 added each way. With no recorded size
    // only those 12 are left, as above.
    EXPECT_EQ(plain_object_size(img, kW), (VizRect{0, 0, 152, 82}));
    EXPECT_EQ(plain_object_size(object(2, "vector"), kW), (VizRect{0, 0, 48, 54}));
    EXPECT_EQ(plain_object_size(object(3, "hash"), kW), (VizRect{0, 0, 90, 64}));
    EXPECT_EQ(plain_object_size(object(4, "struct"), kW).y1, 38);
    VizObject vec = object(5, "vector");
    vec.items = {ref(1), num("1"), num(std::string(30, '1'))};
    // The reference and the one-digit number take 30 each, the thirty digits are held to 140
    // instead of growing with their length, and 8 is added once: 208.
    EXPECT_EQ(plain_object_size(vec, kW).x1, 30 + 30 + 140 + 8);
    VizObject other = object(6, "other");
    EXPECT_EQ(plain_object_size(other, kW), (VizRect{0, 0, 60, 30}));
    VizObject cell = object(7, "cons");
    EXPECT_EQ(cons_cell_width(cell, kW), 56);
    cell.first = num("12");
    // Two digits still fit in the 30 of an empty cell's value half, so the width stays at 56.
    EXPECT_EQ(cons_cell_width(cell, kW), 26 + 30);
    // A pair ending in a value other than the empty list shows it in its cdr.
    cell.rest = num("123456");
    EXPECT_TRUE(improper_rest(cell));
    // The link half grows from 26 to 6 * 7 + 14 = 56 to hold the value, for 86 in all.
    EXPECT_EQ(cons_cell_width(cell, kW), 30 + (6 * kW + 14));
    cell.rest = VizPrimRef{"'()", "empty"};
    EXPECT_FALSE(improper_rest(cell));
    EXPECT_EQ(cons_cell_width(cell, kW), 26 + 30);
    cell.rest = ref(1);
    // A reference leads on to another object, so it does not count as a value shown in the cell.
    EXPECT_FALSE(improper_rest(cell));
}

// A recording of one step holding the given frames, globals and objects.
VizRecording one_step(std::vector<SharedVizFrame> frames, std::vector<VizNamed> globals = {},
                      std::vector<VizObject> objects = {}, const char* kind = "call",
                      std::optional<VizRef> value = std::nullopt) {
    VizRecording rec;
    VizStep s;
    s.kind = kind;
    s.frames = std::move(frames);
    s.globals = std::move(globals);
    s.objects = std::move(objects);
    s.value = std::move(value);
    record_step(rec, std::move(s));
    return rec;
}

TEST(VizLayout, BoxesOfTheCallStack) {
    // The recording has only step 0. Asking for step 1 gives an empty diagram, not an error.
    EXPECT_TRUE(layout_diagram(one_step({}), 1, kW).frames.empty());

    VizRecording lone = one_step({}, {{"f", VizPrimRef{"f", "fn"}}});
    Diagram d = layout_diagram(lone, 0, kW);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_TRUE(d.frames[0].active);
    // A global holding a function gets no row, so the box keeps its empty height of 32.
    EXPECT_TRUE(d.frames[0].vars.empty());
    EXPECT_EQ(d.frames[0].rect.height(), 32);
    EXPECT_FALSE(d.focus_objects);
    lone.results = {{0, num("6")}};
    // A recorded result appears in the top-level box as a row named result.
    EXPECT_EQ(layout_diagram(lone, 0, kW).frames[0].vars, (std::vector<VizNamed>{{"result", num("6")}}));

    // Tail calls: the replaced frame leaves no box, the one after it is flagged.
    d = layout_diagram(one_step({frame("f"), frame("g", {}, 0, true), frame("h")}), 0, kW);
    // Box 0 is the top level, so f and h are boxes 1 and 2.
    ASSERT_EQ(d.frames.size(), 3u);
    EXPECT_EQ(d.frames[1].key, 1u);
    // Keys count the replaced frame too, so h has key 3 although it is the third box. A key
    // therefore depends on the place in the stack, not on how many boxes are shown.
    EXPECT_EQ(d.frames[2].key, 3u);
    EXPECT_FALSE(d.frames[1].tail_call);
    EXPECT_TRUE(d.frames[2].tail_call);
    d = layout_diagram(one_step({frame("f"), frame("g", {}, 0, true)}), 0, kW);
    ASSERT_EQ(d.frames.size(), 2u);
    // No frame follows the replaced one, so there is no box to flag.
    EXPECT_FALSE(d.frames[1].tail_call);

    // A return: the active box returns, the one above receives.
    d = layout_diagram(one_step({frame("f"), frame("g")}, {}, {}, "return", num("7")), 0, kW);
    // Box 2 is g, the active call, and box 1 is its caller f. The same value leaves one and
    // arrives in the other.
    EXPECT_EQ(d.frames[2].returns, num("7"));
    EXPECT_EQ(d.frames[1].incoming, num("7"));
    EXPECT_FALSE(d.frames[0].incoming);
    EXPECT_FALSE(d.frames[1].returns);
    d = layout_diagram(one_step({frame("f")}, {}, {}, "return", num("7")), 0, kW);
    // With f alone on the stack, the value goes to the top level.
    EXPECT_EQ(d.frames[0].incoming, num("7"));

    // Answers of questions.
    const std::vector<std::pair<std::optional<VizRef>, Answer>> answers = {
        {VizPrimRef{"#false", "bool"}, Answer::no}, {VizPrimRef{"false", "bool"}, Answer::no},
        {num("0"), Answer::yes},                     {std::nullopt, Answer::none},
        {ref(1), Answer::none}};
    // Only a false boolean, in either spelling, answers no. The number 0 answers yes, while a
    // missing value or an object reference gives no answer.
    for (const auto& [value, answer] : answers)
        EXPECT_EQ(layout_diagram(one_step({frame("f")}, {}, {}, "question", value), 0, kW).frames[1].answer, answer);

    VizRecording q = one_step({frame("f", {{"x", num("1")}}, 1)}, {}, {}, "question", num("1"));
    set_source_text(q, "(f 1)\n(< x\n     5)");
    VizStep& step = q.steps[0];
    // Positions count from 0: the five characters of (f 1) and a line break put the second
    // expression at 6. It is 12 characters long and ends exactly where the text does.
    step.pos = 6;
    step.span = 12;
    d = layout_diagram(q, 0, kW);
    // The line break and the indent after it shrink to one space.
    EXPECT_EQ(d.frames[1].question, "(< x 5)");
    EXPECT_FALSE(d.frames[0].question);
    EXPECT_EQ(d.frames[1].arg_texts, (std::vector<std::string>{"1"}));
    step.span = 13;
    // One character more would run past the end of the text, so no question is shown at all.
    EXPECT_FALSE(layout_diagram(q, 0, kW).frames[1].question);
}

TEST(VizLayout, ColumnIsCentredAndObjectsPlacedOnce) {
    // Boxes 240, 300 and 260 wide (with 5-unit characters, a variable name
    // of 43 or 35 characters and the value 1).
    const auto named = [](std::size_t chars) {
        return std::vector<VizNamed>{{std::string(chars, 'v'), num("1")}};
    };
    VizRecording rec = one_step({frame("f", named(43)), frame("g", named(35))}, {{"x", num("1")}});
    // Passes 5 as the character width. 43 characters of name and 1 of value then give 44 * 5 + 80
    // = 300, the width of the column.
    Diagram d = layout_diagram(rec, 0, 5);
    ASSERT_EQ(d.frames.size(), 3u);
    // Each box is centred in the widest one: (300 - 240) / 2 = 30 here and (300 - 260) / 2 = 20
    // for g.
    EXPECT_EQ(d.frames[0].rect.x0, 30);
    EXPECT_EQ(d.frames[1].rect.x0, 0);
    EXPECT_EQ(d.frames[2].rect.x0, 20);
    EXPECT_EQ(d.frames[1].rect.y0, d.frames[0].rect.y1 + 52);
    VizObject far = object(9, "box");
    rec = one_step({frame("f", named(43)), frame("g", {{"b", ref(9)}})}, {}, {far});
    // Objects start 80 to the right of the widest box: 300 + 80.
    EXPECT_EQ(layout_diagram(rec, 0, 5).objects.at(9).rect.x0, 380);

    // One object shared by two frames and another object: one box, placed
    // at the start of the object area.
    VizObject shared = object(5, "box");
    shared.items = {num("1")};
    VizObject holder = object(6, "vector");
    holder.items = {ref(5)};
    rec = one_step({frame("f", {{"a", ref(5)}}), frame("g", {{"b", ref(6)}, {"c", ref(5)}})}, {}, {shared, holder});
    d = layout_diagram(rec, 0, kW);
    EXPECT_EQ(d.object_order, (std::vector<std::uint64_t>{5, 6}));
    EXPECT_EQ(d.objects.at(5).rect.x0, 240 + 80);
    // Both objects can be reached from g, the active frame.
    EXPECT_EQ(d.focus_objects, (std::unordered_set<std::uint64_t>{6, 5}));

    // A list of 45 numbers: 40 cells in a row, then 5 more 66 lower.
    std::vector<VizObject> cells;
    for (std::uint64_t i = 1; i <= 45; ++i) {
        VizObject c = object(i, "cons");
        c.first = num("1");
        c.rest = i == 45 ? empty_list() : ref(i + 1);
        cells.push_back(c);
    }
    d = layout_diagram(one_step({frame("f", {{"l", ref(1)}})}, {}, cells), 0, kW);
    ASSERT_EQ(d.object_order.size(), 45u);
    EXPECT_EQ(d.objects.at(40).rect.y0, 0);
    EXPECT_EQ(d.objects.at(41).rect.y0, 66);
    // The second row starts under the first cell, not where the first row ended.
    EXPECT_EQ(d.objects.at(41).rect.x0, d.objects.at(1).rect.x0);
    EXPECT_EQ(d.objects.at(2).rect.x0, d.objects.at(1).rect.x1 + 24);

    // Boxes wrap past 720 units, but never the first of a row.
    std::vector<VizObject> wide;
    std::vector<VizNamed> vars;
    for (std::uint64_t i = 100; i < 103; ++i) {
        VizObject o = object(i, "other");
        o.text = std::string(60, 'o');  // 300 wide
        wide.push_back(o);
        vars.emplace_back("v", ref(i));
    }
    d = layout_diagram(one_step({frame("f", vars)}, {}, wide), 0, kW);
    EXPECT_EQ(d.objects.at(101).rect.y0, 0);
    // The first two boxes fit in 720, but a third would bring the row to 900 before gaps. It moves
    // down by a box height of 30 and a gap of 30.
    EXPECT_EQ(d.objects.at(102).rect.y0, 30 + 30);
    EXPECT_EQ(d.objects.at(102).rect.x0, 320);
}

TEST(VizLayout, TreesArePlacedByLevel) {
    std::vector<VizObject> tree = {node(3, VizPrimRef{"#false", "bool"}, VizPrimRef{"#false", "bool"}),
                                   node(2, VizPrimRef{"#false", "bool"}, VizPrimRef{"#false", "bool"}),
                                   node(1, ref(2), ref(3))};
    const Diagram d = layout_diagram(one_step({frame("f", {{"t", ref(1)}})}, {}, tree), 0, kW);
    // The order is root first and then left to right, whatever order the step lists its objects
    // in.
    ASSERT_EQ(d.object_order, (std::vector<std::uint64_t>{1, 2, 3}));
    const VizRect root = d.objects.at(1).rect, left = d.objects.at(2).rect, right = d.objects.at(3).rect;
    EXPECT_EQ(left.y0, root.y0 + 86);
    EXPECT_EQ(right.y0, left.y0);
    EXPECT_FLOAT_EQ((root.x0 + root.x1) / 2, ((left.x0 + right.x1) / 2));
    // Each leaf's two empty links make its subtree 70 wide around a 44 box.
    EXPECT_FLOAT_EQ(right.x0 - left.x1, 26 + 18);
    // Links are field indexes: left is 1 and right is 2, while val at 0 is no link.
    EXPECT_EQ(std::get<shape::TreeNode>(d.objects.at(1).shape).links, (std::vector<std::uint64_t>{1, 2}));
}

TEST(VizBoxAnim, GlideAndFade) {
    // The curve is cubic: 1 - 0.5 * 0.5 * 0.5 = 0.875. Input outside 0 to 1 is clamped, as the
    // next two checks show.
    EXPECT_FLOAT_EQ(ease_out(0.5f), 0.875f);
    EXPECT_EQ(ease_out(-1), 0);
    EXPECT_EQ(ease_out(2), 1);
    const VizRect a{0, 0, 100, 100}, b{100, 200, 300, 400};
    BoxAnimMap first, second;
    animate_box({}, 10.0, first, 1, 5, a);
    // The same id 5 under another first key is a separate box; the two must not overwrite each
    // other.
    animate_box({}, 10.0, first, 0, 5, b);
    // New: in place, fading in linearly; before its start, transparent.
    EXPECT_EQ(animate_box_fade(first, 10.0, {1, 5}, b), std::pair(a, 0.0f));
    // 0.175 s is half of the 0.35 s fade.
    EXPECT_FLOAT_EQ(animate_box_fade(first, 10.175, {1, 5}, b).second, 0.5f);
    EXPECT_EQ(animate_box_fade(first, 11.0, {1, 5}, b).second, 1.0f);
    EXPECT_EQ(animate_box_fade(first, 9.0, {1, 5}, b), std::pair(a, 0.0f));
    EXPECT_EQ(animate_box_fade(first, 10.0, {0, 5}, a).first, b);
    // A box with no entry is drawn at the rectangle passed in, fully opaque.
    EXPECT_EQ(animate_box_fade(first, 10.0, {0, 6}, a), std::pair(a, 1.0f));
    EXPECT_TRUE(animating(first, 10.2));
    EXPECT_FALSE(animating(first, 10.4));

    // Moved: from the old place, 0.875 of the way half-way, there at 0.35 s.
    animate_box(first, 11.0, second, 1, 5, b);
    EXPECT_EQ(animate_box_fade(second, 11.0, {1, 5}, a).first, a);
    // With 0.875 of the way done, the left edge is at 87.5 and the bottom at 100 + 0.875 * 300 =
    // 362.5.
    EXPECT_EQ(animate_box_fade(second, 11.175, {1, 5}, a).first, (VizRect{87.5f, 175, 275, 362.5f}));
    EXPECT_EQ(animate_box_fade(second, 11.35, {1, 5}, a).first, b);
    // The time first seen is carried over from the earlier map, so a move does not start a new
    // fade.
    EXPECT_EQ(animate_box_fade(second, 11.0, {1, 5}, a).second, 1.0f);
    // Only boxes animated into the new map are in it; one left out is simply gone.
    EXPECT_FALSE(second.contains({0, 5}));
    // Retargeted mid-way: the next glide starts where the box is drawn.
    BoxAnimMap third;
    animate_box(second, 11.1, third, 1, 5, a);
    const float e = ease_out(static_cast<float>(0.1 / 0.35));
    // 0.1 s is about 0.286 of the time and 0.636 of the way, so the new glide starts near x =
    // 63.6. Starting from the old target instead would make the box jump.
    EXPECT_FLOAT_EQ(third.at({1, 5}).from.x0, 100 * e);
    EXPECT_EQ(third.at({1, 5}).first_seen, 10.0);
}

TEST(VizCodeRuns, BracketsHeadsAndNumbers) {
    using C = CodeColour;
    // The first word after an opening bracket is coloured as a function, and later names as plain
    // text. Brackets and spaces are runs of their own, which is why the indexes below skip by two.
    EXPECT_EQ(code_runs("(< n 10)"), (std::vector<CodeRun>{{"(", C::muted},
                                                           {"<", C::function},
                                                           {" ", C::muted},
                                                           {"n", C::text},
                                                           {" ", C::muted},
                                                           {"10", C::number},
                                                           {")", C::muted}}));
    const auto runs = code_runs("( f nan -1e3)");
    // A space after the bracket does not stop f from being the head.
    EXPECT_EQ(runs[2], (CodeRun{"f", C::function}));
    EXPECT_EQ(runs[4], (CodeRun{"nan", C::number}));
    EXPECT_EQ(runs[6], (CodeRun{"-1e3", C::number}));
    const auto made = code_runs("(make-node 67 empty empty)");
    EXPECT_EQ(made[1], (CodeRun{"make-node", C::function}));
    EXPECT_EQ(made[3], (CodeRun{"67", C::number}));
    EXPECT_EQ(made[5], (CodeRun{"empty", C::text}));
    // A word after a closing bracket is no head, so b stays plain text.
    EXPECT_EQ(code_runs("a)b")[2], (CodeRun{"b", C::text}));
}

}  // namespace
}  // namespace nv::visualizer
