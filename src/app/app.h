#pragma once

// The one application object: all UI-thread state, built once the window
// exists and driven by the window shell every frame.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/automation_runner.h"
#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/overlay.h"
#include "app/zoom_dock.h"
#include "app/documents.h"
#include "app/renderer.h"
#include "app/session_snapshot.h"
#include "app/save_pipeline.h"
#include "app/toast.h"
#include "app/updater.h"
#include "config/layout.h"
#include "config/recents.h"
#include "config/session.h"
#include "config/settings.h"
#include "editor_view/editor_view.h"
#include "platform/watcher.h"
#include "racket/channel.h"
#include "racket/lang.h"
#include "racket/metadata_header.h"
#include "terminal/terminal.h"
#include "platform/file_safety.h"
#include "app/file_monitor.h"
#include "app/text_codec.h"
#include "theme/loader.h"
#include "theme/theme.h"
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
    // Registers the program's fonts with the GUI toolkit (step 3).
    std::function<void()> install_fonts;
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

// The Racket side of one open document. Only its Interactions input exists
// so far; runner, stepper and debugger state join it with the Racket panels.
struct RacketDocState {
    explicit RacketDocState(uint64_t document_id);
    uint64_t document_id = 0;
    // The Interactions input, sharing the document's completion words.
    EditorView input;
    bool input_focus_requested = false;
};

// One open editor tab.
struct OpenDocument {
    EditorView editor;
    std::optional<std::string> path;
    uint64_t id = 0;
    uint64_t untitled_number = 0;
    Language language = Language::Module;
    TeachingSettings teaching_settings;
    std::string metadata_header;
    TextFormat text_format;
    bool is_wxme = false;
    float zoom = 1.0f;
    uint64_t clean_revision = 0;
    bool modified = false;
    std::optional<FileFingerprint> load_fingerprint;
    bool disk_change_noticed = false;
    uint64_t autosave_seen_revision = 0;
    double autosave_edit_time = 0.0;
    // --- app: further document fields (Racket side, ...)
    RacketDocState racket = RacketDocState(0);
    // --- end app
};

// --- app: project tabs, the window frame, the Racket state
// One project tab. While it is current its Workspace and documents live in
// the App; the entry keeps them only while the tab is inactive.
struct ProjectTab {
    uint64_t id = 0;
    std::optional<std::string> root;
    std::optional<Workspace> workspace;
    std::vector<OpenDocument> documents;
    size_t active = 0;

    // A tab with no folder and no documents, with the next tab id.
    static ProjectTab empty();
};

// The process-wide tab-id counter: one more than the last id given.
uint64_t next_project_tab_id();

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

// The App's Racket state. Backend, language server and spare runner do not
// exist before the Racket side is brought up on the first frame.
struct RacketState {
    bool backend_located = false;
    bool server_running = false;
    LangMemory lang_memory;
    // A language's module path -> its completion words.
    std::map<std::string, std::shared_ptr<std::vector<std::string>>> completion_words;
};
// --- end app

class App {
public:
    // Builds the App in its fixed order; `config_dir` is the configuration
    // folder of this run.
    static std::unique_ptr<App> create(CreationContext ctx, std::vector<std::string> paths,
                                       std::string config_dir);

    // --- settings and persistence
    Settings settings;
    std::optional<double> settings_save_at;
    Recents recents;
    std::map<std::string, float> zooms;
    std::vector<std::string> closed_tabs;

    // --- appearance
    ThemeList themes;
    Theme theme;
    std::optional<std::pair<std::string, float>> style_applied_for;
    Layout layout;
    std::vector<Toast> toasts;
    std::optional<FrameStats> frame_stats;
    uint64_t ui_frames = 0;

    // --- documents and projects
    std::vector<OpenDocument> documents;
    size_t active = 0;
    uint64_t next_document_id = 1;
    bool whats_new_open = false, whats_new_active = false;
    uint32_t whats_new_opened = 0;

    // ===== Each helper adds its fields and member functions only inside its
    // own block below; keep the blocks in this order.
    // --- app (documents, projects, workspace, construction, frame logic, Racket state, updater)
    std::vector<ProjectTab> project_tabs;
    size_t current_project = 0;
    std::optional<Workspace> workspace;
    RacketState racket;
    Updater updater;
    std::optional<std::string> announced_update_version;
    // The developer theme folder's watcher and its change signals.
    std::unique_ptr<Watcher> theme_watcher;
    Receiver<std::monostate> theme_signals;
    // Set by request_quit: the window shell closes the window.
    bool window_close_requested = false;
    // Reads a WXME file through the language server; empty while no server
    // runs (the read then fails with "The Racket server is not running.").
    std::function<Result<WxmeRead>(const std::string& path)> wxme_reader;

    // Opens a file into a tab, or activates the tab that already shows it
    // (in any project tab). Outcomes are state changes and notifications.
    void open_file(const std::string& path);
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
    // The documents of a project tab, current or parked.
    std::vector<OpenDocument>& tab_documents(size_t index);
    const std::vector<OpenDocument>& tab_documents(size_t index) const;

    // The window's close button (frame logic step, also callable from the
    // window hook): true when the window may close now.
    bool window_may_close();
    // Per-frame logic before the UI (frame_logic.cpp).
    void logic(WindowFrame& frame);
    // Reopens the saved project tabs and their files (construction).
    void restore_session(const Session& session);
    // --- end app
    // --- commands (dispatcher, overlay, zoom/dock/terminal)
    // The one modal overlay; global shortcuts are taken only while it is None.
    Overlay overlay;
    // One terminal tab: its session, its id (from next_document_id), the
    // GUI identity of its view (tested for keyboard focus) and whether it
    // takes the keyboard focus when its panel is next drawn.
    struct TerminalTab {
        TerminalSession session;
        uint64_t id = 0;
        uint32_t view_id = 0;
        bool focus_requested = false;
    };
    std::vector<TerminalTab> terminals;
    // Asks the project-search panel to focus its query field when drawn.
    bool search_focus_requested = false;
    CommandHooks command_hooks;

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
    // --- end commands
    // --- frameui (frame UI, central area, window hooks)
    // Documents the Visualizer and Stepper panels displayed this frame.
    std::optional<size_t> visualizer_shown_for, stepper_shown_for;
    // The whole window, every drawn frame (frame_ui.cpp); `frame_cpu_seconds`
    // is the shell's CPU time of the previous frame.
    void ui(ui::GuiContext& gui, double frame_cpu_seconds);
    // The middle of the window: the welcome screen or the tab strip and the
    // active document's editor (central_area.cpp).
    void central_area(ui::GuiContext& gui, const ui::Rect& rect);
    // Save hook: session.json, unless an automation script runs.
    void save();
    static constexpr double auto_save_interval = 30.0;
    // The window's clear colour: the chrome's window fill, straight RGBA 0..1.
    std::array<float, 4> clear_color() const;
    static constexpr bool persist_gui_memory = true;
    // --- end frameui
    // --- saves (save pipeline, close flow, session snapshot)
    SaveQueue save_queue;
    SessionBookkeeping session_state;
    // Replaces the native Save As dialog (tests, automation): takes the
    // proposed file name and the folder to open in; none cancels.
    std::function<std::optional<std::string>(const std::string& name, const std::optional<std::string>& folder)>
        save_dialog_override;
    // The language server's WXME writer (path, text, pictures); none while
    // no server runs, and then WXME saves fail with a clear message.
    std::function<Result<Receiver<WxmeAnswer>>(const std::string&, const std::string&, const ImageMap&)> wxme_writer;

    // Save, Save As and autosave of documents[index]: kSaveDone,
    // kSavePending (in flight, queued or merged) or kSaveFailed (refused or
    // failed, already reported).
    int save_document(size_t index, bool save_as, SaveMode mode);
    int save_as(size_t index) { return save_document(index, true, SaveMode::SaveAs); }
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

    // The session snapshot (pure) and its write to session.json; the frame
    // logic's check is session::tick.
    Session collect_session() const;
    void save_session();
    // --- end saves
    // --- monitor (file-change monitor, renames, reloads, printing)
    // The file-monitor thread's links, with monitored_paths, the last list
    // of open files it was sent (file_monitor.h).
    file_monitor::MonitorLinks monitor;
    // Renames or moves a file or folder without replacing an existing entry,
    // then points documents, other tabs' roots, zoom levels and expanded
    // folders at the new place. The error is the failed step's.
    IoStatus apply_rename(const std::string& from, const std::string& to);
    // Replaces document `index`'s text with the file at `path` as one undo
    // step; failures are notifications and change nothing.
    void reload_document(std::size_t index, const std::string& path);
    // The Print command: the active document as an HTML page in the browser.
    void print_active_document();
    // --- end monitor
    // --- automation (runner, recording, raw input hook)
    // The script's run, when NORVALEN_AUTOMATION named one.
    std::unique_ptr<automation::AutomationRun> automation_run;
    // Called by the window shell first in every frame: the runner adds its
    // synthetic input to the frame and runs the script's next step.
    void raw_input_hook(ui::GuiContext& gui);
    // --- end automation

    // --- closing
    bool quit_confirmed = false;
    // The program's exit status (an automation script's quit or time-out).
    int exit_code = 0;
    bool install_update_on_exit = false;

    std::vector<std::string> path_arguments;
    std::string config_dir;
    GuiLink* gui = nullptr;

    void push_toast(std::string message, ToastKind kind);
    void push_toast_str(std::string_view message, ToastKind kind) { push_toast(std::string(message), kind); }
    void schedule_settings_save();
    void set_theme(std::string_view name, bool persist);
    // The active theme with the user's caret and bracket colour overrides;
    // forces the GUI style to be rebuilt.
    void reapply_theme();

    // Per-frame logic for a shell that reports only the frame count.
    void logic(uint64_t completed_frames);
    // The save hook's and exit hook's share of the work available here.
    void on_exit();
};


// --- app: construction steps that tests reach directly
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
// --- end app

}  // namespace nv
