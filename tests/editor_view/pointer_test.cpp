// Pointer gestures on the editor's text area, through the kit's regions and
// event list headlessly.

#include "editor_view/pointer.h"

#include "editor_view/scroll.h"
#include "frame_fixture.h"
#include "input_fixture.h"
#include "kit/region.h"

namespace nv::testing {
namespace {

// One frame of pointer state; a change of `down` pushes a button event
// carrying the modifiers.
struct Step {
    // Where the pointer rests during the frame. It goes into the button event, if there is one,
    // and to the frame itself.
    ImVec2 pos;
    bool down;
    // Letters for the held modifiers: 'c' sets ctrl and command together, 'a' alt, 's' shift. They
    // are read only in a frame where `down` changes, so they have no effect on a step that just
    // moves the pointer.
    const char* mods = "";
};

// The point over column `col` of line `line` (middle of the row).
ImVec2 at(int line, int col) { return ImVec2(46.0f + 8.0f * col, 16.0f + 20.0f * line); }

// Hover, press, release at one point. Starting from a raised button, the first step pushes no
// button event, so the three frames carry two.
std::vector<Step> click(ImVec2 p, const char* mods = "") { return {{p, false, mods}, {p, true, mods}, {p, false, mods}}; }
// One hover frame, then a press and a release for each click, so n = 2 gives five frames. All of
// them share one point and follow each other without a pause, which lets the presses count as a
// multiple click.
std::vector<Step> clicks(ImVec2 p, int n) {
    std::vector<Step> out{{p, false}};
    for (int i = 0; i < n; ++i) out.insert(out.end(), {{p, true}, {p, false}});
    return out;
}
// Joins gestures, such as one click and then a held second press that becomes a drag. The right
// side must be spelled std::vector<Step>{...}, since a bare braced list cannot be an operand.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs gestures through the pointer handler alone, without drawing the view. Each step is one
// frame: the kit first works out the region over the text area, then handle_pointer acts on that
// response.
class PointerTest : public EditorInputTest {
protected:
    view::PointerOutcome step(EditorView& v, const Step& s, EditorKind kind = EditorKind::Code) {
        std::vector<kit::InputEvent> evs;
        // Only a change of the button makes an event. A held button still reaches the frame as
        // s.down, so a drag is one press event followed by frames that merely move.
        if (s.down != down_) {
            kit::Modifiers m;
            std::string_view mods = s.mods;
            // Both are set, so a row does not depend on which of the two keys the editor reads as
            // its command key.
            m.ctrl = m.command = mods.find('c') != std::string_view::npos;
            m.alt = mods.find('a') != std::string_view::npos;
            m.shift = mods.find('s') != std::string_view::npos;
            evs.push_back(kit::PointerButtonEvent{s.pos, 0, s.down, 1, m});
            down_ = s.down;
        }
        view::PointerOutcome out;
        EditorOptions opts = options(kind);
        frame(std::move(evs), [&] {
            // This has to come before handle_pointer, which is given the response. The rectangle
            // ends at area_right and text_bottom, so the scroll bar strips lie outside it.
            area_ = kit::region::interact(gui_, v.id, kit::Rect{v.area_min, ImVec2(v.area_right, v.text_bottom)});
            out = view::handle_pointer(v, gui_, opts, area_);
        }, s.pos, s.down);
        return out;
    }
    // Drops each frame's outcome; a test that checks one calls step directly.
    void run(EditorView& v, const std::vector<Step>& steps, EditorKind kind = EditorKind::Code) {
        for (const Step& s : steps) step(v, s, kind);
    }
    // Lets the pointer rest past the double-click time.
    void rest(EditorView& v) {
        for (int i = 0; i < 40; ++i) step(v, {ImVec2(-100, -100), false});
    }
    // The button as the last step left it. It outlives a view, so a test that switches views has
    // to reset it.
    bool down_ = false;
    // The last frame's response, kept for a test that runs the scrolling step after the pointer
    // step.
    kit::RegionResponse area_;
};

// One table row. In the marked texts ¦ is an empty caret, ‹ the anchor and › the head, so "›aa bb
// cc‹" is a selection made backwards.
struct GestureCase {
    const char* name;
    const char* before;
    std::vector<Step> steps;
    const char* after;
    // Compared in every row, so a row that leaves it out asserts that the gesture queued no event.
    std::vector<EditorEvent> queued = {};
    EditorKind kind = EditorKind::Code;
};

TEST_F(PointerTest, GestureTable) {
    using editor_event::GoToDefinition;
    // In the backwards word drag, the second press at column 7 selects "cc", 6 to 8. Moving to
    // column 1 then puts the anchor at 8, the word's far end, and the head at 0, the start of
    // "aa".
    const std::vector<GestureCase> rows = {
        {"click places the caret", "¦abc def", click(at(0, 5)), "abc d¦ef"},
        {"the release of a click that moved a little places nothing", "¦abcdef",
         {{at(0, 1), false}, {at(0, 1), true}, {ImVec2(at(0, 1).x + 3, at(0, 1).y), false}}, "a¦bcdef"},
        {"right of a line's end lands at its end", "¦ab\ncd", click(at(0, 30)), "ab¦\ncd"},
        {"below the text lands on the last line", "¦ab\ncd", click(at(9, 1)), "ab\nc¦d"},
        {"ctrl+click moves the caret and asks for the definition", "¦(foo bar)", click(at(0, 6), "c"),
         "(foo b¦ar)", {GoToDefinition{6}}},
        {"alt+click adds a caret", "¦abcdef", click(at(0, 4), "a"), "¦abcd¦ef"},
        {"alt+click on a caret merges into it", "a¦bc", click(at(0, 1), "a"), "a¦bc"},
        {"shift+click keeps the anchor", "a‹bc›def", click(at(0, 5), "s"), "a‹bcde›f"},
        {"double click on an open bracket selects the form", "¦x (a b) y", clicks(at(0, 2), 2),
         "x ‹(a b)› y"},
        {"double click after a close bracket selects the form", "¦x (a b) y", clicks(at(0, 7), 2),
         "x ‹(a b)› y"},
        {"double click in a symbol selects it", "¦(define foo-bar 1)", clicks(at(0, 11), 2),
         "(define ‹foo-bar› 1)"},
        {"double click where there is no word changes nothing", "a¦   b", clicks(at(0, 3), 2), "a  ¦ b"},
        {"triple click selects the line through its break", "¦ab\ncd\nef", clicks(at(1, 1), 3),
         "ab\n‹cd\n›ef"},
        {"triple click on the last line selects to the end", "¦ab\ncd", clicks(at(1, 0), 3), "ab\n‹cd›"},
        {"drag selects from the press", "¦abcdefgh",
         {{at(0, 1), false}, {at(0, 1), true}, {at(0, 4), true}, {at(0, 6), true}, {at(0, 6), false}},
         "a‹bcdef›gh"},
        {"drag after a double click extends by words", "¦aa bb cc dd",
         clicks(at(0, 4), 1) + std::vector<Step>{{at(0, 4), true}, {at(0, 8), true}, {at(0, 8), false}},
         "aa ‹bb cc› dd"},
        {"word drag backwards keeps the word's end", "¦aa bb cc dd",
         clicks(at(0, 7), 1) + std::vector<Step>{{at(0, 7), true}, {at(0, 1), true}, {at(0, 1), false}},
         "›aa bb cc‹ dd"},
        {"a press in the gutter places nothing", "ab¦c", click(ImVec2(20, 16)), "ab¦c"},
        {"the REPL input has no gutter", "ab¦c", click(ImVec2(1, 10)), "¦abc", {}, EditorKind::Repl},
        {"the vertical scroll bar strip is not the text's", "ab¦c", click(ImVec2(795, 16)), "ab¦c"},
    };
    for (const GestureCase& row : rows) {
        auto v = make_view(row.before, row.kind);
        down_ = false;
        run(*v, row.steps, row.kind);
        EXPECT_EQ(render(v->document), row.after) << row.name;
        EXPECT_EQ(v->events, row.queued) << row.name;
        // The rows share one gui_, so without this pause the next row's first press could count as
        // a further click of this row's gesture.
        rest(*v);
    }
}

TEST_F(PointerTest, PressStateAcrossTheClick) {
    auto v = make_view("¦abcdef");
    // The goal column, the completion list and the valid smooth caret are set up only so that the
    // press can be seen to clear them.
    v->goal_column = 5;
    v->completion = CompletionPopup{{{"x"}}, 0, 0};
    v->smooth_caret.valid = true;
    step(*v, {at(0, 2), false});
    auto out = step(*v, {at(0, 2), true});
    EXPECT_TRUE(out.ran);
    EXPECT_FALSE(out.multi_click);
    EXPECT_TRUE(v->press_placed_caret);
    // Both ends are 2 because a plain press starts from an empty range at the clicked column.
    EXPECT_EQ(v->drag_origin, std::make_optional(std::make_pair<std::uint64_t, std::uint64_t>(2, 2)));
    EXPECT_FALSE(v->goal_column.has_value());
    EXPECT_FALSE(v->completion.has_value());
    EXPECT_FALSE(v->smooth_caret.valid) << "the caret jumps";
    EXPECT_TRUE(v->document.buffer.break_merge) << "the next edit starts a new undo step";
    EXPECT_TRUE(all_consumed());
    step(*v, {at(0, 2), false});
    EXPECT_TRUE(all_consumed()) << "the release of the same click is the editor's too";
    // The flag is checked after a further frame with the button up, not in the frame of the
    // release.
    step(*v, {at(0, 2), false});
    EXPECT_FALSE(v->press_placed_caret);

    // A double click reports itself so the context menu is not attached.
    rest(*v);
    // After the rest this counts as a first click, which makes the next press exactly a double
    // click.
    step(*v, {at(0, 2), true});
    step(*v, {at(0, 2), false});
    EXPECT_TRUE(step(*v, {at(0, 2), true}).multi_click);
}

TEST_F(PointerTest, DragAutoScrollsAndKeepsSelectingOutsideTheText) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line\n";
    auto v = make_view(text);
    v->scroll.y = 200;  // line 10 at the top
    // There is no release at the end, so the drag stays active for the steps below.
    run(*v, {{at(5, 1), false}, {at(5, 1), true}, {at(3, 1), true}});
    // 100 points above the text area: 30 points per frame.
    float before = v->scroll.y;
    step(*v, {ImVec2(at(0, 1).x, -100), true});
    // The speed is half the distance outside the area, at most 30: 100 points would give 50, which
    // is cut to 30.
    EXPECT_FLOAT_EQ(v->scroll.y, before - 30);
    step(*v, {ImVec2(at(0, 1).x, -100), true});
    EXPECT_FLOAT_EQ(v->scroll.y, before - 60);
    // Clamping at the top is the scrolling step's: it stops at 0.
    v->scroll.y = 10;
    // This step takes the scroll from 10 to -20, and the scroll_viewport call after it brings it
    // back to 0.
    step(*v, {ImVec2(at(0, 1).x, -100), true});
    view::scroll_viewport(*v, gui_, options(), area_, {100 * 20.0f, 0, false});
    EXPECT_FLOAT_EQ(v->scroll.y, 0);

    // Below the text area the drag keeps extending and scrolls down.
    v->scroll.y = 0;
    step(*v, {ImVec2(at(0, 2).x, 420), true});
    EXPECT_FLOAT_EQ(v->scroll.y, 10);
    auto r = v->document.buffer.selection.primary_range();
    EXPECT_EQ(r.anchor, v->document.buffer.line_to_char(15) + 1);
    EXPECT_EQ(r.head, v->document.buffer.line_to_char(20) + 2);
    step(*v, {ImVec2(at(0, 2).x, 420), false});
    EXPECT_FALSE(v->drag_origin.has_value()) << "the drag ended";

    EXPECT_FLOAT_EQ(view::drag_autoscroll(200, 0, 400), 0);
    EXPECT_FLOAT_EQ(view::drag_autoscroll(-10, 0, 400), -5);
    EXPECT_FLOAT_EQ(view::drag_autoscroll(500, 0, 400), 30);
}

TEST_F(PointerTest, StickyHeaderJumpIsTakenOnce) {
    auto v = make_view("¦a\nb\nc\nd");
    view::request_header_jump(gui_, v->id, 4);
    step(*v, {ImVec2(-100, -100), false});
    EXPECT_EQ(render(v->document), "a\nb\n¦c\nd");
    EXPECT_EQ(v->scroll_to_line, std::optional<std::uint64_t>(2));
    // Cleared by hand because the scrolling step, which normally takes it, does not run here. A
    // value after the next frame would mean the jump was served twice.
    v->scroll_to_line.reset();
    step(*v, {ImVec2(-100, -100), false});
    EXPECT_FALSE(v->scroll_to_line.has_value());
}

// The whole frame: a press on the text places the caret with the frame's
// own geometry and gives the view the keyboard focus.
class PointerThroughShowTest : public ViewFrameTest {};

TEST_F(PointerThroughShowTest, PressPlacesTheCaretAndFocuses) {
    auto v = make_view("¦(define x 1)\n(define y 2)");
    // The first frame fills in text_origin, char_width and row_height, which the point below is
    // computed from.
    frame(*v);
    const ImVec2 p(v->text_origin.x + 8.5f * v->char_width, v->text_origin.y + 1.5f * v->row_height);
    frame(*v, {}, p, false);
    frame(*v, {kit::PointerButtonEvent{p, 0, true, 1, {}}}, p, true);
    frame(*v, {kit::PointerButtonEvent{p, 0, false, 1, {}}}, p, false);
    EXPECT_EQ(render(v->document), "(define x 1)\n(define ¦y 2)");
    EXPECT_TRUE(gui_.has_focus(v->id));
    // A press in the gutter leaves the caret.
    const ImVec2 g(v->text_origin.x - 20, p.y - v->row_height);
    for (int i = 0; i < 30; ++i) frame(*v, {}, g, false);
    frame(*v, {kit::PointerButtonEvent{g, 0, true, 1, {}}}, g, true);
    frame(*v, {kit::PointerButtonEvent{g, 0, false, 1, {}}}, g, false);
    EXPECT_EQ(render(v->document), "(define x 1)\n(define ¦y 2)");
}

}  // namespace
}  // namespace nv::testing
