/*
 * Checks the completion list from the typed prefix to the accepted word. The prefix at the caret
 * gives an anchor and a text, local words are gathered from the tokens near the caret, and both
 * are ranked together with the server's words into rows. The popup tests then run these steps
 * through an EditorView, where typing, a forced request or a delimiter opens, refreshes or closes
 * the list. Carets are written as a mark inside the test text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../editor/command_fixture.h"
#include "editor_view/completion.h"
#include "editor_view/editor_view.h"

namespace nv::testing {
namespace {

// Builds a view whose selection comes from the marked text and whose server words are filled in
// directly, so no server has to answer.
std::unique_ptr<EditorView> view(std::string_view marked, std::vector<std::string> server = {}) {
    Marked m = parse_marked(marked);
    auto v = std::make_unique<EditorView>(m.text, 3);
    v->document.buffer.selection = m.selection;
    *v->server_words = std::move(server);
    return v;
}

// Local rows get a trailing "*", so one string comparison covers order, text and origin. A closed
// popup gives the same empty list as one without rows.
std::vector<std::string> texts(const EditorView& v) {
    std::vector<std::string> out;
    if (v.completion)
        for (const CompletionRow& r : v.completion->rows) out.push_back(r.text + (r.local ? "*" : ""));
    return out;
}

// The wanted pair is the prefix's first char offset and its text. In "(string->l" the bracket is
// offset 0, so the prefix starts at 1.
TEST(CompletionPrefixTest, Table) {
    struct Case {
        const char* marked;
        std::optional<std::pair<std::uint64_t, std::string>> want;
    };
    const Case cases[] = {
        {"(def¦", std::make_pair(1, "def")},
        {"(string->l¦ x)", std::make_pair(1, "string->l")},
        {"#:ke¦", std::make_pair(1, ":ke")},       // the walk stops at "#"
        {"(+ 12¦", std::nullopt},                 // a number
        {"( ¦", std::nullopt},                    // nothing typed
        {"\"in a str¦\"", std::nullopt},           // inside a string
        {"; comm¦", std::nullopt},                // inside a comment
        {"'sym¦", std::make_pair(1, "sym")},
    };
    for (const Case& c : cases) EXPECT_EQ(view(c.marked)->completion_prefix(), c.want) << c.marked;
}

TEST(CompletionRankTest, LocalWordsFirstEachOnceAtMostSixty) {
    std::vector<std::string> server;
    // A hundred matches plus "define" are more than the row limit, so the size check below shows
    // that the list is cut.
    for (int i = 0; i < 100; ++i) server.push_back("define-" + std::to_string(i));
    server.push_back("define");
    const std::vector<CompletionRow> rows = view::rank_completions("def", {"define", "default"}, server);
    ASSERT_EQ(rows.size(), view::kCompletionRows);
    EXPECT_EQ(rows[0], (CompletionRow{"define", true})) << "in both lists: once, local, with the bonus";
    EXPECT_EQ(rows[1], (CompletionRow{"default", true}));
    EXPECT_EQ(rows[2], (CompletionRow{"define-0", false}));
    EXPECT_EQ(rows[3].text, "define-1") << "equal scores: shorter first, then by bytes";
    EXPECT_TRUE(view::rank_completions("define", {"define"}, {}).empty()) << "the prefix itself is never offered";
    // A forced list without a prefix: local words first, then shortest first.
    const std::vector<CompletionRow> all = view::rank_completions("", {"zeta"}, {"list", "car"});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].text, "zeta");
    EXPECT_EQ(all[1].text, "car");
}

TEST(CompletionRefreshTest, OpensKeepsSelectionAndCloses) {
    auto v = view("(define (fold-left f) (fo¦))", {"for", "for/list", "format"});
    v->update_completions(false);
    EXPECT_EQ(texts(*v), (std::vector<std::string>{"fold-left*", "for", "format", "for/list"}));
    EXPECT_EQ(v->completion->anchor, 23u);
    // The fourth row is selected. After "r" the prefix is "for", which drops "fold-left" and "for"
    // itself, so two rows remain and index 3 is clamped to 1.
    v->completion->selected = 3;
    v->document.insert_text("r", false, false);
    v->after_typing("r", false);
    ASSERT_TRUE(v->completion);
    EXPECT_EQ(texts(*v), (std::vector<std::string>{"format", "for/list"}));
    EXPECT_EQ(v->completion->selected, 1u) << "the same anchor keeps the row, clamped to a shorter list";
    v->after_typing(" ", false);
    EXPECT_FALSE(v->completion) << "a delimiter closes the list";

    // A new anchor starts at the first row; a caret in a string closes.
    auto w = view("(x \"str¦\")", {"string"});
    // A popup planted by hand shows that a refresh closes an open list, not just that it fails to
    // open one.
    w->completion = CompletionPopup{{{"a"}}, 0, 0};
    w->update_completions(false);
    EXPECT_FALSE(w->completion);
    w->update_completions(true);
    ASSERT_TRUE(w->completion) << "forced: the list opens without a prefix";
    EXPECT_EQ(w->completion->anchor, 7u);
}

TEST(CompletionRefreshTest, AutoCompleteOpensAfterTwoChars) {
    auto v = view("(lambda (lst) l¦)", {"list"});
    // One typed char is too short even with auto-complete on. With "ls" the list opens, and "list"
    // is offered although the two letters are not adjacent in it.
    v->after_typing("l", true);
    EXPECT_FALSE(v->completion);
    v->document.insert_text("s", false, false);
    v->after_typing("s", false);
    EXPECT_FALSE(v->completion) << "auto-complete off";
    v->after_typing("s", true);
    EXPECT_EQ(texts(*v), (std::vector<std::string>{"lst*", "list"}));
    // Accepting replaces the typed "ls" instead of adding to it, and closes the popup.
    v->accept_completion(1);
    EXPECT_EQ(render(v->document), "(lambda (lst) list¦)");
    EXPECT_FALSE(v->completion);
}

TEST(CompletionRowsTest, SelectedRowStaysVisible) {
    // With 8 rows showing and row 10 selected, the first row is 10 - 8 + 1 = 3. A selection within
    // the first 8 rows, or a list that fits whole, needs no scrolling.
    EXPECT_EQ(view::first_visible_row(12, 10, 8), 3u) << "rows 3 to 10";
    EXPECT_EQ(view::first_visible_row(12, 11, 8), 4u);
    EXPECT_EQ(view::first_visible_row(12, 2, 8), 0u);
    EXPECT_EQ(view::first_visible_row(5, 4, 10), 0u);
}

TEST(CompletionWordsTest, WindowOfTokensAroundTheCaret) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "w" + std::to_string(i) + " ";
    text += "here";
    Document doc(text);
    // The anchor is the start of "here", four chars before the end.
    const std::uint64_t anchor = doc.buffer.len_chars() - 4;
    const std::vector<std::string> words = view::collect_completion_words(doc.tokens(), anchor, doc.buffer);
    EXPECT_EQ(words.size(), 4000u) << "4000 tokens before the caret, the word at the caret left out";
    // The window covers w1000 to w4999, so w999 is the first word outside it. The binary searches
    // also rely on the words being returned in sorted order.
    EXPECT_TRUE(std::binary_search(words.begin(), words.end(), "w4999"));
    EXPECT_FALSE(std::binary_search(words.begin(), words.end(), "w999"));
    EXPECT_FALSE(std::binary_search(words.begin(), words.end(), "here"));
}

}  // namespace
}  // namespace nv::testing
