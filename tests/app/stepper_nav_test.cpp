/*
 * Checks the logic behind the stepper panel through plain function calls, with hand-made states in
 * place of a real stepper. One helper builds numbered steps whose source position equals their
 * index, so a counter text or a mark shows which step is current. Most tests pass such a state to
 * the navigation and sizing functions and compare the results. The test of moves needs an open
 * document as well, because moving also changes the editor's marks and can unpause the stepper.
 */
#include "app/stepper_nav.h"

#include <gmock/gmock.h>

#include "app/runner_events.h"
#include "app_fixture.h"

namespace nv {
namespace {

// The span covers one character at pos, so a test can tell steps apart by their marks: step 1
// marks 1..2.
StepperState::Record step_at(std::uint64_t pos) {
    Step s;
    s.before_src = SrcSpan{pos, 1};
    return s;
}

// An unfinished state stands for a stepper that may still send more steps, which the counter shows
// with a "+".
StepperState with_steps(std::size_t n, bool finished) {
    StepperState s;
    for (std::size_t i = 0; i < n; ++i) s.steps.push_back(step_at(i));
    s.finished = finished;
    return s;
}

TEST(StepperNav, PositionsAndCounter) {
    // The finish page adds one position only when it is asked for and the run ended cleanly: two
    // steps give 3 positions with it and 2 without. With no steps, a clean finish still gives one
    // page, while an error gives none.
    struct Case {
        StepperState state;
        bool count_finish;
        std::size_t positions;
        const char* counter;
    };
    StepperState failed = with_steps(2, true);
    // The error record takes a position like a step, so two steps and one failure make 3, with
    // nothing added for a finish.
    failed.steps.push_back(stepper_event::StepError{});
    StepperState errored = with_steps(0, true);
    errored.error = "boom";
    StepperState died = with_steps(3, true);
    died.error = "The stepper stopped.";
    const Case cases[] = {
        {with_steps(0, false), true, 0, "Starting…"},
        {with_steps(0, true), false, 0, "No steps"},
        {with_steps(0, true), true, 1, "Step 1 of 1"},
        {std::move(errored), true, 0, "No steps"},
        {with_steps(2, false), true, 2, "Step 1 of 2+"},
        {with_steps(2, true), true, 3, "Step 1 of 3"},
        {with_steps(2, true), false, 2, "Step 1 of 2"},
        // A failed last step or a stepper that died has no finish page.
        {std::move(failed), true, 3, "Step 1 of 3"},
        {std::move(died), true, 3, "Step 1 of 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(racket_ui::stepper_positions(c.state, c.count_finish), c.positions) << c.counter;
        EXPECT_EQ(racket_ui::stepper_counter(c.state, c.count_finish), c.counter);
    }
}

TEST(StepperNav, TheFinishSentenceOnlyAfterACleanFinish) {
    StepperState s = with_steps(2, true);
    s.current = 1;
    // The second argument says whether the finish has its own page. The sentence needs that to be
    // false, the last step to be current and the run to have succeeded.
    EXPECT_TRUE(racket_ui::finish_below_step(s, false));
    EXPECT_FALSE(racket_ui::finish_below_step(s, true));  // it has a page of its own
    s.current = 0;
    EXPECT_FALSE(racket_ui::finish_below_step(s, false));
    s.current = 1;
    // An error on the state swaps the sentences: the finish text goes and the error text appears
    // below the same last step.
    s.error = "The stepper stopped.";
    EXPECT_FALSE(racket_ui::finish_below_step(s, false));
    EXPECT_TRUE(racket_ui::error_below_step(s));
    s.error.reset();
    // Here the failure is itself the last record and the state's error is empty, so neither
    // sentence is added below it.
    s.steps.back() = stepper_event::StepError{};
    EXPECT_FALSE(racket_ui::finish_below_step(s, false));
    EXPECT_FALSE(racket_ui::error_below_step(s));
    // A failed step followed by further steps (the tests, run after the
    // error) still is no success: no sentence, no finish page.
    s.steps.front() = stepper_event::StepError{};
    // The last record is a good step again, so these checks fail if only the end of the list is
    // searched for errors.
    s.steps.back() = step_at(1);
    EXPECT_FALSE(racket_ui::finish_below_step(s, false));
    EXPECT_EQ(racket_ui::stepper_positions(s, true), 2u);
}

class StepperMoves : public testing::AppFixture {};

TEST_F(StepperMoves, MovesClampMarkTheStepAndAskForMoreOnce) {
    App& app = make();
    app.new_file();
    OpenDocument& doc = app.documents[0];
    type(doc, "(+ 1 2) (+ 3 4)\n");
    doc.racket.stepper = with_steps(3, false);
    StepperState& s = *doc.racket.stepper;
    // Starting paused makes a request for more steps visible: it clears this flag.
    s.paused = true;
    racket_ui::move_step(doc, racket_ui::StepMove::Back, true);
    // Going back from the first step stays at 0, and as this is not the last received step the
    // stepper remains paused.
    EXPECT_EQ(s.current, 0u);
    EXPECT_TRUE(s.paused);
    racket_ui::move_step(doc, racket_ui::StepMove::Forward, true);
    EXPECT_EQ(s.current, 1u);
    EXPECT_THAT(doc.editor.marks, ::testing::ElementsAre(Mark{1, 2, 1}));
    // The last step received asks a paused stepper for more, once.
    racket_ui::move_step(doc, racket_ui::StepMove::Last, true);
    EXPECT_EQ(s.current, 2u);
    EXPECT_FALSE(s.paused);
    racket_ui::move_step(doc, racket_ui::StepMove::Forward, true);
    // Three steps have arrived, so index 2 is the furthest a move can go while the run is
    // unfinished.
    EXPECT_EQ(s.current, 2u);
    EXPECT_EQ(racket_ui::stepper_trace_line(doc, true), "stepper panel: Step 3 of 3+ | mark 2..3");
    // The finish page has no mark.
    s.finished = true;
    // Finishing opens one more position after the three steps, so Last now lands on index 3, shown
    // as 4 of 4.
    racket_ui::move_step(doc, racket_ui::StepMove::Last, true);
    EXPECT_EQ(s.current, 3u);
    EXPECT_EQ(racket_ui::stepper_trace_line(doc, true), "stepper panel: Step 4 of 4 | no mark");
    // This destroys the state that s refers to, so s must not be used after it.
    doc.racket.stepper.reset();
    EXPECT_EQ(racket_ui::stepper_trace_line(doc, true), "stepper panel: start");
}

TEST(StepperNav, Sizes) {
    // The results fit four fifths of the given size, rounded: 12 gives 9.6, so 10 for macros,
    // while the stepper stays at 11. At 100 the stepper size is held at 38.
    EXPECT_EQ(racket_ui::stepper_font_size(12), 11);
    EXPECT_EQ(racket_ui::macro_font_size(12), 10);
    EXPECT_EQ(racket_ui::stepper_font_size(20), 16);
    EXPECT_EQ(racket_ui::macro_font_size(20), 16);
    EXPECT_EQ(racket_ui::stepper_font_size(100), 38);
    // A width of 760 is still too narrow for two columns, and a true second argument rules them
    // out at any width tested.
    EXPECT_TRUE(racket_ui::side_by_side(800, false));
    EXPECT_FALSE(racket_ui::side_by_side(760, false));
    EXPECT_FALSE(racket_ui::side_by_side(1200, true));
    // Two columns of 382 leave 36 of the 800 points unused; a single column takes the full width.
    EXPECT_FLOAT_EQ(racket_ui::step_column_width(800, true), 382);
    EXPECT_FLOAT_EQ(racket_ui::step_column_width(700, false), 700);
    // Pictures are scaled to the line height, so 200 by 100 at 19 is 38 wide. The width stays
    // between 0.4 and 8 line heights, here 7.6 and 152, and a height of 0 counts as 1, giving 5 *
    // 19 = 95.
    EXPECT_FLOAT_EQ(racket_ui::step_image_width(200, 100, 19), 38);
    EXPECT_FLOAT_EQ(racket_ui::step_image_width(10, 1000, 19), 7.6f);
    EXPECT_FLOAT_EQ(racket_ui::step_image_width(1000, 1, 19), 152);
    EXPECT_FLOAT_EQ(racket_ui::step_image_width(5, 0, 19), 95);
    // Hover previews: small pictures doubled, large ones down to 320 points.
    EXPECT_FLOAT_EQ(racket_ui::step_preview_scale(20, 10), 2);
    EXPECT_FLOAT_EQ(racket_ui::step_preview_scale(160, 40), 2);
    EXPECT_FLOAT_EQ(racket_ui::step_preview_scale(200, 640), 0.5f);
    EXPECT_FLOAT_EQ(racket_ui::step_preview_scale(0, 0), 2);
}

TEST(StepperNav, MacroPagingStaysInsideTheList) {
    MacroState m;
    EXPECT_EQ(racket_ui::macro_header(m), "");
    // With an empty list there is no page to move to, so the index has to stay at 0.
    racket_ui::macro_move(m, 1);
    EXPECT_EQ(m.index, 0u);
    MacroStep a, b;
    a.name = "swap!";
    b.name = "unless";
    m.steps = {a, b};
    racket_ui::macro_move(m, -1);
    EXPECT_EQ(m.index, 0u);
    racket_ui::macro_move(m, 1);
    racket_ui::macro_move(m, 1);
    EXPECT_EQ(m.index, 1u);
    // The index counts from 0 and the header from 1, so index 1 of two steps reads "Step 2 of 2".
    EXPECT_EQ(racket_ui::macro_header(m), "Step 2 of 2  ·  unless");
}

}  // namespace
}  // namespace nv
