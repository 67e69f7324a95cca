// The Visualizer panel in a headless App: a recorded run replayed from its
// runner events, stepped with the keys after a click, with the toolbar
// fitted to the panel's width, the zoom box and divider held to their
// limits, and the editor's marks shown only while the panel shows them.

#include <gtest/gtest.h>
#include <imgui.h>

#include <SDL_keycode.h>

#include <fstream>

#include "app/racket_commands.h"
#include "app/viz_marks.h"
#include "app_frame_fixture.h"
#include "kit/painter.h"
#include "kit/region.h"
#include "racket/chunk.h"
#include "racket/run_event.h"
#include "racket/run_event_reader.h"
#include "ui/racket_panels.h"

namespace nv {
namespace {

// (build 3) makes a chain of three structs, then (fact 3) runs.
visualizer::VizRecording recorded_run() {
    // EXPECT and not ASSERT, because a gtest ASSERT returns void and cannot stand in a function
    // with a result. If the file doesn't open, the loop reads nothing and SetUp's count of 29
    // steps fails instead.
    std::ifstream in(std::string(NV_SOURCE_DIR) + "/tests/visualizer/fixtures/chain_and_fact.jsonl");
    EXPECT_TRUE(in);
    ChunkAssembler chunks;
    RunEventReader events;
    visualizer::VizRecording rec;
    // The same length as the text SetUp puts in the editor, so an offset within one is within the
    // other.
    visualizer::set_source_text(rec, std::string(400, ' '));
    std::string line;
    while (std::getline(in, line)) {
        // Both readers live outside the loop, so what they hold carries from line to line; lines
        // that yield no event are skipped.
        auto event = events.read(std::move(chunks.push_line(line).value));
        if (!event) continue;
        if (auto* s = std::get_if<run_event::VizStepEvent>(&*event)) visualizer::record_step(rec, std::move(*s->step));
        if (std::holds_alternative<run_event::VizEnd>(*event)) rec.finished = true;
    }
    return rec;
}

// panel() draws the one panel into rect_ for a single frame, press() and click() build on it, and
// drawn() finds where a control landed so that tests can aim at it without fixed coordinates.
class VisualizerPanel : public testing::AppFrameFixture {
protected:
    void SetUp() override {
        open_window("visualizer-panel", ImVec2(1000, 800));
        app_->new_file();
        doc().editor.document.buffer.set_text(std::string(400, 'x'));
        doc().racket.viz.emplace();
        viz().recording = recorded_run();
        // 29 steps make 28 the last index, which the timeline test relies on.
        ASSERT_EQ(viz().recording.steps.size(), 29u);
    }
    // One frame of the panel alone, with key presses and the pointer.
    void panel(ImVec2 pointer = {300, 300}, bool down = false, std::vector<kit::KeyEvent> keys = {},
               bool press = false) {
        // Events are pushed before the panel is drawn, so it meets them in this same frame. `down`
        // is only the held state of the button and `press` adds the press event, so a test can
        // give one without the other.
        begin_frame(pointer, down);
        for (const kit::KeyEvent& k : keys) gui_.events().push(k);
        if (press) gui_.events().push(kit::PointerButtonEvent{pointer, 0, true, 1, {}});
        gui_.apply_focus_request();
        kit::Painter painter(ImGui::GetForegroundDrawList(), &gui_.fonts());
        racket_ui::show_panel(*app_, gui_, painter, rect_, PanelItem{PanelItem::Kind::Visualizer, 0});
        end_frame();
    }
    void press(int key, bool shift = false) {
        kit::KeyEvent k;
        k.key = key;
        k.mods.shift = shift;
        panel({300, 300}, false, {k});
    }
    // Three frames: the pointer arrives, the button goes down with its event, the button comes up.
    void click(ImVec2 at) {
        panel(at, false);
        panel(at, true, {}, true);
        panel(at, false);
    }
    // Where a control was last drawn, none when it never was.
    std::optional<ImVec2> drawn(std::string_view name) {
        // Gives the centre of the noted rectangle: (10, 20) to (30, 40) gives (20, 30). The lookup
        // gets a short ImGui frame of its own, outside those of panel().
        ImGui::NewFrame();
        const kit::Rect* r = kit::region::last_drawn(gui_, kit::region::id(name));
        ImGui::EndFrame();
        if (!r) return std::nullopt;
        return ImVec2((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2);
    }
    OpenDocument& doc() { return app_->documents[app_->active]; }
    VizState& viz() { return *doc().racket.viz; }
    // Smaller than the 1000 by 800 window, so a pointer at x 900 is in the window yet off the
    // panel.
    kit::Rect rect_{{0, 0}, {700, 600}};
};

TEST_F(VisualizerPanel, KeysStepOnceAClickInThePanelFreesThemFromTheEditor) {
    gui_.request_focus(doc().editor.id);
    panel();
    ASSERT_NE(gui_.focused(), 0u);
    press(SDLK_RIGHT);
    EXPECT_EQ(viz().current, 0u) << "the editor has the keys";
    click({300, 300});  // on the diagram
    EXPECT_EQ(gui_.focused(), 0u);
    press(SDLK_RIGHT);
    EXPECT_EQ(viz().current, 1u);
    press(SDLK_RIGHT, true);
    // Kept because the next key moves away from it. Being above 2 shows that the whole call was
    // passed, where a plain step from 1 would give 2.
    const std::uint64_t over = viz().current;
    EXPECT_EQ(over, viz().recording.step_over_target(1)) << "over the call";
    EXPECT_GT(over, 2u);
    press(SDLK_LEFT, true);
    EXPECT_EQ(viz().current, viz().recording.step_back_target(over)) << "back at the call's depth";
    EXPECT_LT(viz().current, over);
    viz().current = 1;
    press(SDLK_RIGHT);
    // Read before stepping out, as the target is worked out from the step the key was pressed on.
    const std::uint64_t inside = viz().current;
    press(SDLK_UP, true);
    EXPECT_EQ(viz().current, viz().recording.step_out_target(inside));
    press(SDLK_LEFT);
    EXPECT_EQ(viz().current, viz().recording.step_out_target(inside) - 1);

    press(SDLK_SPACE);
    EXPECT_TRUE(viz().playing);
    kit::KeyEvent space;
    space.key = SDLK_SPACE;
    panel({900, 300}, false, {space});
    EXPECT_TRUE(viz().playing) << "the pointer off the panel: the key is not ours";
    press(SDLK_SPACE);
    EXPECT_FALSE(viz().playing);
}

TEST_F(VisualizerPanel, ToolbarFitsItsWidth) {
    struct Case {
        float width;
        // Some flags speak for two controls that come and go together: `over` also for step out,
        // `first` also for last, `fit` also for record again.
        bool over, first, speed, jump, fit;
    };
    // Narrowest first: a control once drawn stays noted where it was.
    for (const Case& c : {Case{190, false, false, false, false, true}, Case{280, false, false, false, true, true},
                          Case{400, false, true, true, true, true}, Case{700, true, true, true, true, true}}) {
        close_window();
        // Each width gets a new document and recording, but gui_ keeps its notes: with 700 first,
        // the 190 case would still find viz-over.
        SetUp();
        rect_ = kit::Rect{{0, 0}, {c.width, 600}};
        panel();
        EXPECT_EQ(drawn("viz-over").has_value(), c.over) << c.width;
        EXPECT_EQ(drawn("viz-out").has_value(), c.over) << c.width;
        EXPECT_EQ(drawn("viz-first").has_value(), c.first) << c.width;
        EXPECT_EQ(drawn("viz-last").has_value(), c.first) << c.width;
        EXPECT_EQ(drawn("viz-speed").has_value(), c.speed) << c.width;
        EXPECT_EQ(drawn("viz-jump-line").has_value(), c.jump) << c.width;
        EXPECT_EQ(drawn("viz-fit").has_value(), c.fit) << c.width;
        EXPECT_EQ(drawn("viz-record-again").has_value(), c.fit) << c.width;
        EXPECT_TRUE(drawn("viz-next")) << c.width;
    }
}

TEST_F(VisualizerPanel, SpeedZoomAndFitButtons) {
    panel();
    const ImVec2 speed = *drawn("viz-speed");
    click(speed);
    EXPECT_EQ(viz().speed, 5.0f);
    click(*drawn("viz-speed"));
    EXPECT_EQ(viz().speed, 10.0f);

    const ImVec2 in = *drawn("viz-zoom-in"), out = *drawn("viz-zoom-out");
    EXPECT_TRUE(viz().canvas.fit_requested);
    for (int i = 0; i < 12; ++i) click(in);
    EXPECT_FLOAT_EQ(viz().canvas.zoom, 2.5f);
    EXPECT_FALSE(viz().canvas.fit_requested) << "a zoom click cancels the fit";
    for (int i = 0; i < 20; ++i) click(out);
    EXPECT_FLOAT_EQ(viz().canvas.zoom, 0.2f);
    click(*drawn("viz-fit"));
    EXPECT_TRUE(viz().canvas.fit_requested);
    // Clears the request left by viz-fit; without this click the last check would pass whatever
    // viz-zoom-fit did.
    click(in);
    click(*drawn("viz-zoom-fit"));
    EXPECT_TRUE(viz().canvas.fit_requested);
}

TEST_F(VisualizerPanel, TimelineAndDividerStayInBounds) {
    viz().playing = true;
    panel();
    const ImVec2 track = *drawn("viz-timeline");
    // With rect_ 700 wide this is x 687, near the right end of the track, and lands on the last
    // step, 28. The click also stops the playback begun above.
    click(ImVec2(rect_.max.x - 13, track.y));
    EXPECT_EQ(viz().current, 28u);
    EXPECT_FALSE(viz().playing);
    click(ImVec2(rect_.min.x + 12, track.y));
    EXPECT_EQ(viz().current, 0u);

    // Dragged far up, the pane stops at the panel's height less 200.
    const ImVec2 grip = *drawn("viz-divider");
    // The drag is told by the held button alone: hover, button down, a small move of 20, the leap
    // to y 5, release. One more frame shows that the height holds.
    panel(grip, false);
    panel(grip, true);
    panel(ImVec2(grip.x, grip.y - 20), true);
    panel(ImVec2(grip.x, 5), true);
    panel(ImVec2(grip.x, 5), false);
    panel();
    EXPECT_EQ(viz().explain_height, 600 - 200);
    // 280 less 200 leaves 80, below the floor of 90, so the floor wins.
    rect_.max.y = 280;
    panel();
    EXPECT_EQ(viz().explain_height, 90) << "a short panel keeps 90";
}

TEST_F(VisualizerPanel, OneStepRecordingKeepsEveryRequestAtItsStep) {
    // steps and depths run in parallel, one entry per step, and are cut together.
    viz().recording.steps.resize(1);
    viz().recording.depths.resize(1);
    panel();
    for (const char* name : {"viz-next", "viz-last", "viz-previous", "viz-over", "viz-out"}) {
        click(*drawn(name));
        EXPECT_EQ(viz().current, 0u) << name;
    }
}

// (car '()) fails before the program's first step: only its failed end is
// recorded, and the panel shows the error, as for a read error, rather than
// a player whose one step says to look elsewhere.
TEST_F(VisualizerPanel, RuntimeErrorBeforeTheFirstStepShowsItsMessage) {
    // Copied before steps is replaced; as the only step left it has to carry index 0.
    VizStep end = viz().recording.steps.back();
    ASSERT_EQ(end.kind, "end");
    end.index = 0;
    end.failed = true;
    viz().recording.steps = {end};
    viz().recording.depths.resize(1);
    viz().error = "car: contract violation\n  expected: pair?\n  given: '()";
    panel();
    EXPECT_TRUE(drawn("viz-visualize-again"));
    EXPECT_FALSE(drawn("viz-next"));
}

// Whole frames: the Visualizer in its dock beside other panels.
class VisualizerDock : public VisualizerPanel {
protected:
    void SetUp() override {
        VisualizerPanel::SetUp();
        app_->layout.reveal_panel(PanelItem{PanelItem::Kind::Visualizer, 0}, DockSide::Right);
    }
    static bool has_viz_marks(const EditorView& v) {
        return std::ranges::any_of(v.marks, [](const Mark& m) { return m.kind == racket_ui::kVizStepMark; });
    }
};

TEST_F(VisualizerDock, MarksGoWhenThePanelIsHiddenAndOthersStay) {
    frame();  // the editor takes in the text set up
    viz().current = 1;
    // Put ahead of the panel's own marks, so the removal has to pick by kind and not by position.
    doc().editor.marks.insert(doc().editor.marks.begin(), Mark{0, 4, 0});
    frame();
    EXPECT_TRUE(has_viz_marks(doc().editor));
    EXPECT_EQ(viz().highlighted_step, 1u);
    EXPECT_FALSE(doc().editor.inline_notes.empty()) << "the call's summary";

    // Revealing another panel on the same side is what hides the Visualizer.
    app_->layout.reveal_panel(PanelItem{PanelItem::Kind::Interactions, 0}, DockSide::Right);
    frame();
    EXPECT_FALSE(has_viz_marks(doc().editor));
    EXPECT_TRUE(doc().editor.inline_notes.empty());
    EXPECT_EQ(doc().editor.marks, (std::vector<Mark>{{0, 4, 0}}));
    EXPECT_FALSE(viz().highlighted_step);

    app_->layout.reveal_panel(PanelItem{PanelItem::Kind::Visualizer, 0}, DockSide::Right);
    frame();
    EXPECT_TRUE(has_viz_marks(doc().editor)) << "shown again, marked again";

    // A new recording starts without the old one's marks and notes.
    racket_ui::run_racket_command(*app_, Command::Visualize);
    // Checked with no frame in between, so the command itself must do the clearing and not the
    // next draw.
    EXPECT_TRUE(viz().recording.steps.empty());
    EXPECT_FALSE(has_viz_marks(doc().editor));
    EXPECT_TRUE(doc().editor.inline_notes.empty());
}

}  // namespace
}  // namespace nv
