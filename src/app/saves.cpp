#include "app/saves.h"

#include <string>

#include "app/app.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "util/utf8.h"
#include "workspace/listing.h"

namespace nv::saves {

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
    for (const auto& d : app.documents)
        if (d.id == id) return &d;
    return nullptr;
}

OpenDocument* find_document(App& app, std::uint64_t id) {
    return const_cast<OpenDocument*>(find_document(static_cast<const App&>(app), id));
}

void for_each_document(const App& app, const std::function<void(const OpenDocument&)>& fn) {
    for (const auto& d : app.documents) fn(d);
}

void for_each_document_of_project(const App& app, std::uint64_t, const std::function<void(const OpenDocument&)>& fn) {
    for (const auto& d : app.documents) fn(d);
}

std::vector<ProjectDocuments> project_documents(const App& app) {
    ProjectDocuments current;
    current.root = project_root(app);
    for (const auto& d : app.documents) current.paths.push_back(d.path);
    current.active = app.active;
    return {std::move(current)};
}

bool automation_running(const App&) { return false; }

std::optional<std::size_t> project_of_document(const App& app, std::uint64_t id) {
    if (find_document(app, id)) return 0;
    return std::nullopt;
}

bool has_unsaved_changes(const OpenDocument& doc) {
    const Buffer& b = doc.editor.document.buffer;
    return b.revision != b.saved_revision || doc.modified || b.revision != doc.clean_revision;
}

std::string display_name(const OpenDocument& doc) {
    if (doc.path) return utf8::encode(utf8::decode(platform::file_name(*doc.path)));
    if (doc.untitled_number <= 1) return "Untitled";
    return "Untitled " + std::to_string(doc.untitled_number);
}

std::optional<std::string> project_root(const App&) { return std::nullopt; }

Result<std::optional<std::string>> native_save_dialog(const std::string& name,
                                                      const std::optional<std::string>& folder) {
    platform::dialogs::Options options;
    options.title = "Save As";
    options.filters.push_back({"Racket", {"rkt", "rktl", "rktd", "scrbl", "ss", "scm"}});
    options.start_dir = folder;
    options.file_name = name;
    return platform::dialogs::save_file(options);
}

void close_document_forced(App& app, std::uint64_t id) {
    std::erase_if(app.documents, [id](const OpenDocument& d) { return d.id == id; });
    if (app.active >= app.documents.size()) app.active = app.documents.empty() ? 0 : app.documents.size() - 1;
}

void close_project_forced(App&, std::uint64_t) {}

void ask_to_quit(App&) {}

void close_window(App& app) { app.quit_confirmed = true; }

void switch_project(App&, std::size_t) {}

std::size_t current_project(const App&) { return 0; }

std::size_t project_count(const App&) { return 1; }

void close_overlay(App&) {}

ImageMap pictures_in(const OpenDocument& doc, std::string_view text) {
    ImageMap out;
    const auto& images = doc.editor.document.images;
    if (images.empty()) return out;
    for (char32_t c : utf8::decode(text)) {
        if (!reload_images::is_image_char(c)) continue;
        if (auto it = images.find(c); it != images.end()) out.emplace(c, it->second);
    }
    return out;
}

}  // namespace nv::saves
