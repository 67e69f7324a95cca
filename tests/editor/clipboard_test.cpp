/*
 * Checks copy, cut, paste and identifier renaming on whole documents. Selections are written into
 * the text with the marks of command_fixture.h, and the result is rendered back in the same
 * notation, so text and carets are compared together. The rename tests pass plain character ranges
 * along with the revision they were computed for, and expect either one complete change or a
 * refusal that leaves text and history as they were.
 */
#include <gtest/gtest.h>

#include "command_fixture.h"

namespace nv {
namespace {

using testing::expect_rows;
using testing::make_doc;
using testing::render;

TEST(Clipboard, CopyAndCut) {
    // With carets alone, each one copies its whole line and the flag is true: two carets on "l1"
    // copy it twice, and the last line gains a newline it lacked. Cut still removes "l1" just
    // once. As soon as one range has text, bare carets add nothing, and several ranges are joined
    // by newlines.
    const struct {
        const char* before;
        CopyResult copied;
        const char* after_cut;
    } cases[] = {
        {"l0\nl¦1¦\nl2\nl3\nl¦4", {"l1\nl1\nl4\n", true}, "l0\n¦l2\nl3¦"},
        {"a‹bc›d ¦e", {"bc", false}, "a¦d ¦e"},
        {"‹ab› ›cd‹", {"ab\ncd", false}, "¦ ¦"},
        {"o¦nly", {"only\n", true}, "¦"},
    };
    for (const auto& c : cases) {
        auto doc = make_doc(c.before);
        EXPECT_EQ(doc->copy(), c.copied) << c.before;
        // The copy before it must leave the document alone, so cutting afterwards has to return
        // the same result.
        EXPECT_EQ(doc->cut(), c.copied) << c.before;
        EXPECT_EQ(render(*doc), c.after_cut) << c.before;
    }
}

TEST(Clipboard, Paste) {
    const auto paste = [](const char* text) { return [=](Document& d) { d.paste(text); }; };
    // When the pasted text has as many lines as there are carets, each gets one line; otherwise
    // each gets all of it. "x\n" counts as two lines, "x" and an empty one, so the second caret
    // receives nothing. "\r\n" becomes "\n" but a lone "\r" is kept.
    expect_rows({
        {"¦a\n¦b\n¦c", paste("x\ny\nz"), "x¦a\ny¦b\nz¦c"},
        {"¦a ¦b", paste("x\ny\nz"), "x\ny\nz¦a x\ny\nz¦b"},
        {"¦a ¦b", paste("x\n"), "x¦a ¦b"},
        {"‹ab› ‹cd›", paste("1\n2"), "1¦ 2¦"},
        {"¦", paste("a\r\nb\rc"), "a\nb\rc¦"},
        {"‹ab›c", paste(""), "¦c"},
    });
    auto doc = make_doc("¦a ¦b ¦c");
    doc->paste("1\n2\n3");
    EXPECT_EQ(doc->buffer.undo_stack.size(), 1u);
    EXPECT_TRUE(doc->buffer.break_merge);
}

TEST(Clipboard, RenameRefusalsChangeNothing) {
    using R = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    const struct {
        std::int64_t revision_offset;
        const char* old_name;
        R ranges;
        const char* new_name;
        RenameError error;
    } cases[] = {
        {-1, "foo", {{1, 4}}, "bar", RenameError::DocumentChanged},
        {0, "foo", {{1, 4}}, "a b", RenameError::InvalidIdentifier},
        {0, "foo", {{1, 4}}, "a(", RenameError::InvalidIdentifier},
        {0, "foo", {{1, 4}}, "", RenameError::InvalidIdentifier},
        {0, "", {{1, 4}}, "bar", RenameError::InvalidIdentifier},
        {0, "foo", {{1, 4}}, "12", RenameError::InvalidIdentifier},
        {0, "foo", {{1, 4}}, "#t", RenameError::InvalidIdentifier},
        {0, "foo", {{1, 4}}, ".", RenameError::InvalidIdentifier},
        {0, "foo", {{1, 4}}, "a|b", RenameError::InvalidIdentifier},
        {0, "foo", {{1, 4}}, "#:kw", RenameError::InvalidIdentifier},
        {0, "foo", {{1, 4}}, "ab\\", RenameError::InvalidIdentifier},
        {0, "foo", {}, "bar", RenameError::InvalidLocations},
        {0, "foo", {{1, 4}, {2, 5}}, "bar", RenameError::InvalidLocations},
        {0, "foo", {{4, 4}}, "bar", RenameError::InvalidLocations},
        {0, "foo", {{14, 17}}, "bar", RenameError::InvalidLocations},
        {0, "foo", {{5, 8}}, "bar", RenameError::IdentifierChanged},
    };
    for (const auto& c : cases) {
        auto doc = make_doc("(foo x (foo))");
        // Typing and undoing leaves an entry on the redo stack, so a refusal that cleared it would
        // be noticed. It also raises the revision above 0, so the offset of -1 gives a plain older
        // number.
        doc->insert_text(" ", true, true);
        doc->buffer.undo();
        const std::string before = doc->buffer.text();
        const std::size_t undo = doc->buffer.undo_stack.size(), redo = doc->buffer.redo_stack.size();
        const std::uint64_t revision = doc->buffer.revision + c.revision_offset;
        auto result = doc->rename_ranges(revision, c.old_name, c.ranges, c.new_name);
        ASSERT_FALSE(result) << c.new_name;
        EXPECT_EQ(result.error(), c.error) << c.new_name;
        EXPECT_EQ(doc->buffer.text(), before);
        EXPECT_EQ(doc->buffer.undo_stack.size(), undo);
        EXPECT_EQ(doc->buffer.redo_stack.size(), redo);
    }
    EXPECT_EQ(rename_error_message(RenameError::InvalidIdentifier), "The replacement is not a valid identifier.");
}

TEST(Clipboard, RenameSortsRangesAndUndoesInOneStep) {
    auto doc = make_doc("(foo x (foo))");
    // The ranges come in reverse order and both refer to the old text. The new name is longer than
    // the old one, so the edits must be ordered for the second to land correctly.
    auto result = doc->rename_ranges(doc->buffer.revision, "foo", {{8, 11}, {1, 4}}, "λ-name?");
    ASSERT_TRUE(result);
    EXPECT_EQ(doc->buffer.text(), "(λ-name? x (λ-name?))");
    doc->buffer.undo();
    EXPECT_EQ(doc->buffer.text(), "(foo x (foo))");
}

}  // namespace
}  // namespace nv
