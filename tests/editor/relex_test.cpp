#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/lexer.h"
#include "lex_helpers.h"

namespace nv {
namespace {

using testing::find_token;
using testing::u32;

// A text with its tokens, edited through relex_range and checked against a
// fresh full lex after every edit.
struct Edited {
    std::u32string text;
    std::vector<Token> tokens;

    explicit Edited(std::string_view utf8) : text(u32(utf8)), tokens(lexer::lex(text)) {}

    bool replace(std::size_t at, std::size_t old_len, std::string_view insert_utf8) {
        const std::u32string ins = u32(insert_utf8);
        text.replace(at, old_len, ins);
        const auto delta = static_cast<std::int64_t>(ins.size()) - static_cast<std::int64_t>(old_len);
        const bool same = lexer::relex_range(tokens, text, at, at + ins.size(), delta);
        EXPECT_EQ(tokens, lexer::lex(text)) << utf8::encode(text);
        return same;
    }
    std::size_t find(std::string_view s) const { return text.find(u32(s)); }
};

TEST(Relex, TypingInsideSymbolCarriesAnnotations) {
    Edited e("(define (foo x) (bar x)) (baz)");
    const auto before = e.tokens;
    EXPECT_TRUE(e.replace(e.find("foo") + 3, 0, "a"));
    const std::size_t k = find_token(e.tokens, e.text, "fooa");
    ASSERT_LT(k, e.tokens.size());
    EXPECT_EQ(e.tokens[k].highlight, HighlightClass::Function);
    for (std::size_t j = k + 1; j < before.size(); ++j) EXPECT_EQ(e.tokens[j].start, before[j].start + 1);
}

TEST(Relex, StructureChanges) {
    {
        Edited e("(foo x) (y)");
        EXPECT_FALSE(e.replace(1, 3, "define"));
        EXPECT_EQ(e.tokens[1].detail, token_detail::form_name);
        EXPECT_EQ(e.tokens[1].highlight, HighlightClass::Keyword);
    }
    {
        Edited e("(a b)");
        EXPECT_FALSE(e.replace(0, 1, "["));
        EXPECT_TRUE(e.tokens[0].mismatch && e.tokens[3].mismatch);
        EXPECT_EQ(e.tokens[0].partner, 3u);
    }
    {
        // An opening quote swallows the rest of the text.
        Edited e("(a) (b c) (d)");
        EXPECT_FALSE(e.replace(4, 0, "\""));
        EXPECT_EQ(e.tokens.back().kind, TokenKind::String);
        EXPECT_FALSE(e.tokens.back().closed);
    }
    {
        // Deleting the ")" that closes a top-level form nests everything after.
        Edited e("(a (b)) (c) (d)");
        EXPECT_FALSE(e.replace(6, 1, ""));
        EXPECT_TRUE(e.tokens[0].mismatch);
        EXPECT_EQ(e.tokens[find_token(e.tokens, e.text, "(", 5)].depth, 1);
    }
    {
        // Nesting deeper than a 16-bit depth: no inner bracket may pass for
        // a top-level one.
        Edited e(std::string(70'000, '(') + " (a) (b)");
        e.replace(e.text.size() - 2, 0, " c");
        EXPECT_EQ(e.tokens.back().depth, 0xFFFF);
    }
    {
        Edited e("");
        e.tokens.clear();
        EXPECT_FALSE(e.replace(0, 0, "(x)"));
    }
}

// The work stays local: a marker planted in a later top-level form survives
// an edit that changes structure in an earlier one (the annotation pass
// stopped at the first stable form), and any edit that keeps the structure.
TEST(Relex, ReannotatesOnlyTheEnclosingForm) {
    const std::u32string text = u32("(define (f x) (g x y)) (h 1) (k 2) (m 3)");
    std::vector<Token> tokens = lexer::lex(text);
    const std::size_t far = find_token(tokens, text, "m");
    tokens[far].highlight = HighlightClass::Plain;

    std::u32string edited = text;
    edited.erase(edited.find(U" y"), 2);  // a token fewer: structure changed
    EXPECT_FALSE(lexer::relex_range(tokens, edited, 18, 18, -2));
    EXPECT_EQ(tokens[far - 1].highlight, HighlightClass::Plain);
    EXPECT_EQ(tokens[find_token(tokens, edited, "g")].highlight, HighlightClass::Function);

    edited.insert(edited.find(U"h "), U"hh");  // same structure
    EXPECT_TRUE(lexer::relex_range(tokens, edited, 22, 24, 2));
    EXPECT_EQ(tokens[far - 1].highlight, HighlightClass::Plain);
}

TEST(Relex, RestartsAtStringAndLangLine) {
    {
        Edited e("(f \"ab\\ncd\\tef\" x)");
        // Inside the last piece: the rescan must start at the string's opening quote.
        e.replace(e.find("ef") + 1, 0, "\\");
        e.replace(e.find("ab") + 1, 1, "\"");
    }
    {
        Edited e("#lang racket\n(x)");
        e.replace(e.find("(x)"), 0, "y ");
        e.replace(e.find("racket") + 6, 0, "/base");
    }
    {
        // Touching strings form one datum after "#;": gluing and splitting them.
        Edited e("#;\"a\" \"b\" c");
        e.replace(5, 1, "");
        EXPECT_EQ(e.tokens[2].highlight, HighlightClass::Comment);
        e.replace(5, 0, " ");
        EXPECT_EQ(e.tokens[2].highlight, HighlightClass::String);
    }
    {
        // ",@" and "#," share a detail code but differ inside a quasiquote.
        Edited e("`(a ,@b)");
        e.replace(4, 2, "#,");
        EXPECT_EQ(e.tokens[4].highlight, HighlightClass::Symbol);
    }
}

// Random edits of a small text built from tricky pieces.
TEST(Relex, RandomEditsAgreeWithFullLex) {
    const std::vector<std::string_view> pieces = {
        "(", ")", "[", "]", "{", "}", "\"", "\\", "#|", "|#", "#;", "'", "`", ",", ",@", "#'",
        "\n", " ", "#<<E\n", "E\n", "a", "define", "quote", "#lang racket\n", "|", "λ", "; c",
        "#\\", "#\\space", "\\n", "#rx\"", "#hash(", "1.5", "#t", "#:k", ".", "#", "+", "x y",
        "\t", "\u3000"};
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        std::string seed;
        for (int k = 0; k < 30; ++k) seed += pieces[rng() % pieces.size()];
        Edited e(seed);
        for (int step = 0; step < 30 && !::testing::Test::HasFailure(); ++step) {
            const std::size_t at = rng() % (e.text.size() + 1);
            const std::size_t del = (rng() % 3 == 0) ? std::min<std::size_t>(rng() % 6, e.text.size() - at) : 0;
            const std::string_view ins = (rng() % 4 == 0) ? std::string_view() : pieces[rng() % pieces.size()];
            e.replace(at, del, ins);
        }
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << round << " seed text: " << seed;
            return;
        }
    }
}

}  // namespace
}  // namespace nv
