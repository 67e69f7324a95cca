/*
 * Checks what the lexer notes on each token besides its text: highlight class, bracket partner and
 * depth, mismatch flag and detail number. Each test turns a literal into UTF-32 with u32(), runs
 * lexer::lex over it and picks tokens by word or by index. Spaces give no tokens, so an index
 * counts just the words, marks and brackets before it, and a token added to a literal shifts those
 * behind it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/lexer.h"
#include "lex_helpers.h"

namespace nv {
namespace {

using testing::find_token;
using testing::token_text;
using testing::u32;
using H = HighlightClass;

// Class of each named word, looked up in order (a repeated word is found
// after the previous match).
struct ClassCase {
    const char* text;
    // The list may leave tokens out, since the search passes over whatever lies between two wanted
    // words.
    std::vector<std::pair<const char*, H>> want;
};

TEST(Annotate, Classes) {
    // Keywords and operators aside, a name right after an opening bracket is a Function, other
    // names are Variables, and quoting makes both Symbols. In (#;x foo) the commented x uses up
    // the first place, while a ; comment does not. In the unclosed (quote a, a stays a Variable. A
    // comma under ` leads back to code, even two marks deep, but not where ' or quote is in force
    // as well.
    const std::vector<ClassCase> cases = {
        {"(define (f x) (+ x 1))",
         {{"define", H::Keyword}, {"f", H::Function}, {"x", H::Variable}, {"+", H::Operator},
          {"x", H::Variable}, {"1", H::Number}}},
        {"#;(display x) y",
         {{"#;", H::Comment}, {"(", H::Comment}, {"display", H::Comment}, {"x", H::Comment},
          {")", H::Comment}, {"y", H::Variable}}},
        {"#; z y", {{"z", H::Comment}, {"y", H::Variable}}},
        {"'(a b (c))", {{"'", H::Punctuation}, {"a", H::Symbol}, {"b", H::Symbol}, {"c", H::Symbol}}},
        {"'x y", {{"x", H::Symbol}, {"y", H::Variable}}},
        {"(quote a b)", {{"quote", H::Keyword}, {"a", H::Symbol}, {"b", H::Symbol}}},
        {"(quote a", {{"quote", H::Keyword}, {"a", H::Variable}}},
        {"`(a ,b ,@(c d) e)",
         {{"a", H::Symbol}, {"b", H::Variable}, {"c", H::Function}, {"d", H::Variable},
          {"e", H::Symbol}}},
        {"'(a #;b c)", {{"a", H::Symbol}, {"b", H::Comment}, {"c", H::Symbol}}},
        // Quoting inside quoting: the inner marks add to the outer ones.
        {"`(a '(b ,c))", {{"a", H::Symbol}, {"b", H::Symbol}, {"c", H::Symbol}}},
        {"'(a `(b ,c) #;d ''e)",
         {{"a", H::Symbol}, {"b", H::Symbol}, {"c", H::Symbol}, {"d", H::Comment}, {"e", H::Symbol}}},
        {"`(a `(b ,c) ,d)", {{"a", H::Symbol}, {"b", H::Symbol}, {"c", H::Variable}, {"d", H::Variable}}},
        {"`(x ,(f 'y `(z ,w)) v)",
         {{"x", H::Symbol}, {"f", H::Function}, {"y", H::Symbol}, {"z", H::Symbol}, {"w", H::Variable},
          {"v", H::Symbol}}},
        {"(quote (a (quote b) `(c ,d)))", {{"a", H::Symbol}, {"b", H::Symbol}, {"d", H::Symbol}}},
        {"( ; note\n foo)", {{"; note", H::Comment}, {"foo", H::Function}}},
        {"(#;x foo)", {{"x", H::Comment}, {"foo", H::Variable}}},
        {"(λ (x) x)", {{"λ", H::Keyword}}},
        {"(for/sum ([i 3]) i)", {{"for/sum", H::Keyword}, {"[", H::Bracket}, {"i", H::Function}}},
        {"(lambda2 x)", {{"lambda2", H::Function}}},
        {"(< a b)", {{"<", H::Operator}}},
        {"(<= a b)", {{"<=", H::Operator}}},
        {"(<> a b)", {{"<>", H::Function}}},
        {"(#%app f)", {{"#%app", H::Keyword}}},
        {"(\"s\" x)", {{"\"s\"", H::String}, {"x", H::Variable}}},
        {"#lang racket\n#:k #\\a #t 'q . #rx\"r\" #reader #bad",
         {{"#lang", H::Directive}, {"racket", H::Lang}, {"#:k", H::HashKeyword},
          {"#\\a", H::Constant}, {"#t", H::Constant}, {"'", H::Punctuation}, {".", H::Punctuation},
          {"#rx\"r\"", H::Regex}, {"#reader", H::Directive}, {"#bad", H::Error}}},
        {"\"a\\tb\" #<<E\nx\nE\n#\"b\" #| c |#",
         {{"\"a", H::String}, {"\\t", H::StringEscape}, {"#<<E\nx\nE", H::String},
          {"#\"b\"", H::String}, {"#| c |#", H::Comment}}},
    };
    for (const auto& c : cases) {
        const std::u32string text = u32(c.text);
        const auto tokens = lexer::lex(text);
        // The search starts one past the last match. In the first case x is found at token 4 and
        // then at token 8, so the two can be checked apart.
        std::size_t at = 0;
        for (const auto& [word, cls] : c.want) {
            at = find_token(tokens, text, word, at);
            // The index is checked before tokens[at] is read, because a word that is not found
            // gives no valid index.
            ASSERT_LT(at, tokens.size()) << c.text << ": no token " << word;
            EXPECT_EQ(tokens[at].highlight, cls) << c.text << ": " << word;
            ++at;
        }
        // Covers the tokens that the case does not name too: each one must have been given some
        // class.
        for (const Token& t : tokens)
            EXPECT_NE(t.highlight, H::Plain) << c.text << ": " << token_text(text, t);
    }
}

TEST(Annotate, PairsAndDepths) {
    const std::u32string text = u32("(define (f x) (+ x 1))");
    const auto t = lexer::lex(text);
    ASSERT_EQ(t.size(), 12u);
    // Each end stores the index of the other, so both directions are checked, and both ends must
    // carry the same depth.
    auto pair = [&](std::size_t a, std::size_t b, std::uint16_t depth) {
        EXPECT_EQ(t[a].partner, b);
        EXPECT_EQ(t[b].partner, a);
        EXPECT_EQ(t[a].depth, depth);
        EXPECT_EQ(t[b].depth, depth);
        EXPECT_FALSE(t[a].mismatch || t[b].mismatch);
        EXPECT_EQ(t[a].highlight, H::Bracket);
    };
    // Depth counts the brackets already open outside the pair. The outer pair is tokens 0 and 11
    // at depth 0; (f x) at 2 and 5 and (+ x 1) at 6 and 10 are both at depth 1.
    pair(0, 11, 0);
    pair(2, 5, 1);
    pair(6, 10, 1);
    // A word has no partner and keeps depth 0, although define stands inside the outer pair.
    EXPECT_FALSE(t[1].has_partner());
    EXPECT_EQ(t[1].depth, 0);
}

TEST(Annotate, Mismatches) {
    {
        // ")" closes the "[" that is still open: wrong shape, both flagged;
        // the outer "(" is never closed.
        const auto t = lexer::lex(u32("(foo [bar)"));
        ASSERT_EQ(t.size(), 5u);
        // Brackets of different shape are still made partners, so the flag and not a missing
        // partner tells that the pair is wrong.
        EXPECT_EQ(t[2].partner, 4u);
        EXPECT_EQ(t[4].partner, 2u);
        EXPECT_TRUE(t[2].mismatch && t[4].mismatch);
        EXPECT_EQ(t[4].highlight, H::Error);
        EXPECT_TRUE(t[0].mismatch);
        EXPECT_FALSE(t[0].has_partner());
        EXPECT_EQ(t[0].highlight, H::Error);
    }
    {
        const auto t = lexer::lex(u32(")"));
        ASSERT_EQ(t.size(), 1u);
        EXPECT_TRUE(t[0].mismatch);
        EXPECT_FALSE(t[0].has_partner());
        // A closing bracket with nothing open stays at depth 0 and does not count below it.
        EXPECT_EQ(t[0].depth, 0);
        EXPECT_EQ(t[0].highlight, H::Error);
    }
    {
        // Hash and structure prefixes pair by their last character.
        const auto t = lexer::lex(u32("#hash((a . 1)) #s[point 1 2] #{x}"));
        // The prefix and its bracket are one token: #hash( is token 0 and closes at 6, around the
        // inner pair at 1 and 5.
        EXPECT_EQ(t[0].partner, 6u);
        EXPECT_EQ(t[7].partner, 11u);
        EXPECT_EQ(t[12].partner, 14u);
        for (const Token& k : t) EXPECT_FALSE(k.mismatch);
    }
}

TEST(Annotate, Details) {
    const std::u32string text = u32("( [ { } ] ) ' ` , ,@ #' quote + <= >= <> define foo");
    const auto t = lexer::lex(text);
    // Read against the text token by token: a bracket gives its own character, the marks ' ` , ,@
    // give 1 to 4 and #' gives 4 again, quote gives 5, the operators 6 and define 7. <> gives 0
    // like the plain name foo, as it is not taken for an operator.
    const std::vector<std::uint32_t> want = {'(', '[', '{', '}', ']', ')', 1, 2, 3, 4, 4,
                                             5,   6,   6,   6,   0,   7,   0};
    ASSERT_EQ(t.size(), want.size());
    for (std::size_t k = 0; k < t.size(); ++k) EXPECT_EQ(t[k].detail, want[k]) << k;
}

}  // namespace
}  // namespace nv
