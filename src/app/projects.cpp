/*
 * Moves project tabs in and out of the App. The current tab's workspace and documents live in the
 * App itself, while the other tabs keep theirs in their project_tabs entry; the root and id stay
 * in the entry either way. A switch parks the App's state in the old entry before taking over the
 * new one, and closing the current tab empties the App first for the same reason. Code that wants
 * a tab's documents must therefore go through tab_documents.
 */
#include "app/projects.h"

#include <algorithm>

#include "app/app.h"
#include "app/shared_repaint.h"
#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/reveal.h"

namespace nv {

namespace projects {

SharedRepaint& repaint_relay(App& app) {
    // The relay keeps the GUI link the App has at this first call. repainter_for returns before
    // reaching it when there is no link, so it does not create a relay around a null one.
    if (!app.gui_relay) app.gui_relay = std::make_unique<SharedRepaint>(app.gui);
    return *app.gui_relay;
}

Repainter repainter_for(App& app) {
    if (!app.gui) return {};
    return repaint_relay(app).repainter();
}

}  // namespace projects

// The index is not checked here. The current tab's own entry must not be read for documents, as
// its list is empty while they are in the App.
std::vector<OpenDocument>& App::tab_documents(size_t index) {
    return index == current_project ? documents : project_tabs[index].documents;
}
const std::vector<OpenDocument>& App::tab_documents(size_t index) const {
    return index == current_project ? documents : project_tabs[index].documents;
}

namespace {

// Moves the parked state of tab `index` into the App, which must hold
// nothing of another tab at that moment.
void take_parked(App& app, size_t index) {
    ProjectTab& tab = app.project_tabs[index];
    app.workspace = std::move(tab.workspace);
    // A moved-from optional still counts as holding a value, so it is reset to make the entry
    // really empty.
    tab.workspace.reset();
    app.documents = std::move(tab.documents);
    tab.documents.clear();
    // The stored index is cut to the last document: 5 with three documents becomes 2. The empty
    // case is tested first because size() - 1 would wrap around.
    app.active = app.documents.empty() ? 0 : std::min(tab.active, app.documents.size() - 1);
    app.current_project = index;
    resume_checks(app.documents, app.settings.online_check_syntax);
    if (app.workspace) {
        app.workspace->set_active(true);
        app.workspace->refresh();
    }
    if (tab.root) {
        Recents::remember(app.recents.projects, *tab.root);
        (void)app.recents.save();
    }
    // The tab's editor takes the keyboard on its next frame.
    if (app.active < app.documents.size()) app.documents[app.active].editor.focus_requested = true;
}

}  // namespace

void App::switch_project(size_t index) {
    // Done before the early return, so choosing the tab that is already current still leaves the
    // What's New view.
    whats_new_active = false;
    if (index == current_project || index >= project_tabs.size()) return;
    // Parking has to come first, since take_parked overwrites the App's workspace, documents and
    // active index.
    ProjectTab& old = project_tabs[current_project];
    if (workspace) workspace->set_active(false);
    old.workspace = std::move(workspace);
    workspace.reset();
    old.documents = std::move(documents);
    documents.clear();
    old.active = active;
    take_parked(*this, index);
}

void App::open_project(const std::string& folder) {
    whats_new_active = false;
    // The canonical form lets a folder reached by another spelling find its existing tab instead
    // of opening twice.
    std::string root = platform::canonical_path(folder).value_or(folder);
    for (size_t t = 0; t < project_tabs.size(); ++t) {
        if (project_tabs[t].root && platform::same_path(*project_tabs[t].root, root)) {
            switch_project(t);
            layout.reveal_panel(PanelItem{PanelItem::Kind::Files}, DockSide::Left);
            return;
        }
    }
    if (project_tabs.empty()) {
        project_tabs.push_back(ProjectTab::empty());
        current_project = 0;
    }
    // A current tab with no folder and no documents is reused. Otherwise a fresh tab is added and
    // switched to, which parks the present one before the new workspace is put into the App.
    if (workspace || project_tabs[current_project].root || !documents.empty()) {
        project_tabs.push_back(ProjectTab::empty());
        switch_project(project_tabs.size() - 1);
    }
    workspace = Workspace::open(root, projects::repainter_for(*this));
    project_tabs[current_project].root = workspace->root;
    Recents::remember(recents.projects, workspace->root);
    (void)recents.save();
    layout.reveal_panel(PanelItem{PanelItem::Kind::Files}, DockSide::Left);
}

std::vector<ProjectTabSummary> App::project_tab_summaries() const {
    std::vector<ProjectTabSummary> out;
    out.reserve(project_tabs.size());
    for (size_t i = 0; i < project_tabs.size(); ++i) {
        const ProjectTab& tab = project_tabs[i];
        const auto& docs = tab_documents(i);
        out.push_back(ProjectTabSummary{
            project_tab_name(tab.root), tab.root, tab.id,
            std::any_of(docs.begin(), docs.end(), [](const OpenDocument& d) { return app::has_unsaved_changes(d); })});
    }
    return out;
}

std::optional<size_t> App::project_tab_index(uint64_t id) const {
    for (size_t i = 0; i < project_tabs.size(); ++i)
        if (project_tabs[i].id == id) return i;
    return std::nullopt;
}

// The order matters. Activation comes before What's New because switch_project clears
// whats_new_active, which would undo a Show. Closing comes after the move and looks its tab up by
// id, so changed positions do no harm.
void App::apply_project_tab_requests(const ProjectTabRequests& r) {
    if (r.activate)
        if (auto index = project_tab_index(*r.activate)) switch_project(*index);
    if (r.whats_new == ProjectTabRequests::WhatsNew::Close) {
        whats_new_open = false;
        whats_new_active = false;
    } else if (r.whats_new == ProjectTabRequests::WhatsNew::Show) {
        whats_new_active = true;
    }
    if (r.move) {
        auto [from, to] = *r.move;
        if (from != to && from < project_tabs.size() && to < project_tabs.size()) {
            // The current tab is remembered by id, as its index may shift. The target is the final
            // position: moving 0 to 2 in A B C D first leaves B C D and then gives B C A D.
            const uint64_t current_id = project_tabs[current_project].id;
            ProjectTab moved = std::move(project_tabs[from]);
            project_tabs.erase(project_tabs.begin() + static_cast<std::ptrdiff_t>(from));
            project_tabs.insert(project_tabs.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
            current_project = project_tab_index(current_id).value_or(0);
        }
    }
    if (r.close)
        if (auto index = project_tab_index(*r.close)) close_project(*index, false);
    if (r.reveal) {
        if (command_hooks.reveal)
            command_hooks.reveal(*r.reveal);
        else
            projects::reveal_in_explorer(*r.reveal);
    }
}

void App::close_project(size_t index, bool force) {
    if (index >= project_tabs.size()) return;
    const auto& docs = tab_documents(index);
    bool pending = std::any_of(docs.begin(), docs.end(), [&](const OpenDocument& d) {
        return saves.queue.is_pending(d.id);
    });
    if (pending) {
        // While a save of one of its documents is pending the tab is not removed; the request is
        // handed on with the tab's id, since its index may have changed by the time it is carried
        // out.
        request_close(CloseProject{.project_tab_id = project_tabs[index].id, .discard = force});
        return;
    }
    bool dirty = std::any_of(docs.begin(), docs.end(), [](const OpenDocument& d) {
        return app::has_unsaved_changes(d);
    });
    if (dirty && !force) {
        // The tab is brought to the front first, because the confirmation carries no tab of its
        // own.
        switch_project(index);
        overlay = overlays::CloseFolderConfirm{};
        return;
    }

    if (index != current_project) {
        project_tabs.erase(project_tabs.begin() + static_cast<std::ptrdiff_t>(index));
        // Tabs after the removed one move down by one: closing tab 1 while tab 3 is current makes
        // the current index 2.
        if (index < current_project) --current_project;
        return;
    }
    // The current tab: its documents and workspace go with it.
    workspace.reset();
    documents.clear();
    active = 0;
    project_tabs.erase(project_tabs.begin() + static_cast<std::ptrdiff_t>(index));
    // There is always at least one tab, so closing the last one leaves a new empty tab in its
    // place.
    if (project_tabs.empty()) {
        project_tabs.push_back(ProjectTab::empty());
        current_project = 0;
        return;
    }
    // The next tab has moved into the freed slot; after closing the last of three, min(2, 1) picks
    // the one before. switch_project would not do here, as it would first park the emptied App
    // state in an entry belonging to another tab.
    take_parked(*this, std::min(index, project_tabs.size() - 1));
}

}  // namespace nv
