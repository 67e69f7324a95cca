/*
 * Checks text search and the find bar built on it. The first tests call find::search directly and
 * compare char ranges; the fixture tests set a query on an EditorView, then step through matches,
 * replace them and read the document back with its selection marked. Moving to a match refreshes
 * the match list itself, while tests that read the list without moving call refresh_find_matches
 * first. The match list and the current index are view state shared by stepping, replacing and the
 * counter text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../editor/command_fixture.h"
#include "editor_view/editor_view.h"
#include "editor_view/find.h"

namespace nv::testing {
namespace {

// Match ranges count chars, so the text is decoded before slicing. Cutting the UTF-8 bytes at
// these offsets would go wrong after any multi-byte char.
std::vector<std::string> texts(std::string_view text, const std::vector<CharRange>& ms) {
    std::u32string chars = utf8::decode(text);
    std::vector<std::string> out;
    for (const CharRange& m : ms) out.push_back(utf8::encode(chars.substr(m.start, m.end - m.start)));
    return out;
}

// The flags after the query text are, in order, match case, regular expression and whole word.
// Ranges are half-open: "a(b" at the start of the text is 0 to 3.
TEST(FindSearchTest, Table) {
    struct Case {
        const char* text;
        find::Query q;
        std::vector<CharRange> want;
        bool invalid = false;
    };
    const Case cases[] = {
        {"a(b a(b", {"a(b"}, {{0, 3}, {4, 7}}},                          // plain: specials are literal
        {"a(b", {"a(b", false, true}, {}, true},                          // a bad pattern
        {"(x) x,y\nx\nxy ax", {"x", false, false, true}, {{1, 2}, {4, 5}, {8, 9}}},  // whole words only
        {"x x (x x)", {"x", false, false, true}, {{0, 1}, {2, 3}, {5, 6}, {7, 8}}},  // one space between words
        {"foo\nfoo foo\n foo", {"^foo", false, true}, {{0, 3}, {4, 7}}},  // ^ at every line start
        {"abc ABC", {"abc"}, {{0, 3}, {4, 7}}},                           // case off
        {"abc ABC", {"abc", true}, {{0, 3}}},                             // case on
        {"axxbx", {"x*", false, true}, {{1, 3}, {4, 5}}},                 // empty matches are skipped
        {"λx λx", {"x"}, {{1, 2}, {4, 5}}},                               // char offsets, not bytes
        {"ÄBC äbc", {"äbc"}, {{0, 3}, {4, 7}}},                           // Unicode case folding
        {"", {""}, {}},
    };
    for (const Case& c : cases) {
        find::Result r = find::search(c.text, c.q);
        EXPECT_EQ(r.invalid, c.invalid) << c.text << " / " << c.q.text;
        EXPECT_EQ(r.matches, c.want) << c.text << " / " << c.q.text;
    }
    EXPECT_EQ(texts("(x) x,y", find::search("(x) x,y", {"x", false, false, true}).matches),
              (std::vector<std::string>{"x", "x"}));
}

TEST(FindSearchTest, ManyMatchesAreBounded) {
    // Fifty chars more than the limit, each of them a match, so the plain search must stop exactly
    // at the limit.
    const std::string text(find::kMaxMatches + 50, 'a');
    EXPECT_EQ(find::search(text, {"a"}).matches.size(), find::kMaxMatches);
    EXPECT_LE(find::search(text, {".", false, true}).matches.size(), find::kMaxMatches);
}

class FindViewTest : public ::testing::Test {
protected:
    // Sets the find fields directly instead of calling open_find, which could replace the query
    // with the selected text.
    std::unique_ptr<EditorView> view(std::string_view marked, std::string_view query) {
        Marked m = parse_marked(marked);
        auto v = std::make_unique<EditorView>(m.text, 3);
        v->document.buffer.selection = m.selection;
        v->find_open = true;
        v->find_query = std::string(query);
        return v;
    }
    static std::string shown(EditorView& v) { return render(v.document); }
};

// The caret at 2 is inside no later match, so the first step selects the one at 3, then 6, then
// wraps to 0. The index counts from zero, hence 2 reads as "3 of 3".
TEST_F(FindViewTest, NextAndPreviousAreStrictAndWrap) {
    auto v = view("ab¦ ab ab", "ab");
    v->goto_find_match(true);
    EXPECT_EQ(shown(*v), "ab ‹ab› ab");
    v->goto_find_match(true);
    EXPECT_EQ(shown(*v), "ab ab ‹ab›") << "a selection starting at a match moves on";
    v->goto_find_match(true);
    EXPECT_EQ(shown(*v), "‹ab› ab ab") << "past the last match wraps";
    v->goto_find_match(false);
    EXPECT_EQ(shown(*v), "ab ab ‹ab›") << "before the first wraps to the last";
    EXPECT_EQ(v->find_current, 2u);
    EXPECT_EQ(find::counter_text(v->find_matches, v->find_current), "3 of 3");

    auto w = view(" ¦ ab ab ab", "ab");
    w->goto_find_match(true);
    EXPECT_EQ(find::counter_text(w->find_matches, w->find_current), "1 of 3");
}

// An empty query is not an error, it just has no results. A pattern that does not compile sets
// find_invalid, and then stepping and both replace commands must leave text and selection alone.
TEST_F(FindViewTest, EmptyQueryAndBadPatternDoNothing) {
    auto v = view("a(b¦", "");
    v->goto_find_match(true);
    EXPECT_EQ(shown(*v), "a(b¦");
    EXPECT_FALSE(v->find_invalid);
    EXPECT_EQ(find::counter_text(v->find_matches, v->find_current), "No results");
    v->find_query = "a(b";
    v->use_regex = true;
    v->refresh_find_matches();
    EXPECT_TRUE(v->find_invalid);
    v->goto_find_match(true);
    v->replace_text = "z";
    v->replace_find_match();
    v->replace_all_find_matches();
    EXPECT_EQ(shown(*v), "a(b¦");
    // The same text is valid as a plain query, so switching the mode and refreshing must clear the
    // error.
    v->use_regex = false;
    v->refresh_find_matches();
    EXPECT_FALSE(v->find_invalid);
    EXPECT_EQ(v->find_matches.size(), 1u);
}

// After a replacement the search goes on behind the inserted text: "x x" becomes "xx x" and the
// match at 3 is selected, not the new one at 1. Only wrapping round comes back to replaced text.
TEST_F(FindViewTest, ReplaceNeverReplacesItsOwnOutput) {
    auto v = view("x x¦", "x");
    v->replace_text = "xx";
    v->goto_find_match(true);
    ASSERT_EQ(shown(*v), "‹x› x");
    v->replace_find_match();
    EXPECT_EQ(shown(*v), "xx ‹x›");
    v->replace_find_match();
    EXPECT_EQ(shown(*v), "‹x›x xx") << "wraps to the first match after the last replacement";

    // Here the replacement "ba" ends in a match of its own, which must be skipped as well.
    auto w = view("a a¦", "a");
    w->replace_text = "ba";
    w->goto_find_match(true);
    w->replace_find_match();
    EXPECT_EQ(shown(*w), "ba ‹a›");
}

TEST_F(FindViewTest, ReplaceAllIsOneUndoStepAndLiteral) {
    auto v = view("(foo) (foo)\nfoo¦", "(f)oo");
    v->use_regex = true;
    // The pattern has a group, so an expanded "$1" would insert "f". The text below shows that the
    // replacement goes in as typed.
    v->replace_text = "$1";
    v->replace_all_find_matches();
    EXPECT_EQ(v->document.buffer.text(), "($1) ($1)\n$1");
    // A single undo has to bring back all three matches, across both lines.
    v->document.buffer.undo();
    EXPECT_EQ(v->document.buffer.text(), "(foo) (foo)\nfoo");
    v->document.buffer.redo();
    v->refresh_find_matches();
    EXPECT_TRUE(v->find_matches.empty()) << "the next refresh sees the new text";
}

// The argument of open_find decides whether the replace row opens too. Closing hands the focus
// back to the text and keeps the query for the next time.
TEST_F(FindViewTest, OpeningTakesAOneLineSelection) {
    auto v = view("‹abc›\ndef", "old");
    v->find_open = false;
    v->open_find(false);
    EXPECT_TRUE(v->find_open);
    EXPECT_FALSE(v->replace_open);
    EXPECT_TRUE(v->find_focus_pending);
    EXPECT_EQ(v->find_query, "abc");
    auto w = view("a‹bc\nd›ef", "old");
    w->open_find(true);
    EXPECT_EQ(w->find_query, "old") << "a selection over two lines keeps the query";
    EXPECT_TRUE(w->replace_open);
    w->close_find();
    EXPECT_FALSE(w->find_open);
    EXPECT_TRUE(w->focus_requested);
    EXPECT_EQ(w->find_query, "old");
}

TEST_F(FindViewTest, TypingUpdatesTheMatchesOnTheNextRefresh) {
    auto v = view("ab¦", "ab");
    v->refresh_find_matches();
    EXPECT_EQ(v->find_matches.size(), 1u);
    // The text changes through the document, without a call to the find code, so the refresh has
    // to notice the edit although the query stayed the same.
    v->document.insert_text(" ab", false, false);
    v->refresh_find_matches();
    EXPECT_EQ(v->find_matches.size(), 2u);
}

}  // namespace
}  // namespace nv::testing
