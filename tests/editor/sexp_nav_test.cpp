/*
 * Tests navigation by brackets and datums directly on a document's tokens, without going through
 * the cursor commands. Most tables write the expected result as the same text with the caret
 * moved, which caret_of turns into an offset to compare with the optional returned. The bracket
 * searches return token indexes instead, and those are mapped to start offsets where a table or
 * literal offset is expected. One test checks random bracket soup by comparing the single-walk
 * searches with repeated calls of enclosing_open.
 */
#include "editor/sexp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "command_fixture.h"

namespace nv {
namespace {

using testing::make_doc;
using testing::parse_marked;

// The caret offset of a marked text ("¦" once), or none for "-".
std::optional<std::uint64_t> caret_of(std::string_view marked) {
    // The mark takes up no offset: "(a b¦ c)" gives 4. The text around it must match the row's
    // input, or the offset would refer to something else.
    if (marked == "-") return std::nullopt;
    return parse_marked(marked).selection.ranges[0].head;
}

struct NavCase {
    const char* before;
    const char* after;  // "-" for none
};

TEST(SexpNav, ForwardSexp) {
    // The search stays within the current list, so a caret before ")" gives none, as does an
    // unclosed list. From inside a token it goes to the end of the whole datum: in "#hash((a .
    // 1))" that is past the last bracket, not the end of the prefix.
    const NavCase cases[] = {
        {"(a ¦b c)", "(a b¦ c)"},
        {"¦(a (b) c) d", "(a (b) c)¦ d"},
        {"(a b¦)", "-"},
        {"(a b)¦", "-"},
        {"x ¦ ; only a comment\n", "-"},
        {"\"a¦b\\ncd\\te\" x", "\"ab\\ncd\\te\"¦ x"},
        {"(f fo¦obar)", "(f foobar¦)"},
        {"#ha¦sh((a . 1)) z", "#hash((a . 1))¦ z"},
        {"¦' (a b) c", "' (a b)¦ c"},
        {"¦#; x y", "#; x¦ y"},
        {"¦(a b", "-"},
    };
    for (const auto& c : cases) {
        auto doc = make_doc(c.before);
        EXPECT_EQ(sexp::forward_sexp(doc->tokens(), doc->buffer.selection.head()), caret_of(c.after)) << c.before;
    }
}

TEST(SexpNav, BackwardSexp) {
    // Going back joins a prefix only if it touches its datum. "'foo" is taken whole, but in "' (a
    // b)" the result is the bracket, although going forward from that quote covers both.
    const NavCase cases[] = {
        {"(a b¦ c)", "(a ¦b c)"},
        {"(¦a b)", "-"},
        {"' (a b)¦", "' ¦(a b)"},
        {"'fo¦o", "¦'foo"},
        {"x #| c |# ¦", "¦x #| c |# "},
        {"(a \"x\\ny\"¦)", "(a ¦\"x\\ny\")"},
        {"¦x", "-"},
        {"(a) #;¦", "(a) ¦#;"},
    };
    for (const auto& c : cases) {
        auto doc = make_doc(c.before);
        EXPECT_EQ(sexp::backward_sexp(doc->tokens(), doc->buffer.selection.head()), caret_of(c.after)) << c.before;
    }
}

TEST(SexpNav, EnclosingOpen) {
    // Expected: the offset of the opener's start, or "-".
    const NavCase cases[] = {
        {"a ¦b", "-"},
        {"(a (b c¦) d)", "(a ¦(b c) d)"},
        {"(a (b c)¦ d)", "¦(a (b c) d)"},
        {"(a b¦)", "¦(a b)"},
        {"(a b)¦", "-"},
        {"(a (b) (c d) ¦e)", "¦(a (b) (c d) e)"},
        {"x ( y (z) ¦w", "x ¦( y (z) w"},
        {"(a ) b ¦c", "-"},
        {"[a ] ¦c]", "-"},
    };
    for (const auto& c : cases) {
        auto doc = make_doc(c.before);
        const auto& t = doc->tokens();
        auto o = sexp::enclosing_open(t, doc->buffer.selection.head());
        std::optional<std::uint64_t> start;
        // The search yields a token index, and the expected values are character offsets.
        if (o) start = t[*o].start;
        EXPECT_EQ(start, caret_of(c.after)) << c.before;
    }
}

TEST(SexpNav, UnmatchedEnclosingOpen) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"(+ (* x 2¦)", true},   // the outer list still lacks its close bracket
        {"(+ (* x 2)¦", true},
        {"(a b¦)", false},
        {"(define (f)\n  x)\n(g ¦)", false},
        {"(a\nb ¦)", false},  // the unmatched list was left on an earlier line
        {"((a\n; note\n¦)", true},  // a comment line does not end the open list
    };
    for (const auto& c : cases) {
        auto doc = make_doc(c.text);
        EXPECT_EQ(sexp::unmatched_enclosing_open(doc->tokens(), doc->chars(), doc->buffer.selection.head()), c.expected)
            << c.text;
    }
}

// The outermost bracket, and the innermost unmatched one, are found in one
// walk: as asking enclosing_open for each level in turn would find them,
// whatever the brackets (unclosed, stray, mismatched), and a million levels
// deep.
TEST(SexpNav, OutermostAndUnmatchedAsLevelByLevel) {
    const auto levels = [](TokenView tokens, std::uint64_t offset) {
        std::vector<std::size_t> out;
        // Each round asks again from the start of the opener just found, which lies outside that
        // opener. The offset therefore shrinks until none is left, and the list runs from the
        // innermost bracket to the outermost.
        for (auto b = sexp::enclosing_open(tokens, offset); b; b = sexp::enclosing_open(tokens, tokens[*b].start))
            out.push_back(*b);
        return out;
    };
    // All pieces are ASCII, so the byte length of the text is also its number of characters and
    // can bound the offsets below.
    const char* pieces[] = {"(", ")", "[", "]", "{", "}", "x", " ", "\n", "\"s\"", "'", "#;"};
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        for (int i = 0; i < 30; ++i) text += pieces[random() % std::size(pieces)];
        Document doc(text);
        const TokenView tokens = doc.tokens();
        for (std::uint64_t at = 0; at <= text.size(); ++at) {
            const std::vector<std::size_t> all = levels(tokens, at);
            const auto outermost = all.empty() ? std::nullopt : std::optional(all.back());
            ASSERT_EQ(sexp::outermost_open(tokens, at), outermost) << text << " at " << at;
            // Inside an unmatched list the answer also depends on its lines.
            const bool open_list = std::any_of(all.begin(), all.end(), [&](std::size_t o) { return !tokens[o].has_partner(); });
            // With every enclosing bracket paired the answer has to be false. Mismatched kinds
            // such as "[a b)" count as paired here, since they still have partners.
            if (!open_list) {
                ASSERT_FALSE(sexp::unmatched_enclosing_open(tokens, doc.chars(), at)) << text << " at " << at;
            }
        }
    }
    Document deep(std::string(1'000'000, '(') + "x");
    // The offset lies between the last opener and "x", inside all million lists, and the answer
    // must be the very first token.
    EXPECT_EQ(sexp::outermost_open(deep.tokens(), 1'000'000), 0u);
    EXPECT_TRUE(sexp::unmatched_enclosing_open(deep.tokens(), deep.chars(), 1'000'000));
}

TEST(SexpNav, BracketPairAt) {
    auto doc = make_doc("(a [b]) (");
    const auto& t = doc->tokens();
    // Turns the two token indexes into start offsets, so the expectations can be read off the
    // text.
    const auto pair_starts = [&](std::uint64_t p) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        auto r = sexp::bracket_pair_at(t, p);
        if (!r) return std::nullopt;
        return std::pair{t[r->first].start, t[r->second].start};
    };
    using P = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(pair_starts(0), (P{0, 6}));
    EXPECT_EQ(pair_starts(7), (P{0, 6}));   // just after ")"
    EXPECT_EQ(pair_starts(3), (P{3, 5}));
    // Offset 2 follows "a" and touches no bracket; being inside a list is not enough.
    EXPECT_EQ(pair_starts(2), std::nullopt);
    EXPECT_EQ(pair_starts(8), std::nullopt);  // unmatched "("
    auto adjacent = make_doc("(a)(b)");
    // Offset 3 touches both the ")" at 2 and the "(" at 3.
    auto r = sexp::bracket_pair_at(adjacent->tokens(), 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(adjacent->tokens()[r->first].start, 3u);  // between ")(" the opener wins
}

TEST(SexpNav, ExpandRangeSequence) {
    auto doc = make_doc("(foo (bar baz))");
    const auto& t = doc->tokens();
    using R = std::pair<std::uint64_t, std::uint64_t>;
    std::vector<R> seen;
    // Starts as an empty range inside bar. It grows to the symbol, the contents of the inner list,
    // that list with its brackets, the outer contents and finally the whole text, where nothing
    // larger exists and the loop ends.
    R r{7, 7};
    while (auto next = sexp::expand_range(t, r.first, r.second)) {
        seen.push_back(*next);
        r = *next;
        // Stops the loop should a result ever repeat instead of growing.
        ASSERT_LT(seen.size(), 10u);
    }
    EXPECT_EQ(seen, (std::vector<R>{{6, 9}, {6, 13}, {5, 14}, {1, 14}, {0, 15}}));
}

TEST(SexpNav, ExpandRangeCases) {
    const struct {
        const char* text;
        std::pair<std::uint64_t, std::uint64_t> range;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> expected;
    } cases[] = {
        {"(ab cd)", {3, 3}, {{1, 3}}},           // caret after a token
        {"(ab cd)", {4, 4}, {{4, 6}}},           // caret at a token start: the token
        {"(a \"x\\ny\" b)", {5, 5}, {{3, 9}}},   // inside a string: the whole literal
        {"'(a b)", {2, 4}, {{2, 5}}},             // contents, then the quoted form
        {"'(a b)", {2, 5}, {{0, 6}}},
        {"x y", {0, 1}, std::nullopt},
    };
    // A range covering part of a list's contents grows to all of them first. From the full
    // contents {2, 5} of "'(a b)" the next step takes brackets and quote together, giving {0, 6}
    // without a stop at {1, 6}. At top level a whole token has nothing around it.
    for (const auto& c : cases) {
        auto doc = make_doc(c.text);
        EXPECT_EQ(sexp::expand_range(doc->tokens(), c.range.first, c.range.second), c.expected) << c.text;
    }
}

TEST(SexpNav, FirstSubformEndsSkipsCaretsWithoutDatum) {
    auto doc = make_doc("(a¦ b) (c¦)");
    auto edits = sexp::first_subform_ends(doc->buffer.selection.ranges, *doc);
    // Two carets give one edit, as nothing follows c in its list. The edit for the first runs from
    // the caret at 2 to the end of b at 4 with empty text, so it deletes the blank along with the
    // datum.
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].start, 2u);
    EXPECT_EQ(edits[0].end, 4u);
    EXPECT_EQ(edits[0].text, "");
}

}  // namespace
}  // namespace nv
