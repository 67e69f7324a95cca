/*
 * Supplies the text of the three unsaved-changes dialogs and acts on the answers. prepare_confirm
 * gives the content to show, or none when there is nothing to ask; for quitting and closing a
 * folder it then goes ahead with the close itself. answer_confirm returns true while the dialog is
 * still unanswered, and otherwise hands the choice to App's close functions, where the Save
 * answers go through save_then_close.
 */
#include "app/confirmations.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/documents.h"
#include "app/project_tab.h"

namespace nv::palette {

std::vector<std::string> unsaved_names_of(const std::vector<OpenDocument>& docs) {
    std::vector<std::string> names;
    for (const auto& d : docs)
        if (app::has_unsaved_changes(d)) names.push_back(app::document_display_name(d));
    return names;
}

std::string unsaved_message(const std::vector<std::string>& names) {
    return fmt::format("Unsaved: {}", fmt::join(names, ", "));
}

namespace {

// Searches only app.documents; the pointer holds until that vector changes.
const OpenDocument* find_document(const App& app, std::uint64_t id) {
    auto it = std::find_if(app.documents.begin(), app.documents.end(),
                           [&](const OpenDocument& d) { return d.id == id; });
    return it == app.documents.end() ? nullptr : &*it;
}

std::string current_project_name(const App& app) {
    if (app.current_project >= app.project_tabs.size()) return {};
    return project_tab_name(app.project_tabs[app.current_project].root);
}

}  // namespace

std::optional<ConfirmContent> prepare_confirm(App& app, const Overlay& overlay) {
    if (const auto* tab = std::get_if<overlays::CloseTabConfirm>(&overlay)) {
        const OpenDocument* doc = find_document(app, tab->document_id);
        // The document may have been closed since the dialog was asked for.
        if (!doc) return std::nullopt;
        return ConfirmContent{400, fmt::format("Save changes to \u201C{}\u201D?", app::document_display_name(*doc)),
                              "Your changes will be lost if you don't save them.", "Don't Save", "Save"};
    }
    if (std::holds_alternative<overlays::QuitConfirm>(overlay)) {
        const auto names = app.unsaved_document_names();
        if (names.empty()) {
            app.request_quit();
            return std::nullopt;
        }
        return ConfirmContent{420, "Quit with unsaved changes?", unsaved_message(names), "Discard & Quit",
                              "Save All & Quit"};
    }
    if (std::holds_alternative<overlays::CloseFolderConfirm>(overlay)) {
        const auto names = unsaved_names_of(app.documents);
        if (names.empty()) {
            app.close_project(app.current_project, true);
            return std::nullopt;
        }
        return ConfirmContent{420, fmt::format("Close {} with unsaved changes?", current_project_name(app)),
                              unsaved_message(names), "Discard & Close", "Save All & Close"};
    }
    return std::nullopt;
}

bool answer_confirm(App& app, const Overlay& overlay, std::optional<ConfirmChoice> choice, bool escape) {
    if (const auto* tab = std::get_if<overlays::CloseTabConfirm>(&overlay)) {
        // Escape is tested before the choice and wins over it: the dialog ends and nothing is
        // saved or closed.
        if (escape) return false;
        if (!choice) return true;
        switch (*choice) {
        case ConfirmChoice::Discard: app.close_document(tab->document_id, true); break;
        case ConfirmChoice::Cancel: break;
        case ConfirmChoice::Save:
            // quit_after carries the wish to quit past the wait for the save; continue_close acts
            // on it after the tab is closed.
            app.save_then_close(CloseTab{.document_id = tab->document_id, .quit_after = tab->quit_afterwards});
            break;
        }
        return false;
    }
    if (std::holds_alternative<overlays::QuitConfirm>(overlay)) {
        // Quitting is not dismissed by Escape: only a button answers it.
        if (!choice) return true;
        switch (*choice) {
        // request_close takes snapshots first, so edits made while the quit is held still stop it.
        case ConfirmChoice::Discard: app.request_close(CloseQuit{.discard = true}); break;
        case ConfirmChoice::Cancel:
            // Cleared here as well, because cancel_pending_close returns early, without touching
            // the flag, when no close is pending.
            app.install_update_on_exit = false;
            app.cancel_pending_close();
            break;
        case ConfirmChoice::Save: app.save_then_close(CloseQuit{}); break;
        }
        return false;
    }
    if (std::holds_alternative<overlays::CloseFolderConfirm>(overlay)) {
        // Escape replaces even a choice made in the same call, so it cannot lead to a save or
        // discard.
        if (escape) choice = ConfirmChoice::Cancel;
        if (!choice) return true;
        switch (*choice) {
        case ConfirmChoice::Discard: app.close_project(app.current_project, true); break;
        case ConfirmChoice::Cancel: break;
        case ConfirmChoice::Save:
            // The index is checked before use, and the request keeps the project's id instead, as
            // it may be held while saves run.
            if (app.current_project < app.project_tabs.size())
                app.save_then_close(CloseProject{.project_tab_id = app.project_tabs[app.current_project].id});
            break;
        }
        return false;
    }
    return false;
}

}  // namespace nv::palette
