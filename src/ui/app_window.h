#pragma once

// The application as the window shell sees it: the App's per-frame logic and
// the frame's drawing.

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "ui/chrome_colors.h"
#include "ui/kit/shell.h"

namespace nv::ui {

// Registers the program's font families with the GUI context.
void install_fonts(GuiContext& gui);

// The App's view of the GUI context.
class GuiContextLink final : public GuiLink {
public:
    explicit GuiContextLink(GuiContext& gui) : gui_(gui) {}
    double now() const override { return gui_.time(); }
    void request_repaint() override { gui_.repaint().request(); }
    void request_repaint_after(double seconds) override { gui_.repaint().request_after(seconds); }

private:
    GuiContext& gui_;
};

// Draws the live notices at the bottom right, dropping expired ones first,
// and asks for a repaint when the next one expires.
void draw_toasts(GuiContext& gui, std::vector<Toast>& toasts, const Theme& theme, const ChromeColors& chrome,
                 double now, ImVec2 display);

class AppWindow final : public ShellApp {
public:
    AppWindow(ShellCreation& creation, std::vector<std::string> paths, std::string config_dir);
    void logic(const FrameInfo& info) override;
    void ui(const FrameInfo& info) override;
    void on_exit() override { app_->on_exit(); }
    Rgba clear_color() const override;
    App& app() { return *app_; }

private:
    GuiContext& gui_;
    GuiContextLink link_;
    std::unique_ptr<App> app_;
};

}  // namespace nv::ui
