/*
 * Runs the project search from the panel's frames and prepares its results for display. Each tick
 * builds a key from the folder, the query and the open documents' revisions; a changed key throws
 * away the old results and sets a new deadline, and once that has passed the search gets snapshots
 * of the file index and the open texts. The results, the awaiting flag and the deadline live in
 * the App, where status reads them.
 */
#include "app/project_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "app/app.h"
#include "app/projects.h"
#include "platform/dir.h"
#include "platform/fs.h"
#include "util/utf8.h"
#include "workspace/workspace.h"

namespace nv::project_search {

SearchKey current_key(const App& app) {
    SearchKey key;
    // Without a folder the root stays empty and the index version 0, so opening a folder changes
    // the key as well.
    if (app.workspace) {
        key.root = app.workspace->root;
        key.index_version = app.workspace->index_revision();
    }
    key.query = app.search_query;
    key.documents.reserve(app.documents.size());
    for (const OpenDocument& d : app.documents) key.documents.emplace_back(d.id, d.editor.document.buffer.revision);
    return key;
}

void tick(App& app) {
    const double now = app.gui ? app.gui->now() : 0.0;
    SearchKey key = current_key(app);
    if (!app.search_key || *app.search_key != key) {
        // The results are cleared together with the key, so the hits on show never belong to an
        // earlier query or text. Every further change pushes the deadline out again, which keeps a
        // search from starting on each keystroke.
        app.search_key = std::move(key);
        app.search_deadline = now + kQuietSeconds;
        search::cancel_search(app.search_client);
        app.search_results.clear();
        app.search_awaiting = true;
    }
    if (app.search_client.pending && now >= app.search_deadline) {
        std::optional<std::string> root;
        std::shared_ptr<const FileList> index;
        if (app.workspace) {
            root = app.workspace->root;
            index = app.workspace->files_snapshot();
        }
        // Without a folder, or before it has a snapshot, the search gets an empty list instead of
        // a null pointer.
        if (!index) index = std::make_shared<const FileList>();
        // Open documents are searched as edited, not as saved.
        std::map<std::string, std::string> open_texts;
        for (const OpenDocument& d : app.documents)
            if (d.path) open_texts.insert_or_assign(*d.path, d.editor.document.buffer.text());
        search::start_search(app.search_client, app.search_query, std::move(root), std::move(index),
                             std::move(open_texts), projects::repainter_for(app));
    } else if (app.search_client.pending && app.gui) {
        // Asks for a frame at the deadline, as no further input may come to cause one. A change
        // 0.05 s ago leaves a wait of 0.10 s; the wait is never set below 0.01 s.
        app.gui->request_repaint_after(std::max(app.search_deadline - now, 0.01));
    }
    if (std::optional<std::vector<SearchHit>> hits = search::poll_results(app.search_client)) {
        app.search_results = std::move(*hits);
        app.search_awaiting = false;
    }
}

// The order of the tests matters: hits that have arrived show at once, a short query is not
// reported as a failed search, and only a batch that came back empty counts as no results.
SearchStatus status(const App& app) {
    if (!app.search_results.empty()) return SearchStatus::Results;
    if (utf8::count_chars(app.search_query) < search::kMinQueryChars) return SearchStatus::Blank;
    return app.search_awaiting ? SearchStatus::Searching : SearchStatus::NoResults;
}

std::string count_line(const std::vector<SearchHit>& hits, bool index_truncated) {
    // Hits of one file come in runs: only the first of each run is looked up.
    std::unordered_set<std::string_view> files;
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (i == 0 || hits[i].path != hits[i - 1].path) files.insert(hits[i].path);
    std::string line = fmt::format("{} results in {} files", hits.size(), files.size());
    if (index_truncated) line += fmt::format(". {}", workspace::kIndexCutNotice);
    return line;
}

bool index_truncated(const App& app) { return app.workspace && app.workspace->index_truncated(); }
const char* index_cut_notice() { return workspace::kIndexCutNotice; }

// Column and length count decoded characters, not bytes. A match at column 30 of length 5 shows
// characters 6 to 29 before it and everything from 35 on after it; a column past the end gives an
// empty match.
HitRuns hit_runs(const SearchHit& hit) {
    const std::u32string line = utf8::decode(hit.line_text);
    const std::size_t n = line.size();
    const std::size_t col = std::min<std::size_t>(hit.column, n);
    const std::size_t end = std::min<std::size_t>(col + hit.length, n);
    std::size_t from = col > kContextChars ? col - kContextChars : 0;
    while (from < col && (line[from] == U' ' || line[from] == U'\t' || line[from] == U'\r' || line[from] == U'\n' ||
                          line[from] == U'\f' || line[from] == U'\v'))
        ++from;
    HitRuns out;
    out.before = utf8::encode(std::u32string_view(line).substr(from, col - from));
    out.match = utf8::encode(std::u32string_view(line).substr(col, end - col));
    out.after = utf8::encode(std::u32string_view(line).substr(end));
    return out;
}

void open_hit(App& app, const SearchHit& hit) {
    app.open_file(hit.path);
    OpenDocument* doc = app.active_document();
    // When the file could not be opened the active document is another one.
    if (!doc || !doc->path || !platform::same_path(*doc->path, platform::canonical_path(hit.path).value_or(hit.path)))
        return;
    const Buffer& buffer = doc->editor.document.buffer;
    // The hit's column is relative to its line: if the line starts at character 200, column 4 and
    // length 3 select 204 up to 207.
    const std::uint64_t start = buffer.line_to_char(hit.line) + hit.column;
    doc->editor.select_range(start, start + hit.length);
    doc->editor.focus_requested = true;
}

}  // namespace nv::project_search
