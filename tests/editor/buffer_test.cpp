/*
 * Drives Buffer the way an editor does: batches of edits go in through apply_edits, and the tests
 * compare the resulting text, selection, revision, recorded changes and undo steps. Positions
 * count characters, and the ranges of one batch refer to the text before that batch. Passing a
 * selection sets it outright, while std::nullopt lets the buffer carry the present one through the
 * edits. Tests of merging and history use ClockedBuffer, because whether two batches share an undo
 * step depends on the time between them. The later tests cover Selection::normalize, line lookups,
 * extra cursors and whole-text replacement.
 */
#include "editor/buffer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nv {
namespace {

using namespace std::chrono_literals;

// A buffer whose clock the test moves by hand.
struct ClockedBuffer {
    MonoTime now{};
    Buffer b;
    explicit ClockedBuffer(std::string_view text = {}) : b(text) {
        // The clock holds the address of this object, so a ClockedBuffer must stay where it was
        // built; a copy would go on reading the time of the original.
        b.clock = [this] { return now; };
    }
    // Inserts at the primary head and leaves a bare caret after the text. The caret moves by
    // s.size(), which counts bytes, so the text must be ASCII for it to land on the right
    // character.
    void type(std::string_view s, UndoKind kind = UndoKind::Typing) {
        const auto h = b.selection.head();
        b.apply_edits({Edit{std::string(s), h, h}}, Selection::single(h + s.size(), h + s.size()), kind);
    }
};

TEST(Buffer, NoOpBatchOnlyChangesSelection) {
    Buffer b("hello");
    b.apply_edits({}, Selection::single(2, 3), UndoKind::Typing);
    // An edit with no text and an empty or reversed range, such as 4 to 2, counts as no change.
    // The batch then adds no revision, undo step or change record, but its selection still
    // applies.
    b.apply_edits({Edit{"", 3, 3}, Edit{"", 4, 2}}, Selection::single(1, 1), UndoKind::Other);
    EXPECT_EQ(b.selection, Selection::single(1, 1));
    EXPECT_EQ(b.revision, 0u);
    EXPECT_TRUE(b.undo_stack.empty());
    EXPECT_TRUE(b.changes.empty());
}

TEST(Buffer, BatchOrderClampingAndCoordinates) {
    Buffer b("0123456789");
    // Two inserts at one position keep their batch order, so x comes before y.
    b.apply_edits({Edit{"x", 3, 3}, Edit{"y", 3, 3}}, std::nullopt, UndoKind::Other);
    EXPECT_EQ(b.text(), "012xy3456789");
    // Both ends are clamped to the 12 characters present, which turns this into an append.
    b.apply_edits({Edit{"END", 50, 60}}, std::nullopt, UndoKind::Other);
    EXPECT_EQ(b.text(), "012xy3456789END");
    // Edits given out of order; recorded in text order, in batch coordinates.
    Buffer c("abcdefgh");
    c.apply_edits({Edit{"Z", 6, 7}, Edit{"PQR", 1, 2}}, std::nullopt, UndoKind::Other);
    EXPECT_EQ(c.text(), "aPQRcdefZh");
    const auto& e = c.undo_stack.back().edits;
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].start, 1u);
    // "g" stood at 6; replacing one character by three before it shifts it by 2, so the edit is
    // recorded at 8.
    EXPECT_EQ(e[1].start, 8u);
    EXPECT_EQ(e[1].end, 9u);
    EXPECT_EQ(e[1].removed, "g");
    // Each change holds start, old end and inserted length: one character at 1 became three, and
    // one at 8 became one.
    EXPECT_EQ(c.changes, (std::vector<TextChange>{{1, 2, 3}, {8, 9, 1}}));
    ASSERT_TRUE(c.undo());
    EXPECT_EQ(c.text(), "abcdefgh");
    ASSERT_TRUE(c.redo());
    EXPECT_EQ(c.text(), "aPQRcdefZh");
    // The edit, the undo and the redo each raise the revision, so it doesn't go back when the text
    // does.
    EXPECT_EQ(c.revision, 3u);
}

TEST(Buffer, CaretsCarriedThroughEdits) {
    Buffer b("0123456789abc");
    Selection s;
    s.ranges = {{5, 5}, {9, 9}, {1, 3}};
    // Index 1 is the caret at 9. Applying the edit also sorts the ranges, so that caret ends up as
    // index 2, at 11, and primary has to follow it.
    s.primary = 1;
    b.selection = s;
    b.apply_edits({Edit{"xy", 5, 5}}, std::nullopt, UndoKind::Other);
    // Inserted text at a bare caret becomes selected; later carets move.
    ASSERT_EQ(b.selection.ranges.size(), 3u);
    EXPECT_EQ(b.selection.ranges[0], (SelectionRange{1, 3}));
    EXPECT_EQ(b.selection.ranges[1], (SelectionRange{5, 7}));
    EXPECT_EQ(b.selection.ranges[2], (SelectionRange{11, 11}));
    EXPECT_EQ(b.selection.primary, 2u);
    // A replaced range shrinks to the replacement.
    b.selection = Selection::single(2, 8);
    b.apply_edits({Edit{"Q", 2, 8}}, std::nullopt, UndoKind::Other);
    EXPECT_EQ(b.selection, Selection::single(2, 3));
}

// Each row types three letters, the first two 500 ms apart, then varies what comes before the
// third. The expected number of steps tells which batches were joined.
TEST(Buffer, MergeRules) {
    struct Case {
        const char* name;
        UndoKind k1, k2, k3;
        std::chrono::nanoseconds gap_before_third;
        bool break_before_third;
        std::size_t steps;
    };
    const Case cases[] = {
        {"typing run", UndoKind::Typing, UndoKind::Typing, UndoKind::Typing, 1s, false, 1},
        {"just under 1.2 s", UndoKind::Typing, UndoKind::Typing, UndoKind::Typing, 1'199'999'999ns, false, 1},
        {"pause of 1.2 s", UndoKind::Typing, UndoKind::Typing, UndoKind::Typing, 1200ms, false, 2},
        {"clock going back", UndoKind::Typing, UndoKind::Typing, UndoKind::Typing, -5s, false, 1},
        {"kind change", UndoKind::Deleting, UndoKind::Deleting, UndoKind::Typing, 0s, false, 2},
        {"other never merges", UndoKind::Other, UndoKind::Other, UndoKind::Other, 0s, false, 3},
        {"break_merge", UndoKind::Typing, UndoKind::Typing, UndoKind::Typing, 0s, true, 2},
    };
    for (const Case& c : cases) {
        ClockedBuffer cb("");
        // Starting at 100 s leaves room for the row that turns the clock back: its third letter
        // comes at 95.5 s.
        cb.now = MonoTime{} + 100s;
        cb.type("a", c.k1);
        cb.now += 500ms;
        cb.type("b", c.k2);
        cb.now += c.gap_before_third;
        if (c.break_before_third) cb.b.break_merge = true;
        cb.type("c", c.k3);
        EXPECT_EQ(cb.b.undo_stack.size(), c.steps) << c.name;
        EXPECT_EQ(cb.b.text(), "abc");
    }
    // Undo of a merged run restores text and caret before its first batch.
    ClockedBuffer cb("x");
    // The caret is placed after "x" first, so that undo has a position other than 0 to restore.
    cb.b.selection = Selection::single(1, 1);
    cb.type("a");
    cb.type("b");
    cb.type("c");
    ASSERT_TRUE(cb.b.undo());
    EXPECT_EQ(cb.b.text(), "x");
    EXPECT_EQ(cb.b.selection, Selection::single(1, 1));
    ASSERT_TRUE(cb.b.redo());
    EXPECT_EQ(cb.b.selection, Selection::single(4, 4));
    // A selection that moved between batches ends the run.
    cb.b.selection = Selection::single(0, 0);
    cb.type("q");
    EXPECT_EQ(cb.b.undo_stack.size(), 2u);
}

TEST(Buffer, HistoryLimit) {
    ClockedBuffer cb;
    // UndoKind::Other gives each insert its own step. The 10,001st pushes out the oldest, so
    // 10,000 undos still leave the first "z" in place.
    for (int i = 0; i < 10'001; ++i) cb.type("z", UndoKind::Other);
    EXPECT_EQ(cb.b.undo_stack.size(), 10'000u);
    for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(cb.b.undo());
    EXPECT_FALSE(cb.b.undo());
    EXPECT_EQ(cb.b.text(), "z");
}

// The saved state is found again by undo and redo, and never after the text
// moved on: a step that grows past it, a new edit, a state the limit dropped.
TEST(Buffer, SavedStateComesBackByUndoAndRedoOnly) {
    ClockedBuffer cb("ab");
    Buffer& b = cb.b;
    EXPECT_TRUE(b.at_saved_state()) << "a new buffer holds the text it was made with";
    cb.type("x");
    EXPECT_FALSE(b.at_saved_state());
    ASSERT_TRUE(b.undo());
    EXPECT_TRUE(b.at_saved_state());
    // Typing and undoing have both raised the revision, although the text is the saved one again.
    EXPECT_NE(b.revision, b.saved_revision) << "the revision alone cannot tell";
    ASSERT_TRUE(b.redo());
    EXPECT_FALSE(b.at_saved_state());
    b.mark_saved();  // "xab" written
    ASSERT_TRUE(b.undo());
    // The undo stack is one step deep again, as it was when "xab" was saved, but the text is now
    // "qab". Comparing depths alone would wrongly report a saved state.
    cb.type("q", UndoKind::Other);  // as long a history, another text
    EXPECT_FALSE(b.at_saved_state());

    ClockedBuffer merged("ab");
    merged.type("x");
    merged.b.mark_saved();  // "xab" written
    merged.type("y");       // grows the step that made "xab"
    ASSERT_EQ(merged.b.undo_stack.size(), 1u);
    EXPECT_FALSE(merged.b.at_saved_state());
    ASSERT_TRUE(merged.b.undo());
    EXPECT_EQ(merged.b.text(), "ab");
    EXPECT_FALSE(merged.b.at_saved_state()) << "\"xab\" lies inside the undone step";
    // Redo replays the merged step whole, from "ab" straight to "xyab", without stopping at the
    // saved "xab".
    ASSERT_TRUE(merged.b.redo());
    EXPECT_EQ(merged.b.text(), "xyab");
    EXPECT_FALSE(merged.b.at_saved_state());

    // The saved state here is the empty text the buffer began with. Reaching it would take 10,001
    // undos and only 10,000 steps are kept, so the loop ends at "z".
    ClockedBuffer full;
    for (int i = 0; i < 10'001; ++i) full.type("z", UndoKind::Other);
    while (full.b.undo()) EXPECT_FALSE(full.b.at_saved_state());
    EXPECT_EQ(full.b.text(), "z") << "the empty text's step was dropped";
}

TEST(Buffer, SelectionsInHistory) {
    Buffer b("abc");
    b.selection = Selection::single(3, 3);
    b.apply_edits({Edit{"d", 3, 3}}, std::nullopt, UndoKind::Other);
    EXPECT_EQ(b.selection, Selection::single(3, 4));
    // Undo brings back the caret from before the edit, while redo brings back the selection that
    // was in place when undo was called. That is why the redo below expects 1 and not the 3 to 4
    // left by the insert.
    b.set_selection(Selection::single(1, 1));
    ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.selection, Selection::single(3, 3));
    ASSERT_TRUE(b.redo());
    EXPECT_EQ(b.selection, Selection::single(1, 1));
    EXPECT_FALSE(b.redo());
}

TEST(Buffer, UndoGroups) {
    Buffer b("");
    b.apply_edits({Edit{"0", 0, 0}}, std::nullopt, UndoKind::Typing);
    // Everything up to the matching end becomes one step, even though the kinds inside differ.
    // With "0" before it and "d" after it that makes three steps, and two undos lead back to "0".
    b.begin_undo_group();
    b.apply_edits({Edit{"a", 1, 1}}, std::nullopt, UndoKind::Other);
    b.begin_undo_group();  // nested: still one step
    b.apply_edits({Edit{"b", 2, 2}}, Selection::single(0, 0), UndoKind::Other);
    b.end_undo_group();
    b.apply_edits({Edit{"c", 3, 3}}, std::nullopt, UndoKind::Deleting);
    b.end_undo_group();
    b.apply_edits({Edit{"d", 4, 4}}, std::nullopt, UndoKind::Other);
    EXPECT_EQ(b.undo_stack.size(), 3u);
    ASSERT_TRUE(b.undo());
    ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.text(), "0");
    b.end_undo_group();  // unbalanced: stays at 0
    EXPECT_EQ(b.undo_group_depth, 0u);
}

TEST(Selection, Normalize) {
    struct Case {
        std::vector<SelectionRange> in;
        std::size_t primary;
        std::vector<SelectionRange> out;
        std::size_t out_primary;
    };
    // A caret at the start of a range or inside it is absorbed, but one at its end stays, as do
    // two ranges that merely touch. Overlapping ranges join: 9 to 3 and 4 to 12 become 12 to 3,
    // which keeps the backward direction of the lower one although the primary ran forwards. The
    // primary index follows its range through sorting and joining.
    const Case cases[] = {
        {{{5, 5}, {5, 9}}, 0, {{5, 9}}, 0},
        {{{0, 5}, {5, 9}}, 1, {{0, 5}, {5, 9}}, 1},
        {{{9, 3}, {4, 12}}, 1, {{12, 3}}, 0},
        {{{20, 20}, {1, 2}, {2, 2}}, 0, {{1, 2}, {2, 2}, {20, 20}}, 2},
        {{{3, 8}, {5, 5}, {8, 8}}, 1, {{3, 8}, {8, 8}}, 0},
    };
    for (const Case& c : cases) {
        Selection s;
        s.ranges = c.in;
        s.primary = c.primary;
        s.normalize();
        EXPECT_EQ(s.ranges, c.out);
        EXPECT_EQ(s.primary, c.out_primary);
    }
    Selection s = Selection::single(7, 2);
    s.collapse_to_start();
    EXPECT_EQ(s, Selection::single(2, 2));
}

TEST(Buffer, LineAccessors) {
    // The literal is split after \x0b because "f" would otherwise be read as another hex digit.
    // The text has 15 characters, and its lines start at 0, 4, 7, 9 and 11.
    Buffer b("ab\r\ncd\ne\x0b" "f\n  \tg");
    EXPECT_EQ(b.len_lines(), 5u);
    EXPECT_EQ(b.line_end(0), 2u);  // excludes "\r\n"
    EXPECT_EQ(b.line_end(1), 6u);
    EXPECT_EQ(b.line_end(2), 8u);  // a vertical tab ends its line too
    EXPECT_EQ(b.line_text(2), "e");
    EXPECT_EQ(b.line_end(4), b.len_chars());
    EXPECT_EQ(b.line_end(99), b.len_chars());
    // Two spaces and a tab give 3, since indentation counts characters and not tab stops.
    EXPECT_EQ(b.line_indent(4), 3u);
    EXPECT_EQ(b.line_to_char(99), b.len_chars());
    EXPECT_EQ(b.char_to_column(5), 1u);
    EXPECT_EQ(b.head_text(3), "ab\r");
    EXPECT_EQ(b.slice_to_string(14, 100), "g");
}

TEST(Buffer, AddCursorVertical) {
    Buffer b("long line\nab\nxyz");
    b.selection = Selection::single(7, 7);
    // False means upwards, and there is no line above the first, so no caret is added.
    b.add_cursor_vertical(false);
    EXPECT_EQ(b.selection.ranges.size(), 1u);
    b.add_cursor_vertical(true);
    ASSERT_EQ(b.selection.ranges.size(), 2u);
    EXPECT_EQ(b.selection.head(), 12u);  // end of the shorter line
    b.add_cursor_vertical(true);
    // The column comes from the newest caret, which stopped at column 2 of the short line, so this
    // one lands at 13 + 2. Column 7 of the first caret is not remembered.
    EXPECT_EQ(b.selection.head(), 15u);
    b.add_cursor_vertical(true);
    EXPECT_EQ(b.selection.ranges.size(), 3u);
}

TEST(Buffer, DeleteCharUnderCursorAndWholeTextOps) {
    Buffer b("ab\ncd");
    b.selection = Selection::single(2, 2);
    b.delete_char_under_cursor();  // at the line's end: nothing
    EXPECT_EQ(b.revision, 0u);
    b.selection = Selection::single(1, 1);
    b.delete_char_under_cursor();
    EXPECT_EQ(b.text(), "a\ncd");
    // Deleting under the cursor is filed as Typing, not Deleting.
    EXPECT_EQ(b.undo_stack.back().kind, UndoKind::Typing);
    // Both ranges refer to the old text "a\ncd", so the second still means "c" although the first
    // replacement is longer.
    b.replace_ranges({{0, 1}, {2, 3}}, "ZZ");
    EXPECT_EQ(b.text(), "ZZ\nZZd");
    EXPECT_TRUE(b.break_merge);
    b.set_text("new");
    EXPECT_EQ(b.text(), "new");
    EXPECT_EQ(b.selection, Selection::single(0, 0));
    b.select_all();
    EXPECT_EQ(b.selection, Selection::single(0, 3));
    // The range runs backwards from 5 to 2, and the edit must start at its lower end.
    EXPECT_EQ(buffer::edits_at_selection({{5, 2}}, "t")[0].start, 2u);
}

#ifndef NDEBUG
// Characters 4 and 5 belong to both edits. The test exists only where NDEBUG is unset, because
// assert does nothing otherwise.
TEST(BufferDeathTest, OverlappingEditsAssert) {
    Buffer b("0123456789");
    EXPECT_DEATH(b.apply_edits({Edit{"a", 2, 6}, Edit{"b", 4, 8}}, std::nullopt, UndoKind::Other), "overlap");
}
#endif

}  // namespace
}  // namespace nv
