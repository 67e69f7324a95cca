#include "app/file_monitor.h"

#include <limits>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "app/documents.h"
#include "app/reload.h"
#include "platform/fs.h"
#include "platform/thread.h"

namespace nv::file_monitor {

void MonitorLinks::stop() {
    if (!running) return;
    running->store(false);
    if (repaint) repaint->close();
    Signal s;
    (void)wake.try_send(s);
    commands.reset();
    reports.reset();
    wake.reset();
    running.reset();
    repaint.reset();
}

MonitorLinks& MonitorLinks::operator=(MonitorLinks&& other) noexcept {
    if (this != &other) {
        stop();
        commands = std::move(other.commands);
        reports = std::move(other.reports);
        wake = std::move(other.wake);
        running = std::move(other.running);
        repaint = std::move(other.repaint);
        monitored_paths = std::move(other.monitored_paths);
    }
    return *this;
}

MonitorLinks::~MonitorLinks() { stop(); }

MonitorLinks make_links(ThreadEnds& ends, std::function<void()> request_repaint) {
    MonitorLinks links;
    auto [command_tx, command_rx] = make_channel<WatchedList>(1);
    auto [report_tx, report_rx] = make_channel<Report>(1);
    // Signals are empty and only ever collapse into one pass: unbounded.
    auto [signal_tx, signal_rx] = make_channel<Signal>(std::numeric_limits<std::size_t>::max());
    links.running = std::make_shared<std::atomic<bool>>(true);
    links.repaint = std::make_shared<RepaintGate>(std::move(request_repaint));
    links.commands = std::move(command_tx);
    links.reports = std::move(report_rx);
    links.wake = signal_tx;
    ends.reports = std::move(report_tx);
    ends.commands = std::move(command_rx);
    ends.signals = std::move(signal_rx);
    ends.signal_sender = std::move(signal_tx);
    ends.running = links.running;
    ends.repaint = links.repaint;
    return links;
}

MonitorLinks start(MonitorOptions options) {
    ThreadEnds ends;
    MonitorLinks links = make_links(ends, options.request_repaint);
    Status st = platform::spawn_detached_thread(
        "", 256 * 1024, [ends = std::move(ends), options = std::move(options)]() mutable {
            monitor_thread(std::move(ends), std::move(options));
        });
    if (!st) {
        links.stop();
        return MonitorLinks{};
    }
    return links;
}

MonitorLinks start_for_app(GuiLink* gui) {
    MonitorOptions options;
    if (gui) options.request_repaint = [gui] { gui->request_repaint(); };
    return start(std::move(options));
}

void forward_fs_event(const Sender<Signal>& signals, SharedErrors& errors, const FsEventResult& event) {
    if (!event) {
        std::lock_guard lock(errors.mutex);
        if (errors.texts.size() < kMaxPendingErrors)
            errors.texts.push_back(
                fmt::format("Open-file watcher: {}. Periodic checks remain active.", event.error()));
    }
    Signal s;
    (void)signals.try_send(s);
}

std::vector<std::string> parent_folders(const WatchedList& list) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& e : list) {
        std::string parent = platform::parent_path(e.path);
        if (parent.empty()) continue;
        if (seen.insert(parent).second) out.push_back(std::move(parent));
    }
    return out;
}

namespace {

using Key = std::pair<std::uint64_t, std::string>;
using KnownFingerprints = std::map<Key, std::optional<FileFingerprint>>;

bool contains(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s) return true;
    return false;
}

// The errors the watcher callback collected since the last pass.
std::vector<std::string> take_errors(SharedErrors& errors) {
    std::vector<std::string> messages;
    std::lock_guard lock(errors.mutex);
    messages.swap(errors.texts);
    return messages;
}

// Watches exactly the parent folders of the open files (`folders` holds
// those of the last pass); a folder that cannot be watched, or a missing
// watcher, is a message, and the periodic checks cover it.
void watch_parent_folders(Watcher* watcher, const std::string& watcher_error, const WatchedList& watched,
                          std::vector<std::string>& folders, std::vector<std::string>& messages) {
    std::vector<std::string> next = parent_folders(watched);
    if (watcher) {
        for (const auto& f : folders)
            if (!contains(next, f)) watcher->unwatch_folder(f);
        for (const auto& f : next) {
            if (contains(folders, f)) continue;
            if (Status st = watcher->watch_folder(f); !st)
                messages.push_back(fmt::format("Could not watch {}: {}. Using periodic checks.", f, st.error()));
        }
    } else {
        bool differs = next.size() != folders.size();
        for (const auto& f : folders) differs = differs || !contains(next, f);
        if (differs)
            messages.push_back(fmt::format("Open-file watcher unavailable: {}. Using periodic checks.", watcher_error));
    }
    folders = std::move(next);
}

void forget_closed_files(KnownFingerprints& known, const WatchedList& watched) {
    std::set<Key> keep;
    for (const auto& e : watched) keep.emplace(e.document_id, e.path);
    std::erase_if(known, [&](const auto& kv) { return !keep.contains(kv.first); });
}

// The open files whose fingerprint differs from the one last reported;
// none when the monitor is stopped part way.
std::optional<std::vector<ChangeRecord>> changed_files(const WatchedList& watched, const KnownFingerprints& known,
                                                       const std::atomic<bool>& running) {
    std::vector<ChangeRecord> changes;
    for (const auto& e : watched) {
        if (!running.load()) return std::nullopt;
        std::optional<FileFingerprint> fp;
        if (auto r = file_safety::file_fingerprint(e.path)) fp = *r;
        auto it = known.find(Key{e.document_id, e.path});
        if (it != known.end() && it->second == fp) continue;
        changes.push_back(ChangeRecord{e.path, e.document_id, fp});
    }
    return changes;
}

// Sends the pass's report, if any. A full channel keeps the messages for
// the next pass, and the changes stay unknown so that it finds them again.
// False when the UI side is gone.
bool send_report(ThreadEnds& ends, SharedErrors& errors, KnownFingerprints& known, std::vector<ChangeRecord> changes,
                 std::vector<std::string> messages) {
    if (changes.empty() && messages.empty()) return true;
    Report report{changes, std::move(messages)};
    if (auto err = ends.reports.try_send(report)) {
        if (*err == SendError::disconnected) return false;
        std::lock_guard lock(errors.mutex);
        auto& texts = errors.texts;
        for (auto& m : report.errors) texts.push_back(std::move(m));
        if (texts.size() > kMaxPendingErrors) texts.resize(kMaxPendingErrors);
    } else {
        for (auto& c : changes) known[Key{c.document_id, c.path}] = std::move(c.fingerprint);
        ends.repaint->request();
    }
    return true;
}

// Waits for a new list, a notification or the periodic check; a burst of
// notifications is one pass. The UI wakes the thread through the signal
// channel after each send, so a waiting command is what tells the two
// apart. False once the monitor is stopped.
bool wait_for_next_pass(ThreadEnds& ends, const MonitorOptions& options) {
    const std::atomic<bool>& running = *ends.running;
    if (!running.load()) return false;
    auto woke = ends.signals.recv_for(options.period);
    if (!running.load()) return false;
    if (woke && !ends.commands.has_waiting()) {
        std::this_thread::sleep_for(options.debounce);
        while (ends.signals.try_recv()) {
        }
    }
    return true;
}

}  // namespace

void monitor_thread(ThreadEnds ends, MonitorOptions options) {
    auto errors = std::make_shared<SharedErrors>();
    std::unique_ptr<Watcher> watcher;
    std::string watcher_error;
    {
        Watcher::Handler handler = [signals = ends.signal_sender, errors](const FsEventResult& r) {
            forward_fs_event(signals, *errors, r);
        };
        auto made = options.make_watcher ? options.make_watcher(std::move(handler))
                                         : Watcher::create(std::move(handler), {});
        if (made) watcher = std::move(*made);
        else watcher_error = made.error();
    }

    WatchedList watched;
    std::vector<std::string> folders;  // watched (or tried) in the last pass
    KnownFingerprints known;
    std::atomic<bool>& running = *ends.running;

    while (running.load()) {
        std::vector<std::string> messages = take_errors(*errors);
        while (auto cmd = ends.commands.try_recv()) watched = std::move(*cmd);
        watch_parent_folders(watcher.get(), watcher_error, watched, folders, messages);
        forget_closed_files(known, watched);
        auto changes = changed_files(watched, known, running);
        if (!changes) return;
        if (!send_report(ends, *errors, known, std::move(*changes), std::move(messages))) return;
        if (!wait_for_next_pass(ends, options)) return;
    }
}

namespace {

bool same_list(const WatchedList& a, const WatchedList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].document_id != b[i].document_id || !platform::same_path(a[i].path, b[i].path)) return false;
    return true;
}

// One change record for a document of the current list: a clean document
// is reloaded, one with unsaved changes gets a notice and its autosave
// paused.
void apply_change(App& app, std::size_t index, const ChangeRecord& change) {
    OpenDocument& doc = app.documents[index];
    if (change.fingerprint == doc.load_fingerprint) {
        if (change.fingerprint) doc.file_missing = false;
        return;
    }
    // Confirm on the UI thread: the file may already hold again what the
    // document loaded or last saved (changed and changed back).
    std::optional<FileFingerprint> now;
    auto read = file_safety::file_fingerprint(change.path);
    if (read) now = *read;
    doc.file_missing = !read && read.error().not_found();
    if (!now && !doc.load_fingerprint) return;
    if (now && now == doc.load_fingerprint) return;
    if (!app::has_unsaved_changes(doc) && now) {
        reload_images::reload_document(app, index, *doc.path);
        return;
    }
    if (doc.disk_change_noticed) return;
    doc.disk_change_noticed = true;
    // A deleted file leaves nothing to keep a copy beside: Save writes the
    // text back to its own path, and there is nothing to revert to.
    if (doc.file_missing)
        app.push_toast(fmt::format("{} was deleted on disk. Autosave paused; Save writes your text back to it, or use "
                                   "Save As.",
                                   *doc.path),
                       ToastKind::Error);
    else
        app.push_toast(fmt::format("{} changed or disappeared on disk. Autosave paused; Save preserves a conflict "
                                   "copy, or use Save As / Revert.",
                                   *doc.path),
                       ToastKind::Error);
}

void apply_to_current(App& app, const ChangeRecord& change) {
    for (std::size_t i = 0; i < app.documents.size(); ++i) {
        const OpenDocument& d = app.documents[i];
        if (d.id == change.document_id && d.path && platform::same_path(*d.path, change.path)) {
            apply_change(app, i, change);
            return;
        }
    }
}

}  // namespace

WatchedList watched_entries(const App& app) {
    WatchedList out;
    for (auto& [id, path] : app.open_document_paths()) out.push_back(WatchedEntry{id, path});
    return out;
}

void send_watched_paths(App& app) {
    MonitorLinks& m = app.monitor;
    if (!m.connected()) return;
    WatchedList list = watched_entries(app);
    if (same_list(list, m.monitored_paths)) return;
    WatchedList copy = list;
    if (m.commands.try_send(copy)) return;  // full: again next frame
    m.monitored_paths = std::move(list);
    Signal s;
    (void)m.wake.try_send(s);
}

void apply_report(App& app, const Report& report) {
    for (const auto& e : report.errors) app.push_toast(e, ToastKind::Error);
    for (const auto& change : report.changes) {
        // A document of a parked project tab is handled where it is: its
        // list stands in for the current one for this record.
        std::vector<OpenDocument>* parked = nullptr;
        for (std::size_t t = 0; t < app.project_tabs.size() && !parked; ++t) {
            if (t == app.current_project) continue;
            for (const auto& d : app.project_tabs[t].documents)
                if (d.id == change.document_id) parked = &app.project_tabs[t].documents;
        }
        if (parked) std::swap(app.documents, *parked);
        apply_to_current(app, change);
        if (parked) std::swap(app.documents, *parked);
    }
}

void apply_reports(App& app) {
    MonitorLinks& m = app.monitor;
    if (!m.connected() || !app.saves.queue.idle()) return;
    while (auto report = m.reports.try_recv()) apply_report(app, *report);
}

}  // namespace nv::file_monitor
