/*
 * Turns command-line arguments, the renderer choice and environment variables into plain values
 * for start-up, without opening a window itself. The environment is read through an EnvReader that
 * the caller passes in, so window_options can run against made-up variables as well as the real
 * ones from EnvReader::process.
 */
#include "ui/startup.h"

#include <cstdlib>

#include "app/automation.h"
#include "platform/folders.h"
#include "ui/brand.h"

namespace nv::main {

// The loop starts at 1 to pass the program name, and an empty argv gives an empty list. A lone "-"
// is dropped too.
std::vector<std::string> path_arguments(const std::vector<std::string>& argv) {
    std::vector<std::string> out;
    for (size_t i = 1; i < argv.size(); ++i)
        if (!argv[i].starts_with("-")) out.push_back(argv[i]);
    return out;
}

// The two readers differ on purpose: a variable whose text cannot be read still counts as present.
EnvReader EnvReader::process() {
    return {[](const char* n) { return platform::env_text(n); }, [](const char* n) { return std::getenv(n) != nullptr; }};
}

kit::Backend backend_for(RendererChoice c) {
    switch (c) {
        case RendererChoice::Default: return kit::Backend::Vulkan;
        case RendererChoice::Dx12: return kit::Backend::Direct3D12;
        case RendererChoice::OpenGl: return kit::Backend::OpenGl;
        case RendererChoice::Software: return kit::Backend::Software;
    }
    // Reached only by a value outside the enumerators.
    return kit::Backend::Vulkan;
}

kit::WindowOptions window_options(RendererChoice choice, const EnvReader& env, const std::string& config_dir) {
    kit::WindowOptions o;
    o.backend = backend_for(choice);
    // An automation script may give the window size; a script that does not
    // load is reported later, by the application construction.
    if (auto script = env.text("NORVALEN_AUTOMATION")) {
        auto [w, h] = automation::initial_window_size(script->c_str());
        // Adding 0.5 before the cast rounds a positive size to the nearest integer: 1279.6 becomes
        // 1280.
        o.width = static_cast<int>(w + 0.5f);
        o.height = static_cast<int>(h + 0.5f);
        o.activate = false;
        o.keep_below = true;
        o.persist_geometry = false;
    }
    // Presence alone decides, so a value of "0" also turns vsync off.
    o.vsync = !env.present("NORVALEN_NO_VSYNC");
    if (choice == RendererChoice::Software) {
        o.max_frame_latency = 1;
    } else {
        // Only the exact text "1" lowers the latency; unset or other text gives 2.
        auto v = env.text("NORVALEN_FRAME_LATENCY");
        o.max_frame_latency = v && *v == "1" ? 1 : 2;
    }
    auto dither = env.text("NORVALEN_DITHER");
    o.dither = !(dither && *dither == "0");
    o.ini_path = config_dir + "/imgui.ini";
    o.geometry_path = config_dir + "/window.json";
    // The window icon, drawn from the brand mark; without it the window
    // simply has none.
    if (auto icon = brand::window_icon(64)) {
        o.icon_rgba = std::move(icon->rgba);
        o.icon_width = static_cast<int>(icon->width);
        o.icon_height = static_cast<int>(icon->height);
    }
    return o;
}

}  // namespace nv::main
