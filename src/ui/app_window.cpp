#include "ui/app_window.h"

#include <imgui.h>

#include "platform/folders.h"
#include "ui/kit/icons.h"
#include "ui/kit/painter.h"
#include "ui/ui_style.h"
#include "util/utf8.h"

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

void install_fonts(GuiContext& gui) {
    std::optional<std::filesystem::path> home;
    if (auto h = platform::home_dir()) home = *h;
    gui.fonts().set_definitions(program_font_definitions(nerd_font_folders(home)));
}

void draw_toasts(GuiContext& gui, std::vector<Toast>& list, const Theme& theme, const ChromeColors& chrome,
                 double now, ImVec2 display) {
    toasts::expire(list, now);
    if (auto d = toasts::next_expiry_delay(list, now)) gui.repaint().request_after(*d);
    if (list.empty()) return;
    Painter p = Painter::for_layer(Layer::Foreground, &gui.fonts());
    const float width = 360.0f, pad = 12.0f, margin = 16.0f, icon = 18.0f;
    float bottom = display.y - margin - 32.0f;  // above the status bar
    float size = gui.text_styles().body.size;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        TextFormat f;
        f.family = gui.text_styles().body.family;
        f.size = size;
        f.color = rgba(theme.text);
        auto galley = gui.labels().get(gui.fonts(), LayoutJob::simple(it->message, f, width - 3 * pad - icon));
        float h = std::max(icon, galley->size.y) + 2 * pad;
        Rect r{{display.x - margin - width, bottom - h}, {display.x - margin, bottom}};
        p.shadow(r, 8.0f, 16.0f, ImVec2(0, 6), rgba(chrome.shadow));
        p.rect_filled(r, 8.0f, rgba(chrome.popup));
        p.rect_stroke(r, 8.0f, 1.0f, rgba(chrome.border));
        char32_t glyph = it->kind == ToastKind::Error ? icons::kError
                         : it->kind == ToastKind::Success ? icons::kCheckCircle
                                                          : icons::kInfo;
        Color tint = it->kind == ToastKind::Error ? theme.error
                     : it->kind == ToastKind::Success ? theme.success
                                                      : theme.text_accent;
        TextFormat fi;
        fi.family = "icons";
        fi.size = icon;
        fi.color = rgba(tint);
        std::string g;
        utf8::append(g, glyph);
        p.text(ImVec2(r.min.x + pad, r.min.y + pad), g, fi);
        p.galley(ImVec2(r.min.x + 2 * pad + icon, r.min.y + pad + std::max(0.0f, (icon - size) * 0.5f)), *galley);
        bottom = r.min.y - 8.0f;
    }
}

AppWindow::AppWindow(ShellCreation& creation, std::vector<std::string> paths, std::string config_dir)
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
    app_ = App::create(std::move(ctx), std::move(paths), std::move(config_dir));
}

void AppWindow::logic(const FrameInfo& info) { app_->logic(info.completed_frames); }

void AppWindow::ui(const FrameInfo& info) {
    App& a = *app_;
    ++a.ui_frames;
    ChromeColors chrome = ChromeColors::from_theme(a.theme);
    std::pair<std::string, float> key{a.theme.name, a.settings.ui_font_size};
    if (a.style_applied_for != key) {
        app::apply_theme_to_ui_styles(gui_, a.theme, chrome, a.settings.ui_font_size);
        a.style_applied_for = key;
    }
    ImVec2 display = ImGui::GetIO().DisplaySize;
    Painter bg = Painter::for_layer(Layer::Background, &gui_.fonts());
    bg.rect_filled(Rect{{0, 0}, display}, 0.0f, rgba(chrome.window_fill));
    draw_toasts(gui_, a.toasts, a.theme, chrome, info.time, display);
}

Rgba AppWindow::clear_color() const { return rgba(ChromeColors::from_theme(app_->theme).window_fill); }

}  // namespace nv::ui
