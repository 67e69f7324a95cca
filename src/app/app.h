#pragma once

// The one application object: all UI-thread state, built once the window
// exists and driven by the window shell every frame. The window shell calls
// raw_input_hook, logic and the frame UI's ui::draw_frame in that order.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/automation_runner.h"
#include "app/close_flow.h"
#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/documents.h"
#include "app/file_monitor.h"
#include "app/file_tree.h"
#include "app/open_document.h"
#include "app/overlay.h"
#include "app/project_search.h"
#include "app/project_tab.h"
#include "app/racket_state.h"
#include "app/renderer.h"
#include "app/reopen_marker.h"
#include "app/save_pipeline.h"
#include "app/saves.h"
#include "app/session_snapshot.h"
#include "app/terminals.h"
#include "app/toast.h"
#include "app/updater.h"
#include "app/zoom_dock.h"
#include "config/layout.h"
#include "config/recents.h"
#include "config/session.h"
#include "config/settings.h"
#include "platform/file_safety.h"
#include "platform/watcher.h"
#include "racket/channel.h"
#include "theme/loader.h"
#include "theme/theme.h"
#include "workspace/search.h"
#include "workspace/workspace.h"

namespace nv {

// What the application needs of the GUI toolkit, without depending on it:
// the GUI clock and repaint requests (callable from any thread).
class GuiLink {
public:
    virtual ~GuiLink() = default;
    virtual double now() const = 0;
    virtual void request_repaint() = 0;
    virtual void request_repaint_after(double seconds) = 0;
};

// What the window shell hands the construction.
struct CreationContext {
    GuiLink* gui = nullptr;
    // The adapter of the GPU context; none when the shell has no GPU state.
    std::optional<AdapterInfo> adapter;
    // Driver and surface details for the frame-statistics line.
    std::string backend_name, device_type, driver_name, driver_info, surface_format;
    // Registers the program's fonts with the GUI toolkit.
    std::function<void()> install_fonts;
    // The program's own window checks for updates; headless runs do not.
    bool update_checks = false;
};

// One window of frame measurements for NORVALEN_FRAME_STATS (frame UI).
struct FrameStats {
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::nanoseconds;
    Duration ui_total{0}, ui_max{0}, longest_gap{0};
    std::optional<Clock::time_point> last_frame_at, window_start;
    uint32_t frames = 0;
    float cpu_total = 0, cpu_max = 0;
    uint32_t scroll_events = 0;
    float atlas_fill = 0;
    uint32_t atlas_resets = 0;
};

// What the window shell and the frame logic exchange once per frame.
struct WindowFrame {
    uint64_t completed_frames = 0;
    // The window's close button was pressed in this frame.
    bool close_requested = false;
    // Out: the close is held (unsaved work, saves still running).
    bool cancel_close = false;
    // Out: keep painting frames while the window is hidden (automation).
    bool keep_painting = false;
};

class App {
public:
    // Builds the App in its fixed order; `config_dir` is the configuration
    // folder of this run.
    static std::unique_ptr<App> create(CreationContext ctx, std::vector<std::string> paths,
                                       std::string config_dir);

    // Settings and what else persists between runs.
    Settings settings;
    // The settings as this process last read or wrote them: a save writes
    // only the keys changed since, so another instance's changes survive.
    Settings settings_on_disk;
    std::optional<double> settings_save_at;
    Recents recents;
    std::map<std::string, float> zooms;
    std::vector<std::string> closed_tabs;

    // Appearance: themes, the GUI style they were applied for, the docks,
    // notices and frame statistics.
    ThemeList themes;
    Theme theme;
    std::optional<std::pair<std::string, float>> style_applied_for;
    Layout layout;
    std::vector<Toast> toasts;
    std::optional<FrameStats> frame_stats;
    uint64_t ui_frames = 0;
    // The developer theme folder's watcher and its change signals.
    std::unique_ptr<Watcher> theme_watcher;
    Receiver<std::monostate> theme_signals;

    // The current project tab's documents and workspace live here; the other
    // tabs are parked in project_tabs.
    std::vector<OpenDocument> documents;
    size_t active = 0;
    uint64_t next_document_id = 1;
    std::vector<ProjectTab> project_tabs;
    size_t current_project = 0;
    std::optional<Workspace> workspace;
    bool whats_new_open = false, whats_new_active = false;
    uint32_t whats_new_opened = 0;

    // The Racket services as far as the App knows them, shared by every
    // document (language memory, completion words, the WXME reader).
    RacketState racket;
    // Saves in flight and queued, the pending close and the session
    // bookkeeping: saving must outlive any one document or frame.
    Saves saves;
    // The file-monitor thread's links, with the last list of open files it
    // was sent, so that outside changes reach the frame logic.
    file_monitor::MonitorLinks monitor;
    // The terminal tabs of the docks, which outlive their panels' frames.
    Terminals terminals;
    // The script run of NORVALEN_AUTOMATION, which drives the frames.
    AutomationState automation;

    Updater updater;
    std::optional<std::string> announced_update_version;

    // The one modal overlay; global shortcuts are taken only while it is None.
    Overlay overlay;
    // Asks the project-search panel to focus its query field when drawn.
    bool search_focus_requested = false;
    // The file tree's spring-open candidate while an entry is dragged.
    std::optional<sidebar::TreeDragHover> tree_drag_hover;
    // The Search panel's query and shown hits, and what the last search was
    // for: a changed key starts a new search once search_deadline passed;
    // until its batch arrives search_awaiting stays set.
    std::string search_query;
    std::vector<SearchHit> search_results;
    std::optional<SearchKey> search_key;
    double search_deadline = 0;
    bool search_awaiting = false;
    // The project-search worker, started with the App; it ends when this goes.
    SearchClient search_client = search::spawn_search_worker();
    CommandHooks command_hooks;
    // Documents the Visualizer and Stepper panels displayed this frame.
    std::optional<size_t> visualizer_shown_for, stepper_shown_for;

    // Quitting: set by request_quit, the window shell then closes the window.
    bool window_close_requested = false;
    bool quit_confirmed = false;
    bool install_update_on_exit = false;
    // The program's exit status (an automation script's quit or time-out).
    int exit_code = 0;

    std::vector<std::string> path_arguments;
    std::string config_dir;
    // Clears the mark of a reopening once the documents have been drawn.
    app::ReopenMarkerWatch reopen_marker;
    GuiLink* gui = nullptr;
    // What threads that may outlive the App repaint through (projects::repaint_relay).
    std::unique_ptr<SharedRepaint> gui_relay;

    // Opens a file into a tab, or activates the tab that already shows it
    // (in any project tab). Outcomes are state changes and notifications.
    void open_file(const std::string& path);
    // The second half of open_file: the tab from what was read, or the
    // error notice.
    void open_loaded_file(const std::string& path, Result<LoadedFile> loaded);
    // Reads and decodes a file for an editor.
    Result<LoadedFile> load_file(const std::string& path);
    // Appends a document to the current project tab; returns its index.
    size_t add_document(std::optional<std::string> path, std::string_view text);
    // A new untitled document in the default language, made active.
    void new_file();
    // Closes a tab, asks first (unsaved changes), or hands over to the close
    // flow (a save of it is pending).
    void close_document(uint64_t id, bool force);
    // The first step of quitting.
    void request_quit();
    // The tab titles of every document with unsaved changes, current tab
    // first, then the other project tabs in order.
    std::vector<std::string> unsaved_document_names() const;
    OpenDocument* active_document();
    const OpenDocument* active_document() const;

    // Project tabs.
    void open_project(const std::string& folder);
    void switch_project(size_t index);
    void close_project(size_t index, bool force);
    // One summary per project tab, in list order.
    std::vector<ProjectTabSummary> project_tab_summaries() const;
    // The index of the tab with `id`, if any is left.
    std::optional<size_t> project_tab_index(uint64_t id) const;
    // Carries out the tab bar's requests of one frame: activate, What's New,
    // move, close, reveal, in that order.
    void apply_project_tab_requests(const ProjectTabRequests& requests);
    // The documents of a project tab, current or parked.
    std::vector<OpenDocument>& tab_documents(size_t index);
    const std::vector<OpenDocument>& tab_documents(size_t index) const;

    // The window's close button (frame logic, also callable from the window
    // hook): true when the window may close now.
    bool window_may_close();
    // Per-frame logic before the UI (frame_logic.cpp).
    void logic(WindowFrame& frame);
    // Per-frame logic for a shell that reports only the frame count.
    void logic(uint64_t completed_frames);
    // Reopens the saved project tabs and their files (construction).
    void restore_session(const Session& session);

    // Carries out one command on the UI thread (dispatcher.cpp).
    void run_command(Command command);
    // Runs the first command of the table whose name equals `name` exactly
    // (letter case included); false, doing nothing, when none does.
    bool run_command_named(std::string_view name);
    // The New File and New Folder name prompts.
    void prompt_new_file();
    void prompt_new_folder();
    // Hide-or-reveal of a panel (zoom_dock.cpp).
    void toggle_panel(PanelItem item);
    // The active document's zoom, a step of `step` or back to 1.
    void zoom_document(ZoomMode mode, float step);
    // A terminal tab in dock 0 (left), 1 (right) or 2 (bottom), or an error
    // notification.
    void new_terminal(int dock);

    // Save, Save As and autosave of documents[index].
    SaveOutcome save_document(size_t index, bool save_as, SaveMode mode);
    SaveOutcome save_as(size_t index) { return save_document(index, true, SaveMode::SaveAs); }
    // The Save All command with one project tab.
    void save_all();
    // The one failure report of the save pipeline: pauses the document's
    // autosave, fails a pending close that waits for it, shows the message.
    void fail_document_save(uint64_t document_id, SaveMode mode, std::string message);
    // (document id, path) of every open document with a path: the current
    // tab's first, then the parked documents of the other tabs.
    std::vector<std::pair<uint64_t, std::string>> open_document_paths() const;

    // Holds a close until the saves already running for it have finished.
    void request_close(CloseRequest request);
    // Saves the request's documents that have unsaved changes, then
    // carries it out.
    void save_then_close(CloseRequest request);
    // Starts the saves a pending close still has to run (frame logic).
    void save_before_close();
    // Carries out or drops the pending close once its saves are done
    // (frame logic, after the save pipeline).
    void continue_close();
    // Escape: drops the pending close; saves already started still finish.
    void cancel_pending_close();
    std::vector<uint64_t> close_target_documents(const CloseRequest& request) const;
    std::vector<SaveSnapshot> close_target_snapshots(const CloseRequest& request) const;
    std::vector<uint64_t> all_document_ids() const;
    std::vector<uint64_t> project_document_ids(uint64_t project_tab_id) const;

    // The session snapshot (pure).
    Session collect_session() const;
    // Writes the snapshot to session.json, unless an automation script runs.
    // The window shell's save hook and the frame logic's session::tick call
    // it; a failure is a notification and pauses the tick's writes.
    void save_session();

    // Renames or moves a file or folder without replacing an existing entry,
    // then points documents, other tabs' roots, zoom levels and expanded
    // folders at the new place. The error is the failed step's.
    IoStatus apply_rename(const std::string& from, const std::string& to);
    // Replaces document `index`'s text with the file at `path` as one undo
    // step; failures are notifications and change nothing.
    void reload_document(std::size_t index, const std::string& path);
    // The Print command: the active document as an HTML page in the browser.
    void print_active_document();

    // Called by the window shell first in every frame: the runner adds its
    // synthetic input to the frame and runs the script's next step.
    void raw_input_hook(kit::GuiContext& gui);

    void push_toast(std::string message, ToastKind kind);
    void push_toast_str(std::string_view message, ToastKind kind) { push_toast(std::string(message), kind); }
    void schedule_settings_save();
    void set_theme(std::string_view name, bool persist);
    // The active theme with the user's caret and bracket colour overrides;
    // forces the GUI style to be rebuilt.
    void reapply_theme();

    // The exit hook's share of the work available here: a settings write
    // that is due. False, doing nothing, once an automation script ended the
    // program: the rest of the hook is skipped too.
    bool on_exit();
};

// Construction steps that tests reach directly.
namespace app {
// Compares "last-version" in the configuration folder with this version and
// rewrites it; true after an upgrade (or for an installation older than
// the version file). Development builds skip it unless the configuration
// folder is set from outside.
bool check_whats_new(const std::string& config_dir);
// A saved layout as restored: without the Docs panel, and with the
// Visualizer after the right dock's first Stepper when no dock holds it.
Layout restored_layout(Layout layout);
}  // namespace app

}  // namespace nv
