#pragma once

// The application as the window shell sees it: the App's hooks behind the
// shell's interface.

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "ui/chrome_colors.h"
#include "kit/shell.h"

namespace nv::ui {

// Registers the program's font families with the GUI context.
void install_fonts(kit::GuiContext& gui);

// The App's view of the GUI context.
class GuiContextLink final : public GuiLink {
public:
    explicit GuiContextLink(kit::GuiContext& gui) : gui_(gui) {}
    double now() const override { return gui_.time(); }
    void request_repaint() override { gui_.repaint().request(); }
    void request_repaint_after(double seconds) override { gui_.repaint().request_after(seconds); }

private:
    kit::GuiContext& gui_;
};

class AppWindow final : public kit::ShellApp {
public:
    AppWindow(kit::ShellCreation& creation, std::vector<std::string> paths, std::string config_dir);
    void raw_input(const kit::FrameInfo& info) override;
    void logic(const kit::FrameInfo& info) override;
    void ui(const kit::FrameInfo& info) override;
    bool on_close_requested() override;
    // Save hook: session.json, unless an automation script runs.
    void on_save() override { app_->save_session(); }
    void on_exit() override;
    int exit_code() const override { return app_->exit_code; }
    kit::Rgba clear_color() const override;
    App& app() { return *app_; }
    kit::GuiContext& gui() { return gui_; }

private:
    kit::GuiContext& gui_;
    GuiContextLink link_;
    std::unique_ptr<App> app_;
    bool close_requested_ = false;
};

}  // namespace nv::ui
