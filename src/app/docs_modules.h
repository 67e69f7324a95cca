#pragma once

// The documentation search and the module graphs: what the App and each
// document keep of them, the requests the Docs and Modules panels send, and
// what the replies do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "racket/server_client.h"
#include "racket/server_replies.h"

namespace nv {

// The documentation search, shared by all documents.
struct DocsState {
    // The trimmed query of the latest search sent (or emptied).
    std::string last_query;
    std::vector<DocsHit> hits;
    // A search is out and its answer has not come.
    bool in_flight = false;
    // The id of that search, so that a newer one can give it up.
    std::optional<std::uint64_t> request;
};

// One document's module graph: absent until first asked for.
struct ModuleGraphState {
    std::optional<ModuleGraph> graph;
    std::optional<std::string> error;
    bool include_libs = false;
    bool loading = false;
    // The rows of node indexes, top to bottom; computed once per graph.
    std::vector<std::vector<std::size_t>> layers;
    // Tells graphs apart for the panel's measured layout: every reply
    // gets a number no other graph has had.
    std::uint64_t generation = 0;
};

// Longest-path levels, at most n passes over the edges so that a cycle
// of requires cannot grow them past n - 1; edges naming no node are left
// out. Rows hold the indexes of one level in increasing order; a graph
// without nodes has one empty row.
std::vector<std::vector<std::size_t>> module_layers(const ModuleGraph& graph);

}  // namespace nv

namespace nv {
class App;
}

namespace nv::racket_ui {

// The search field's text changed (or not): a trimmed query differing from
// the last one sent is searched (80 hits), giving up the search still out;
// an empty one clears the hits. Sends nothing for an unchanged query.
void search_docs(App& app, std::string_view query);

// The module graph of the document at `index`, with or without library
// modules; an untitled document is asked to be saved first.
void show_module_graph(App& app, std::size_t index, bool include_libs);

// Reply follow-ups.
void follow_docs_search(App& app, const std::string& query, ServerOutcome outcome);
void follow_module_graph(App& app, std::uint64_t document_id, ServerOutcome outcome);

}  // namespace nv::racket_ui
