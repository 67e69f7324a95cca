/*
 * Feeds hand-made steps to record_step and checks what the recording keeps of them: merged
 * definitions, shared frames, object versions, results and link fields. Steps have to be recorded
 * in run order, because merging and sharing compare a new step with the one before it. The
 * navigation checks build recordings from step kinds and stack depths alone, then ask for the step
 * a jump lands on and for what a set of pressed keys does.
 */
#include <gtest/gtest.h>

#include "visualizer/recording.h"
#include "visualizer/step_keys.h"

namespace nv::visualizer {
namespace {

VizRef num(const char* v) { return VizPrimRef{v, "num"}; }
VizRef fn(const char* v) { return VizPrimRef{v, "fn"}; }
VizRef ref(std::uint64_t id) { return VizObjectRef{id}; }

VizStep step(const char* kind, std::vector<VizNamed> globals = {}, const char* name = nullptr) {
    VizStep s;
    s.kind = kind;
    // A null name leaves the step's name unset, which is not the same as an empty one.
    if (name) s.name = name;
    s.globals = std::move(globals);
    return s;
}

// Allocates a new frame on each call. Two recorded steps can therefore hold the same pointer only
// if record_step replaced an equal frame with the earlier one, and that is what the sharing test
// relies on.
SharedVizFrame frame(const char* name, bool replaced = false, std::vector<VizEval> done = {}) {
    return std::make_shared<const VizFrame>(VizFrame{name, {}, replaced, 0, 0, 1, std::move(done)});
}

// The field order matters to callers: val is at position 0 and next at position 1, the numbers
// that link_fields returns.
VizObject node(std::uint64_t id, VizRef val, VizRef next) {
    VizObject o;
    o.id = id;
    o.k = "struct";
    o.name = "node";
    o.fields = {{"val", std::move(val)}, {"next", std::move(next)}};
    return o;
}

TEST(VizRecording, ConsecutiveFunctionDefinitionsMerge) {
    VizRecording r;
    // Each definition step lists all globals so far, and the newest one has a value of kind fn.
    // The value's kind is what sets these steps apart from the definition of x further down.
    VizStep f = step("define", {{"f", fn("f")}}, "f");
    f.evals = {VizEval{1, 1, {}, num("1")}};
    f.output = "a";
    VizStep g = step("define", {{"f", fn("f")}, {"g", fn("g")}}, "g");
    g.evals = {VizEval{2, 1, {}, num("2")}};
    g.output = "b";
    // A call comes first so that the merged step lands at index 1, which shows that the merged
    // step keeps the first definition's place.
    record_step(r, step("call"));
    record_step(r, std::move(f));
    record_step(r, std::move(g));
    record_step(r, step("define", {{"f", fn("f")}, {"g", fn("g")}, {"h", fn("h")}}, "h"));
    ASSERT_EQ(r.steps.size(), 2u);
    const VizStep& merged = r.steps[1];
    EXPECT_EQ(merged.index, 1u);
    EXPECT_EQ(*merged.name, "f, g, h");
    // Evaluations and output are appended in order, f's before g's. The step for h has neither and
    // adds only its name.
    ASSERT_EQ(merged.evals.size(), 2u);
    EXPECT_EQ(merged.evals[0].pos, 1u);
    EXPECT_EQ(merged.output, "ab");
    // A merged step must not add a depth, or depths and steps would no longer match by index.
    EXPECT_EQ(r.depths.size(), r.steps.size());

    // A value definition between two functions keeps all three apart.
    VizRecording apart;
    record_step(apart, step("define", {{"f", fn("f")}}, "f"));
    // This step differs in kind from its neighbours only through x's value, a number. It joins
    // neither the function before it nor the one after it.
    record_step(apart, step("define", {{"f", fn("f")}, {"x", num("5")}}, "x"));
    record_step(apart, step("define", {{"f", fn("f")}, {"x", num("5")}, {"g", fn("g")}}, "g"));
    EXPECT_EQ(apart.steps.size(), 3u);
    EXPECT_EQ(apart.steps[2].index, 2u);
}

TEST(VizRecording, UnchangedFramesAreShared) {
    VizRecording r;
    VizStep a = step("call");
    a.frames = {frame("main"), frame("f"), frame("g")};
    VizStep b = step("call");
    // Each position tests one thing: main is equal, f differs in a flag, g differs in its
    // evaluations, and the last frame is extra.
    b.frames = {frame("main"), frame("f", true), frame("g", false, {VizEval{0, 1, {}, num("1")}}), frame("g")};
    VizStep c = step("call");
    c.frames = {frame("main")};
    record_step(r, std::move(a));
    record_step(r, std::move(b));
    record_step(r, std::move(c));
    const auto& s0 = r.steps[0].frames;
    const auto& s1 = r.steps[1].frames;
    // These compare pointers, not contents: equal means that one frame object is held by both
    // steps.
    EXPECT_EQ(s1[0], s0[0]);
    EXPECT_NE(s1[1], s0[1]);  // only `replaced` differs
    EXPECT_NE(s1[2], s0[2]);  // only `done` differs
    EXPECT_EQ(r.steps[2].frames[0], s0[0]);
    // The list itself is shared up to the first change: the later steps hold
    // no node of their own for main.
    EXPECT_EQ(s1.prefix(1).innermost(), s0.prefix(1).innermost());
    EXPECT_EQ(r.steps[2].frames.innermost(), s0.prefix(1).innermost());
    // main, f replaced, g, g: a replaced frame does not count.
    EXPECT_EQ(r.depths, (std::vector<std::uint64_t>{3, 3, 1}));
}

TEST(VizRecording, ResultsAndObjectHistory) {
    VizRecording r;
    // Steps 2 and 6 carry versions of object 7, step 3 is a result with a value, and step 5 is a
    // result without one.
    for (int i = 0; i < 7; ++i) {
        VizStep s = step(i == 3 ? "result" : "call");
        if (i == 2 || i == 6) {
            VizObject o;
            o.id = 7;
            o.k = "box";
            o.items = {num(i == 2 ? "2" : "6")};
            s.objects.push_back(o);
        }
        if (i == 5) s = step("result");  // no value: no result entry
        if (i == 3) s.value = num("9");
        record_step(r, std::move(s));
    }
    // Recording takes the objects out of the step and files them in the history, so the step's own
    // list ends up empty.
    EXPECT_TRUE(r.steps[2].objects.empty());
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].first, 3u);
    EXPECT_EQ(r.results[0].second, num("9"));
    // The lookup gives the latest version at or before the asked step: none at step 1, the one
    // from step 2 at step 4, and the one from step 6 at step 60, although the recording ends at 6.
    EXPECT_EQ(r.object_at(7, 1), nullptr);
    EXPECT_EQ(r.object_at(7, 4)->items[0], num("2"));
    EXPECT_EQ(r.object_at(7, 6)->items[0], num("6"));
    EXPECT_EQ(r.object_at(7, 60)->items[0], num("6"));
    EXPECT_EQ(r.object_at(8, 6), nullptr);
}

TEST(VizRecording, LinkFieldsOfRecursiveStructs) {
    VizRecording r;
    VizStep s = step("call");
    s.objects = {node(1, num("1"), VizPrimRef{"#false", "bool"}), node(2, num("2"), ref(1))};
    VizObject leaf;
    leaf.id = 3;
    leaf.k = "struct";
    leaf.name = "leaf";
    leaf.fields = {{"v", num("1")}, {"rest", VizPrimRef{"'()", "empty"}}};
    s.objects.push_back(leaf);
    record_step(r, std::move(s));
    // Node 2 points to another node through next, which marks position 1 as a link field for this
    // struct name.
    EXPECT_EQ(r.link_fields(r.history[2][0].object), (std::vector<std::uint64_t>{1}));
    // No field of leaf has held a leaf, so it has no links, even though its last field is empty.
    EXPECT_EQ(r.link_fields(r.history[3][0].object), std::nullopt);
    EXPECT_EQ(r.struct_fields["node"], (std::vector<std::string>{"val", "next"}));

    // Once the end field holds something else it no longer counts.
    VizStep later = step("call");
    later.objects = {node(4, num("3"), VizPrimRef{"#false", "bool"})};
    later.objects[0].fields.push_back({"tag", VizPrimRef{"'()", "empty"}});
    record_step(r, std::move(later));
    // The tag field holds empty, which can end a chain, so in a struct already known to link to
    // itself it counts as a link too, at position 2.
    EXPECT_EQ(r.link_fields(r.history[4][0].object), (std::vector<std::uint64_t>{1, 2}));
    VizStep other = step("call");
    other.objects = {node(5, num("3"), VizPrimRef{"#false", "bool"})};
    other.objects[0].fields.push_back({"tag", num("1")});
    record_step(r, std::move(other));
    EXPECT_EQ(r.link_fields(r.history[5][0].object), (std::vector<std::uint64_t>{1}));
}

TEST(VizRecording, SourceTextIsReadIntoItems) {
    VizRecording r;
    set_source_text(r, "(define (f λ) λ)\n(f 1)");
    // Lengths and positions count characters. Each λ is one character but two bytes in UTF-8, so a
    // byte count would give 24 here.
    EXPECT_EQ(r.source.size(), 22u);
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[1].start, 17u);
}

// A recording with the given kinds and depths.
VizRecording shaped(std::initializer_list<std::pair<const char*, int>> rows) {
    VizRecording r;
    for (auto [kind, depth] : rows) {
        VizStep s = step(kind);
        // None of the frames is marked as replaced, so the recorded depth of each step equals the
        // number in its row.
        for (int i = 0; i < depth; ++i) s.frames.push_back(frame("f"));
        record_step(r, std::move(s));
    }
    return r;
}

// (fact 3): define, then call/question down to depth 4, returns, result, end.
VizRecording fact3() {
    // Indices for the tests below: the calls are steps 1, 3, 5 and 7 at depths 1 to 4, the returns
    // are steps 9 to 12 at depths 4 to 1, the result is 13 and the end is 14.
    return shaped({{"define", 0}, {"call", 1}, {"question", 1}, {"call", 2}, {"question", 2}, {"call", 3},
                   {"question", 3}, {"call", 4}, {"question", 4}, {"return", 4}, {"return", 3}, {"return", 2},
                   {"return", 1}, {"result", 0}, {"end", 0}});
}

TEST(VizNavigation, TargetRules) {
    VizRecording r = fact3();
    // Stepping over a call goes to the return at the call's own depth: step 1 at depth 1 leads to
    // step 12.
    EXPECT_EQ(r.step_over_target(1), 12u);
    EXPECT_EQ(r.step_over_target(7), 9u);
    EXPECT_EQ(r.step_over_target(2), 3u);  // not a call: one step
    EXPECT_EQ(r.step_over_target(14), 14u);
    EXPECT_EQ(r.step_over_target(99), 14u);
    EXPECT_EQ(r.step_out_target(5), 10u);
    EXPECT_EQ(r.step_out_target(0), 14u);  // top level
    EXPECT_EQ(r.step_back_target(9), 8u);
    EXPECT_EQ(r.step_back_target(3), 2u);
    // Going back skips calls that have finished: from the return at depth 3 it passes steps 9, 8
    // and 7 at depth 4 and stops at step 6, the nearest earlier one no deeper than itself.
    EXPECT_EQ(r.step_back_target(10), 6u);
    EXPECT_EQ(r.step_back_target(13), 0u);
    EXPECT_EQ(r.step_back_target(0), 0u);

    // A call that never returns (truncated) goes to the last step.
    VizRecording cut = shaped({{"call", 1}, {"call", 2}, {"question", 2}});
    EXPECT_EQ(cut.step_over_target(0), 2u);
    EXPECT_EQ(cut.step_out_target(1), 2u);
    // A call ended by an error: the first step with a smaller depth.
    VizRecording failed = shaped({{"call", 1}, {"call", 2}, {"question", 2}, {"end", 0}});
    EXPECT_EQ(failed.step_over_target(1), 3u);

    VizRecording empty;
    // With no steps the targets are 0, so nothing may compute the last index as the size minus
    // one, which would wrap round.
    EXPECT_EQ(empty.step_over_target(0), 0u);
    EXPECT_EQ(empty.step_out_target(0), 0u);
    EXPECT_EQ(empty.step_back_target(0), 0u);
}

TEST(VizNavigation, KeyTable) {
    VizRecording r = fact3();
    struct Case {
        StepKeys keys;
        std::uint64_t current;
        std::optional<std::uint64_t> target;
        std::optional<int> move;
        bool playing_after;  // starting from false
    };
    // Plain arrows ask for a relative move and shifted arrows for a target step. When left and
    // right are held together, left wins in both forms. Up needs shift, while space toggles
    // playing with or without shift and next to an arrow.
    const Case cases[] = {
        {{.right = true}, 3, {}, 1, false},
        {{.left = true}, 3, {}, -1, false},
        {{.right = true, .left = true}, 3, {}, -1, false},
        {{.up = true}, 3, {}, {}, false},
        {{.right = true, .shift = true}, 1, 12, {}, false},
        {{.left = true, .shift = true}, 9, 8, {}, false},
        {{.right = true, .left = true, .shift = true}, 1, 0, {}, false},
        {{.right = true, .up = true, .shift = true}, 5, 10, {}, false},
        {{.up = true, .shift = true}, 0, 14, {}, false},
        {{.right = true, .shift = true}, 14, 14, {}, false},
        {{.space = true}, 3, {}, {}, true},
        {{.space = true, .shift = true}, 3, {}, {}, true},
        {{.right = true, .space = true}, 3, {}, 1, true},
        {{}, 3, {}, {}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The three outputs are new for each case, because handle_keys writes through references
        // and leaves those that do not apply untouched.
        bool playing = false;
        std::optional<std::uint64_t> target;
        std::optional<int> move;
        handle_keys(c.keys, r, c.current, playing, target, move);
        EXPECT_EQ(target, c.target) << "case " << i;
        EXPECT_EQ(move, c.move) << "case " << i;
        EXPECT_EQ(playing, c.playing_after) << "case " << i;
    }
}

}  // namespace
}  // namespace nv::visualizer
