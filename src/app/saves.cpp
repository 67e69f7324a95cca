/*
 * Helpers that saving, closing and session writing share, mostly look-ups over open documents. The
 * current project's documents live in app.documents while the other tabs keep theirs parked in
 * project_tabs, so the look-ups walk both places, by app.tab_documents or by skipping the current
 * tab's slot. Closing and switching are passed on to the App, which holds all the state; nothing
 * is kept here. The file-change filter and the picture look-up work from their arguments alone.
 */
#include "app/saves.h"

#include <string>

#include "app/app.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "util/utf8.h"
#include "workspace/listing.h"

namespace nv::saves {

// Compares whole components, so for the root /w/app the path /w/app2/x is outside although the
// text begins alike. The size test comes first because std::equal reads as many components of the
// path as the root has. A path equal to the root skips the loop and matters.
bool path_change_matters(std::string_view root, std::string_view path) {
    const auto r = platform::path_components(root);
    const auto p = platform::path_components(path);
    if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return false;
    for (std::size_t i = r.size(); i < p.size(); ++i) {
        const std::string name = utf8::encode(utf8::decode(p[i]));
        if (workspace::is_ignored_dir_name(name)) return false;
        if (name.find(".norvalen-") != std::string::npos && name.ends_with(".tmp")) return false;
    }
    return true;
}

const OpenDocument* find_document(const App& app, std::uint64_t id) {
    // With no project tab the loop still runs once and searches app.documents, so loose documents
    // are found too.
    for (std::size_t t = 0; t < std::max<std::size_t>(app.project_tabs.size(), 1); ++t) {
        const auto& docs = t < app.project_tabs.size() ? app.tab_documents(t) : app.documents;
        for (const auto& d : docs)
            if (d.id == id) return &d;
    }
    return nullptr;
}

OpenDocument* find_document(App& app, std::uint64_t id) {
    // The cast is sound because the App came in as non-const; both overloads share one search. The
    // pointer goes into a document container, so adding or closing documents may leave it
    // dangling.
    return const_cast<OpenDocument*>(find_document(static_cast<const App&>(app), id));
}

void for_each_document(const App& app, const std::function<void(const OpenDocument&)>& fn) {
    for (const auto& d : app.documents) fn(d);
    for (std::size_t t = 0; t < app.project_tabs.size(); ++t)
        if (t != app.current_project)
            for (const auto& d : app.project_tabs[t].documents) fn(d);
}

void for_each_document_of_project(const App& app, std::uint64_t project_tab_id,
                                  const std::function<void(const OpenDocument&)>& fn) {
    for (std::size_t t = 0; t < app.project_tabs.size(); ++t)
        if (app.project_tabs[t].id == project_tab_id)
            for (const auto& d : app.tab_documents(t)) fn(d);
}

std::vector<ProjectDocuments> project_documents(const App& app) {
    std::vector<ProjectDocuments> out;
    for (std::size_t t = 0; t < app.project_tabs.size(); ++t) {
        ProjectDocuments p;
        const bool current = t == app.current_project;
        // For the current tab the root and active index are read from the App itself, as the tab's
        // own copies are only used while it is parked.
        p.root = current ? project_root(app) : app.project_tabs[t].root;
        for (const auto& d : app.tab_documents(t)) p.paths.push_back(d.path);
        p.active = current ? app.active : app.project_tabs[t].active;
        out.push_back(std::move(p));
    }
    return out;
}

bool automation_running(const App& app) { return app.automation.run != nullptr; }

std::optional<std::size_t> project_of_document(const App& app, std::uint64_t id) {
    for (std::size_t t = 0; t < app.project_tabs.size(); ++t)
        for (const auto& d : app.tab_documents(t))
            if (d.id == id) return t;
    return std::nullopt;
}



std::optional<std::string> project_root(const App& app) {
    if (app.workspace) return app.workspace->root;
    return std::nullopt;
}

Result<std::optional<std::string>> native_save_dialog(const std::string& name,
                                                      const std::optional<std::string>& folder) {
    platform::dialogs::Options options;
    options.title = "Save As";
    options.filters.push_back({"Racket", {"rkt", "rktl", "rktd", "scrbl", "ss", "scm"}});
    options.start_dir = folder;
    options.file_name = name;
    return platform::dialogs::save_file(options);
}

void close_document_forced(App& app, std::uint64_t id) { app.close_document(id, true); }

void close_project_forced(App& app, std::uint64_t project_tab_id) {
    // Returns right after closing, since the indices may have shifted by then; an unknown id does
    // nothing.
    for (std::size_t t = 0; t < app.project_tabs.size(); ++t)
        if (app.project_tabs[t].id == project_tab_id) return app.close_project(t, true);
}

void ask_to_quit(App& app) { app.request_quit(); }

void close_window(App& app) { app.window_close_requested = true; }

void switch_project(App& app, std::size_t index) { app.switch_project(index); }

std::size_t current_project(const App& app) { return app.current_project; }

std::size_t project_count(const App& app) { return app.project_tabs.size(); }

void close_overlay(App& app) { app.overlay = overlays::None{}; }

// A failed write of "languages.json" is not the save's failure: the entry
// stays in memory and the next successful write carries it.
void remember_language(App& app, const std::string& path, Language language) {
    (void)app.racket.lang_memory.remember_file_language(app.config_dir, path, language);
}

ImageMap pictures_in(const OpenDocument& doc, std::string_view text) {
    ImageMap out;
    const auto& images = doc.editor.document.images;
    if (images.empty()) return out;
    for (char32_t c : utf8::decode(text)) {
        // Ordinary characters are passed over before the map look-up. A picture that occurs twice
        // is added once, as emplace keeps the first entry.
        if (!images::is_image_char(c)) continue;
        if (auto it = images.find(c); it != images.end()) out.emplace(c, it->second);
    }
    return out;
}

}  // namespace nv::saves
