// What the Visualizer leaves in the editor and shows below its diagram:
// highlight ranges and their labels, marks and notes kept apart from other
// owners' marks, object colours, the output's tail and the code chip.

#include <gtest/gtest.h>

#include "app/viz_marks.h"
#include "util/utf8.h"

namespace nv::racket_ui {
namespace {

namespace piece = visualizer::piece;

// Builds one evaluation over a range given as start and length. Without a value the range can
// still be highlighted, but there is no result to put in a label.
VizEval eval(std::uint64_t pos, std::uint64_t span, std::optional<std::string> value) {
    VizEval e;
    e.pos = pos;
    e.span = span;
    if (value) e.value = VizRef(VizPrimRef{*value, "num"});
    return e;
}

struct Source {
    std::string text;
    // Finds a text and returns its position in characters, not bytes, by decoding everything
    // before it. The needle has to occur in the text: otherwise the length of the whole text comes
    // back.
    std::uint64_t at(std::string_view needle) const { return utf8::decode(text.substr(0, text.find(needle))).size(); }
};

TEST(VizHighlights, EachRangeOnceLabelledUnlessInsideAnother) {
    const Source src{"(check (g   a\n      b) (h 1) abcdefghijklmnopqrstuvwxyz0123456789ABCD)"};
    visualizer::VizRecording rec;
    visualizer::set_source_text(rec, src.text);
    VizStep step;
    step.index = 0;
    step.pos = 0;
    step.span = 6;  // "(check"
    // These come to 7, 23 and 29. The call to g spans a line break and is 15 characters long, so
    // it covers 7..22.
    const std::uint64_t g = src.at("(g"), h = src.at("(h"), long_text = src.at("abc");
    step.evals = {
        eval(0, 6, "1"),             // the step's own range
        eval(g, 15, "2"),            // (g a b), evaluated again below
        eval(h, 5, "3"),             // (h 1)
        eval(g, 15, "4"),
        eval(h + 1, 1, "5"),         // h, inside (h 1)
        eval(1, 3, "6"),             // inside the step's own range
        eval(long_text, 40, "7"),    // forty characters
        eval(long_text + 41, 0, std::nullopt),
    };
    const auto items = viz_step_highlight_ranges(rec, step, source_slice(rec));
    // The step's own range 0..6 is left out. The call to g was evaluated twice and appears once,
    // in the place and with the value of the later one, 4. Ranges inside another, such as h within
    // (h 1) or 1..4 within the step, keep their highlight but lose the label. Labels join broken
    // lines with single spaces and cut the quoted code to 32 characters, here 31 and the ellipsis.
    // The empty range at the end is widened to one character.
    const std::vector<HighlightItem> expected{
        {"(h 1) → 3", h, h + 5},
        {"(g a b) → 4", g, g + 15},
        {std::nullopt, h + 1, h + 2},
        {std::nullopt, 1, 4},
        {"abcdefghijklmnopqrstuvwxyz01234… → 7", long_text, long_text + 40},
        {std::nullopt, long_text + 41, long_text + 42},
    };
    EXPECT_EQ(items, expected);
}

TEST(VizMarks, FollowTheStepKeepOtherMarksAndClampToTheDocument) {
    visualizer::VizRecording rec;
    visualizer::set_source_text(rec, "(define (f x) (+ x 1))\n(f 41)\n");
    VizStep call;
    call.kind = "return";
    // Position 23 is the start of (f 41) on the second line, and 14 below is the start of (+ x 1).
    call.pos = 23;
    call.span = 6;
    call.evals = {eval(14, 7, "42")};
    visualizer::record_step(rec, call);
    VizStep plain;
    plain.kind = "end";
    visualizer::record_step(rec, plain);

    // The document was cut short after the run: marks end at its end,
    // labels still quote what ran.
    EditorView view("(define (f x) (+ x 1))\n(f", 1);
    // These two marks belong to other owners, told apart by the last number. They have to survive
    // each update and the final clearing.
    view.marks = {Mark{0, 3, 0}, Mark{5, 9, 1}};
    VizState viz;
    // The recording is moved here, so from now on it must be read through viz.
    viz.recording = std::move(rec);
    const auto ex = visualizer::explain::explain_step(viz.recording, viz.recording.steps[0],
                                                      visualizer::explain::recording_reader(viz.recording));
    ASSERT_TRUE(update_viz_marks(view, viz, ex));
    // The step would end at 29, but the shortened document has only 25 characters, so its mark
    // becomes 23..25. The Visualizer's marks come after those already there.
    EXPECT_EQ(view.marks, (std::vector<Mark>{{0, 3, 0}, {5, 9, 1}, {23, 25, kVizStepMark}, {14, 21, kVizEvalMark}}));
    ASSERT_EQ(view.inline_notes.size(), 2u);
    EXPECT_EQ(view.inline_notes[0].offset, 23u);
    // The flag separates the two kinds of note: false for the step's summary, true for the value
    // of an evaluation.
    EXPECT_FALSE(view.inline_notes[0].flag) << "the summary";
    EXPECT_EQ(view.inline_notes[0].text, visualizer::explain::step_summary(viz.recording.steps[0], ex));
    EXPECT_EQ(view.inline_notes[1], (InlineNote{"(+ x 1) → 42", 14, true}));
    // The step already shown is remembered, so a second call changes nothing and reports that.
    EXPECT_FALSE(update_viz_marks(view, viz, ex)) << "once per step";

    // A step without a position, evaluations or summary leaves no marks.
    viz.current = 1;
    // An arbitrary distance from the top, so that any unwanted scrolling shows up in the check
    // below.
    view.scroll.y = 500;
    const auto end = visualizer::explain::explain_step(viz.recording, viz.recording.steps[1],
                                                       visualizer::explain::recording_reader(viz.recording));
    ASSERT_TRUE(update_viz_marks(view, viz, end));
    EXPECT_EQ(view.marks, (std::vector<Mark>{{0, 3, 0}, {5, 9, 1}}));
    EXPECT_TRUE(view.inline_notes.empty());
    EXPECT_EQ(view.scroll.y, 500) << "and does not scroll";

    // Going back to the first step puts marks and notes in place again, so that clearing has
    // something to remove.
    viz.current = 0;
    update_viz_marks(view, viz, ex);
    clear_viz_marks(view, viz);
    EXPECT_EQ(view.marks, (std::vector<Mark>{{0, 3, 0}, {5, 9, 1}}));
    EXPECT_TRUE(view.inline_notes.empty());
    // Clearing also forgets which step was shown, along with its marks.
    EXPECT_FALSE(viz.highlighted_step);
}

TEST(VizExplanation, SeventhObjectTakesTheFirstColour) {
    visualizer::Explanation ex;
    ex.headline = {piece::Object{"a", 10}, piece::Plain{" and "}, piece::Object{"b", 20}};
    ex.lines = {{piece::Object{"b", 20}, piece::Object{"c", 30}}, {piece::Value{"1"}, piece::Object{"d", 40}}};
    ex.evals = {{piece::Object{"e", 50}, piece::Object{"f", 60}, piece::Object{"a", 10}, piece::Object{"g", 70}}};
    // Ids are listed in order of first mention through headline, lines and evaluations. The
    // repeated 20 and 10 are not listed again, which leaves seven.
    EXPECT_EQ(explanation_object_ids(ex), (std::vector<std::uint64_t>{10, 20, 30, 40, 50, 60, 70}));
    const auto colours = viz_object_colours(ex);
    ASSERT_EQ(colours.size(), 7u);
    EXPECT_EQ(colours[0].second, Color::rgb(0x3B, 0x82, 0xF6));
    EXPECT_EQ(colours[5].second, Color::rgb(0x14, 0xB8, 0xA6));
    // There are six colours, so the seventh object, at index 6, wraps round to index 0 and shares
    // the first object's blue.
    EXPECT_EQ(colours[6], (std::pair<std::uint64_t, Color>{70, colours[0].second}));
}

TEST(VizExplanation, OutputTailCodeChipAndTruncationNote) {
    // Line breaks at the end are dropped and CR LF becomes LF, so output made only of breaks gives
    // an empty text.
    EXPECT_EQ(viz_output_tail("one\ntwo\n\n"), "one\ntwo");
    EXPECT_EQ(viz_output_tail("a\r\nb\r\n"), "a\nb");
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += std::to_string(i) + "\n";
    // At most twelve lines are kept, counted from the end: of 20 lines, 9 to 20 remain.
    EXPECT_EQ(viz_output_tail(twenty), "9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20");
    EXPECT_EQ(viz_output_tail("\n\n"), "");

    EXPECT_EQ(viz_code_chip("(f 1)"), " (f 1) ");
    const std::string eighty(80, 'x');
    EXPECT_EQ(viz_code_chip(eighty), " " + eighty + " ");
    // The limit is 80 characters without the space on each side. With 81 the code is cut to 79 and
    // the ellipsis, which is 80 again.
    EXPECT_EQ(viz_code_chip(eighty + "y"), " " + std::string(79, 'x') + "… ");

    VizState viz;
    viz.recording.steps.resize(3);
    viz.recording.steps[0].output = "a";
    viz.recording.steps[2].output = "b\n";
    // Output is joined from the first step up to and including the given one, with nothing put
    // between the parts. Step 1 printed nothing, so the text is still "a" there.
    EXPECT_EQ(viz_output_so_far(viz.recording, 1), "a");
    EXPECT_EQ(viz_output_so_far(viz.recording, 2), "ab\n");
    viz.current = 2;
    EXPECT_FALSE(viz_truncation_shown(viz));
    // The note needs both conditions: a recording that was cut short, and the last step, index 2
    // of three, being current.
    viz.recording.truncated = true;
    EXPECT_TRUE(viz_truncation_shown(viz));
    viz.current = 1;
    EXPECT_FALSE(viz_truncation_shown(viz)) << "only at the last step";
}

}  // namespace
}  // namespace nv::racket_ui
