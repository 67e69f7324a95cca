#include "ui/app_window.h"

#include <algorithm>
#include <utility>

#include "app/updater.h"
#include "config/recovery.h"
#include "platform/folders.h"
#include "platform/self_exec.h"
#include "ui/frame_ui.h"

namespace nv::ui {

namespace {

AdapterKind kind_of(int k) {
    switch (k) {
        case 0: return AdapterKind::Cpu;
        case 1: return AdapterKind::IntegratedGpu;
        case 2: return AdapterKind::DiscreteGpu;
        case 3: return AdapterKind::VirtualGpu;
        default: return AdapterKind::Other;
    }
}

GraphicsApi api_of(const std::string& api) {
    if (api == "Vulkan") return GraphicsApi::Vulkan;
    if (api == "OpenGL") return GraphicsApi::OpenGl;
    return GraphicsApi::Other;
}

}  // namespace

void install_fonts(kit::GuiContext& gui) {
    std::optional<std::filesystem::path> home;
    if (auto h = platform::home_dir()) home = *h;
    gui.fonts().set_definitions(kit::program_font_definitions(kit::nerd_font_folders(home)));
}

AppWindow::AppWindow(kit::ShellCreation& creation, std::vector<std::string> paths, std::string config_dir)
    : gui_(*creation.gui), link_(*creation.gui) {
    CreationContext ctx;
    ctx.gui = &link_;
    ctx.adapter = AdapterInfo{creation.gpu.adapter_name, kind_of(creation.gpu.device_kind), api_of(creation.gpu.api)};
    ctx.backend_name = creation.gpu.api;
    static constexpr const char* kKinds[] = {"Cpu", "IntegratedGpu", "DiscreteGpu", "VirtualGpu", "Other"};
    ctx.device_type = kKinds[std::clamp(creation.gpu.device_kind, 0, 4)];
    ctx.driver_name = creation.gpu.driver_name;
    ctx.driver_info = creation.gpu.driver_info;
    ctx.surface_format = creation.gpu.surface_format;
    ctx.install_fonts = [this] { install_fonts(gui_); };
    ctx.update_checks = true;
    // Raised with the other start-up notices.
    for (std::string& notice : creation.notices) recovery::push_notice(std::move(notice));
    app_ = App::create(std::move(ctx), std::move(paths), std::move(config_dir));
}

void AppWindow::raw_input(const kit::FrameInfo&) { app_->raw_input_hook(gui_); }

void AppWindow::logic(const kit::FrameInfo& info) {
    WindowFrame frame;
    frame.completed_frames = info.completed_frames;
    frame.close_requested = std::exchange(close_requested_, false);
    app_->logic(frame);
    if (frame.close_requested && !frame.cancel_close) app_->window_close_requested = true;
}

void AppWindow::ui(const kit::FrameInfo& info) {
    draw_frame(*app_, gui_, info.last_cpu_seconds);
    // A quit that went through (confirmed, or nothing to save) closes the
    // window after this frame.
    if (app_->window_close_requested)
        if (kit::Shell* shell = kit::Shell::current()) shell->quit();
}

// The close button is held: the next frame's logic decides whether the
// window may close (unsaved work asks first, running saves finish).
bool AppWindow::on_close_requested() {
    close_requested_ = true;
    gui_.repaint().request();
    return false;
}

// Exit hook: settings.json when a write is due, then a downloaded update is
// installed; a restart asked for by Restart to Update starts the program
// again when the installation did not. None of it after an automation
// script ended the program.
void AppWindow::on_exit() {
    if (!app_->on_exit()) return;
    bool restart = app_->install_update_on_exit;
    bool started = updater::install_on_exit(app_->updater, restart);
    if (restart && !started) updater::relaunch(app_->updater);
}

// The chrome's window fill, straight RGBA.
kit::Rgba AppWindow::clear_color() const {
    auto c = ChromeColors::from_theme(app_->theme).window_fill.unmultiplied();
    return kit::Rgba{c.r, c.g, c.b, c.a};
}

}  // namespace nv::ui
