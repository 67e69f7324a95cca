#pragma once

// The one application object: all UI-thread state, built once the window
// exists and driven by the window shell every frame.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/automation_runner.h"
#include "app/renderer.h"
#include "app/session_snapshot.h"
#include "app/save_pipeline.h"
#include "app/toast.h"
#include "config/layout.h"
#include "config/recents.h"
#include "config/settings.h"
#include "editor/view/editor_view.h"
#include "racket/lang.h"
#include "app/file_safety.h"
#include "app/file_monitor.h"
#include "app/text_codec.h"
#include "theme/loader.h"
#include "theme/theme.h"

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

struct FrameStats {
    uint64_t frames = 0;
    double cpu_seconds = 0.0;
    double last_print = 0.0;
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
    // --- end app
};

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
    // --- end app
    // --- commands (dispatcher, overlay, zoom/dock/terminal)
    // --- end commands
    // --- frameui (frame UI, central area, window hooks)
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

    // Per-frame logic (before the UI): the renderer marker, settings.json at
    // its deadline.
    void logic(uint64_t completed_frames);
    // The save hook's and exit hook's share of the work available here.
    void on_exit();
};

// The Unicode shortcut glyphs of a text as this platform writes them
// ("⇧⌘P" → "Ctrl+Shift+P").
std::string shortcut_glyphs_to_label(std::string_view text);

}  // namespace nv
