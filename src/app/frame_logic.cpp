// The per-frame, non-drawing half of the application. It never blocks:
// channels are read without waiting, the save pipeline has a time budget,
// and every future duty (an autosave, the settings write, a folder re-walk)
// is met by a repaint request at its due time.

#include <algorithm>

#include <fmt/format.h>

#include "app/update_note.h"
#include "app/app.h"
#include "app/close_flow.h"
#include "app/file_monitor.h"
#include "app/racket_ui.h"
#include "app/reopen_marker.h"
#include "app/save_pipeline.h"
#include "app/session_snapshot.h"
#include "kit/clipboard.h"
#include "util/version.h"

namespace nv {

namespace {

void reload_themes_on_signal(App& app) {
    if (!app.theme_watcher) return;
    bool signalled = false;
    while (app.theme_signals.try_recv()) signalled = true;
    if (!signalled) return;
    app.themes = theme::load_all_themes(app.config_dir);
    app.reapply_theme();
}

// The longest an unsaved change waits for autosave while typing goes on
// (never less than the quiet delay itself).
constexpr double kAutosaveLongestWait = 3.0;

void autosave(App& app, double now) {
    if (!app.settings.autosave) return;
    double delay = static_cast<double>(app.settings.autosave_delay_ms) / 1000.0;
    const double longest = std::max(kAutosaveLongestWait, delay);
    std::vector<size_t> due;
    for (size_t i = 0; i < app.documents.size(); ++i) {
        OpenDocument& doc = app.documents[i];
        if (app.saves.queue.is_pending(doc.id)) continue;
        uint64_t revision = doc.editor.document.buffer.revision;
        if (revision != doc.autosave_seen_revision) {
            doc.autosave_seen_revision = revision;
            doc.autosave_edit_time = now;
        }
        if (!doc.path || !app::has_unsaved_changes(doc) || doc.disk_change_noticed || doc.editor.read_only) {
            doc.autosave_dirty_since.reset();
            continue;
        }
        if (!doc.autosave_dirty_since) doc.autosave_dirty_since = now;
        const double quiet_at = doc.autosave_edit_time + delay;
        const double remaining = std::max(std::min(quiet_at, *doc.autosave_dirty_since + longest) - now, 0.0);
        if (remaining > 0.0) {
            if (app.gui) app.gui->request_repaint_after(remaining + 0.01);
        } else {
            due.push_back(i);
        }
    }
    for (size_t i : due) app.save_document(i, false, SaveMode::Autosave);
}

void write_settings_when_due(App& app, double now) {
    if (!app.settings_save_at) return;
    if (now >= *app.settings_save_at) {
        app.settings_save_at.reset();
        if (auto st = Settings::save_changes(app.settings, app.settings_on_disk); !st)
            app.push_toast(fmt::format("Could not save settings: {}", st.error()), ToastKind::Error);
        else
            app.settings_on_disk = app.settings;
    } else if (app.gui) {
        app.gui->request_repaint_after(*app.settings_save_at - now);
    }
}

// Verification texts have no full stop of their own; in the middle of
// the notice they need one.
void announce_updates(App& app) {
    app.updater.set_automatic(app.settings.check_for_updates);
    auto change = app.updater.take_status_change();
    if (!change) return;
    auto& [status, requested] = *change;
    auto announce = [&](const std::string& version) {
        if (!requested && app.announced_update_version == version) return false;
        app.announced_update_version = version;
        return true;
    };
    if (std::holds_alternative<updater::UpToDate>(status)) {
        if (requested)
            app.push_toast(fmt::format("Norvalen is up to date ({}).", kVersion), ToastKind::Success);
    } else if (auto* a = std::get_if<updater::Available>(&status)) {
        if (announce(a->version))
            app.push_toast(fmt::format("Norvalen {} is available. {} Click Update in the status bar to download it.",
                                       a->version, updater::note_sentence(a->note)),
                           ToastKind::Info);
    } else if (auto* r = std::get_if<updater::Ready>(&status)) {
        if (announce(r->version))
            app.push_toast(fmt::format("Norvalen {} is ready. It installs when you quit, or choose Restart to "
                                       "Update in the status bar.",
                                       r->version),
                           ToastKind::Success);
    } else if (auto* f = std::get_if<updater::Failed>(&status)) {
        if (requested) app.push_toast(f->message, ToastKind::Error);
    }
}

// What a terminal's program stores into the clipboard (OSC 52) is put
// there in the frame its repaint request brings, its tab shown or not.
void take_terminal_clipboards(App& app) {
    for (TerminalTab& t : app.terminals.tabs)
        if (auto text = t.session.take_clipboard()) clipboard::set_text(*text);
}

}  // namespace

bool App::window_may_close() {
    if (quit_confirmed) return true;
    const auto& pending = saves.queue.pending_close;
    bool close_has_saves = pending && !pending->saves_to_run.empty();
    if (unsaved_document_names().empty() && !saves.queue.has_saves() && !close_has_saves) return true;
    // A close of one tab or project waits for its own saves; the window
    // stays without asking anything more.
    if (!pending || close_flow::is_save_all(pending->request)) request_quit();
    return false;
}

void App::logic(uint64_t completed_frames) {
    WindowFrame frame;
    frame.completed_frames = completed_frames;
    logic(frame);
}

void App::logic(WindowFrame& frame) {
    app::clear_renderer_marker(config_dir, frame.completed_frames);
    if (auto wait = reopen_marker.frame(config_dir, frame.completed_frames, gui ? gui->now() : 0.0); wait && gui)
        gui->request_repaint_after(*wait);
    reload_themes_on_signal(*this);
    if (automation.run) frame.keep_painting = true;
    if (frame.close_requested && !quit_confirmed && !window_may_close()) frame.cancel_close = true;

    if (workspace)
        for (auto& error : workspace->poll_changes()) push_toast(std::move(error), ToastKind::Error);

    file_monitor::send_watched_paths(*this);
    if (saves.queue.idle()) file_monitor::apply_reports(*this);

    double now = gui ? gui->now() : 0.0;
    autosave(*this, now);
    write_settings_when_due(*this, now);
    session::tick(*this);
    racket_ui::poll_backend(*this);
    take_terminal_clipboards(*this);
    saves::poll_saves(*this);
    continue_close();
    announce_updates(*this);
}

}  // namespace nv
