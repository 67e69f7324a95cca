#include "app/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/automation.h"
#include "app/commands.h"
#include "app/crash_report.h"
#include "platform/file_safety.h"
#include "app/images.h"
#include "app/projects.h"
#include "app/racket_commands.h"
#include "app/shortcut_keys.h"
#include "app/reopen_marker.h"
#include "app/test_messages.h"
#include "config/config.h"
#include "config/recovery.h"
#include "config/session.h"
#include "editor_view/find.h"
#include "editor_view/keys.h"
#include "editor_view/vim_input.h"
#include "platform/dir.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "theme/dev_watch.h"
#include "update/semver.h"
#include "util/version.h"

namespace nv {

namespace fs = std::filesystem;

namespace {

bool path_exists(const std::string& p) {
    std::error_code ec;
    auto st = fs::status(p, ec);
    return !ec && fs::exists(st);
}

std::string_view kind_name(AdapterKind k) {
    switch (k) {
        case AdapterKind::Cpu: return "Cpu";
        case AdapterKind::IntegratedGpu: return "IntegratedGpu";
        case AdapterKind::DiscreteGpu: return "DiscreteGpu";
        case AdapterKind::VirtualGpu: return "VirtualGpu";
        case AdapterKind::Other: return "Other";
    }
    return "Other";
}

constexpr std::string_view kDownloadSite = "https://norvalen.ovrel.dev/download";

std::string trimmed(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return std::string(s);
}

bool is_dir(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_regular_file(const std::string& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

namespace app {

bool check_whats_new(const std::string& config_dir) {
    if (updater::is_development_build() && !std::getenv("NORVALEN_CONFIG_DIR")) return false;
    // No configuration folder: nothing to compare with, and no file lands in
    // whatever folder the program was started from.
    if (config_dir.empty()) return false;
    std::string version_file = platform::join(config_dir, "last-version");
    std::optional<std::string> previous;
    if (auto text = platform::read_config_file(version_file)) previous = trimmed(*text);
    bool settings_existed = path_exists(config::settings_path());
    if (!previous || *previous != kVersion) {
        (void)platform::create_dirs(config_dir);
        (void)file_safety::write_atomic(version_file, kVersion);
    }
    if (!previous) return settings_existed;
    return update::is_newer_version(kVersion, *previous);
}

Layout restored_layout(Layout layout) {
    layout.remove_panel(PanelItem{PanelItem::Kind::Docs});
    PanelItem visualizer{PanelItem::Kind::Visualizer};
    if (!layout.find_panel(visualizer)) {
        auto& items = layout.right.items;
        auto stepper = std::find(items.begin(), items.end(), PanelItem{PanelItem::Kind::Stepper});
        items.insert(stepper == items.end() ? items.end() : stepper + 1, visualizer);
    }
    return layout;
}

}  // namespace app

void App::restore_session(const Session& session) {
    layout = app::restored_layout(session.layout);
    std::vector<ProjectSession> saved = session.projects;
    if (saved.empty()) saved.push_back(ProjectSession{session.project, session.files, session.active});
    bool first = true;
    for (const auto& entry : saved) {
        bool root_counts = entry.project && is_dir(*entry.project);
        std::vector<std::string> files;
        for (const auto& f : entry.files)
            if (is_regular_file(f)) files.push_back(f);
        if (!root_counts && files.empty()) continue;
        if (!first) {
            project_tabs.push_back(ProjectTab::empty());
            switch_project(project_tabs.size() - 1);
        }
        first = false;
        if (root_counts) open_project(*entry.project);
        for (const auto& f : files) open_file(f);
        active = documents.empty() ? 0 : std::min<size_t>(entry.active, documents.size() - 1);
    }
    if (!project_tabs.empty()) switch_project(std::min<size_t>(session.current, project_tabs.size() - 1));
    // Opening a project reveals Files; the restored layout wins over that.
    layout = app::restored_layout(session.layout);
}

namespace {

// The graphics adapter goes into crash reports and, with NORVALEN_FRAME_STATS,
// onto the renderer line.
void describe_renderer(const CreationContext& ctx) {
    if (!ctx.adapter) return;
    app::describe_adapter(*ctx.adapter);
    app::refresh_crash_header();
    if (!std::getenv("NORVALEN_FRAME_STATS")) return;
    std::fprintf(stderr, "renderer: %s (%s, %s, driver %s %s), surface %s\n", ctx.adapter->name.c_str(),
                 ctx.backend_name.c_str(), std::string(kind_name(ctx.adapter->kind)).c_str(), ctx.driver_name.c_str(),
                 ctx.driver_info.c_str(), ctx.surface_format.c_str());
}

// Copied pictures travel between documents through the process-wide picture
// table; the editor library cannot reach it on its own.
void install_picture_hooks() {
    auto& hooks = view::key_hooks();
    hooks.publish_images = [](EditorView& v, std::string_view copied) {
        images::replace_image_table(v.document.images, copied);
    };
    hooks.remap_pasted = [](EditorView& v, std::string_view pasted) {
        return images::remap_image_chars(v.document.images, pasted);
    };
    hooks.vim = view::vim_key_event;
    // A Vim editor keeps its Ctrl chords (the shortcuts skip it, see the frame).
    hooks.application_shortcut = [](const EditorView& v, const kit::KeyEvent& k) {
        if (v.vim) return false;
        std::optional<shortcut_keys::EditorRow> row;
        if (auto r = view::key_map_row(v, k.key, k.mods)) row = shortcut_keys::EditorRow{r->same_as};
        return shortcut_keys::claims_from_editor(HeldModifiers{k.mods.alt, k.mods.ctrl, k.mods.shift, k.mods.command},
                                                 k.key, v.kind == EditorKind::Repl, row);
    };
    // The find bar's tooltips show shortcuts as this platform writes them.
    view::shortcut_label_hook() = [](std::string_view text) { return commands::shortcut_label(text); };
}

// Settings and the saved session are recovered when damaged; the recent
// lists lose the entries whose path is gone; a damaged language memory
// starts empty, and one that cannot be read is reported like settings.json.
Session load_configuration(App& app, bool update_checks) {
    app.settings = recovery::load_settings();
    app.settings_on_disk = app.settings;
    Session session = recovery::load_session(projects::session_path());
    app.updater = updater::start(app.settings.check_for_updates, update_checks, projects::repaint_relay(app).handle());
    app.themes = theme::load_all_themes(app.config_dir);
    app.theme = theme::find_theme(app.themes, app.settings.theme);
    app.recents = Recents::load();
    // Before any file opens: a remembered R5RS file opened with an empty
    // memory would come up as a module and its next save drop the entry.
    std::optional<std::string> memory_notice;
    app.racket.lang_memory = LangMemory::load(app.config_dir, &memory_notice);
    if (memory_notice) recovery::push_notice(std::move(*memory_notice));
    std::erase_if(app.recents.projects, [](const RecentProject& r) { return !path_exists(r.path); });
    std::erase_if(app.recents.files, [](const RecentProject& r) { return !path_exists(r.path); });
    return session;
}

// The developer theme folder, reloaded when a theme file is written.
void watch_developer_themes(App& app) {
    auto dev = theme::dev_assets_dir();
    if (!dev) return;
    auto [tx, rx] = make_channel<std::monostate>(64);
    GuiLink* gui = app.gui;
    auto watcher = Watcher::create(
        [tx, gui](const FsEventResult& event) {
            if (!dev::is_theme_write(event)) return;
            std::monostate signal;
            (void)tx.try_send(signal);
            if (gui) gui->request_repaint();
        },
        [](std::string_view) { return false; });
    if (watcher && (*watcher)->watch_folder(platform::join(*dev, "assets/themes"))) {
        app.theme_watcher = std::move(*watcher);
        app.theme_signals = std::move(rx);
    }
}

// A script that does not parse ends the process. The renderer worked, so its
// start marker goes first: the next normal start must not take this exit
// for a failed start.
void load_automation_script(App& app) {
    auto env = platform::env_text("NORVALEN_AUTOMATION");
    if (!env) return;
    auto loaded = automation::load(env->c_str());
    if (!loaded) return;
    if (!*loaded) {
        std::fprintf(stderr, "%s\n", automation::error_line(loaded->error()).c_str());
        std::fflush(stderr);
        app::remove_renderer_marker(app.config_dir);
        std::exit(2);
    }
    app.automation.run = std::make_unique<automation::AutomationRun>(std::move((*loaded)->steps));
    app.automation.run->restore_session = (*loaded)->restore_session;
}

// Damaged files recovered, an unseen crash report (not during automation)
// and an update that could not be installed at the last exit.
void push_start_notices(App& app, bool automation) {
    if (!config::config_dir_kept()) app.push_toast_str(config::kNoHomeNotice, ToastKind::Info);
    for (auto& notice : recovery::take_notices()) app.push_toast(std::move(notice), ToastKind::Error);
    if (!automation && !app::unseen_crash_reports(app.config_dir).empty())
        app.push_toast(commands::shortcut_label(app::kCrashNotice), ToastKind::Error);
    if (auto note = updater::take_failure_note(app.updater))
        app.push_toast(fmt::format("Norvalen couldn't install {}: {}. Download it from {} instead.", note->first,
                                   note->second, kDownloadSite),
                       ToastKind::Error);
}

// Command-line paths replace the previous session: folders open as
// projects, anything else as a file.
// A start that ended while reopening the documents left its marker: this
// one reopens the projects only, and the session file stays as it was.
void open_start_paths(App& app, const Session& session, const std::vector<std::string>& paths, bool automation) {
    if (app.settings.restore_session && paths.empty() && !automation) {
        const bool crashed = app::reopen_marker_left(app.config_dir);
        // Only a reopening that opens documents can crash on one.
        bool reopens_files = !session.files.empty();
        for (const ProjectSession& p : session.projects) reopens_files = reopens_files || !p.files.empty();
        if (reopens_files) app::write_reopen_marker(app.config_dir);
        if (crashed) {
            Session projects_only = session;
            projects_only.files.clear();
            for (ProjectSession& p : projects_only.projects) p.files.clear();
            app.restore_session(projects_only);
            app.push_toast_str(app::kReopenCrashNotice, ToastKind::Error);
        } else {
            app.restore_session(session);
        }
    }
    for (const auto& p : paths) {
        if (is_dir(p)) app.open_project(p);
        else app.open_file(p);
    }
}

// What's New stays behind files named on the command line.
void show_whats_new(App& app, bool in_front) {
    ++app.whats_new_opened;
    app.whats_new_open = true;
    app.whats_new_active = in_front;
}

}  // namespace

std::unique_ptr<App> App::create(CreationContext ctx, std::vector<std::string> paths, std::string config_dir) {
    describe_renderer(ctx);
    if (ctx.install_fonts) ctx.install_fonts();
    install_picture_hooks();

    auto app = std::unique_ptr<App>(new App());
    app->gui = ctx.gui;
    app->command_hooks.racket = racket_ui::run_racket_command;
    app->racket.runner_services.test_failure_text = racket_ui::parse_rackunit_failure;
    app->config_dir = std::move(config_dir);
    app->path_arguments = paths;

    const bool whats_new = app::check_whats_new(app->config_dir);
    const Session session = load_configuration(*app, ctx.update_checks);
    watch_developer_themes(*app);
    app->layout = Layout::default_layout();
    app->zooms = session.zooms;
    load_automation_script(*app);
    const bool automation = app->automation.run != nullptr;
    if (platform::env_text("NORVALEN_FRAME_STATS")) app->frame_stats = FrameStats{};
    app->monitor = file_monitor::start_for_app(app->gui);
    // One empty project tab, and the caret and bracket overrides applied.
    app->project_tabs.push_back(ProjectTab::empty());
    app->reapply_theme();
    push_start_notices(*app, automation);
    open_start_paths(*app, session, paths, automation && !app->automation.run->restore_session);
    if (whats_new) show_whats_new(*app, paths.empty());
    return app;
}

void App::push_toast(std::string message, ToastKind kind) {
    double now = gui ? gui->now() : 0.0;
    toasts::push(toasts, std::move(message), kind, now);
    if (gui) gui->request_repaint();
}

void App::schedule_settings_save() {
    settings_save_at = (gui ? gui->now() : 0.0) + 0.4;
    if (gui) gui->request_repaint_after(0.4);
}

void App::set_theme(std::string_view name, bool persist) {
    const ThemeEntry* found = nullptr;
    for (const auto& e : themes) {
        if (e.theme.name == name) {
            found = &e;
            break;
        }
    }
    theme = found ? found->theme : theme::find_theme(themes, "Ovrel One Dark");
    reapply_theme();
    if (persist) {
        settings.theme = theme.name;
        schedule_settings_save();
    }
}

void App::reapply_theme() {
    Theme base = theme::find_theme(themes, theme.name);
    if (base.name != theme.name) base = theme;
    theme = theme::apply_theme_overrides(std::move(base), settings.cursor_color, settings.rainbow_colors);
    style_applied_for.reset();
}

bool App::on_exit() {
    reopen_marker.finish(config_dir);
    if (automation.ended_program) return false;
    if (settings_save_at) {
        settings_save_at.reset();
        if (Settings::save_changes(settings, settings_on_disk)) settings_on_disk = settings;
    }
    return true;
}

}  // namespace nv
