#pragma once

// Noticing outside changes of open files. A background thread watches the
// parent folders of every open file (not recursively) and, after each burst
// of notifications, each change of the list of open files and at least every
// 2 seconds, fingerprints every open file and reports the fingerprints that
// changed. The content fingerprint decides; a notification only makes the
// check immediate, so the periodic pass keeps working without notifications.
// The UI thread sends the list and applies the reports in the frame logic.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_safety.h"
#include "platform/watcher.h"
#include "racket/channel.h"
#include "util/repaint_gate.h"
#include "util/result.h"

namespace nv {

class App;
class GuiLink;

namespace file_monitor {

// One open file: the document showing it and its path.
struct WatchedEntry {
    std::uint64_t document_id = 0;
    std::string path;
    bool operator==(const WatchedEntry&) const = default;
};
using WatchedList = std::vector<WatchedEntry>;

// A file whose fingerprint differs from the one last reported for it; none
// when it could not be fingerprinted (missing, not a regular file,
// unreadable).
struct ChangeRecord {
    std::string path;
    std::uint64_t document_id = 0;
    std::optional<FileFingerprint> fingerprint;
};

// One message of the monitor to the UI.
struct Report {
    std::vector<ChangeRecord> changes;
    std::vector<std::string> errors;
};

// At most this many watcher error texts wait for the UI.
inline constexpr std::size_t kMaxPendingErrors = 8;

// The error texts shared between the watcher callback and the thread.
struct SharedErrors {
    std::mutex mutex;
    std::vector<std::string> texts;
};

// Empty messages from the watcher callback: "look now".
using Signal = std::monostate;

// What the thread needs of the outside world; the defaults are the real
// ones, tests replace them.
struct MonitorOptions {
    // Asks the window for a frame; may be empty.
    std::function<void()> request_repaint;
    // Creates the file-system watcher with the given callback; empty means
    // the platform's inotify watcher.
    std::function<Result<std::unique_ptr<Watcher>>(Watcher::Handler)> make_watcher;
    // The longest wait between two passes.
    std::chrono::milliseconds period{2000};
    // The quiet time after a notification before the pass.
    std::chrono::milliseconds debounce{100};
};

// The UI's end of the monitor, kept in the App. Dropping it stops the
// thread: the running flag is cleared, the thread is woken and both
// channels disconnect.
struct MonitorLinks {
    Sender<WatchedList> commands;
    Receiver<Report> reports;
    // Wakes the thread at once after a new list was sent.
    Sender<Signal> wake;
    std::shared_ptr<std::atomic<bool>> running;
    // Closed when the links drop, so a thread that outlives the App never
    // reaches the window.
    std::shared_ptr<RepaintGate> repaint;
    // The last list whose send succeeded.
    WatchedList monitored_paths;

    MonitorLinks() = default;
    MonitorLinks(MonitorLinks&&) noexcept = default;
    MonitorLinks& operator=(MonitorLinks&& other) noexcept;
    ~MonitorLinks();
    bool connected() const { return running != nullptr; }
    void stop();
};

// The thread's ends of the channels and shared cells.
struct ThreadEnds {
    Sender<Report> reports;
    Receiver<WatchedList> commands;
    Receiver<Signal> signals;
    // Cloned into the watcher callback.
    Sender<Signal> signal_sender;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<RepaintGate> repaint;
};

// Makes the two capacity-1 channels, the unbounded signal channel and the
// running flag. `ends` receives the thread's side.
MonitorLinks make_links(ThreadEnds& ends, std::function<void()> request_repaint);

// make_links, then the monitor on a detached thread. When the thread cannot
// be started, the links are returned unconnected: files are then simply not
// monitored.
MonitorLinks start(MonitorOptions options);

// start() for the App's construction: repaints go to `gui` (may be null).
MonitorLinks start_for_app(GuiLink* gui);

// The thread body; returns when the running flag is cleared or a channel
// is disconnected.
void monitor_thread(ThreadEnds ends, MonitorOptions options);

// The watcher callback (on the watcher's own thread): keeps an error text
// while fewer than 8 wait, and in every case signals the thread.
void forward_fs_event(const Sender<Signal>& signals, SharedErrors& errors, const FsEventResult& event);

// The parent folders of the watched paths, each once, in first-seen order.
std::vector<std::string> parent_folders(const WatchedList& list);

// The UI side, run by the frame logic.

// Every open document with a path: the current tab's, then the parked ones
// of the other project tabs.
WatchedList watched_entries(const App& app);

// Sends the list of open files when it changed since the last successful
// send; a full channel is tried again next frame.
void send_watched_paths(App& app);

// Takes every pending report and applies it, but only while no save is in
// flight, queued or held by a close: the program's own writes are never
// taken for outside changes. Otherwise the reports wait in the channel.
void apply_reports(App& app);

// Applies one report: errors become notifications; a changed file reloads a
// clean document or pauses the autosave of a dirty one with one notice.
void apply_report(App& app, const Report& report);

}  // namespace file_monitor
}  // namespace nv
