/*
 * Checks the functions that turn document state into what an editor view shows. The first group
 * moves decorations through text changes and drops those an edit has made stale. The second
 * decides which diagnostics stay visible, depending on repeats and on editing_at, the offset that
 * remembers where the user is typing. The geometry group converts between offsets, columns and
 * pixels, mostly checking both directions against each other, and the layout group covers long
 * lines, images and horizontal scrolling. In a frame the order matters: shift_marks first, then
 * next_editing_at, then the mask, since offsets must refer to the current text.
 */
#include "editor/view_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "editor/document.h"
#include "editor/rope.h"
#include "util/utf8.h"

namespace nv {
namespace {

using view::shift_end;
using view::shift_start;

// ---- Shifting ----

struct ShiftCase {
    const char* name;
    TextChange change;  // [start, old_end) replaced by new_len chars
    std::uint64_t start, end;
    std::uint64_t want_start, want_end;
};

// A start and an end react differently to a change that touches them. A start inside the replaced
// text falls back to the change's start, while an end there goes to the end of the new text, so a
// partly replaced range covers the replacement. For [3, 4) under {2, 5, 2} that gives [2, 4).
// Offsets at or past old_end move by the difference in length, here 2 - 3 = -1.
TEST(ViewModelShift, RangeTable) {
    const ShiftCase cases[] = {
        {"before the change", {10, 12, 5}, 2, 4, 2, 4},
        {"after the change", {2, 5, 2}, 7, 9, 6, 8},
        {"partly replaced start grows over the insert", {2, 5, 2}, 3, 4, 2, 4},
        {"typed at the start joins", {3, 3, 1}, 3, 6, 3, 7},
        {"typed at the end joins", {6, 6, 1}, 3, 6, 3, 7},
        {"typed inside", {4, 4, 2}, 3, 6, 3, 8},
        {"whole range deleted becomes empty at the cut", {2, 10, 0}, 4, 6, 2, 2},
        {"tail replaced", {5, 8, 4}, 3, 6, 3, 9},
        {"head replaced", {1, 4, 1}, 3, 6, 1, 4},
        {"empty range, insertion at it", {5, 5, 3}, 5, 5, 5, 8},
        {"deletion ending at the start", {1, 3, 0}, 3, 6, 1, 4},
        {"deletion starting at the end", {6, 9, 0}, 3, 6, 3, 6},
    };
    for (const ShiftCase& c : cases) {
        std::uint64_t s = c.start, e = c.end;
        view::shift_range(s, e, c.change);
        EXPECT_EQ(s, c.want_start) << c.name;
        EXPECT_EQ(e, c.want_end) << c.name;
    }
    // Single offsets across "[2, 5) by two chars".
    const TextChange r{2, 5, 2};
    EXPECT_EQ(shift_start(7, r), 6u);
    EXPECT_EQ(shift_end(7, r), 6u);
    EXPECT_EQ(shift_start(3, r), 2u);
    EXPECT_EQ(shift_end(3, r), 4u);
    EXPECT_EQ(shift_start(5, r), 4u);
    EXPECT_EQ(shift_end(1, r), 1u);
}

// A message from a run speaks of the text that ran, so a change inside its range removes it, as it
// does a test result. Diagnostics with hide_while_editing survive even a deletion of their whole
// range. Insertions exactly at 3 or 8 touch [3, 8) without overlapping it.
TEST(ViewModelShift, OverlapDropsRunErrorsAndTestsButKeepsCheckSyntax) {
    struct Case {
        const char* name;
        TextChange change;
        bool overlaps;
    };
    const Case cases[] = {
        {"insertion strictly inside", {5, 5, 1}, true},
        {"insertion at the start", {3, 3, 1}, false},
        {"insertion at the end", {8, 8, 1}, false},
        {"deletion across the start", {1, 4, 0}, true},
        {"deletion ending at the start", {1, 3, 0}, false},
        {"deletion starting at the end", {8, 9, 0}, false},
        {"deletion covering it", {0, 20, 0}, true},
    };
    for (const Case& c : cases) {
        ViewDecorations d;
        d.diagnostics = {{.message = "run", .start = 3, .end = 8},
                         {.message = "syntax", .start = 3, .end = 8, .hide_while_editing = true}};
        d.test_results = {{.message = "", .start = 3, .end = 8, .failed = false}};
        view::apply_change(d, c.change);
        EXPECT_EQ(d.test_results.size(), c.overlaps ? 0u : 1u) << c.name;
        ASSERT_EQ(d.diagnostics.size(), c.overlaps ? 1u : 2u) << c.name;
        // "syntax" was added last, so back() finds it whether or not "run" is still before it.
        EXPECT_EQ(d.diagnostics.back().message, "syntax") << c.name;
    }
}

// One decoration of each sort starts at 10 or spans 10 to 12. The insertion takes 10 to 13 and the
// deletion takes that to 12, so a sort left out of apply_change would show up as an unmoved
// offset.
TEST(ViewModelShift, EveryDecorationMoves) {
    ViewDecorations d;
    d.marks = {{.start = 10, .end = 12, .kind = 3}};
    d.syntax_overlay = SyntaxOverlay{.arrows = {{1, 2, 10, 12, view::ArrowKind::Tail}},
                                     .tooltips = {{10, 12, "t"}},
                                     .unused_ranges = {{10, 12}}};
    d.bluebox = BlueBox{.offset = 10, .lines = {"(f x)"}};
    d.inline_notes = {{.text = "1", .offset = 10, .flag = false}, {.text = "2", .offset = 6, .flag = true}};
    d.editing_at = 6;
    // Three chars typed at offset 6; then [0, 1) deleted.
    view::apply_change(d, TextChange{6, 6, 3});
    // These offsets refer to the text after the insertion; changes have to be applied in the order
    // they were made.
    view::apply_change(d, TextChange{0, 1, 0});
    EXPECT_EQ(d.marks[0], (Mark{12, 14, 3}));
    EXPECT_EQ(d.syntax_overlay->arrows[0], (BindingArrow{0, 1, 12, 14, view::ArrowKind::Tail}));
    EXPECT_EQ(d.syntax_overlay->tooltips[0], (SyntaxTooltip{12, 14, "t"}));
    EXPECT_EQ(d.syntax_overlay->unused_ranges[0], (CharRange{12, 14}));
    EXPECT_EQ(d.bluebox->offset, 12u);
    EXPECT_EQ(d.inline_notes[0].offset, 12u);
    EXPECT_EQ(d.inline_notes[1].offset, 5u);  // start rule: an insertion at it stays after
    EXPECT_EQ(d.editing_at, 8u);              // end rule: follows the typed text
}

// Through a real document: the pending changes are taken once, in order.
TEST(ViewModelShift, ShiftMarksDrainsTheDocument) {
    Document doc("(define x 1)\n(f x)\n");
    ViewDecorations d;
    d.diagnostics = {{.message = "unbound", .start = 14, .end = 15, .hide_while_editing = true},
                     {.message = "boom", .start = 13, .end = 18}};
    // The first insertion moves "unbound" to [16, 17) and "boom" to [15, 20). The second, at 16,
    // is then strictly inside "boom", which goes, and at the start of "unbound", which grows to
    // [16, 18). Taken in the other order, the offsets would hit different characters.
    doc.buffer.apply_edits({Edit{"yy", 0, 0}}, std::nullopt, UndoKind::Other);
    doc.buffer.apply_edits({Edit{"z", 16, 16}}, std::nullopt, UndoKind::Other);  // inside "(f x)"
    view::shift_marks(d, doc);
    EXPECT_TRUE(doc.view_changes().empty());
    ASSERT_EQ(d.diagnostics.size(), 1u);
    EXPECT_EQ(d.diagnostics[0].start, 16u);
    EXPECT_EQ(d.diagnostics[0].end, 18u);  // typed at its start: joins it
    view::shift_marks(d, doc);             // nothing pending: unchanged
    EXPECT_EQ(d.diagnostics[0].end, 18u);
}

// ---- Visibility ----

TEST(ViewModelKeep, FirstLine) {
    // The line ends at the line feed, and a carriage return directly before it is cut as well. A
    // carriage return elsewhere stays part of the line.
    EXPECT_EQ(view::first_line("a\r\nb"), "a");
    EXPECT_EQ(view::first_line("a\rb\nc"), "a\rb");
    EXPECT_EQ(view::first_line("abc"), "abc");
    EXPECT_EQ(view::first_line("\nx"), "");
}

// The defaults give an error that editing neither hides nor protects from being dropped.
Diagnostic diag(std::uint64_t s, std::uint64_t e, std::string msg,
                DiagnosticSeverity sev = DiagnosticSeverity::Error, bool hide = false) {
    return Diagnostic{.message = std::move(msg), .start = s, .end = e, .severity = sev,
                      .hide_while_editing = hide};
}

// The straightforward pairwise rule, to check the linear one against.
std::vector<bool> pairwise_mask(const std::vector<Diagnostic>& ds, std::optional<std::uint64_t> at) {
    std::vector<bool> mask;
    for (std::size_t i = 0; i < ds.size(); ++i) {
        bool keep = !view::hidden_while_editing(ds[i], at);
        for (std::size_t j = 0; keep && j < i; ++j) {
            const Diagnostic& p = ds[j];
            // A hidden diagnostic must not count as the earlier twin, or neither of the two would
            // be shown. An earlier repeat that is itself masked does count; that changes nothing,
            // because the one it repeats matches too.
            if (view::hidden_while_editing(p, at)) continue;
            if (p.start == ds[i].start && p.end == ds[i].end && p.severity == ds[i].severity &&
                view::first_line(p.message) == view::first_line(ds[i].message))
                keep = false;
        }
        mask.push_back(keep);
    }
    return mask;
}

// A diagnostic is masked if it is hidden by editing, or if an earlier visible one has the same
// range, severity and first line. The message "\n" has an empty first line and so repeats "". Both
// ends of a range count for hiding: editing at 4 hides [1, 4) but not [5, 6). The table is run
// against both implementations, so the reference rule is tested as well.
TEST(ViewModelKeep, CasesTable) {
    using S = DiagnosticSeverity;
    struct Case {
        const char* name;
        std::vector<Diagnostic> ds;
        std::optional<std::uint64_t> editing_at;
        std::vector<bool> want;
    };
    const Case cases[] = {
        {"differ after the first line", {diag(1, 4, "bad\nmore"), diag(1, 4, "bad\r\nother")}, {}, {true, false}},
        {"different severities", {diag(1, 4, "bad"), diag(1, 4, "bad", S::Warning)}, {}, {true, true}},
        {"different ranges", {diag(1, 4, "bad"), diag(1, 5, "bad")}, {}, {true, true}},
        {"empty messages are equal", {diag(1, 4, ""), diag(1, 4, "")}, {}, {true, false}},
        {"empty never equals non-empty", {diag(1, 4, ""), diag(1, 4, "\n")}, {}, {true, false}},
        {"empty vs text", {diag(1, 4, ""), diag(1, 4, "x")}, {}, {true, true}},
        {"hidden while editing, ends included", {diag(1, 4, "a", S::Error, true), diag(5, 6, "b", S::Error, true)}, 4, {false, true}},
        {"editing_at inside a run error hides nothing", {diag(1, 4, "a")}, 2, {true}},
        {"a hidden one does not suppress a later twin",
         {diag(1, 4, "a", S::Error, true), diag(1, 4, "a")}, 2, {false, true}},
        {"a repeat still suppresses the next", {diag(1, 4, "a"), diag(1, 4, "a"), diag(1, 4, "a\nz")}, {}, {true, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view::keep_mask(c.ds, c.editing_at), c.want) << c.name;
        EXPECT_EQ(pairwise_mask(c.ds, c.editing_at), c.want) << c.name;
    }
}

TEST(ViewModelKeep, LinearMaskAgreesWithPairwiseRule) {
    std::uint64_t seed = 7;
    // A fixed seed makes a failing round repeatable. The multiplication wraps around in unsigned
    // arithmetic, and the result is taken from the high bits because the low bits of such a
    // generator repeat after short periods. n must not be 0.
    auto next = [&seed](std::uint64_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % n;
    };
    const char* messages[] = {"", "a", "a\nb", "a\r\nc", "b", "\n"};
    for (int round = 0; round < 200; ++round) {
        std::vector<Diagnostic> ds;
        // Small ranges make collisions frequent: up to 11 diagnostics share starts 0 to 3, lengths
        // 0 to 2 and six messages, four of which have a first line in common with another. Empty
        // lists occur too.
        for (std::uint64_t k = next(12); k > 0; --k) {
            const std::uint64_t s = next(4);
            ds.push_back(diag(s, s + next(3), messages[next(6)], DiagnosticSeverity(next(2)), next(2) == 1));
        }
        const std::optional<std::uint64_t> at =
            next(3) == 0 ? std::nullopt : std::optional<std::uint64_t>(next(7));
        ASSERT_EQ(view::keep_mask(ds, at), pairwise_mask(ds, at)) << "round " << round;
    }
}

// The two numbers passed to refresh stay the same throughout, so the filter has to notice a new
// editing_at and a shorter list by itself. With no editing the first diagnostic masks its twin; at
// 2 the first is hidden and the twin appears. An index past the list, such as 2, gives false.
TEST(ViewModelKeep, FilterRecomputesOnlyWhenItsInputsChange) {
    ViewDecorations d;
    d.diagnostics = {diag(1, 4, "a", DiagnosticSeverity::Error, true), diag(1, 4, "a")};
    DiagnosticFilter f;
    f.refresh(1, 0, d);
    EXPECT_TRUE(f.keep_diagnostic(0));
    EXPECT_FALSE(f.keep_diagnostic(1));
    EXPECT_FALSE(f.keep_diagnostic(2));
    d.editing_at = 2;
    f.refresh(1, 0, d);  // editing moved into the first: the second shows
    EXPECT_FALSE(f.keep_diagnostic(0));
    EXPECT_TRUE(f.keep_diagnostic(1));
    d.diagnostics.pop_back();
    f.refresh(1, 0, d);
    EXPECT_EQ(f.mask().size(), 1u);
}

// ---- editing_at ----

TEST(ViewModelEditing, FollowsTheCaretInsideTheTopLevelForm) {
    //                   0         1         2
    //                   0123456789012345678901234
    Document doc("(define (f x)\n  (g x))\n(h)");
    const std::optional<std::uint64_t> at = 18;  // inside "(g x)"
        // The first flag set makes the frame's offset the new editing_at. With the second flag
        // clear the value is dropped, and with the third clear it is kept without looking at the
        // caret. Otherwise it lasts while the caret is strictly inside the top-level form around
        // it, here offsets 1 to 21.
        EXPECT_EQ(view::next_editing_at(std::nullopt, EditingFrame{true, true, false, 5}, doc), 5u);
    EXPECT_EQ(view::next_editing_at(at, EditingFrame{false, false, true, 18}, doc), std::nullopt);
    EXPECT_EQ(view::next_editing_at(at, EditingFrame{false, true, true, 3}, doc), at);   // same form
    EXPECT_EQ(view::next_editing_at(at, EditingFrame{false, true, true, 21}, doc), at);  // before its close
    EXPECT_EQ(view::next_editing_at(at, EditingFrame{false, true, true, 22}, doc), std::nullopt);  // after
    EXPECT_EQ(view::next_editing_at(at, EditingFrame{false, true, true, 0}, doc), std::nullopt);   // at "("
    EXPECT_EQ(view::next_editing_at(at, EditingFrame{false, true, false, 24}, doc), at);  // selection unchanged
    // 23 is just before "(h)", so no form encloses it, although the caret at 25 is inside one. The
    // form is looked up from the remembered offset, not from the caret.
    EXPECT_EQ(view::next_editing_at(std::optional<std::uint64_t>(23), EditingFrame{false, true, true, 25}, doc),
              std::nullopt);  // top level: no enclosing form
    Document open("(define (f x)\n  (g x)\n");
    EXPECT_EQ(view::next_editing_at(at, EditingFrame{false, true, true, 21}, open), at);  // unclosed: no end
}

// Typing inside a Check Syntax error keeps it, hides it while the caret stays
// in the form, and shows it once the caret leaves.
TEST(ViewModelEditing, CheckSyntaxErrorHiddenWhileEditingInside) {
    Document doc("(f x)\n(g y)");
    ViewDecorations d;
    d.diagnostics = {diag(3, 4, "unbound x", DiagnosticSeverity::Error, true), diag(9, 10, "unbound y")};
    // The "x" goes in at the end of [3, 4), which therefore grows to [3, 5). The caret lands on 5,
    // and since ends count, that is enough to hide the error.
    doc.buffer.apply_edits({Edit{"x", 4, 4}}, Selection::single(5, 5), UndoKind::Typing);
    view::shift_marks(d, doc);
    d.editing_at = view::next_editing_at(d.editing_at, {true, true, true, doc.buffer.selection.head()}, doc);
    EXPECT_EQ(d.diagnostics[0].end, 5u);
    EXPECT_EQ(view::keep_mask(d.diagnostics, d.editing_at), (std::vector<bool>{false, true}));
    // The caret leaves the error but not "(f xx)", so editing_at stays at 5 and the error stays
    // hidden.
    d.editing_at = view::next_editing_at(d.editing_at, {false, true, true, 2}, doc);
    EXPECT_EQ(view::keep_mask(d.diagnostics, d.editing_at), (std::vector<bool>{false, true}));
    // In the changed text 9 lies inside "(g y)". editing_at is cleared and both messages show.
    d.editing_at = view::next_editing_at(d.editing_at, {false, true, true, 9}, doc);
    EXPECT_EQ(view::keep_mask(d.diagnostics, d.editing_at), (std::vector<bool>{true, true}));
}

// ---- Geometry ----

TEST(ViewModelGeometry, LongLineRoundTripsScrolledToItsMiddle) {
    // Advances vary so that piece positions, not a fixed width, decide.
    std::vector<float> advances(10'000);
    // Widths cycle from 6 to 10.5 pixels, so dividing by char_width would soon name the wrong
    // column.
    for (std::size_t i = 0; i < advances.size(); ++i) advances[i] = 6.0f + static_cast<float>(i % 7) * 0.75f;
    // 10,000 columns at 4096 a piece give pieces of 4096, 4096 and 1808. The pieces must join
    // without gaps, so the right edge of the last one is the total width.
    const LongLineLayout layout = view::layout_from_advances(advances, 4096);
    ASSERT_EQ(layout.pieces.size(), 3u);
    EXPECT_EQ(layout.pieces[1].start, 4096u);
    EXPECT_FLOAT_EQ(layout.pieces[2].x + layout.pieces[2].width, layout.total_width);
    const Rope text("(x)\n" + std::string(advances.size(), 'a') + "\n(y)");
    const GeometryFrame g{.text_start_x = 60, .text_top_y = 30, .scroll_x = layout.total_width / 2,
                          .scroll_y = 0, .row_height = 18, .char_width = 7};
    auto shape_of = [&](std::uint64_t line) { return line == 1 ? LineShape{&layout, nullptr} : LineShape{}; };
    const float y = view::line_top_y(g, {}, 1) + g.row_height / 2;
    // The bound is inclusive because the position after the last character is a valid caret place.
    // Scrolled to the middle, the early columns have x values left of the view and must still map
    // back.
    for (std::uint64_t c = 0; c <= advances.size(); ++c) {
        const float x = view::x_for_column(g, shape_of(1), c);
        ASSERT_EQ(view::hit_test(g, text, {}, shape_of, x, y), 4 + c) << "column " << c;
    }
    // Many small pieces: the same positions both ways.
    const LongLineLayout fine = view::layout_from_advances(advances, 97);
    // Adding up widths over 104 pieces rounds differently than over 3, hence the tolerance. The
    // columns below must still match exactly.
    EXPECT_NEAR(fine.total_width, layout.total_width, 0.5);
    for (std::uint64_t c = 0; c <= advances.size(); ++c)
        ASSERT_EQ(view::long_line_column(fine, view::long_line_x(fine, c)), c) << "column " << c;
    // Right of the line: its end; left of the text: column 0.
    EXPECT_EQ(view::hit_test(g, text, {}, shape_of, 1e9f, y), 4 + advances.size());
    // A point beyond either side is clamped to the line, and so is a column past its end.
    EXPECT_EQ(view::hit_test(g, text, {}, shape_of, -1e9f, y), 4u);
    EXPECT_FLOAT_EQ(view::long_line_x(layout, 20'000), layout.total_width);
}

TEST(ViewModelGeometry, HitTestOnShortLines) {
    const Rope text("ab\ncdef\r\nxyz");
    const GeometryFrame g{.text_start_x = 40, .text_top_y = 6, .row_height = 20, .char_width = 10};
    auto mono = [](std::uint64_t) { return LineShape{}; };
    struct Case {
        const char* name;
        float x, y;
        std::uint64_t want;
    };
    const Case cases[] = {
        {"below the text: last line, clicked column", 54, 500, 9 + 1},
        {"right of a crlf line's end: before its break", 400, 30, 7},
        {"left of the text: line start", 0, 30, 3},
        {"rounds to the nearer boundary", 40 + 16, 10, 2},
        {"above the text: first line", 51, -40, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(view::hit_test(g, text, {}, mono, c.x, c.y), c.want) << c.name;
    // A laid-out row with uneven widths: its boundary xs decide both ways.
    const std::vector<float> xs{0, 4, 20, 24};
    const LineShape row{nullptr, &xs};
    for (std::uint64_t c = 0; c <= 3; ++c)
        EXPECT_EQ(view::hit_test(g, text, {}, [&](std::uint64_t) { return row; },
                                 view::x_for_column(g, row, c), 50),
                  9 + c);
}

TEST(ViewModelGeometry, RangeRects) {
    const Rope text("l0\nl1\nl2\nline3\nline4\nline5\nl6");
    const GeometryFrame g{.text_start_x = 40, .text_top_y = 6, .row_height = 20, .char_width = 10};
    auto mono = [](std::uint64_t) { return LineShape{}; };
    const std::uint64_t l3 = text.line_to_char(3), l5 = text.line_to_char(5);
    const auto rects = view::range_rects(g, text, mono, l3 + 2, l5 + 2, 0, 10);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], (ScreenRect{60, 67, 95, 85}));   // columns 2..5, plus half a char
    EXPECT_EQ(rects[1], (ScreenRect{40, 87, 95, 105}));  // whole line 4
    EXPECT_EQ(rects[2], (ScreenRect{40, 107, 60, 125}));
    EXPECT_EQ(view::range_rects(g, text, mono, l3 + 2, l5 + 2, 4, 4).size(), 1u);  // clipped to visible
    // An empty range still yields one rectangle, of zero width, while a range whose end is before
    // its start yields none.
    const auto empty = view::range_rects(g, text, mono, l3 + 1, l3 + 1, 0, 10);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].left, empty[0].right);
    EXPECT_TRUE(view::range_rects(g, text, mono, 5, 4, 0, 10).empty());
}

// The goal column is passed apart from the head, so a short line on the way does not lose it: from
// column 4 the caret goes to 9, the end of "ab" before its CRLF, and from there to 15, column 4
// again. Moving past the first or last line goes to the very start or end of the text.
TEST(ViewModelGeometry, VerticalTargets) {
    const Rope text("abcdef\nab\r\nabcdefgh");
    struct Case {
        std::uint64_t head, goal;
        std::int64_t n;
        std::uint64_t want;
    };
    const Case cases[] = {
        {3, 3, -1, 0},                  // up from line 0: text start
        {13, 3, 1, text.len_chars()},   // down from the last line: text end
        {4, 4, 1, 7 + 2},               // goal clamped to a short line
        {9, 4, 1, 11 + 4},              // and restored on a longer one
        {3, 3, 10, text.len_chars()},   // a page past the end
    };
    for (const Case& c : cases) EXPECT_EQ(view::vertical_target(text, c.head, c.goal, c.n), c.want) << c.head;
}

// Input is complete when it holds something besides blanks, no bracket, string or block comment is
// open, and only blanks follow the caret. A stray closer, as in "1)", does not hold it back, since
// more typing could not balance it. With the caret at 6 in "(+ 1 2)" the closer still follows, so
// it is not complete.
TEST(ViewModelGeometry, ReplInputComplete) {
    struct Case {
        const char* text;
        std::int64_t caret;  // -1: the text end
        bool want;
    };
    const Case cases[] = {
        {"(+ 1", -1, false},       {"(+ 1 2)", -1, true},       {"(+ 1 2)", 6, false},
        {"(+ 1 2)  \n", 7, true},  {"  \n ", -1, false},         {"(f \"abc", -1, false},
        {"\"abc\"", -1, true},     {"#| note", -1, false},      {"#| note |#", -1, true},
        {"1)", -1, true},          {"", -1, false},
    };
    for (const Case& c : cases) {
        const std::u32string chars = utf8::decode(c.text);
        const std::vector<Token> tokens = lexer::lex(chars);
        const std::uint64_t caret = c.caret < 0 ? chars.size() : static_cast<std::uint64_t>(c.caret);
        EXPECT_EQ(view::input_is_complete(chars, tokens, caret), c.want) << c.text;
    }
}

// 5 is exactly midway between 0 and 10. Positions outside the list go to its first or last index.
TEST(ViewModelGeometry, NearestBoundaryPrefersTheEarlierOnATie) {
    const std::vector<float> xs{0, 10, 20};
    EXPECT_EQ(view::nearest_boundary(xs, 5), 0u);
    EXPECT_EQ(view::nearest_boundary(xs, 5.1f), 1u);
    EXPECT_EQ(view::nearest_boundary(xs, -3), 0u);
    EXPECT_EQ(view::nearest_boundary(xs, 99), 2u);
}

TEST(ViewModelGeometry, LineAndColumnUnderAPoint) {
    const GeometryFrame g{.text_start_x = 50, .text_top_y = 36, .scroll_x = 14, .scroll_y = 90,
                                .row_height = 18, .char_width = 7};
    EXPECT_EQ(view::line_at_y(g, {}, 36, 100), 5u);        // 90 / 18
    EXPECT_EQ(view::line_at_y(g, {}, 0, 100), 3u);
    EXPECT_EQ(view::line_at_y(g, {}, -500, 100), 0u);      // above the text
    EXPECT_EQ(view::line_at_y(g, {}, 9000, 100), 99u);     // below it: the last line
    const std::vector<float> tops{0, 18, 54, 72};           // line 1 wraps to two rows
    const GeometryFrame r{.text_top_y = 0, .row_height = 18};
    EXPECT_EQ(view::line_at_y(r, tops, 40, 4), 1u);
    EXPECT_EQ(view::line_at_y(r, tops, 54, 4), 2u);
    EXPECT_EQ(view::line_at_y(r, tops, 500, 4), 3u);
    // local_x takes off the text start and adds the scroll, giving 3.4 characters. This column is
    // rounded down, and a negative x gives 0.
    EXPECT_EQ(view::monospace_column(view::local_x(g, 50 + 3.4f * 7 - 14), 7), 3u);
    EXPECT_EQ(view::monospace_column(view::local_x(g, 0), 7), 0u);  // left of the text
}

// The start is returned unchanged. The end is at least one past it, even at the text end, so there
// is something to underline. A range over several lines is cut to its first line and loses the
// blanks there. In "ab\ncd" the range [0, 3) includes the line feed but nothing of the next line,
// so it is left whole.
TEST(ViewModelGeometry, DisplayedSpan) {
    struct Case {
        const char* name;
        const char* text;
        std::uint64_t s, e, want_end;
    };
    const Case cases[] = {
        {"one line", "(f x)\n", 1, 4, 4},
        {"empty range is one char", "(f x)\n", 1, 1, 2},
        {"end before start is one char", "(f x)\n", 3, 1, 4},
        {"at the text end", "ab", 2, 2, 3},
        {"not past the text", "ab", 1, 9, 2},
        {"several lines: first line, trailing blanks dropped", "(f x  \n  y)\n", 0, 10, 4},
        {"crlf lines", "(f x \r\n y)", 1, 9, 4},
        {"unicode blanks dropped", "ab\u3000\u00a0\nc", 0, 6, 2},
        {"keeps one char", "a   \nb", 0, 6, 1},
        {"ends on the line feed: still one line", "ab\ncd", 0, 3, 3},
    };
    for (const Case& c : cases) {
        const std::u32string chars = utf8::decode(c.text);
        EXPECT_EQ(view::displayed_span(chars, c.s, c.e), std::make_pair(c.s, c.want_end)) << c.name;
    }
}

// Ends are exclusive. An offset in the blanks, 3 or 4, finds no token but returns the index of the
// next one, 2; past the last token the index is tokens.size(), so it may only be used when a token
// came back.
TEST(ViewModelGeometry, TokenAtOffset) {
    const std::u32string chars = utf8::decode("(ab  c)");
    const std::vector<Token> tokens = lexer::lex(chars);  // ( ab c )
    ASSERT_EQ(tokens.size(), 4u);
    struct Case {
        std::uint64_t o;
        std::size_t index;
        bool found;
    };
    const Case cases[] = {{0, 0, true}, {1, 1, true}, {2, 1, true}, {3, 2, false}, {4, 2, false},
                          {5, 2, true}, {6, 3, true}, {7, 4, false}};
    for (const Case& c : cases) {
        const auto [index, token] = view::token_at_offset(tokens, c.o);
        EXPECT_EQ(index, c.index) << c.o;
        EXPECT_EQ(token.has_value(), c.found) << c.o;
        if (token) {
            EXPECT_EQ(*token, tokens[index]) << c.o;
        }
    }
}

// Budgets count UTF-8 bytes from the line's start, while the pieces are ranges of characters. A
// cut that falls inside a grapheme moves to its end. In the combining mark row, byte 4 falls
// between "e" and its mark, so the first piece ends at character 5, byte 6; the next cut is still
// at byte 8, character 7, not four bytes after the last one.
TEST(ViewModelLayout, PiecesFollowByteBudgetsAndGraphemes) {
    EXPECT_FALSE(view::uses_pieces(4096));
    EXPECT_TRUE(view::uses_pieces(4097));
    struct Case {
        const char* name;
        const char* line;
        std::size_t budget;
        std::vector<CharRange> want;
    };
    const Case cases[] = {
        {"ascii", "abcdefghij", 4, {{0, 4}, {4, 8}, {8, 10}}},
        {"exact multiple", "abcdefgh", 4, {{0, 4}, {4, 8}}},
        {"combining mark stays with its base", "aaae\u0301bbbbbb", 4, {{0, 5}, {5, 7}, {7, 11}}},
        {"a cluster over two budgets ends once", "a\U0001F469\u200D\U0001F467x", 2, {{0, 4}, {4, 5}}},
        {"multi-byte chars are not split", "\u00e9\u00e9\u00e9", 3, {{0, 2}, {2, 3}}},
        {"empty line", "", 4, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(view::cut_pieces(utf8::decode(c.line), c.budget), c.want) << c.name;
}

TEST(ViewModelLayout, PiecesInViewOrUnderASelectionEnd) {
    // The piece holds columns 100 to 200 of its line and spans x 1000 to 1500. Touching the view's
    // edge is enough: 200 + 800 = 1000 counts, and so does a scroll of 1500.
    const LinePiece piece{nullptr, 100, 200, 1000, 500};
    const std::vector<SelectionRange> none{{5, 5}};
    EXPECT_FALSE(view::piece_needs_display(piece, 0, 800, none, 0));
    EXPECT_TRUE(view::piece_needs_display(piece, 200, 800, none, 0));   // right edge reaches it
    EXPECT_TRUE(view::piece_needs_display(piece, 1500, 800, none, 0));  // left edge at its end
    EXPECT_FALSE(view::piece_needs_display(piece, 1501, 800, none, 0));
    // Far out of view, the piece is still needed if a selection ends in it. With the line starting
    // at 1000 it covers offsets 1100 to 1200, both included.
    const std::vector<SelectionRange> caret_at_end{{5, 5}, {1, 1200}};
    EXPECT_TRUE(view::piece_needs_display(piece, 90000, 800, caret_at_end, 1000));
    const std::vector<SelectionRange> past{{1201, 1201}};
    EXPECT_FALSE(view::piece_needs_display(piece, 90000, 800, past, 1000));
}

TEST(ViewModelLayout, ImageAdvanceAndOverflow) {
    const float w = view::image_display_width(100, 50, 24, 7);
    EXPECT_FLOAT_EQ(w, 40);
    // The spacing is added to the 7 pixels the character takes anyway, so the total advance is 44,
    // 4 more than the image.
    EXPECT_FLOAT_EQ(7 + view::image_letter_spacing(w, 7), 44);
    EXPECT_FLOAT_EQ(view::image_display_width(10, 0, 24, 7), 16 * 7);  // height 0 counts as 1; at most 16 chars
    OverflowInput in{.char_width = 8, .font_size = 14, .area_right = 1000, .text_start_x = 100, .longest_line = 100};
    EXPECT_FLOAT_EQ(view::horizontal_overflow(in), 0);  // 800 fits in 848
    in.longest_line = 200;
    EXPECT_FLOAT_EQ(view::horizontal_overflow(in), 1600 - 848);
    // The notes bring this line to about 200.57 columns, just over the plain 200, so the wider one
    // decides.
    in.noted_lines = {{.length = 190, .note_chars = 7, .notes = 1}};  // 190 + 2 + (12 / 14) x 10
    EXPECT_NEAR(view::horizontal_overflow(in), 8 * (192 + 120.0f / 14) - 848, 1e-3);
    // This width is already in pixels and is not multiplied by char_width.
    in.widest_long_line = 90000;
    EXPECT_FLOAT_EQ(view::horizontal_overflow(in), 90000 - 848);
}

}  // namespace
}  // namespace nv
