/*
 * Runs editing commands on small documents and compares text and selection together with an
 * expected rendering. In the strings ¦ is a caret and ‹ › enclose a selection, so one row shows
 * both what changed and where the carets ended up. The helpers wrap a call on Document as the
 * function that expect_rows takes in its middle column; the undo checks read buffer.undo_stack
 * directly.
 */
#include <gtest/gtest.h>

#include "command_fixture.h"

namespace nv {
namespace {

using testing::expect_rows;
using testing::make_doc;
using testing::render;

// The closure keeps the pointer, not a copy of the text, so pass a literal or something else that
// outlives the row.
auto type(const char* text, bool auto_close = true, bool match_closing = true) {
    return [=](Document& d) { d.insert_text(text, auto_close, match_closing); };
}
auto backspace(Motion m = Motion::CharLeft) {
    return [=](Document& d) { d.delete_backward(m); };
}
auto del(Motion m = Motion::CharRight) {
    return [=](Document& d) { d.delete_forward(m); };
}

// A closer is stepped over in "(a¦)" but inserted in "(+ (* x 2¦)", where a bracket is still open.
// With match_closing a typed closer becomes the one its opener needs: ")" after "[a" gives "]". No
// partner is added inside strings and comments, or when a character follows directly, as in "¦x".
TEST(Typing, PairingWrappingTypeOver) {
    expect_rows({
        {"a¦ b", type("("), "a(¦) b"},
        {"a¦", type("["), "a[¦]"},
        {"(¦)", type("{"), "({¦})"},
        {"¦x", type("("), "(¦x"},
        {"‹hello›", type("("), "(‹hello›)"},
        {"›hello‹", type("("), "(‹hello›)"},
        {"‹hello›", type("\""), "\"‹hello›\""},
        {"\"‹ab›\"", type("("), "\"(¦\""},
        {"(a¦)", type(")"), "(a)¦"},
        {"(+ (* x 2¦)", type(")"), "(+ (* x 2)¦)"},
        {"[a¦", type(")"), "[a]¦"},
        {"#hash(a¦", type("]"), "#hash(a)¦"},
        {"[a¦", type(")", true, false), "[a)¦"},
        {"(a ‹b›)", type(")"), "(a )¦)"},
        {"\"ab¦\"", type("\""), "\"ab\"¦"},
        {"a ¦ b", type("\""), "a \"¦\" b"},
        {"\\¦", type("\""), "\\\"¦"},
        {"¦x", type("\""), "\"¦x"},
        {"; c¦", type("("), "; c(¦"},
        {"; (c¦", type(")"), "; (c)¦"},
        {"x ¦", type("(", false, false), "x (¦"},
        {"(¦)", type(")", false, false), "()¦)"},
        {"¦", type("λ", false, false), "λ¦"},
        {"a¦b¦c¦", type("x"), "ax¦bx¦cx¦"},
        {"¦ ¦", type("("), "(¦) (¦)"},
        {"‹ab›", type("xyz"), "xyz¦"},
        {"‹ab› ‹c›", type(""), "¦ ¦"},
    });
}

TEST(Typing, UndoSteps) {
    auto doc = make_doc("¦");
    doc->insert_text("a", true, true);
    doc->insert_text("b", true, true);
    doc->insert_text(" ", true, true);
    EXPECT_EQ(doc->buffer.undo_stack.size(), 2u);  // the word, then the space
    auto three = make_doc("a¦\nb¦\nc¦");
    three->insert_text("x", true, true);
    EXPECT_EQ(three->buffer.undo_stack.size(), 1u);
    three->buffer.undo();
    EXPECT_EQ(render(*three), "a¦\nb¦\nc¦");
}

// Offsets lie between characters: 4 is just after the string's opening quote, 8 just past its
// closing one. 12, before the line feed, still belongs to the line comment. 22 and 23 are inside
// the character #\(, which counts too; 26, inside "#;", does not. 34 is the text end within an
// unclosed string.
TEST(Typing, InStringOrComment) {
    auto doc = make_doc("(a \"s\\n\" ; c\n#| b |# #\\( #;x \"open");
    const auto text = doc->chars();
    const struct {
        std::uint64_t at;
        bool expected;
    } cases[] = {
        {1, false},  {4, true},   {6, true},  {8, false},  {10, true},  {12, true},  {13, false}, {14, true},
        {20, false}, {22, true},  {23, true}, {24, false}, {26, false}, {29, false}, {34, true},
    };
    for (const auto& c : cases) EXPECT_EQ(doc->in_string_or_comment(c.at), c.expected) << c.at;
}

// Backspace takes both halves of an empty matching pair in code; "(¦]" and the character #\( lose
// one character. LineStart at column 0 takes the line break instead.
TEST(Typing, BackspaceAndDelete) {
    expect_rows({
        {"(¦)", backspace(), "¦"},
        {"\"¦\"", backspace(), "¦"},
        {"[¦]", backspace(), "¦"},
        {"; (¦)", backspace(), "; ¦)"},
        {"#\\(¦)", backspace(), "#\\¦)"},
        {"(¦]", backspace(), "¦]"},
        {"¦ab", backspace(), "¦ab"},
        {"ab‹cd›", backspace(), "ab¦"},
        {"ab\n¦cd", backspace(Motion::LineStart), "ab¦cd"},
        {"ab\n  cd¦ef", backspace(Motion::LineStart), "ab\n¦ef"},
        {"foo-bar b¦az", backspace(Motion::WordLeft), "foo-bar ¦az"},
        {"ab¦c", del(), "ab¦"},
        {"ab¦", del(), "ab¦"},
        {"¦foo bar", del(Motion::WordRight), "¦ bar"},
        {"a¦b (c)", del(Motion::SexpForward), "a¦ (c)"},
        // Carets whose deletions overlap: every character goes once.
        {"hel¦lo wo¦rld", backspace(Motion::WordLeft), "¦lo ¦rld"},
        {"abc¦de¦f", backspace(Motion::WordLeft), "¦f"},
        {"  ab¦c¦d", backspace(Motion::LineStart), "¦d"},
        {"a¦bc¦d", del(Motion::LineEnd), "a¦"},
    });
}

// In "(a¦) (b¦)" the second caret is indented by the text as already changed: after the first
// break "(b" stands at column 3, so its new line gets 4 spaces, not 5.
TEST(Typing, EnterReindentsAndUndoesAsOneStep) {
    auto doc = make_doc("(define (f x)¦)");
    doc->insert_newline(true);
    EXPECT_EQ(render(*doc), "(define (f x)\n  ¦)");
    EXPECT_EQ(doc->buffer.undo_stack.size(), 1u);
    doc->buffer.undo();
    EXPECT_EQ(render(*doc), "(define (f x)¦)");
    expect_rows({
        {"(foo a¦", [](Document& d) { d.insert_newline(true); }, "(foo a\n     ¦"},
        {"(a¦) (b¦)", [](Document& d) { d.insert_newline(true); }, "(a\n ¦) (b\n    ¦)"},
        {"(a¦)", [](Document& d) { d.insert_newline(false); }, "(a\n¦)"},
    });
}

// Two carets on one line open one line and become one caret.
TEST(Typing, OpenLine) {
    expect_rows({
        {"(let ([x 1])¦\n  x)", [](Document& d) { d.open_line(false); }, "(let ([x 1])\n  ¦\n  x)"},
        {"(a\n b¦ c¦)", [](Document& d) { d.open_line(true); }, "(a\n ¦\n b c)"},
    });
    auto doc = make_doc("(a\n b¦)");
    doc->open_line(true);
    EXPECT_EQ(doc->buffer.undo_stack.size(), 1u);
}

// A caret in the leading blanks moves to the first character after them, even if the indentation
// was right already.
TEST(Typing, TabReindentsSelectedLines) {
    expect_rows({
        {"(a\n    b¦)", [](Document& d) { d.indent_selection(); }, "(a\n b¦)"},
        {"(a\n ¦b)", [](Document& d) { d.indent_selection(); }, "(a\n ¦b)"},
        {"(a\n¦ b)", [](Document& d) { d.indent_selection(); }, "(a\n ¦b)"},
        {"(a\n‹b\nc›)", [](Document& d) { d.indent_selection(); }, "(a\n ‹b\n c›)"},
    });
    auto doc = make_doc("(a\n ¦b)");
    doc->indent_selection();
    EXPECT_TRUE(doc->buffer.undo_stack.empty());  // already right: no undo entry
}

}  // namespace
}  // namespace nv
