/*
 * Runs caret motions, selection growth, symbol lookup and occurrence selection on documents built
 * from marked text, then compares the rendered result with the expected marks. A caret is written
 * ¦; for a selection, ‹ stands at the anchor and › at the head, so "ab›cd‹e" is one made
 * backwards. Table tests hand rows of before, action and after to expect_rows, while the others
 * keep one document alive across calls, because growth and repeated selection depend on the state
 * left by the previous call.
 */
#include <gtest/gtest.h>

#include "command_fixture.h"

namespace nv {
namespace {

using testing::CommandCase;
using testing::expect_rows;
using testing::make_doc;
using testing::render;

// Captures by value because the returned callable runs after this function has returned, when its
// parameters are gone.
auto move(Motion m, bool extend = false) {
    return [=](Document& d) { d.move_cursors(m, extend); };
}

TEST(Motions, MoveCursors) {
    // Without extend, a character motion collapses a selection to its edge in that direction,
    // wherever the head is: "ab›cd‹e" moved right gives offset 4. Sexp motions leave the list at
    // its ends, and forward in an unclosed list goes to the end of the text. LineStart toggles
    // between the first nonblank character and column 0, and LineEnd stops before the whole
    // "\r\n".
    expect_rows({
        {"ab‹cd›e", move(Motion::CharLeft), "ab¦cde"},
        {"ab›cd‹e", move(Motion::CharRight), "abcd¦e"},
        {"¦ab", move(Motion::CharLeft), "¦ab"},
        {"ab¦", move(Motion::CharRight), "ab¦"},
        {"(f #:key¦)", move(Motion::WordLeft), "(f #¦:key)"},
        {"(f ¦foo-bar?)", move(Motion::WordRight), "(f foo-bar?¦)"},
        {"a (b c)¦", move(Motion::WordLeft), "a (b ¦c)"},
        {"x (¦a b)", move(Motion::SexpBackward), "x ¦(a b)"},
        {"x '(¦a b)", move(Motion::SexpBackward), "x ¦'(a b)"},
        {"¦ x", move(Motion::SexpBackward), "¦ x"},
        {"(a b)¦ c", move(Motion::SexpBackward), "¦(a b) c"},
        {"(a b¦) c", move(Motion::SexpForward), "(a b)¦ c"},
        {"(a b¦", move(Motion::SexpForward), "(a b¦"},
        {"(a b¦ \n", move(Motion::SexpForward), "(a b \n¦"},
        {"¦(a (b)) c", move(Motion::SexpForward), "(a (b))¦ c"},
        {"x ¦", move(Motion::SexpForward), "x ¦"},
        {"a ¦b", move(Motion::SexpUp), "a ¦b"},
        {"(a '(b ¦c))", move(Motion::SexpUp), "(a ¦'(b c))"},
        {"(a¦) (b)", move(Motion::SexpDown), "(a¦) (b)"},
        {"¦a ; (x\n(b)", move(Motion::SexpDown), "a ; (x\n(¦b)"},
        {"x\n   ab¦c", move(Motion::LineStart), "x\n   ¦abc"},
        {"x\n   ¦abc", move(Motion::LineStart), "x\n¦   abc"},
        {"x\n¦   abc", move(Motion::LineStart), "x\n   ¦abc"},
        {"a¦b\r\ncd", move(Motion::LineEnd), "ab¦\r\ncd"},
        {"a¦b\ncd", move(Motion::DocumentEnd), "ab\ncd¦"},
        {"ab\nc¦d", move(Motion::DocumentStart), "¦ab\ncd"},
        {"¦foo bar", move(Motion::WordRight, true), "‹foo› bar"},
        {"foo ‹bar›", move(Motion::WordLeft, true), "foo ¦bar"},
        // Two carets reaching the same place merge into one.
        {"a¦b¦c", move(Motion::DocumentStart), "¦abc"},
    });
}

// Each successful expansion saves the selection it replaces, so the stack holds the caret first
// and then the first four expected ranges. Shrinking takes them back in reverse order.
TEST(Motions, ExpandThenShrinkRestoresCaret) {
    auto doc = make_doc("(foo (ba¦r baz))");
    const char* expected[] = {"(foo (‹bar› baz))", "(foo (‹bar baz›))", "(foo ‹(bar baz)›)",
                              "(‹foo (bar baz)›)", "‹(foo (bar baz))›"};
    for (const char* e : expected) {
        doc->expand_selection();
        EXPECT_EQ(render(*doc), e);
    }
    doc->expand_selection();  // nothing larger: nothing pushed
    EXPECT_EQ(doc->expansion_stack.size(), 5u);
    for (int i = 0; i < 5; ++i) doc->shrink_selection();
    EXPECT_EQ(render(*doc), "(foo (ba¦r baz))");
    // A sixth shrink meets an empty stack and must leave the caret alone.
    doc->shrink_selection();
    EXPECT_EQ(render(*doc), "(foo (ba¦r baz))");
}

TEST(Motions, ExpansionStackEmptiedByTypingMovesAndTextChanges) {
    const std::function<void(Document&)> changes[] = {
        [](Document& d) { d.insert_text("x", true, true); },
        [](Document& d) { d.move_cursors(Motion::CharRight, false); },
        [](Document& d) { d.delete_lines(); },
        [](Document& d) { d.paste("zz"); },
    };
    // Two expansions leave something to shrink back to, so the last comparison fails if a change
    // keeps the stack. The expected text is rendered after the change, which keeps the check
    // independent of what each command does to the text.
    for (const auto& change : changes) {
        auto doc = make_doc("(a (bbbbbb¦ c))\n(d)");
        doc->expand_selection();
        doc->expand_selection();
        change(*doc);
        const std::string after = render(*doc);
        doc->shrink_selection();
        EXPECT_EQ(render(*doc), after);
    }
    // Undo bypasses the commands: a restored range is kept inside the text.
    auto doc = make_doc("(a (bbbbbb¦ c))\n(d)");
    doc->expand_selection();
    doc->expand_selection();
    doc->expand_selection();
    // Replaces the text directly in the buffer. The range saved last runs from 4 to 12, far beyond
    // the one character now left, so restoring it as it stands would put the selection outside the
    // text.
    doc->buffer.set_text("x");
    doc->shrink_selection();
    for (const auto& r : doc->buffer.selection.ranges) EXPECT_LE(r.max(), 1u);
}

TEST(Motions, WordSymbolAndCallHead) {
    auto doc = make_doc("(foo bar) ; hello-world_2 x\n(map f lst) '(a b)");
    using R = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(doc->word_at(4), (R{1, 4}));    // just after foo, before a space
    EXPECT_EQ(doc->word_at(15), (R{12, 25}));  // in a comment: letters, digits, "-" and "_"
    // Offset 10 lies between a space and ";", so no word touches it on either side.
    EXPECT_EQ(doc->word_at(10), std::nullopt);
    // Offset 8 is just after bar, before ")": a symbol is still found from its end. Offset 11
    // below is inside the comment, where there are no symbols.
    auto sym = doc->symbol_at(8);
    ASSERT_TRUE(sym);
    EXPECT_EQ(sym->name, "bar");
    EXPECT_EQ(sym->start, 5u);
    EXPECT_FALSE(doc->symbol_at(11));
    auto head = doc->enclosing_call_head(35);  // before lst
    ASSERT_TRUE(head);
    EXPECT_EQ(head->name, "map");
    EXPECT_EQ(head->start, 29u);
    EXPECT_FALSE(doc->enclosing_call_head(44));  // in '(a b): quoted data, top level outside

    auto nested = make_doc("(f (g '(a b¦)))");
    // The quoted list is passed over as data and the search goes on outward, which makes g the
    // answer rather than a.
    head = nested->enclosing_call_head(nested->buffer.selection.head());
    ASSERT_TRUE(head);
    EXPECT_EQ(head->name, "g");
    auto in_head = make_doc("(map (fi¦lter x))");
    head = in_head->enclosing_call_head(in_head->buffer.selection.head());
    ASSERT_TRUE(head);
    EXPECT_EQ(head->name, "map");  // a caret inside the head names the outer form
}

TEST(Motions, SelectNextOccurrence) {
    // The first call only selects the word under the caret; later ones add a match each. As that
    // word is a whole symbol, both foobar and the foo inside the string are skipped.
    auto doc = make_doc("(f¦oo foobar \"foo\" foo)\nfoo");
    const char* expected[] = {
        "(‹foo› foobar \"foo\" foo)\nfoo",
        "(‹foo› foobar \"foo\" ‹foo›)\nfoo",
        "(‹foo› foobar \"foo\" ‹foo›)\n‹foo›",
        "(‹foo› foobar \"foo\" ‹foo›)\n‹foo›",  // wrapped: nothing new
    };
    for (const char* e : expected) {
        doc->select_next_occurrence();
        EXPECT_EQ(render(*doc), e);
    }
    // Part of a word: every textual match counts.
    auto part = make_doc("‹fo›o foobar");
    part->select_next_occurrence();
    EXPECT_EQ(render(*part), "‹fo›o ‹fo›obar");
    // Wraps to the start of the text.
    auto wrap = make_doc("ab x ‹ab›");
    // The selection ends where the text ends, so the search has to continue from offset 0.
    wrap->select_next_occurrence();
    EXPECT_EQ(render(*wrap), "‹ab› x ‹ab›");
    EXPECT_EQ(wrap->buffer.selection.primary, 0u);
}

TEST(Motions, SelectAllOccurrences) {
    // A selection that is part of a word matches any text, taken from the start without overlaps.
    // In "aaaa aaa" the matches for "aa" start at 0, 2 and 5, and the one at 5 displaces the
    // original selection at 6. With no word under the caret, nothing changes.
    expect_rows({
        {"‹foo›foo", [](Document& d) { d.select_all_occurrences(); }, "‹foo›‹foo›"},
        {"(f¦oo foobar \"foo\" foo)", [](Document& d) { d.select_all_occurrences(); },
         "(‹foo› foobar \"foo\" ‹foo›)"},
        {"aaaa a‹aa›", [](Document& d) { d.select_all_occurrences(); }, "‹aa›‹aa› ‹aa›a"},
        {"aaaa ‹aa›", [](Document& d) { d.select_all_occurrences(); }, "aaaa ‹aa›"},  // whole word
        {"( ¦ )", [](Document& d) { d.select_all_occurrences(); }, "( ¦ )"},
    });
}

}  // namespace
}  // namespace nv
