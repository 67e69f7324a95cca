/*
 * Checks the documentation search and the module graph kept in an App's Racket state. Offline
 * tests register continuations under ids they choose and pass outcomes to
 * racket_ui::apply_results, which pairs the two by id, so replies can arrive in whatever order a
 * test needs. Online tests start a server and run logic frames until its reply has landed. The
 * layering of module graphs is tested separately on small hand-made graphs.
 */
#include "app/docs_modules.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "app/server_requests.h"
#include "app_fixture.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

// Edges are pairs of node indices and are not checked here, so a case can name a node that does
// not exist.
ModuleGraph graph_of(std::size_t nodes, std::vector<wire::Pair> edges) {
    ModuleGraph g;
    for (std::size_t i = 0; i < nodes; ++i) g.nodes.push_back(GraphNode{std::nullopt, "m" + std::to_string(i), false});
    g.edges = std::move(edges);
    return g;
}

TEST(ModuleLayers, LongestPathBoundedByTheNodeCount) {
    using Layers = std::vector<std::vector<std::size_t>>;
    struct Case {
        const char* what;
        std::size_t nodes;
        std::vector<wire::Pair> edges;
        // Row r lists the nodes whose longest path from the top has r edges. With edges 0-1, 1-2
        // and 0-2, node 2 lands in row 2 although the shortcut alone would put it in row 1.
        Layers want;
    };
    // An empty graph still gives one empty row. In the two-node cycle the paths never end, so the
    // rows stop at 1, the node count less one.
    const Case cases[] = {
        {"no nodes", 0, {}, Layers{{}}},
        {"one node", 1, {}, Layers{{0}}},
        {"a chain", 3, {{0, 1}, {1, 2}}, Layers{{0}, {1}, {2}}},
        {"a shortcut keeps the longest path", 3, {{0, 1}, {1, 2}, {0, 2}}, Layers{{0}, {1}, {2}}},
        {"a cycle stops at n - 1", 2, {{0, 1}, {1, 0}}, Layers{{0}, {1}}},
        {"edges naming no node are left out", 2, {{0, 7}, {9, 1}, {0, 1}}, Layers{{0}, {1}}},
        {"siblings share a row in index order", 4, {{0, 3}, {0, 1}, {3, 2}, {1, 2}}, Layers{{0}, {1, 3}, {2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(module_layers(graph_of(c.nodes, c.edges)), c.want) << c.what;
}

class DocsAndModules : public AppFixture {
protected:
    // An App whose Racket side counts as brought up without a server.
    App& offline(std::vector<std::string> paths = {}) {
        App& app = make(std::move(paths));
        app.racket.backend_ensured = true;
        return app;
    }
    App& online(std::vector<std::string> paths = {}) {
        App& app = make(std::move(paths));
        // The first frame is what brings the server up, so it has to run before the check below.
        app.logic(++frames_);
        EXPECT_TRUE(app.racket.server.has_value());
        return app;
    }
    template <class Done>
    bool frames_until(App& app, Done done) {
        // The limit only matters when something hangs, as the loop returns on the first frame that
        // satisfies done. On timeout the result is false, so callers wrap the call in ASSERT_TRUE.
        for (auto end = std::chrono::steady_clock::now() + 300s; std::chrono::steady_clock::now() < end;) {
            app.logic(++frames_);
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Ids of the documentation searches still waiting for a reply; other kinds of request are
    // skipped.
    std::vector<std::uint64_t> docs_searches(const App& app) const {
        std::vector<std::uint64_t> out;
        for (const auto& [id, c] : app.racket.continuations)
            if (std::holds_alternative<continuation::DocsSearch>(c)) out.push_back(id);
        return out;
    }
    // Builds a successful reply in which the names alone differ, since the tests look at nothing
    // else.
    static ServerOutcome hits(std::vector<std::string> names) {
        server_reply::DocsSearch r;
        for (auto& n : names) r.hits.push_back(DocsHit{n, {"racket/base"}, "procedure", std::nullopt, std::nullopt});
        return ServerReply{std::move(r)};
    }
    // Shared by online and frames_until, so the value passed to logic keeps rising throughout a
    // test.
    uint64_t frames_ = 0;
};

TEST_F(DocsAndModules, OnlyTheNewestQuerysReplySetsTheHits) {
    App& app = offline();
    DocsState& docs = app.racket.docs;
    docs.last_query = "string-append";
    docs.in_flight = true;
    docs.hits = {};
    // Each continuation carries the query it was sent for. Comparing that with last_query is what
    // tells the late reply to "st" from the wanted one.
    app.racket.continuations[1] = continuation::DocsSearch{"st"};
    app.racket.continuations[2] = continuation::DocsSearch{"string-append"};
    // The late reply to "st" arrives after the one to the query typed last.
    racket_ui::apply_results(app, {{2, hits({"string-append"})}});
    racket_ui::apply_results(app, {{1, hits({"string", "string?"})}});
    ASSERT_EQ(docs.hits.size(), 1u);
    EXPECT_EQ(docs.hits[0].name, "string-append");
    EXPECT_FALSE(docs.in_flight);

    // An error ends the search and keeps the hits.
    docs.last_query = "map";
    docs.in_flight = true;
    app.racket.continuations[3] = continuation::DocsSearch{"map"};
    // The error answers the current query, so it has to end the wait even though it brings no
    // hits.
    racket_ui::apply_results(app, {{3, ServerOutcome(fail("cancelled"))}});
    EXPECT_FALSE(docs.in_flight);
    EXPECT_EQ(docs.hits.size(), 1u);
}

TEST_F(DocsAndModules, ASearchThatCannotBeSentIsNotWaitedForAndBlanksSendNothing) {
    App& app = offline();
    racket_ui::search_docs(app, "  map ");
    // The query is stored trimmed, and with no server to send it to, in_flight must stay false or
    // the search would seem to wait for ever.
    EXPECT_EQ(app.racket.docs.last_query, "map");
    EXPECT_FALSE(app.racket.docs.in_flight);
    app.racket.docs.hits = {DocsHit{"map", {}, "procedure", std::nullopt, std::nullopt}};
    // Trims to the same "map" as before, so it is not a new search and the hits placed by hand
    // survive.
    racket_ui::search_docs(app, "map\t");
    EXPECT_EQ(app.racket.docs.hits.size(), 1u);
    // Deleting the word again empties the list.
    racket_ui::search_docs(app, "   ");
    EXPECT_TRUE(app.racket.docs.last_query.empty());
    EXPECT_TRUE(app.racket.docs.hits.empty());
}

TEST_F(DocsAndModules, TypingGivesUpTheOlderSearchesAndListsTheLastQuerysHits) {
    App& app = online();
    std::string typed;
    for (char c : std::string("string-append")) {
        typed += c;
        // Each of the 13 keystrokes starts a search for a longer prefix, from "s" to the full
        // name.
        racket_ui::search_docs(app, typed);
        // One search out at a time: each keystroke gives up the one before.
        EXPECT_EQ(docs_searches(app).size(), 1u) << typed;
        app.logic(++frames_);
    }
    ASSERT_TRUE(frames_until(app, [&] { return !app.racket.docs.in_flight; }));
    const auto& hits = app.racket.docs.hits;
    ASSERT_FALSE(hits.empty());
    // The exact match is listed first; the other hits need only contain the query.
    EXPECT_EQ(hits[0].name, "string-append");
    EXPECT_THAT(hits[0].libs, ::testing::Contains("racket/base"));
    ASSERT_TRUE(hits[0].path.has_value());
    for (const DocsHit& h : hits) EXPECT_THAT(h.name, ::testing::HasSubstr("string-append"));
}

TEST_F(DocsAndModules, ModuleGraphRequests) {
    std::string lib = file("lib.rkt", "#lang racket/base\n");
    std::string main = file("main.rkt", "#lang racket/base\n(require \"lib.rkt\")\n");
    App& app = offline({main});
    OpenDocument& doc = app.documents.at(0);
    // Without a server the state says so instead of loading for ever.
    racket_ui::show_module_graph(app, 0, true);
    ASSERT_TRUE(doc.racket.module_graph.has_value());
    EXPECT_FALSE(doc.racket.module_graph->loading);
    EXPECT_EQ(doc.racket.module_graph->error, "The Racket server is not running.");
    EXPECT_TRUE(doc.racket.module_graph->include_libs);

    // The reply fills the graph and its layers; an error keeps the graph.
    app.racket.continuations[5] = continuation::ModuleGraph{doc.id};
    doc.racket.module_graph->loading = true;
    ModuleGraph g = graph_of(2, {{0, 1}});
    racket_ui::apply_results(app, {{5, ServerReply{server_reply::ModuleGraph{g}}}});
    ASSERT_TRUE(doc.racket.module_graph->graph.has_value());
    EXPECT_FALSE(doc.racket.module_graph->error.has_value());
    EXPECT_EQ(doc.racket.module_graph->layers, (std::vector<std::vector<std::size_t>>{{0}, {1}}));
    app.racket.continuations[6] = continuation::ModuleGraph{doc.id};
    racket_ui::apply_results(app, {{6, ServerOutcome(fail("main.rkt:2:9: lib.rkt: no such file"))}});
    // The graph from the earlier reply stays in view while the error is shown beside it.
    EXPECT_TRUE(doc.racket.module_graph->graph.has_value());
    EXPECT_EQ(doc.racket.module_graph->error, "main.rkt:2:9: lib.rkt: no such file");
    (void)lib;
}

TEST_F(DocsAndModules, AnUntitledDocumentIsAskedToBeSaved) {
    App& app = offline();
    app.new_file();
    ASSERT_EQ(app.documents.size(), 1u);
    racket_ui::show_module_graph(app, 0, false);
    // No graph state is created for a document without a path; the toast is the whole answer.
    EXPECT_FALSE(app.documents[0].racket.module_graph.has_value());
    EXPECT_THAT(toast_texts(), ::testing::Contains("Save the file to browse its modules"));
}

TEST_F(DocsAndModules, TheServersGraphOfTheEditorsText) {
    file("lib/util.rkt", "#lang racket/base\n");
    std::string main = file("main.rkt", "#lang racket/base\n");
    App& app = online({main});
    OpenDocument& doc = app.documents.at(0);
    // Unsaved text names the requires; the path only names the module.
    type(doc, "(require \"lib/util.rkt\")\n");
    racket_ui::show_module_graph(app, 0, false);
    EXPECT_TRUE(doc.racket.module_graph->loading);
    ASSERT_TRUE(frames_until(app, [&] { return !doc.racket.module_graph->loading; }));
    ASSERT_TRUE(doc.racket.module_graph->graph.has_value()) << doc.racket.module_graph->error.value_or("");
    const auto& nodes = doc.racket.module_graph->graph->nodes;
    // Libraries were not asked for, so racket/base is left out and just the two files remain.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].path, main);
    EXPECT_EQ(nodes[1].label, "util.rkt");
    // Module Browser asks again with the libraries setting of the last time.
    doc.racket.module_graph->include_libs = true;
    app.run_command(Command::ModuleBrowser);
    EXPECT_TRUE(doc.racket.module_graph->include_libs);
    EXPECT_TRUE(doc.racket.module_graph->loading);
}

}  // namespace
}  // namespace nv
