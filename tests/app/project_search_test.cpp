// The Search panel's search logic on an App with a fake clock: when a
// search starts, what shows meanwhile, staleness, counts, and opening a hit.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/project_search.h"
#include "app_fixture.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
using project_search::status;
using project_search::tick;

// Two clocks are in play. The quiet period runs on gui_.time, which the tests move by hand, while
// indexing and searching happen on other threads in real time, so the helpers poll with short
// sleeps and give up after 10 s.
class ProjectSearch : public testing::AppFixture {
protected:
    // An App with the project folder "p" open and its index published.
    App& project() {
        // Tests write their files before calling this, so that the first published index already
        // holds them.
        App& app = make();
        app.open_project(root_ + "/p");
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (app.workspace->index_revision() < 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        // EXPECT, because ASSERT_GE returns without a value and would not compile in a function
        // that returns App&.
        EXPECT_GE(app.workspace->index_revision(), 1u);
        return app;
    }
    // Ticks past the quiet period until the search's batch has arrived.
    bool settle(App& app) {
        // This tick notices the new query or edit and sets the deadline from the current time. If
        // the clock jumped first, the deadline would lie after the jump, and the ticks below,
        // which leave the clock alone, would not reach it.
        tick(app);
        gui_.time += 0.2;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            tick(app);
            // Checked after a tick that could start the search, so one still to be started is not
            // taken for finished. A query that starts none returns true on the first pass.
            if (!app.search_awaiting) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
};

TEST_F(ProjectSearch, SearchingUntilTheBatchThenCountsOrNoResults) {
    file("p/a.rkt", "(define ab 1)\n(ab ab)\n");
    file("p/sub/b.rkt", "ab\n");
    file("p/c.txt", "nothing\n");
    App& app = project();
    app.search_query = "ab";
    tick(app);
    EXPECT_EQ(status(app), SearchStatus::Searching);
    EXPECT_TRUE(app.search_client.pending) << "nothing starts before the input was quiet";
    // The panel wakes itself for the deadline.
    const std::vector<double> delays = gui_.take_delayed();
    ASSERT_FALSE(delays.empty());
    EXPECT_NEAR(delays.back(), 0.15, 1e-9);
    // The clock is now 0.1 s past the first tick, short of the 0.15 s deadline; settle() then
    // moves it to 0.3 s.
    gui_.time += 0.1;
    tick(app);
    EXPECT_TRUE(app.search_client.pending);
    EXPECT_EQ(status(app), SearchStatus::Searching);

    ASSERT_TRUE(settle(app));
    EXPECT_EQ(status(app), SearchStatus::Results);
    // Hits are matching lines, not occurrences: "(define ab 1)", "(ab ab)" and the line of b.rkt
    // make 3, though "ab" occurs four times.
    EXPECT_EQ(app.search_results.size(), 3u);
    EXPECT_EQ(project_search::count_line(app.search_results), "3 results in 2 files");

    app.search_query = "zz";
    tick(app);
    EXPECT_TRUE(app.search_results.empty()) << "a restart empties the list at once";
    EXPECT_EQ(status(app), SearchStatus::Searching) << "not \"No results\" while the search runs";
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(status(app), SearchStatus::NoResults);
}

TEST_F(ProjectSearch, QueryLengthCountsCharactersNotBytes) {
    file("p/a.rkt", "é\néa\n");
    App& app = project();
    app.search_query = "é";  // two bytes, one character: never searched
    tick(app);
    EXPECT_EQ(status(app), SearchStatus::Blank);
    // The clock passes the quiet period here, and the status must still be Blank.
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(status(app), SearchStatus::Blank);
    EXPECT_TRUE(app.search_results.empty());

    app.search_query = "éa";
    tick(app);
    EXPECT_EQ(status(app), SearchStatus::Searching);
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(app.search_results.size(), 1u);
    // Lines count from 0, so this is "éa"; the lone "é" above it does not match.
    EXPECT_EQ(app.search_results[0].line, 1u);
}

TEST_F(ProjectSearch, AFinishedBatchOfAnOlderKeyIsNeverShown) {
    file("p/a.rkt", "old\nnew\n");
    App& app = project();
    app.search_query = "old";
    tick(app);
    // Handed to the worker as the panel would, but not polled, so that its
    // batch waits untaken when the query changes.
    search::start_search(app.search_client, "old", app.workspace->root, app.workspace->files_snapshot(), {}, {});
    // The request has left the pending slot, so later ticks cannot start "old" a second time.
    ASSERT_FALSE(app.search_client.pending);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (app.search_client.results->size() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(app.search_client.results->size(), 1u);

    app.search_query = "new";
    // The clock stands still here, so "new" stays within its quiet period and the waiting "old"
    // batch is the one that could arrive. Showing it would end Searching or fill the list.
    for (int i = 0; i < 3; ++i) {
        tick(app);
        EXPECT_EQ(status(app), SearchStatus::Searching);
        EXPECT_TRUE(app.search_results.empty());
    }
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(app.search_results.size(), 1u);
    EXPECT_EQ(app.search_results[0].line_text, "new");
}

TEST_F(ProjectSearch, EditingAnyDocumentRestartsAndEditsAreSearched) {
    const std::string a = file("p/a.rkt", "alpha\n");
    const std::string other = file("elsewhere.rkt", "unrelated\n");
    App& app = project();
    app.open_file(a);
    app.open_file(other);
    app.search_query = "beta";
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(status(app), SearchStatus::NoResults);

    // An edit in the document outside the project restarts the search and
    // is searched as edited.
    type(app.documents[1], "beta\n");
    // The query is still "beta", so the changed document alone has to cause the restart.
    tick(app);
    EXPECT_EQ(status(app), SearchStatus::Searching);
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(app.search_results.size(), 1u);
    EXPECT_EQ(app.search_results[0].path, other);
    EXPECT_EQ(app.search_results[0].line, 1u);
}

TEST_F(ProjectSearch, KeysCompareAsRecords) {
    // Joined with ":", both would read "a:1:2:q".
    const SearchKey x{"a:1", 2, "q", {}};
    const SearchKey y{"a", 1, "2:q", {}};
    EXPECT_NE(x, y);
    // The extra parentheses keep the commas within the braces from splitting the macro's
    // arguments. These keys differ in a single number, which must be enough.
    EXPECT_NE((SearchKey{std::nullopt, 0, "q", {{1, 2}}}), (SearchKey{std::nullopt, 0, "q", {{1, 3}}}));
    EXPECT_NE((SearchKey{std::nullopt, 0, "q", {}}), (SearchKey{std::string(""), 0, "q", {}}));
}

TEST_F(ProjectSearch, WithoutAFolderOnlyOpenDocumentsAreSearched) {
    const std::string doc = file("loose.rkt", "(define needle 1)\n");
    App& app = make();
    app.open_file(doc);
    app.search_query = "needle";
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(app.search_results.size(), 1u);
    // The 8 characters of "(define " come before the match, and columns count from 0.
    EXPECT_EQ(app.search_results[0].column, 8u);
}

TEST(ProjectSearchRows, HitRunsClampAndTrimContext) {
    const auto hit = [](std::string line, unsigned column, unsigned length) {
        return SearchHit{"/x.rkt", std::move(line), 0, column, length};
    };
    struct Case {
        SearchHit hit;
        HitRuns runs;
    };
    const std::string long_prefix = std::string(30, 'x');
    // At most 24 characters before the match are kept: 30 x's shrink to 24, and 20 y's, 6 spaces
    // and a tab shrink to 17 y's and the same 7 blanks. Blanks at the start of the line are
    // dropped. A length past the end is cut, so column 3 with length 10 gives "rt", and a column
    // past the end puts the whole line in the first run with an empty match.
    const Case cases[] = {
        {hit("  (define ab)", 10, 2), {"(define ", "ab", ")"}},
        {hit("é; needle rest", 3, 6), {"é; ", "needle", " rest"}},
        {hit(long_prefix + "ab", 30, 2), {std::string(24, 'x'), "ab", ""}},
        {hit(std::string(20, 'y') + "      \tab", 27, 2), {std::string(17, 'y') + "      \t", "ab", ""}},
        {hit(std::string(10, ' ') + std::string(10, ' ') + "ab", 20, 2), {"", "ab", ""}},
        {hit("short", 3, 10), {"sho", "rt", ""}},
        {hit("short", 9, 2), {"short", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(project_search::hit_runs(c.hit), c.runs) << c.hit.line_text;
    EXPECT_EQ(project_search::count_line({hit("a", 0, 1)}), "1 results in 1 files");
    EXPECT_EQ(project_search::count_line({}), "0 results in 0 files");
    EXPECT_EQ(project_search::count_line({hit("a", 0, 1)}, true),
              "1 results in 1 files. Only the first 100,000 files of this folder are searched.");
}

TEST_F(ProjectSearch, OpeningAHitSelectsTheMatchByCharacters) {
    const std::string a = file("p/a.rkt", "first\né; needle\n");
    App& app = make();
    // Opening a hit needs no index, so there is no wait for one as in project().
    app.open_project(root_ + "/p");
    project_search::open_hit(app, SearchHit{a, "é; needle", 1, 3, 6});
    OpenDocument* doc = app.active_document();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->path, a);
    const SelectionRange r = doc->editor.document.buffer.selection.primary_range();
    // "first\n" takes 6 characters and the match starts 3 into its line: 6 + 3 = 9, and 9 + 6 =
    // 15. Counted in bytes, "é" would shift both by one.
    EXPECT_EQ(r.anchor, 9u);
    EXPECT_EQ(r.head, 15u);
    EXPECT_TRUE(doc->editor.focus_requested);

    // A file that cannot be opened leaves the active document's selection.
    doc->editor.select_range(1, 1);
    project_search::open_hit(app, SearchHit{root_ + "/p/gone.rkt", "x", 0, 0, 1});
    EXPECT_EQ(app.active_document()->path, a);
    EXPECT_EQ(app.active_document()->editor.document.buffer.selection.primary_range(), (SelectionRange{1, 1}));
}

}  // namespace
}  // namespace nv
