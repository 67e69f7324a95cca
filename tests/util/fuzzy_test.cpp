// The allocation counter below replaces the global operator new and delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include "util/fuzzy.h"

#include <fmt/format.h>

#include <algorithm>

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

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocs{0};
std::atomic<bool> g_counting{false};
}  // namespace

void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace nv::fuzzy {
namespace {

std::vector<std::uint32_t> indices(const std::vector<FuzzyMatch>& ms) {
    std::vector<std::uint32_t> out;
    for (const FuzzyMatch& m : ms) out.push_back(m.index);
    return out;
}

std::vector<std::uint32_t> run(std::string_view q, const std::vector<std::string>& items) {
    Matcher m;
    return indices(filter_labels(m, q, items));
}

TEST(FuzzyFilterTest, PatternLanguage) {
    const std::vector<std::string> items = {
        "Racket: Run",        // 0
        "racket/list.rkt",    // 1
        "test/list_test.rkt", // 2
        "a!b",                // 3
        "^caret",             // 4
        "it's",               // 5
        "cost$",              // 6
        "two words",          // 7
        "run",                // 8
    };
    struct Case {
        const char* query;
        std::vector<std::uint32_t> want;  // as a set, order checked elsewhere
    };
    const Case cases[] = {
        {"run", {0, 8}},                     // smart case: lower matches upper
        {"Run", {0}},                        // an upper-case letter asks for exact case
        {"^rack", {0, 1}},                   // anchored at the start, case folded
        {"rkt$", {1, 2}},                    // anchored at the end
        {"'list", {1, 2}},                   // contiguous
        {"'lsit", {}},                       // not contiguous
        {"^run$", {8}},                      // the whole text
        {"'run$", {8}},                      // ' with $ is the whole text too
        {"!test rkt", {0, 1}},                // negated substring
        {"!^racket rkt", {2}},               // negated prefix
        {"\\!b", {3}},                       // a literal !
        {"\\^c", {4}},                       // a literal ^
        {"\\'s", {5}},                       // a literal '
        {"t\\$", {6}},                       // a literal $
        {"two\\ w", {7}},                    // an escaped space stays in the atom
        {"tw wo", {7}},                      // two atoms
    };
    for (const Case& c : cases) {
        auto got = run(c.query, items);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want) << c.query;
    }
}

TEST(FuzzyFilterTest, EmptyPatternsPassAllInOrder) {
    const std::vector<std::string> items = {"b", "a", "test"};
    Matcher m;
    for (const char* q : {"", "   ", "!", "! ^ '", "$"}) {
        const auto got = filter_labels(m, q, items);
        ASSERT_EQ(got.size(), 3u) << q;
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(got[i].index, i);
            EXPECT_EQ(got[i].score, 0u);
            EXPECT_TRUE(got[i].positions.empty());
        }
    }
    const auto neg = filter_labels(m, "!test", items);
    EXPECT_EQ(indices(neg), (std::vector<std::uint32_t>{0, 1}));
    for (const auto& x : neg) EXPECT_EQ(x.score, 0u);
}

TEST(FuzzyFilterTest, StableTiesAndShorterTextFirst) {
    // Same text twice: equal scores keep the input order.
    EXPECT_EQ(run("ab", {"xab", "zz", "xab"}), (std::vector<std::uint32_t>{0, 2}));
    // Same alignment, the shorter text wins.
    EXPECT_EQ(run("htdp-beginner", {"lang/htdp-beginner-abbr-reader.rkt", "lang/htdp-beginner.rkt"}),
              (std::vector<std::uint32_t>{1, 0}));
    // A boundary match outranks a scattered one.
    EXPECT_EQ(run("kw", {"kxxxw", "private/kw.rkt"}), (std::vector<std::uint32_t>{1, 0}));
}

TEST(FuzzyFilterTest, PositionsMergedAndCountedInGraphemes) {
    Matcher m;
    const std::vector<std::string> ab = {"abba"};
    auto got = filter_labels(m, "ab ba", ab);
    ASSERT_EQ(got.size(), 1u);
    // Each position once, ascending, whichever atom took it.
    EXPECT_TRUE(std::is_sorted(got[0].positions.begin(), got[0].positions.end()));
    EXPECT_EQ(std::adjacent_find(got[0].positions.begin(), got[0].positions.end()), got[0].positions.end());
    EXPECT_GE(got[0].positions.size(), 2u);
    EXPECT_LE(got[0].positions.size(), 4u);

    // "e" + combining acute is one grapheme: the "x" after it is position 2.
    const std::vector<std::string> marks = {"ae\u0301x", "caf\u00e9.rkt"};
    got = filter_labels(m, "x", marks);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].positions, (std::vector<std::uint32_t>{2}));
    got = filter_labels(m, "'.rkt", marks);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].positions, (std::vector<std::uint32_t>{4, 5, 6, 7}));
}

// The marks land on the matched graphemes of the shown text, whatever
// clusters of several chars come before them.
TEST(FuzzyFilterTest, MarkedSpansFollowGraphemes) {
    Matcher m;
    auto marked = [&](std::string_view query, const std::string& text) {
        const std::vector<std::string> items = {text};
        auto got = filter_labels(m, query, items);
        std::string out;
        if (got.empty()) return out;
        for (const MarkedSpan& s : marked_spans(text, got[0].positions))
            out += s.marked ? "[" + text.substr(s.begin, s.end - s.begin) + "]" : text.substr(s.begin, s.end - s.begin);
        return out;
    };
    const struct {
        const char* query;
        std::string text, expected;
    } cases[] = {
        {"run", "Run File", "[Run] File"},
        {"'run", "Café: Run", "Café: [Run]"},                              // e + combining acute
        {"'run", "👍🏽 Run", "👍🏽 [Run]"},            // emoji + skin tone
        {"'run", "👩‍💻 Run", "👩‍💻 [Run]"},  // a joined emoji
        {"cafe", "café x", "[café] x"},  // the matched é keeps its mark
    };
    for (const auto& c : cases) EXPECT_EQ(marked(c.query, c.text), c.expected) << c.text;
    // Positions past the text are ignored; an empty text has no spans.
    const std::vector<std::uint32_t> far = {1, 9};
    EXPECT_EQ(marked_spans("ab", far), (std::vector<MarkedSpan>{{0, 1, false}, {1, 2, true}}));
    EXPECT_TRUE(marked_spans("", far).empty());
}

TEST(FuzzyFilterTest, AccentsBothWays) {
    const std::vector<std::string> items = {"caf\u00e9",   // composed é
                                            "cafe\u0301",  // e + combining acute
                                            "cafe"};
    // A plain atom matches accented letters too.
    auto got = run("cafe", items);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 1, 2}));
    // An accented atom asks for the accent, in either form of the text.
    got = run("caf\u00e9", items);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 1}));
    got = run("cafe\u0301", items);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 1}));
    // Smart case over non-ASCII: É asks for the capital.
    EXPECT_EQ(run("\u00c9", {"\u00e9", "\u00c9"}), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(run("\u00e9", {"\u00c9t\u00e9"}).size(), 1u);
}

TEST(FuzzyFilterTest, ThemesAndSymbolsMatchTheirNames) {
    Matcher m;
    const std::vector<ThemeLabel> themes = {{"One Dark", "Built-in"}, {"Solarized Light", "User"}};
    EXPECT_EQ(indices(filter_themes(m, "sol", themes)), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(filter_themes(m, "user", themes).empty());  // the source is not matched
    EXPECT_EQ(indices(filter_symbols(m, "def", {"define-x", "other", "my-def"})), (std::vector<std::uint32_t>{0, 2}));
}

TEST(FuzzyFilterTest, NoAllocationPerItemOnceWarm) {
    std::vector<std::string> items;
    for (int i = 0; i < 2000; ++i) items.push_back(fmt::format("collects/racket/private/file-{}-caf\u00e9.rkt", i));
    Matcher m;
    (void)filter_labels(m, "zzzq", items);  // warm the scratch memory
    g_allocs = 0;
    g_counting = true;
    const auto none = filter_labels(m, "zzzq", items);
    const auto some = filter_labels(m, "prvfile", items);
    g_counting = false;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(some.size(), items.size());
    // The pattern, the result list's growth, and one position list per match.
    EXPECT_LT(g_allocs.load(), static_cast<long>(items.size()) + 64);
}

}  // namespace
}  // namespace nv::fuzzy
