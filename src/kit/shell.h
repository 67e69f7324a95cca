#pragma once

// The window and its event loop: an SDL2 window drawn through one of three
// renderers, reactive frames (nothing is drawn while idle), and capture of a
// rendered frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/color.h"
#include "kit/context.h"
#include "util/result.h"

namespace nv::kit {

enum class Backend : uint8_t { Vulkan, OpenGl, Software, Direct3D12 };

struct WindowOptions {
    std::string title = "Norvalen";
    std::string app_id = "dev.ovrel.norvalen";
    int width = 1480, height = 940;          // points
    int min_width = 760, min_height = 480;
    std::vector<uint8_t> icon_rgba;          // empty: no icon
    int icon_width = 0, icon_height = 0;
    bool activate = true;
    bool keep_below = false;
    bool persist_geometry = true;
    std::string geometry_path;               // the stored size and position; empty: none
    bool vsync = true;
    int max_frame_latency = 2;
    bool dither = true;
    Backend backend = Backend::Vulkan;
    std::string ini_path;                    // ImGui's settings (LayoutFile); empty: none
};

// What the shell found when it created its GPU context.
struct GpuInfo {
    std::string adapter_name;
    int device_kind = 4;  // 0 CPU, 1 integrated, 2 discrete, 3 virtual, 4 other
    std::string api;      // "Vulkan", "OpenGL", "SDL software"
    std::string driver_name, driver_info, surface_format;
};

struct FrameInfo {
    uint64_t completed_frames = 0;  // frames finished before this one
    double time = 0.0;              // GUI clock
    double last_cpu_seconds = 0.0;  // CPU time of the previous frame
};

// The application the shell drives. Each frame: raw input, logic, UI.
class ShellApp {
public:
    virtual ~ShellApp() = default;
    virtual void raw_input(const FrameInfo&) {}
    virtual void logic(const FrameInfo&) = 0;
    virtual void ui(const FrameInfo&) = 0;
    // A close request; false holds it (the app closes later by quit()).
    virtual bool on_close_requested() { return true; }
    virtual void on_save() {}
    virtual void on_exit() {}
    // The program's exit status once the loop has ended.
    virtual int exit_code() const { return 0; }
    virtual Rgba clear_color() const { return Rgba::opaque(0, 0, 0); }
};

struct ShellCreation {
    GuiContext* gui = nullptr;
    GpuInfo gpu;
    // What the shell could not read at the start, for the user.
    std::vector<std::string> notices;
};

using AppFactory = std::function<std::unique_ptr<ShellApp>(ShellCreation&)>;

// A captured frame: RGBA as the renderer left it (premultiplied by alpha;
// the window's pixels are opaque), top row first.
struct CapturedFrame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Controls reachable from the app during the run (UI thread).
class Shell {
public:
    static Shell* current();
    virtual ~Shell() = default;
    // Captures the next rendered frame and hands it to `done` (on the UI
    // thread, after the frame is presented). Every request made before a
    // frame is rendered receives that frame.
    virtual void capture_next_frame(std::function<void(CapturedFrame)> done) = 0;
    virtual void quit() = 0;
    virtual uint64_t completed_frames() const = 0;
};

// Creates the window and runs the loop until the program quits; returns the
// app's exit status after it is destroyed. Any failure to create the window,
// context, device or swapchain is returned as an error before the app is
// created.
Result<int> run_shell(const WindowOptions& options, FontDefinitions fonts, const AppFactory& create_app);

// A native message box with an error icon and one OK button (usable before
// and without a window).
void show_error_box(const std::string& title, const std::string& text);

// Writes RGBA pixels as a PNG file.
Status write_png(const std::string& path, const CapturedFrame& frame);
// Writes RGBA pixels in the format the path's extension names (".png",
// ".bmp", ".tga", ".jpg" or ".jpeg", in any letter case).
Status write_image(const std::string& path, const CapturedFrame& frame);

}  // namespace nv::kit
