/*
 * Runs the document's line and expression commands on marked texts and compares the marked result,
 * so a row checks the text and the cursors together. A ¦ stands for a caret and ‹ › for a
 * selection; a text may hold several, which shows how a command combines its cursors.
 */
#include <gtest/gtest.h>

#include "command_fixture.h"

namespace nv {
namespace {

using testing::expect_rows;
using testing::make_doc;
using testing::render;

// The flag is the direction: true is down, for moving and copying alike.
const auto move_down = [](Document& d) { d.move_lines(true); };
const auto move_up = [](Document& d) { d.move_lines(false); };
const auto copy_down = [](Document& d) { d.copy_lines(true); };
const auto copy_up = [](Document& d) { d.copy_lines(false); };
const auto delete_lines = [](Document& d) { d.delete_lines(); };
const auto toggle = [](Document& d) { d.toggle_line_comment(); };
const auto box = [](Document& d) { d.comment_out_with_box(); };
const auto datum = [](Document& d) { d.comment_out_with_datum(); };
const auto transpose = [](Document& d) { d.transpose_sexps(); };
const auto kill = [](Document& d) { d.kill_sexp(); };

TEST(LineCommands, SelectedLineRanges) {
    auto doc = make_doc("a\n‹b\nc\n›d\ne¦");
    EXPECT_EQ(doc->selected_line_ranges(), (std::vector<std::uint64_t>{1, 2, 4}));
}

TEST(LineCommands, MoveCopyDelete) {
    expect_rows({
        {"a\n‹b\nc\n›d", move_up, "‹b\nc\n›a\nd"},
        {"a\n‹b\nc\n›d", move_down, "a\nd\n‹b\nc›"},  // kept inside the text
        {"a\n‹b\n›c\nd", move_down, "a\nc\n‹b\n›d"},
        {"a¦\nb\nc\nd\ne¦\nf", move_down, "f\na¦\nb\nc\nd\ne¦"},
        {"a¦\nb", move_up, "a¦\nb"},
        {"a\nb¦", move_down, "a\nb¦"},
        {"a\nb¦\nc", copy_down, "a\nb\nb¦\nc"},
        {"a\nb¦\nc", copy_up, "a\nb¦\nb\nc"},
        {"a\n‹b\nc\n›d", copy_down, "a\nb\nc\n‹b\nc\n›d"},
        {"a\n‹b\nc\n›d", delete_lines, "a\n¦d"},
        {"a\nb\nc¦", delete_lines, "a\nb¦"},
        {"on¦ly", delete_lines, "¦"},
        {"a\nb¦\nc¦", delete_lines, "a\n¦"},  // overlapping deletions of the last two lines
        {"a¦\nb¦\nc", delete_lines, "¦c"},
    });
    // One undo must bring back the caret as well as the text.
    auto doc = make_doc("a\nb¦");
    doc->move_lines(false);
    doc->buffer.undo();
    EXPECT_EQ(render(*doc), "a\nb¦");
}

// Markers go in at the smallest indentation, here 2, so the deeper "c" keeps its extra blanks
// after the marker. Blank lines are skipped, and one uncommented line is enough to make the
// command add markers everywhere. A caret at the insertion point ends up selecting the new marker.
TEST(LineCommands, LineComments) {
    expect_rows({
        {"(a\n‹  b\n\n    c›)", toggle, "(a\n‹  ; b\n\n  ;   c›)"},
        {"‹  ; b\n\n  ;   c›", toggle, "‹  b\n\n    c›"},
        {"‹;; x\n;;; y›", toggle, "‹x\n; y›"},
        {"‹; x\ny›", toggle, "‹; ; x\n; y›"},
        {"¦x", toggle, "‹; ›x"},
        {"  ¦\n", toggle, "  ¦\n"},
        {"¦;x", toggle, "¦x"},
    });
}

// Without a selection, box only unwraps a comment around the caret, closed or not. Datum removes a
// "#;" two blanks ahead, but at three it inserts a new one.
TEST(LineCommands, BlockAndDatumComments) {
    expect_rows({
        {"a ‹b c› d", box, "a ‹#|b c|#› d"},
        {"a #| b¦ |# d", box, "a  b¦  d"},
        {"a #| b¦ c", box, "a  b¦ c"},
        {"a ¦b", box, "a ¦b"},
        {"(a ¦b)", datum, "(a ‹#;›b)"},
        {"(a #¦;b)", datum, "(a ¦b)"},
        {"(a¦  #;b)", datum, "(a¦  b)"},
        {"(a¦   #;b)", datum, "(a‹#;›   #;b)"},
    });
}

// Neither command leaves the enclosing list: without a sibling to work on, the text stays
// unchanged.
TEST(LineCommands, TransposeAndKill) {
    expect_rows({
        {"(f a¦ b)", transpose, "(f b a¦)"},
        {"(f a ¦(g x))", transpose, "(f (g x) a¦)"},
        {"(¦f a b)", transpose, "(¦f a b)"},
        {"(f a¦)", transpose, "(f a¦)"},
        {"(a¦)", kill, "(a¦)"},
        {"¦(g x) y", kill, "¦ y"},
        {"(a‹ b›)", kill, "(a b¦)"},
        // A caret before a list and one inside it: the union goes once.
        {"¦(a ¦b c) d", kill, "¦ d"},
        {"x¦ y¦ z", kill, "x¦"},
    });
}

}  // namespace
}  // namespace nv
