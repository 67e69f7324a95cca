/*
 * Turns the panels' wishes into language server requests and stores the replies in the state the
 * panels draw from. Each request travels with a continuation naming its query or document, and the
 * matching follow-up uses that name to find where the reply belongs, or drops it. The layering of
 * a graph is worked out once, when its reply comes.
 */
#include "app/docs_modules.h"

#include <algorithm>

#include "app/app.h"
#include "app/saves.h"
#include "app/server_requests.h"
#include "racket/metadata_header.h"

namespace nv {

std::vector<std::vector<std::size_t>> module_layers(const ModuleGraph& graph) {
    const std::size_t n = graph.nodes.size();
    std::vector<std::size_t> level(n, 0);
    for (std::size_t pass = 0; pass < n; ++pass) {
        bool changed = false;
        for (const auto& [a, b] : graph.edges) {
            if (a >= n || b >= n) continue;
            const std::size_t next = level[a] + 1;
            // A level only rises. With three nodes and the edges 0-1, 1-2 and 0-2, the first pass
            // gives levels 0, 1, 2, and 0-2 cannot pull node 2 back to 1; the second pass changes
            // nothing and ends the loop. In the cycle 0-1, 1-0 the second edge asks for level 2,
            // which `next < n` refuses.
            if (level[b] < next && next < n) {
                level[b] = next;
                changed = true;
            }
        }
        if (!changed) break;
    }
    std::size_t count = 1;
    for (std::size_t l : level) count = std::max(count, l + 1);
    std::vector<std::vector<std::size_t>> layers(count);
    for (std::size_t i = 0; i < n; ++i) layers[level[i]].push_back(i);
    return layers;
}

}  // namespace nv

namespace nv::racket_ui {

namespace {

constexpr std::uint64_t kDocsLimit = 80;

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

void search_docs(App& app, std::string_view query) {
    DocsState& docs = app.racket.docs;
    const std::string_view q = trimmed(query);
    if (q == docs.last_query) return;
    // Set before sending: the request and its continuation copy it, and follow_docs_search
    // compares the reply's query with it.
    docs.last_query = std::string(q);
    // Only the newest query's answer is wanted: the older search is given
    // up, so its late reply cannot replace newer hits.
    if (auto previous = std::exchange(docs.request, std::nullopt)) {
        app.racket.continuations.erase(*previous);
        if (app.racket.server) app.racket.server->cancel(*previous);
    }
    if (q.empty()) {
        docs.hits.clear();
        docs.in_flight = false;
        return;
    }
    docs.request = send_server_request(app, ServerRequest{server_request::DocsSearch{docs.last_query, kDocsLimit}},
                                       continuation::DocsSearch{docs.last_query});
    // A search that could not be sent is not waited for.
    docs.in_flight = docs.request.has_value();
}

void follow_docs_search(App& app, const std::string& query, ServerOutcome outcome) {
    DocsState& docs = app.racket.docs;
    // A reply to an older query must not touch in_flight or request, which by now belong to the
    // newer search.
    if (query != docs.last_query) return;
    // A failed search leaves the earlier hits in place.
    if (!outcome) {
        report_background_error(outcome.error());
        docs.in_flight = false;
        docs.request.reset();
        return;
    }
    auto* r = std::get_if<server_reply::DocsSearch>(&outcome->value);
    if (!r) return;
    docs.hits = std::move(r->hits);
    docs.in_flight = false;
    docs.request.reset();
}

void show_module_graph(App& app, std::size_t index, bool include_libs) {
    if (index >= app.documents.size()) return;
    OpenDocument& doc = app.documents[index];
    if (!doc.path) return app.push_toast_str("Save the file to browse its modules", ToastKind::Info);
    // The source is the editor's text, so unsaved edits count.
    std::string source = lang::with_metadata_header(doc.language, doc.teaching_settings, doc.path,
                                                    doc.editor.document.buffer.text());
    // Starts from an empty state: the former graph, its rows and its error are gone while the new
    // one loads.
    ModuleGraphState& state = doc.racket.module_graph.emplace();
    state.include_libs = include_libs;
    state.loading = true;
    const auto id = send_server_request(
        app, ServerRequest{server_request::ModuleGraph{*doc.path, std::move(source), include_libs}},
        continuation::ModuleGraph{doc.id});
    // Nothing will answer: say so rather than spin for ever.
    if (!id) {
        // Found again through the index, so that nothing here rests on a reference taken before
        // the send.
        ModuleGraphState& s = *app.documents[index].racket.module_graph;
        s.loading = false;
        s.error = std::string(app::kServerNotRunning);
    }
}

void follow_module_graph(App& app, std::uint64_t document_id, ServerOutcome outcome) {
    // The reply carries the document's id because indexes shift when tabs close; a closed
    // document's reply is dropped.
    OpenDocument* doc = saves::find_document(app, document_id);
    if (!doc || !doc->racket.module_graph) return;
    ModuleGraphState& state = *doc->racket.module_graph;
    if (!outcome) {
        state.loading = false;
        state.error = outcome.error();
        return;
    }
    auto* r = std::get_if<server_reply::ModuleGraph>(&outcome->value);
    if (!r) return;
    state.loading = false;
    state.error.reset();
    // One counter serves all documents and starts at 1, leaving 0 for a state that has had no
    // graph.
    static std::uint64_t graphs = 0;
    state.generation = ++graphs;
    // The rows are computed before the graph is moved away.
    state.layers = module_layers(r->graph);
    state.graph = std::move(r->graph);
}

}  // namespace nv::racket_ui
