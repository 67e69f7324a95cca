/*
 * Holds at most one close request and carries it out once the saves it waits for are done. A
 * request becomes target ids and snapshots in saves.queue.pending_close; save_then_close also
 * lists the unsaved targets, and save_before_close starts their saves within a time budget per
 * call. continue_close then decides whether to wait, give up or close. These functions test
 * pending_close first, because an earlier step or cancel_pending_close can have emptied it.
 */
#include "app/close_flow.h"

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "app/saves.h"

namespace nv {

namespace close_flow {

bool discards(const CloseRequest& request) {
    return std::visit(
        [](const auto& r) {
            // Settled at compile time for each alternative: CloseSaveAll has no discard field, so
            // it takes the else branch and counts as not discarding.
            if constexpr (requires { r.discard; }) return r.discard;
            else return false;
        },
        request);
}

bool is_quit(const CloseRequest& request) { return std::holds_alternative<CloseQuit>(request); }
bool is_save_all(const CloseRequest& request) { return std::holds_alternative<CloseSaveAll>(request); }

}  // namespace close_flow

const SaveSnapshot* PendingClose::snapshot_of(std::uint64_t document_id) const {
    // The binary search relies on the order by id set in close_target_snapshots. lower_bound
    // yields the first entry not below the id, so a missing id lands on a neighbour or the end and
    // must be ruled out.
    auto it = std::lower_bound(snapshots.begin(), snapshots.end(), document_id,
                               [](const SaveSnapshot& s, std::uint64_t id) { return s.document_id < id; });
    if (it == snapshots.end() || it->document_id != document_id) return nullptr;
    return &*it;
}

bool PendingClose::targets_document(std::uint64_t document_id) const {
    return std::find(targets.begin(), targets.end(), document_id) != targets.end();
}

namespace {

constexpr const char* kNewerEdits = "Newer edits remain open. Save again to include them.";

SaveSnapshot snapshot_of(const OpenDocument& doc) {
    return SaveSnapshot{doc.id, doc.editor.document.buffer.revision, doc.language, doc.teaching_settings};
}

// The case numbers are positions in the CloseRequest variant: index 2 is CloseQuit, and 3,
// CloseSaveAll, falls to the default. Reordering the variant would change the modes without a
// compile error.
SaveMode mode_for(const CloseRequest& request) {
    switch (request.index()) {
        case 0: return SaveMode::CloseTab;
        case 1: return SaveMode::CloseProject;
        case 2: return SaveMode::Quit;
        default: return SaveMode::Save;
    }
}

}  // namespace

std::vector<uint64_t> App::all_document_ids() const {
    std::vector<uint64_t> ids;
    saves::for_each_document(*this, [&](const OpenDocument& d) { ids.push_back(d.id); });
    return ids;
}

std::vector<uint64_t> App::project_document_ids(uint64_t project_tab_id) const {
    std::vector<uint64_t> ids;
    saves::for_each_document_of_project(*this, project_tab_id, [&](const OpenDocument& d) { ids.push_back(d.id); });
    return ids;
}

std::vector<uint64_t> App::close_target_documents(const CloseRequest& request) const {
    if (auto* tab = std::get_if<CloseTab>(&request)) return {tab->document_id};
    if (auto* project = std::get_if<CloseProject>(&request)) return project_document_ids(project->project_tab_id);
    if (auto* all = std::get_if<CloseSaveAll>(&request); all && all->project_tab_id)
        return project_document_ids(*all->project_tab_id);
    return all_document_ids();
}

std::vector<SaveSnapshot> App::close_target_snapshots(const CloseRequest& request) const {
    std::vector<SaveSnapshot> out;
    for (auto id : close_target_documents(request))
        if (const OpenDocument* doc = saves::find_document(*this, id)) out.push_back(snapshot_of(*doc));
    // Ordering by id serves the binary search in snapshot_of and lets continue_close compare two
    // lists without regard to tab order.
    std::sort(out.begin(), out.end(),
              [](const SaveSnapshot& a, const SaveSnapshot& b) { return a.document_id < b.document_id; });
    return out;
}

void App::request_close(CloseRequest request) {
    if (saves.queue.pending_close) {
        push_toast("A save operation is pending. Retry closing when it finishes, or press Esc to keep files open.",
                   ToastKind::Info);
    } else {
        PendingClose pc;
        pc.targets = close_target_documents(request);
        pc.snapshots = close_target_snapshots(request);
        pc.request = std::move(request);
        saves.queue.pending_close = std::move(pc);
    }
    // Also reached after the toast: asking again lets the held close finish if its saves are done
    // by now.
    continue_close();
}

void App::save_then_close(CloseRequest request) {
    if (saves.queue.pending_close) {
        push_toast("A save operation is already pending. Wait for it to finish, or press Esc to keep files open.",
                   ToastKind::Info);
        return;
    }
    PendingClose pc;
    pc.targets = close_target_documents(request);
    pc.snapshots = close_target_snapshots(request);
    if (!close_flow::discards(request)) {
        for (auto id : pc.targets)
            if (const OpenDocument* doc = saves::find_document(*this, id); doc && app::has_unsaved_changes(*doc))
                pc.saves_to_run.push_back(id);
    }
    const bool save_all = close_flow::is_save_all(request);
    pc.request = std::move(request);
    saves.queue.pending_close = std::move(pc);
    saves::close_overlay(*this);

    save_before_close();
    if (!save_all && saves.queue.pending_close &&
        (saves.queue.has_saves() || !saves.queue.pending_close->saves_to_run.empty()))
        push_toast("Saving before closing. Press Esc to keep files open.", ToastKind::Info);
    continue_close();
}

void App::save_all() { save_then_close(CloseSaveAll{}); }

void App::save_before_close() {
    if (!saves.queue.pending_close) return;
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const std::size_t home = saves::current_project(*this);
    const SaveMode mode = mode_for(saves.queue.pending_close->request);

    // The budget is checked after each save started, never before the first:
    // a frame that began late still moves the close on.
    bool started = false;
    while (saves.queue.size() < SaveQueue::kMaxSaves &&
           (!started || Clock::now() - t0 <= saves.queue.frame_budget)) {
        auto& pc = saves.queue.pending_close;
        if (!pc || pc->saves_to_run.empty()) break;
        const uint64_t id = pc->saves_to_run.front();
        pc->saves_to_run.pop_front();
        auto tab = saves::project_of_document(*this, id);
        if (!tab) continue;
        const SaveSnapshot* wanted = pc->snapshot_of(id);
        const OpenDocument* doc = saves::find_document(*this, id);
        // A document changed since the request is passed over, not saved; if it is still unsaved,
        // continue_close keeps the files open.
        if (!wanted || !doc || snapshot_of(*doc) != *wanted) continue;
        // save_document takes an index into documents, so the project holding the document has to
        // be current before the index is looked up.
        if (*tab != saves::current_project(*this)) saves::switch_project(*this, *tab);
        auto it = std::find_if(documents.begin(), documents.end(), [id](const OpenDocument& d) { return d.id == id; });
        if (it == documents.end() || !app::has_unsaved_changes(*it)) continue;
        const SaveOutcome outcome = save_document(static_cast<size_t>(it - documents.begin()), false, mode);
        started = true;
        if (outcome == SaveOutcome::Failed && saves.queue.pending_close) {
            saves.queue.pending_close->failed = true;
            // One failure ends the whole close: the saves not yet started are dropped and
            // continue_close gives up on the request.
            saves.queue.pending_close->saves_to_run.clear();
            break;
        }
    }
    if (home < saves::project_count(*this) && home != saves::current_project(*this))
        saves::switch_project(*this, home);
    // Asks for another frame, so that the remaining saves get their turn even without user input.
    if (saves.queue.pending_close && !saves.queue.pending_close->saves_to_run.empty() && gui) gui->request_repaint();
}

void App::continue_close() {
    if (!saves.queue.pending_close) return;
    PendingClose& pc = *saves.queue.pending_close;
    const CloseRequest& request = pc.request;

    bool all_clean = true;
    for (auto id : pc.targets)
        if (const OpenDocument* doc = saves::find_document(*this, id); doc && app::has_unsaved_changes(*doc))
            all_clean = false;

    bool newer_edits = false;
    // Discard covers only the changes present when the close was requested. If a target was at
    // revision 7 then and is at 8 now, the lists differ and nothing is closed.
    if (close_flow::discards(request)) newer_edits = close_target_snapshots(request) != pc.snapshots;

    if (saves.queue.has_saves() || !pc.saves_to_run.empty()) {
        // A quit waits for the whole queue, other requests only while a save of one of their own
        // targets is pending.
        if (close_flow::is_quit(request)) return;
        for (auto id : pc.targets)
            if (saves.queue.is_pending(id)) return;
    }

    // Moved out and reset before anything is closed, so the calls below find no close pending.
    // After the reset, pc and request refer to a destroyed object; only done may be used.
    PendingClose done = std::move(pc);
    saves.queue.pending_close.reset();
    bool carry_out = false;
    if (done.failed) {
        carry_out = false;
    } else if (newer_edits) {
        push_toast(kNewerEdits, ToastKind::Info);
    } else if (all_clean || (close_flow::discards(done.request) && !close_flow::is_save_all(done.request))) {
        carry_out = true;
    } else {
        push_toast(kNewerEdits, ToastKind::Info);
    }
    if (!carry_out) {
        // With the quit abandoned, the flag is cleared so it does not carry over to a later exit.
        if (close_flow::is_quit(done.request)) install_update_on_exit = false;
        return;
    }

    // A finished CloseSaveAll matches none of these branches and so closes nothing.
    if (auto* tab = std::get_if<CloseTab>(&done.request)) {
        saves::close_document_forced(*this, tab->document_id);
        if (tab->quit_after) saves::ask_to_quit(*this);
    } else if (auto* project = std::get_if<CloseProject>(&done.request)) {
        saves::close_project_forced(*this, project->project_tab_id);
    } else if (close_flow::is_quit(done.request)) {
        quit_confirmed = true;
        saves::close_window(*this);
    }
}

void App::cancel_pending_close() {
    if (!saves.queue.pending_close) return;
    if (close_flow::is_quit(saves.queue.pending_close->request)) install_update_on_exit = false;
    // Drops only the waiting close; saves already in the queue are not touched here.
    saves.queue.pending_close.reset();
}

}  // namespace nv
