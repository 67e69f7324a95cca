#include "racket/positions.h"

#include <gtest/gtest.h>

#include "util/utf8.h"

namespace nv {
namespace {

using racket::PositionMap;

// Racket's count (port positions with line counting, less 1) of every
// character of "a\r\nb\nc\rd\r\n\u00e9": the CR LF pairs are one position.
TEST(PositionMap, CrLfIsOnePositionBothWays) {
    const std::string text = "a\r\nb\nc\rd\r\n\xc3\xa9";
    const std::vector<std::uint64_t> racket = {0, 1, 1, 2, 3, 4, 5, 6, 7, 7, 8};
    for (const PositionMap& map : {PositionMap(std::string_view(text)), PositionMap(utf8::decode(text))}) {
        for (std::uint64_t off = 0; off < racket.size(); ++off) EXPECT_EQ(map.to_racket(off), racket[off]) << off;
        // Back: the first editor offset of each position (a pair gives its CR).
        const std::vector<std::uint64_t> editor = {0, 1, 3, 4, 5, 6, 7, 8, 10, 11};
        for (std::uint64_t pos = 0; pos < editor.size(); ++pos) EXPECT_EQ(map.to_editor(pos), editor[pos]) << pos;
        // A span over a pair ends after its LF; an empty span stays put.
        EXPECT_EQ(map.span_to_editor(0, 2), (std::pair<std::uint64_t, std::uint64_t>{0, 3}));
        EXPECT_EQ(map.span_to_editor(7, 0), (std::pair<std::uint64_t, std::uint64_t>{8, 8}));
        EXPECT_FALSE(map.identity());
    }
    EXPECT_TRUE(PositionMap(std::string_view("a\rb\nc")).identity());
}

TEST(PositionMap, RacketLinesEndAtCrLfAndCrLfOnly) {
    // Lines: "a" CR LF, "\tb" CR, "c\fd" LF, "e"; a form feed is no line end
    // to Racket, and a tab takes the column to the next multiple of 8.
    const std::u32string text = U"a\r\n\tb\rc\fd\ne";
    EXPECT_EQ(racket::line_column_to_editor(text, 1, 0), 0u);
    EXPECT_EQ(racket::line_column_to_editor(text, 2, 8), 4u);
    EXPECT_EQ(racket::line_column_to_editor(text, 3, 2), 8u);
    EXPECT_EQ(racket::line_column_to_editor(text, 4, 0), 10u);
    EXPECT_EQ(racket::line_column_to_editor(text, 9, 0), 10u);
}

}  // namespace
}  // namespace nv
