// The lex in parallel chunks against the lex on one thread: cuts at line
// starts that fall inside strings, block comments and here strings, and
// brackets, quotes and datum comments that reach from one chunk into the
// next.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/lexer.h"
#include "lex_helpers.h"

namespace nv {
namespace {

using testing::u32;

// At least `chars` characters. Most of its lines that begin with an open
// bracket lie inside a literal, so most cuts land in one.
std::u32string mixed_text(std::size_t chars) {
    const std::u32string block = u32(
        "(define (f x)\n"
        "  \"a string\n(that spans\n(lines \\\" with \\n escapes\"\n"
        "  #| a comment\n(with #| nested\n(lines |# inside |#\n"
        "  #<<END\n(a here string\n(of lines\nEND\n"
        "  '(quoted\n(data [that] {spans}\n(lines))\n"
        "  `(a ,b ,@(c\n(d)) e)\n"
        "  #;\n(commented out)\n"
        "  (λ (y) (+ y\u3000x\u00a0z)))\n"
        "(unclosed [wrong)\n"
        ")extra closer\n"
        "#lang racket/base\n"
        "; (a line comment\n"
        "(quote\n(a b))\n"
        "(\n; a comment before the head\nhead x)\n");
    std::u32string out;
    while (out.size() < chars) out += block;
    return out;
}

::testing::AssertionResult same_tokens(const std::vector<Token>& got, const std::vector<Token>& want) {
    for (std::size_t k = 0; k < std::min(got.size(), want.size()); ++k)
        if (!(got[k] == want[k])) return ::testing::AssertionFailure() << "tokens differ first at " << k;
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " tokens, not " << want.size();
    return ::testing::AssertionSuccess();
}

// The same with every line but a here string's terminator indented: cuts
// then fall on any line, also between an open bracket and the head of its
// form.
std::u32string indented(std::u32string text) {
    for (std::size_t k = 0; (k = text.find(U'\n', k)) != std::u32string::npos; ++k)
        if (text.compare(k + 1, 4, U"END\n") != 0) text.insert(k + 1, U" ");
    return text;
}

TEST(ParallelLexer, EqualsSequentialWhereCutsFallInsideLiterals) {
    for (const std::u32string& text : {mixed_text(120'000), indented(mixed_text(120'000))}) {
        const std::vector<Token> want = lexer::lex_sequential(text);
        for (const std::size_t chunks : {2, 3, 7, 64, 997})
            for (const std::size_t threads : {1, 4, 8})
                EXPECT_TRUE(same_tokens(lexer::lex_parallel(text, chunks, threads), want))
                    << chunks << " chunks on " << threads << " threads";
    }
}

// A literal opened part way and never closed takes the rest of the text,
// and with it every later chunk.
TEST(ParallelLexer, EqualsSequentialWhenAnUnclosedLiteralSwallowsTheRest) {
    for (const char* opener : {"\"", "#|", "#<<END\n", "|", "(", ")"}) {
        std::u32string text = mixed_text(25'000);
        text.insert(text.size() / 3, u32(opener));
        EXPECT_TRUE(same_tokens(lexer::lex_parallel(text, 16, 4), lexer::lex_sequential(text))) << opener;
    }
}

TEST(ParallelLexer, LexOfALargeTextEqualsSequential) {
    // Past the size from which lex goes parallel.
    const std::u32string text = mixed_text(std::size_t{1} << 20);
    EXPECT_TRUE(same_tokens(lexer::lex(text), lexer::lex_sequential(text)));
}

}  // namespace
}  // namespace nv
