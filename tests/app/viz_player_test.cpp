// The Visualizer player's rules without a window: toolbar fitting, the
// counter, speeds, the timeline, playback and step requests.

#include <gtest/gtest.h>

#include "app/viz_player.h"

namespace nv::racket_ui {
namespace {

// Makes a state whose recording has one step per entry of `depths`, so the two lists keep equal
// length, and gives the steps their own position as index. The loop needs `depths.size()`, so the
// move into the recording comes after it. Playback fields keep their defaults; tests set `current`
// and `playing` themselves.
VizState with_steps(std::vector<std::uint64_t> depths, bool finished = true) {
    VizState v;
    v.recording.steps.resize(depths.size());
    for (std::size_t i = 0; i < depths.size(); ++i) v.recording.steps[i].index = i;
    v.recording.depths = std::move(depths);
    v.recording.finished = finished;
    return v;
}

TEST(VizToolbar, GroupsShedTheirButtonsAsThePanelNarrows) {
    // The limits are inclusive. At 520 step over and step out still fit; half a point less drops
    // them while first and last stay, and those are gone at 339.
    EXPECT_TRUE(viz_left_group(520).over_out);
    EXPECT_FALSE(viz_left_group(519.5f).over_out);
    EXPECT_TRUE(viz_left_group(519.5f).first_last);
    EXPECT_FALSE(viz_left_group(339).first_last);
    // Seven buttons, six gaps, 4 before step over and 8 after the group.
    EXPECT_EQ(viz_left_group(600).width, 7 * 30 + 6 * 2 + 4 + 8);
    // Three buttons remain, with two gaps and the 8 after the group: 90 + 4 + 8 = 102. The extra 4
    // goes away together with step over.
    EXPECT_EQ(viz_left_group(300).width, 3 * 30 + 2 * 2 + 8);

    // Label 20 wide, button 62: the speed button wants 110 free.
    struct Case {
        float free;
        bool record_again, fit, jump, speed;
    };
    // Buttons drop out in a fixed order as room shrinks: speed, jump, fit, then record again. An
    // icon button needs 32, so 64 holds two, 63 holds one and 31 holds none. At 173 three of them
    // take 96 and leave 77, short of the 110 the speed button wants.
    for (const Case& c : {Case{300, true, true, true, true}, Case{173, true, true, true, false},
                          Case{143, true, true, false, false}, Case{64, true, true, false, false},
                          Case{63, true, false, false, false}, Case{31, false, false, false, false}}) {
        // The left group ends at 100 and the panel's usable edge is 100 + free, so `free` is
        // exactly the room between them.
        const VizRightGroup g = viz_right_group(100, 100 + c.free, 20, 62);
        EXPECT_EQ(g.record_again, c.record_again) << c.free;
        EXPECT_EQ(g.fit, c.fit) << c.free;
        EXPECT_EQ(g.jump, c.jump) << c.free;
        EXPECT_EQ(g.speed, c.speed) << c.free;
    }
    // With 300 free all four are shown, so the group starts at 400 - 96 - 62 = 242. When nothing
    // fits, its left edge falls back to the right edge.
    EXPECT_EQ(viz_right_group(100, 400, 20, 62).left, 400 - 3 * 32 - 62);
    EXPECT_EQ(viz_right_group(100, 120, 20, 62).left, 120) << "nothing shown";
}

TEST(VizToolbar, CounterSpeedAndZoomTexts) {
    // Steps are counted from 0 inside and from 1 on screen, so 11 reads as 12. The plus sign marks
    // a recording that is still growing.
    EXPECT_EQ(viz_counter_text(11, 340, false), "Step 12 of 340+");
    EXPECT_EQ(viz_counter_short(11, 340, false), "12/340+");
    EXPECT_EQ(viz_counter_text(0, 1, true), "Step 1 of 1");
    // From a fresh recording the button cycles 2× → 4× → 8× → 1× → 2×.
    float speed = VizState{}.speed;
    // The first label is taken before any press, hence five labels for four speeds. Label and
    // stored speed differ: 2.5 reads 2×, 5 reads 4× and 10 reads 8×.
    std::vector<std::string_view> labels{viz_speed_label(speed)};
    std::vector<float> speeds;
    for (int i = 0; i < 4; ++i) {
        speed = viz_next_speed(speed);
        speeds.push_back(speed);
        labels.push_back(viz_speed_label(speed));
    }
    EXPECT_EQ(speeds, (std::vector<float>{5.0f, 10.0f, 1.0f, 2.5f}));
    EXPECT_EQ(labels, (std::vector<std::string_view>{"2×", "4×", "8×", "1×", "2×"}));
    EXPECT_EQ(viz_zoom_text(1.0f), "100%");
    EXPECT_EQ(viz_zoom_text(2.5f), "250%");
}

TEST(VizTimeline, HistogramPlayheadAndStepUnderThePointer) {
    // One step: no histogram, the playhead at the right end.
    EXPECT_TRUE(viz_timeline_bars({3}, 10, 100, 64, 110).empty());
    // A single step leaves no distance to divide the width by, so the playhead goes to 10 + 100.
    EXPECT_EQ(viz_playhead_x(0, 1, 10, 100), 110);
    EXPECT_EQ(viz_timeline_step(50, 10, 100, 1), 0u);

    // Four steps over 4 points: one bucket each; depth 0 draws nothing.
    const auto bars = viz_timeline_bars({0, 1, 2, 1}, 0, 4, 64, viz_playhead_x(2, 4, 0, 4));
    // Step 0 has no bar, so `bars[0]` belongs to step 1. Bars stand on 62 and the deepest one is
    // 18 high: with a maximum of 2, depth 1 gets 9. The playhead for step 2 of 4 is at 4 * 2/3,
    // past the centre 2.5 but short of 3.5.
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].x0, 1);
    EXPECT_EQ(bars[0].x1, 2.5f);
    EXPECT_EQ(bars[0].top, 62 - 9);
    EXPECT_EQ(bars[1].top, 62 - 18) << "the deepest step reaches the full height";
    EXPECT_TRUE(bars[0].played);
    EXPECT_TRUE(bars[1].played) << "centre 2.5, playhead at 8/3";
    EXPECT_FALSE(bars[2].played);
    // More steps than points: a bucket takes the deepest of its steps.
    const auto many = viz_timeline_bars({0, 5, 0, 0, 0, 0}, 0, 2.5f, 64, 0);
    // The depth of 5 sits in one bucket and the other steps are all 0, so a single bar is left, at
    // full height.
    ASSERT_EQ(many.size(), 1u);
    EXPECT_EQ(many[0].top, 62 - 18);
    EXPECT_EQ(viz_max_depth({0, 0}), 1) << "an all-top-level run keeps a scale";

    // Eleven steps over 100 points lie 10 apart. At 56 the pointer is 4.6 steps in, which rounds
    // to 5; positions outside the track clamp to the first or last step.
    EXPECT_EQ(viz_timeline_step(-40, 10, 100, 11), 0u);
    EXPECT_EQ(viz_timeline_step(56, 10, 100, 11), 5u) << "the nearest step";
    EXPECT_EQ(viz_timeline_step(500, 10, 100, 11), 10u);
    EXPECT_EQ(viz_timeline_tooltip(3, 2), "Step 4: 2 calls deep");
    EXPECT_EQ(viz_timeline_tooltip(0, 1), "Step 1: 1 call deep");
}

TEST(VizPlayback, PlayFromTheEndRestartsAndAFinishedRunStopsAtItsLastStep) {
    VizState v = with_steps({0, 1, 0});
    v.current = 2;
    viz_toggle_play(v);
    EXPECT_TRUE(v.playing);
    EXPECT_EQ(v.current, 0u) << "play at the last step starts over";
    // The first tick advances at once instead of waiting an interval, so step 1 is current already
    // at time 10.0.
    EXPECT_EQ(viz_playback_tick(v, 10.0), 0.25) << "repaint after half the 2-per-second interval";
    EXPECT_EQ(v.current, 1u);
    viz_playback_tick(v, 10.3);
    EXPECT_EQ(v.current, 1u) << "0.3 s is short of the interval";
    // The wait counts from the last advance at 10.0, not from the tick at 10.3; otherwise 10.5
    // would be too early.
    viz_playback_tick(v, 10.5);
    EXPECT_EQ(v.current, 2u);
    EXPECT_TRUE(v.playing);
    // Reaching the last step leaves `playing` set; the next due tick finds no step to go to and
    // clears it.
    EXPECT_FALSE(viz_playback_tick(v, 11.0)) << "stopped at the end: no more repaints";
    EXPECT_FALSE(v.playing);
    EXPECT_EQ(v.current, 2u);

    // Still recording: playback waits at the end and moves on to a new step.
    VizState growing = with_steps({0, 1}, false);
    growing.current = 1;
    growing.playing = true;
    EXPECT_TRUE(viz_playback_tick(growing, 5.0));
    EXPECT_TRUE(growing.playing);
    EXPECT_EQ(growing.current, 1u);
    // A step and its depth are added together, since the two lists must stay the same length.
    growing.recording.steps.emplace_back();
    growing.recording.depths.push_back(0);
    viz_playback_tick(growing, 5.5);
    EXPECT_EQ(growing.current, 2u);
}

TEST(VizPlayback, RequestsStopPlaybackAndStayInsideTheRecording) {
    VizState one = with_steps({0});
    // With one step, moves in both directions and a jump far past the end all clamp to index 0.
    for (VizRequests r : {VizRequests{.move = VizMove::First}, VizRequests{.move = VizMove::Last},
                          VizRequests{.move = VizMove::Delta, .delta = 1}, VizRequests{.move = VizMove::Delta, .delta = -1},
                          VizRequests{.jump = 7}}) {
        viz_apply_requests(one, r);
        EXPECT_EQ(one.current, 0u);
    }
    VizState v = with_steps({0, 1, 2, 1, 0});
    v.playing = true;
    v.current = 3;
    viz_apply_requests(v, VizRequests{.move = VizMove::Delta, .delta = 1});
    EXPECT_EQ(v.current, 4u);
    EXPECT_FALSE(v.playing);
    v.playing = true;
    // A jump comes first, then the move from there.
    viz_apply_requests(v, VizRequests{.jump = 1, .move = VizMove::Delta, .delta = 1});
    // Jump to 1, then one forward gives 2. Moving first, or ignoring the jump, would end
    // elsewhere, because the state was at 4.
    EXPECT_EQ(v.current, 2u);
    EXPECT_FALSE(v.playing);
    viz_apply_requests(v, VizRequests{.move = VizMove::Last});
    EXPECT_EQ(v.current, 4u);
}

TEST(VizPlayback, JumpToTheCaretsLineWrapsAndIgnoresLinesWithoutSteps) {
    Buffer buffer("(define (f x)\n  (g x))\n(f 1)\n\n");
    VizState v = with_steps({0, 1, 2, 1});
    // Steps on lines 2, 0, 1 and 2.
    v.recording.steps[0].pos = 24;
    v.recording.steps[1].pos = 0;
    v.recording.steps[2].pos = 16;
    v.recording.steps[3].pos = 26;
    v.current = 3;
    buffer.set_selection(Selection::single(24, 24));
    EXPECT_TRUE(viz_jump_to_line(v, buffer));
    EXPECT_EQ(v.current, 0u) << "wraps past the end to the first step on line 2";

    buffer.set_selection(Selection::single(29, 29));
    v.current = 1;
    v.playing = true;
    EXPECT_FALSE(viz_jump_to_line(v, buffer)) << "no step on the empty line";
    EXPECT_EQ(v.current, 1u);
    EXPECT_TRUE(v.playing);
    // A position past the end of an edited document counts as its end.
    v.recording.steps[2].pos = 500;
    buffer.set_selection(Selection::single(30, 30));
    EXPECT_TRUE(viz_jump_to_line(v, buffer));
    // Offset 500 clamps to 30, the start of the last, empty line, where the caret is.
    EXPECT_EQ(v.current, 2u);
    v.current = 1;
    v.playing = true;

    // Only the current step is on the caret's line: playback just stops.
    buffer.set_selection(Selection::single(3, 3));
    EXPECT_TRUE(viz_jump_to_line(v, buffer));
    EXPECT_EQ(v.current, 1u);
    EXPECT_FALSE(v.playing);
}

TEST(VizLayout, ExplanationHeightLimitsAndKindLabels) {
    // The upper limit is the panel height less 200, so 600 allows 400. At 280 that would be 80,
    // below the minimum of 90, and the minimum wins.
    EXPECT_EQ(viz_clamp_explain_height(170, 280), 90) << "a panel under 290 keeps 90";
    EXPECT_EQ(viz_clamp_explain_height(20, 600), 90);
    EXPECT_EQ(viz_clamp_explain_height(900, 600), 400);
    EXPECT_EQ(viz_clamp_explain_height(250, 600), 250);
    // The six colours are all different, so a label that takes the wrong theme entry cannot pass
    // by chance.
    Theme t;
    t.warning = Color::rgb(1, 0, 0);
    t.success = Color::rgb(0, 1, 0);
    t.text_muted = Color::rgb(0, 0, 1);
    t.syntax.function.color = Color::rgb(2, 0, 0);
    t.syntax.variable.color = Color::rgb(0, 2, 0);
    t.syntax.keyword.color = Color::rgb(0, 0, 2);
    struct Case {
        const char* kind;
        std::string_view text;
        Color color;
    };
    for (const Case& c : {Case{"set", "SET!", t.warning}, Case{"call", "CALL", t.syntax.function.color},
                          Case{"return", "RETURN", t.success}, Case{"define", "DEFINE", t.syntax.variable.color},
                          Case{"question", "QUESTION", t.syntax.keyword.color}, Case{"result", "DONE", t.text_muted},
                          Case{"end", "DONE", t.text_muted}}) {
        EXPECT_EQ(viz_kind_label(c.kind, t).text, c.text);
        EXPECT_EQ(viz_kind_label(c.kind, t).color, c.color) << c.kind;
    }
}

}  // namespace
}  // namespace nv::racket_ui
