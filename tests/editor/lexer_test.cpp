/*
 * Checks the lexer by turning small source texts into lists of kind, text and closed flag and
 * comparing each list whole, so a missing, extra or wrongly cut token fails its row. The tables go
 * through scan, which does not report offsets; a token's position shows there only in the text it
 * cuts out. Blanks yield no token, so they never appear in an expected list. The remaining tests
 * call the delimiter and number predicates directly, and step a Lexer by hand from the middle of a
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/lexer.h"
#include "lex_helpers.h"

namespace nv {
namespace {

using testing::token_text;
using testing::u32;
using K = TokenKind;

// The defaulted comparison covers all three fields, so a row that leaves out closed still asserts
// that it is true. Rows spell it out mainly for unfinished tokens and for the pieces of a string.
struct Lexeme {
    K kind;
    std::string text;
    bool closed = true;
    bool operator==(const Lexeme&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Lexeme.
// The kind prints as its enumerator's number.
void PrintTo(const Lexeme& l, std::ostream* os) {
    *os << "{" << static_cast<int>(l.kind) << ", \"" << l.text << "\", " << l.closed << "}";
}

// Token offsets count code points, hence the decoding before lexing. Each lexeme holds its own
// UTF-8 copy, so the result outlives the local text.
std::vector<Lexeme> scan(std::string_view utf8) {
    const std::u32string text = u32(utf8);
    std::vector<Lexeme> out;
    for (const Token& t : lexer::lex(text)) out.push_back({t.kind, token_text(text, t), t.closed});
    return out;
}

TEST(Delimiters, UnicodeSpaceAndPunctuation) {
    // The cast in the message is needed because C++20 deletes stream output of char32_t to a
    // narrow stream.
    for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u1680',
                       U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F',
                       U'\u3000', U'"', U'\'', U'(', U')', U',', U';', U'[', U']', U'{', U'}',
                       U'`'})
        EXPECT_TRUE(document::is_delimiter(c)) << static_cast<unsigned>(c);
    // These may continue a word: "1#" is one number and "|a b|c" one symbol. U+200B has no width
    // but is not white space in Unicode, so it does not split words either.
    for (char32_t c : {U'#', U'|', U'.', U'\\', U'a', U'@', U'\u200B', U'\u00A1', U'λ', U'\0'})
        EXPECT_FALSE(document::is_delimiter(c)) << static_cast<unsigned>(c);
}

struct LexCase {
    const char* text;
    std::vector<Lexeme> want;
};

// Only the piece of a string that holds the closing quote is closed; the pieces before it are not,
// even in a finished string. An octal escape takes at most three digits, so \1234 gives the escape
// \123 and leaves the 4 to the last piece. Regexps and byte strings stay whole despite their
// escapes. Block comments nest: "#| a #| b |#" closes just the inner one and runs open to the end
// of the text.
TEST(Lexer, Cases) {
    const std::vector<LexCase> cases = {
        {"", {}},
        {" \t\n\u3000 ", {}},
        {"(define x 1)",
         {{K::Open, "("}, {K::Symbol, "define"}, {K::Symbol, "x"}, {K::Number, "1"}, {K::Close, ")"}}},
        // Strings are cut at escapes.
        {R"("a\nb")",
         {{K::String, "\"a", false}, {K::StringEscape, R"(\n)", false}, {K::String, "b\"", true}}},
        {R"("")", {{K::String, R"("")"}}},
        {"\"abc", {{K::String, "\"abc", false}}},
        {"\"ab\\", {{K::String, "\"ab", false}, {K::StringEscape, "\\", false}}},
        {R"("\x41\u03bb\1234")",
         {{K::String, "\"", false},
          {K::StringEscape, R"(\x41)", false},
          {K::StringEscape, R"(\u03bb)", false},
          {K::StringEscape, R"(\123)", false},
          {K::String, "4\"", true}}},
        {R"("\"")", {{K::String, "\"", false}, {K::StringEscape, R"(\")", false}, {K::String, "\""}}},
        {R"(#rx"a\"b" x)", {{K::Regexp, R"(#rx"a\"b")"}, {K::Symbol, "x"}}},
        {R"(#px#"a")", {{K::Regexp, R"(#px#"a")"}}},
        {R"(#"bytes\n")", {{K::ByteString, R"(#"bytes\n")"}}},
        {R"(#"open)", {{K::ByteString, R"(#"open)", false}}},
        // Comments.
        {"; hi\nx", {{K::LineComment, "; hi"}, {K::Symbol, "x"}}},
        {"#| a #| b |# c |# x", {{K::BlockComment, "#| a #| b |# c |#"}, {K::Symbol, "x"}}},
        {"#| a #| b |#", {{K::BlockComment, "#| a #| b |#", false}}},
        {"#;(x)", {{K::DatumComment, "#;"}, {K::Open, "("}, {K::Symbol, "x"}, {K::Close, ")"}}},
        // Here strings.
        {"#<<END\ntext\nEND\nmore", {{K::HereString, "#<<END\ntext\nEND"}, {K::Symbol, "more"}}},
        {"#<<END\ntext\nENDX", {{K::HereString, "#<<END\ntext\nENDX", false}}},
        {"#<<END", {{K::HereString, "#<<END", false}}},
        {"#<x", {{K::Invalid, "#<x"}}},
        // #lang and #!.
        {"#lang racket/base ; c\n(x)",
         {{K::HashLang, "#lang"}, {K::LangName, "racket/base ; c"}, {K::Open, "("},
          {K::Symbol, "x"}, {K::Close, ")"}}},
        {"#lang", {{K::HashLang, "#lang"}}},
        {"#lang \t\nx", {{K::HashLang, "#lang"}, {K::Symbol, "x"}}},
        {"#langx", {{K::Invalid, "#langx"}}},
        {"#!/usr/bin/env racket\nx", {{K::HashLang, "#!/usr/bin/env racket"}, {K::Symbol, "x"}}},
        // Characters.
        {"#\\space", {{K::Char, "#\\space"}}},
        {"#\\a", {{K::Char, "#\\a"}}},
        {"#\\(", {{K::Char, "#\\("}}},
        {"#\\λ", {{K::Char, "#\\λ"}}},
        {"#\\x41", {{K::Char, "#\\x41"}}},
        {"#\\1a", {{K::Char, "#\\1"}, {K::Symbol, "a"}}},
        {"#\\", {{K::Char, "#\\"}}},
        // Other "#" forms.
        {"#T #False #CI #cs", {{K::Boolean, "#T"}, {K::Boolean, "#False"},
                               {K::ReaderDirective, "#CI"}, {K::ReaderDirective, "#cs"}}},
        {"#reader(x", {{K::ReaderDirective, "#reader"}, {K::Open, "("}, {K::Symbol, "x"}}},
        {"#%app", {{K::Symbol, "#%app"}}},
        {"#hash( #s[ #hasheqv( #(", {{K::Open, "#hash("}, {K::Open, "#s["},
                                    {K::Open, "#hasheqv("}, {K::Open, "#("}}},
        {"#hash x", {{K::Invalid, "#hash"}, {K::Symbol, "x"}}},
        {"#<procedure>", {{K::Invalid, "#<procedure>"}}},
        {"#hashalw[", {{K::Invalid, "#hashalw"}, {K::Open, "["}}},
        {"#:key", {{K::Keyword, "#:key"}}},
        {"# #", {{K::Number, "#"}, {K::Number, "#"}}},
        {"#)", {{K::Number, "#"}, {K::Close, ")"}}},
        // Words.
        {"|a b|c", {{K::Symbol, "|a b|c"}}},
        {"a\\ b", {{K::Symbol, "a\\ b"}}},
        {"|abc (x", {{K::Symbol, "|abc (x"}}},
        {"x\\", {{K::Symbol, "x\\"}}},
        {". .. a.b", {{K::Dot, "."}, {K::Symbol, ".."}, {K::Symbol, "a.b"}}},
        {"λ→x", {{K::Symbol, "λ→x"}}},
        // Quote prefixes.
        {",@x", {{K::QuotePrefix, ",@"}, {K::Symbol, "x"}}},
        {"x ,", {{K::Symbol, "x"}, {K::QuotePrefix, ","}}},
        {"#,@x #,y #'z #`w #&v", {{K::QuotePrefix, "#,@"}, {K::Symbol, "x"}, {K::QuotePrefix, "#,"},
                                 {K::Symbol, "y"}, {K::QuotePrefix, "#'"}, {K::Symbol, "z"},
                                 {K::QuotePrefix, "#`"}, {K::Symbol, "w"}, {K::QuotePrefix, "#&"},
                                 {K::Symbol, "v"}}},
        {"'`,", {{K::QuotePrefix, "'"}, {K::QuotePrefix, "`"}, {K::QuotePrefix, ","}}},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.text), c.want) << c.text;
}

TEST(Lexer, Numbers) {
    // Each word must come out as a single token, with radix and exactness prefixes, exponents and
    // complex parts included.
    for (const char* w : {"42", "-17", "+.5", "5.", "1e10", "1.5e-3", "1/2", "#x1F", "#b101",
                          "#e1.5", "#x#e10", "1#", "+inf.0", "-NaN.f", "1+2i", "+i", "1@2", "+5i",
                          "5i", "1e+5", "#X1f", "1-2i", "1.5e3+2i", "#i5"})
        EXPECT_EQ(scan(w), (std::vector<Lexeme>{{K::Number, w}})) << w;
    // A word that only resembles a number falls back to a symbol as a whole: "1e5.0" has a point
    // in its exponent, and "1/" lacks a denominator.
    for (const char* w : {"+", "-", "...", "1.2.3", "e5", "1e", "1/", "a1", "1+", "i", "-i-",
                          "1e5.0", "+inf.00"})
        EXPECT_EQ(scan(w), (std::vector<Lexeme>{{K::Symbol, w}})) << w;
    // With a "#" prefix there is no fallback to a symbol: the 2 in "#b102" is no binary digit, so
    // the whole word is invalid.
    for (const char* w : {"#b102", "#x", "#q1", "#e"})
        EXPECT_EQ(scan(w), (std::vector<Lexeme>{{K::Invalid, w}})) << w;
}

TEST(Lexer, NumberPredicates) {
    // A "#" passes as a digit after real ones, as in the number "1#".
    EXPECT_TRUE(lexer::digits_in_radix(U"ff#", 16));
    EXPECT_FALSE(lexer::digits_in_radix(U"", 10));
    EXPECT_FALSE(lexer::digits_in_radix(U"8", 8));
    EXPECT_TRUE(lexer::is_real(U"-1/2", 10));
    EXPECT_FALSE(lexer::is_real(U".", 10));
    EXPECT_TRUE(lexer::has_non_digit(U"12a"));
    EXPECT_FALSE(lexer::has_non_digit(U"0129"));
    EXPECT_FALSE(lexer::may_start_number(U""));
    EXPECT_FALSE(lexer::may_start_number(U"+"));
    // Only a quick pre-check: "+a" passes although it is no number, so a true result still needs
    // the full test.
    EXPECT_TRUE(lexer::may_start_number(U"+a"));
}

// The scan starts at the opening quote, index 3, and offsets still count from the start of the
// whole text.
TEST(Lexer, ScanCanStartMidText) {
    const std::u32string text = u32("(a \"b\\nc\" d)");
    Lexer lx(text, 3);
    ASSERT_TRUE(lx.next_token());
    ASSERT_EQ(lx.tokens().size(), 3u);  // one call yields every piece of the string
    EXPECT_EQ(lx.tokens()[0].start, 3u);
    // The pieces cover 3 to 5, 5 to 7 and 7 to 9, so the position is just past the closing quote.
    EXPECT_EQ(lx.position(), 9u);
    while (lx.next_token()) {
    }
    // The three pieces, then "d" and ")".
    EXPECT_EQ(lx.tokens().size(), 5u);
}

}  // namespace
}  // namespace nv
