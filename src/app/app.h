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

#include "app/renderer.h"
#include "app/toast.h"
#include "config/layout.h"
#include "config/recents.h"
#include "config/settings.h"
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

    // --- documents and projects (filled by the document issues)
    uint64_t next_document_id = 1;
    bool whats_new_open = false, whats_new_active = false;
    uint32_t whats_new_opened = 0;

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
