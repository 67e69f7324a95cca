#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/automation.h"
#include "app/crash_report.h"
#include "config/recovery.h"
#include "config/session.h"
#include "platform/folders.h"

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

}  // namespace

std::string shortcut_glyphs_to_label(std::string_view text) {
    // Modifier glyphs in the order ⌃ ⌥ ⇧ ⌘, then the key; on Linux command is
    // Ctrl, written first as the platform does.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        bool ctrl = false, alt = false, shift = false, cmd = false;
        size_t j = i;
        for (;;) {
            std::string_view rest = text.substr(j);
            if (rest.starts_with("\u2303")) ctrl = true, j += 3;
            else if (rest.starts_with("\u2325")) alt = true, j += 3;
            else if (rest.starts_with("\u21e7")) shift = true, j += 3;
            else if (rest.starts_with("\u2318")) cmd = true, j += 3;
            else break;
        }
        if (j == i || j >= text.size()) {
            out.append(text.substr(i, j == i ? 1 : j - i));
            i = j == i ? i + 1 : j;
            continue;
        }
        if (ctrl || cmd) out += "Ctrl+";
        if (alt) out += "Alt+";
        if (shift) out += "Shift+";
        i = j;
    }
    return out;
}

std::unique_ptr<App> App::create(CreationContext ctx, std::vector<std::string> paths, std::string config_dir) {
    // 1. Graphics adapter, for crash reports.
    if (ctx.adapter) {
        app::describe_adapter(*ctx.adapter);
        app::refresh_crash_header();
    }
    // 2. Frame statistics line.
    if (std::getenv("NORVALEN_FRAME_STATS") && ctx.adapter) {
        std::fprintf(stderr, "renderer: %s (%s, %s, driver %s %s), surface %s\n", ctx.adapter->name.c_str(),
                     ctx.backend_name.c_str(), std::string(kind_name(ctx.adapter->kind)).c_str(),
                     ctx.driver_name.c_str(), ctx.driver_info.c_str(), ctx.surface_format.c_str());
    }
    // 3. Fonts.
    if (ctx.install_fonts) ctx.install_fonts();

    auto app = std::unique_ptr<App>(new App());
    app->gui = ctx.gui;
    app->config_dir = std::move(config_dir);
    app->path_arguments = std::move(paths);

    // 5, 6. Settings and session, recovered when damaged.
    app->settings = recovery::load_settings();
    Session session = recovery::load_session(projects::session_path());

    // 8. Themes.
    app->themes = theme::load_all_themes(app->config_dir);
    app->theme = theme::find_theme(app->themes, app->settings.theme);

    // 9. Recent lists without entries whose path is gone.
    app->recents = Recents::load();
    std::erase_if(app->recents.projects, [](const RecentProject& r) { return !path_exists(r.path); });
    std::erase_if(app->recents.files, [](const RecentProject& r) { return !path_exists(r.path); });

    // 11, 12. Dock layout and remembered zooms.
    app->layout = Layout::default_layout();
    app->zooms = session.zooms;

    // 14. Automation script: one that does not parse ends the process. The
    // renderer worked, so its start marker goes first: the next normal start
    // must not take this exit for a failed start.
    bool automation_run = false;
    if (auto env = platform::env_text("NORVALEN_AUTOMATION")) {
        if (auto loaded = automation::load(env->c_str())) {
            if (!*loaded) {
                std::fprintf(stderr, "%s\n", automation::error_line(loaded->error()).c_str());
                std::fflush(stderr);
                app::remove_renderer_marker(app->config_dir);
                std::exit(2);
            }
            automation_run = true;
        }
    }

    // 15. Frame statistics.
    if (platform::env_text("NORVALEN_FRAME_STATS")) app->frame_stats = FrameStats{};

    // 18. The caret and bracket overrides over the active theme.
    app->reapply_theme();

    // 19. Recovery notices.
    for (auto& notice : recovery::take_notices()) app->push_toast(std::move(notice), ToastKind::Error);

    // 20. Crash notice.
    if (!automation_run && !app::unseen_crash_reports(app->config_dir).empty())
        app->push_toast(shortcut_glyphs_to_label(app::kCrashNotice), ToastKind::Error);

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

void App::logic(uint64_t completed_frames) {
    app::clear_renderer_marker(config_dir, completed_frames);
    if (settings_save_at && gui && gui->now() >= *settings_save_at) {
        settings_save_at.reset();
        if (auto st = Settings::save(settings); !st) push_toast(st.error(), ToastKind::Error);
    }
}

void App::on_exit() {
    if (settings_save_at) {
        settings_save_at.reset();
        (void)Settings::save(settings);
    }
}

}  // namespace nv
