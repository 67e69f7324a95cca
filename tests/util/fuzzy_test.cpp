#include <gtest/gtest.h>

#include "util/fuzzy.h"

namespace nv::fuzzy {
namespace {

TEST(FuzzyScoreTest, Table) {
    struct Case {
        const char* query;
        const char* candidate;
        std::optional<std::int64_t> score;
    };
    const Case cases[] = {
        {"def", "define", 994},            // a prefix: 1000 less the length
        {"sl", "string->list", 48},        // 30 at the start, 30 after ">", less 12
        {"DEF", "define", 994},            // compared lower-cased
        {"", "anything", 0},               // an empty query matches
        {"define", "define", 994},         // equal counts as a prefix
        {"dfn", "define", 30 + 5 + 5 - 6}, // greedy: d, f after e, n after i
        {"fi", "define", 5 + 15 - 6},      // consecutive after a gap
        {"xyz", "define", std::nullopt},   // a query char left over
        {"ab", "a", std::nullopt},         // longer than the candidate
        {"sa", "straße", 30 + 5 - 6},      // ß counts as one char
        {"ö", "Öl", 1000 - 2},             // non-ASCII capitals lower-case too
        {"l", "string->list", 30 - 12},    // after a separator even past the start
    };
    for (const Case& c : cases) EXPECT_EQ(score(c.query, c.candidate), c.score) << c.query << " / " << c.candidate;
}

TEST(FuzzyScoreTest, FullLowerCaseMapping) {
    // Capital I with a dot above lower-cases to two chars.
    EXPECT_EQ(lower_chars("\u0130").size(), 2u);
    EXPECT_EQ(lower_chars("ABC"), U"abc");
}

}  // namespace
}  // namespace nv::fuzzy
