/*
 * Builds a snapshot of the open projects, layout and zooms as JSON text and decides when to write
 * it to disk. The frame step compares a fresh snapshot with the last written text and calls
 * App::save_session once a change has held still. Both go through App::collect_session and share
 * the bookkeeping in app.saves.session: a failed write stops the frame step until a later direct
 * save succeeds.
 */
#include "app/session_snapshot.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"
#include "app/saves.h"
#include "config/config.h"
#include "platform/fs.h"
#include "util/utf8.h"

namespace nv {

namespace session {

Layout layout_without_terminals(const Layout& layout) {
    Layout out = layout;
    for (DockState* dock : {&out.left, &out.right, &out.bottom}) {
        std::erase_if(dock->items, [](const PanelItem& p) { return p.kind == PanelItem::Kind::Terminal; });
        // The empty case is split off because size() - 1 on an unsigned zero would wrap to a huge
        // index.
        dock->active = dock->items.empty() ? 0 : std::min(dock->active, dock->items.size() - 1);
    }
    return out;
}

TabFiles tab_files(const std::vector<std::optional<std::string>>& paths, std::uint64_t active) {
    TabFiles out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Paths that are not UTF-8 cannot be written, so they are left out
        // here too and the index keeps naming the same file.
        const bool kept = paths[i] && utf8::valid(*paths[i]);
        // Runs before the push, so size() is the index this file is about to get. With paths {a,
        // none, b}, active 2 gives 1 (b), while active 1 falls back to 0 (a).
        if (i == active) out.active = kept || out.files.empty() ? out.files.size() : out.files.size() - 1;
        if (kept) out.files.push_back(*paths[i]);
    }
    // No active document stays none.
    if (active >= paths.size()) out.active = out.files.size();
    return out;
}

void tick(App& app) {
    auto& st = app.saves.session;
    if (saves::automation_running(app) || st.save_failed || !app.gui) return;
    const double now = app.gui->now();
    if (now - st.check_time < kCheckInterval) return;
    st.check_time = now;
    const std::string text = app.collect_session().serialize();
    // A change undone before it settled needs no write.
    if (text == st.written_json) {
        st.pending_json.reset();
        return;
    }
    if (st.pending_json && *st.pending_json == text) {
        if (now - st.pending_since >= kSettleTime) app.save_session();
    } else {
        st.pending_json = text;
        st.pending_since = now;
    }
    // Without this an idle window might draw no further frame, and the settle time would pass
    // unnoticed.
    app.gui->request_repaint_after(kCheckInterval);
}

}  // namespace session

Session App::collect_session() const {
    Session s;
    auto projects = saves::project_documents(*this);
    const std::size_t current = saves::current_project(*this);
    for (const auto& p : projects) {
        auto files = session::tab_files(p.paths, p.active);
        s.projects.push_back(ProjectSession{p.root, std::move(files.files), files.active});
    }
    if (current < s.projects.size()) {
        s.project = s.projects[current].project;
        s.files = s.projects[current].files;
        s.active = s.projects[current].active;
    }
    s.layout = session::layout_without_terminals(layout);
    s.current = current;
    s.zooms = zooms;
    return s;
}

void App::save_session() {
    if (saves::automation_running(*this)) return;
    const std::string text = collect_session().serialize();
    auto failed = [&](const std::string& error) {
        saves.session.save_failed = true;
        push_toast(fmt::format("Could not save session: {}", error), ToastKind::Error);
    };
    if (auto made = platform::create_dirs(config::config_dir()); !made) return failed(made.error().message);
    if (auto saved = Session::save(projects::session_path(), text); !saved) return failed(saved.error());
    saves.session.save_failed = false;
    // Set only after a successful write, since tick takes this text as what the file holds.
    saves.session.written_json = text;
}

}  // namespace nv
