#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "editor/lexer.h"
#include "editor/sexp.h"
#include "lex_helpers.h"

namespace nv {
namespace {

using testing::u32;

struct ForwardCase {
    const char* text;
    std::size_t from;
    std::optional<std::size_t> want;
};

TEST(DatumBoundaries, NextDatumEnd) {
    const std::vector<ForwardCase> cases = {
        {"#;", 0, std::nullopt},
        {"(a b", 0, std::nullopt},
        {")", 0, std::nullopt},
        {"a", 1, std::nullopt},
        {"; c\n", 0, std::nullopt},
        {"(a (b)) c", 0, 6},
        {"#; x y", 0, 2},
        {"' ; c\n x y", 0, 3},
        {"'#;a b c", 0, 3},
        {"\"a\\nb\" c", 0, 3},
        {"\"a\" \"b\"", 0, 1},
        {"#\"a\"#rx\"b\" c", 0, 2},
        {"; c\n42 x", 0, 2},
        {"#<<E\nx\nE\ny", 0, 1},
    };
    for (const auto& c : cases) {
        const auto tokens = lexer::lex(u32(c.text));
        EXPECT_EQ(sexp::next_datum_end(tokens, c.from), c.want) << c.text;
    }
}

struct BackwardCase {
    const char* text;
    std::size_t index;
    std::uint64_t want;
};

TEST(DatumBoundaries, DatumStart) {
    const std::vector<BackwardCase> cases = {
        {"#; x", 1, 3},           // a prefix separated by a blank is not joined
        {"#;x", 1, 0},
        {"a '(b c)", 5, 2},       // close bracket to its partner, then the quote
        {"a \"x\\ny\"", 3, 2},    // a string with escapes is one datum
        {"#'#,x", 2, 0},          // touching prefixes chain
        {"(a b", 2, 3},
        {"x)", 1, 1},             // an unmatched close bracket is its own start
    };
    for (const auto& c : cases) {
        const auto tokens = lexer::lex(u32(c.text));
        EXPECT_EQ(sexp::datum_start(tokens, c.index), c.want) << c.text;
    }
}

}  // namespace
}  // namespace nv
