#pragma once

// The App's saving state, and the save pipeline's helpers: the file-change
// filter and the look-ups of open documents over all project tabs that
// saving and closing share.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/images.h"
#include "app/save_pipeline.h"
#include "app/session_snapshot.h"
#include "racket/channel.h"
#include "racket/lang.h"
#include "util/result.h"

namespace nv {

class App;
struct OpenDocument;

// Everything the App keeps for saving documents and the session.
struct Saves {
    SaveQueue queue;
    SessionBookkeeping session;
    // Replaces the native Save As dialog (tests, automation): takes the
    // proposed file name and the folder to open in; none cancels.
    std::function<std::optional<std::string>(const std::string& name, const std::optional<std::string>& folder)>
        dialog_override;
    // Stands in for the language server's WXME writing when set (tests).
    std::function<Result<Receiver<WxmeAnswer>>(const std::string&, const std::string&, const ImageMap&)> wxme_writer;
};

namespace saves {

// Whether a change at `path` concerns the project at `root`: not when the
// path lies outside the root, nor when a component below the root is an
// ignored folder name or one of the program's own temporary files (names
// holding ".norvalen-" and ending in ".tmp"). The root itself matters.
bool path_change_matters(std::string_view root, std::string_view path);

// The document with that id in any project tab, or null.
OpenDocument* find_document(App& app, std::uint64_t id);
const OpenDocument* find_document(const App& app, std::uint64_t id);
// Every open document: the current tab's in tab order, then the parked
// documents of the other tabs, tabs in order.
void for_each_document(const App& app, const std::function<void(const OpenDocument&)>& fn);
// The documents of one project tab (by its id): its live documents when it
// is the current tab, else its parked ones.
void for_each_document_of_project(const App& app, std::uint64_t project_tab_id,
                                  const std::function<void(const OpenDocument&)>& fn);
// One project tab as the session saves it: its root, one optional path per
// document in tab order and its active index (for the current tab, the
// App's live state).
struct ProjectDocuments {
    std::optional<std::string> root;
    std::vector<std::optional<std::string>> paths;
    std::uint64_t active = 0;
};
std::vector<ProjectDocuments> project_documents(const App& app);
// Whether an automation script runs (the session is then never written).
bool automation_running(const App& app);

// The index of the project tab that holds the document (the current one
// for its live documents), or none.
std::optional<std::size_t> project_of_document(const App& app, std::uint64_t id);

// The current project's root folder, when one is open.
std::optional<std::string> project_root(const App& app);
// The native Save As dialog with the "Racket" filter: the chosen path,
// none when cancelled, or an error text when no dialog can be shown.
Result<std::optional<std::string>> native_save_dialog(const std::string& name,
                                                      const std::optional<std::string>& folder);
// What the close flow carries out, over the App's own operations.
void close_document_forced(App& app, std::uint64_t id);
void close_project_forced(App& app, std::uint64_t project_tab_id);
void ask_to_quit(App& app);
void close_window(App& app);
void switch_project(App& app, std::size_t index);
std::size_t current_project(const App& app);
std::size_t project_count(const App& app);
void close_overlay(App& app);

// Records in the per-file language memory, and in "languages.json", the
// language a file was saved in: the languages a file's text names itself
// are forgotten, R5RS and Pretty Big are kept.
void remember_language(App& app, const std::string& path, Language language);

// The pictures of the document whose characters occur in `text`.
ImageMap pictures_in(const OpenDocument& doc, std::string_view text);

}  // namespace saves
}  // namespace nv
