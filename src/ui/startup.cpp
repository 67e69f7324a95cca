#include "ui/startup.h"

#include <cstdlib>

#include "platform/folders.h"

namespace nv::main {

std::vector<std::string> path_arguments(const std::vector<std::string>& argv) {
    std::vector<std::string> out;
    for (size_t i = 1; i < argv.size(); ++i)
        if (!argv[i].starts_with("-")) out.push_back(argv[i]);
    return out;
}

EnvReader EnvReader::process() {
    return {[](const char* n) { return platform::env_text(n); }, [](const char* n) { return std::getenv(n) != nullptr; }};
}

ui::Backend backend_for(RendererChoice c) {
    switch (c) {
        case RendererChoice::Default: return ui::Backend::Vulkan;
        case RendererChoice::Dx12: return ui::Backend::Direct3D12;
        case RendererChoice::OpenGl: return ui::Backend::OpenGl;
        case RendererChoice::Software: return ui::Backend::Software;
    }
    return ui::Backend::Vulkan;
}

ui::WindowOptions window_options(RendererChoice choice, const EnvReader& env, const std::string& config_dir) {
    ui::WindowOptions o;
    o.backend = backend_for(choice);
    // The automation script's window size is read here once automation
    // scripts exist; until then every start uses 1480 × 940.
    if (env.text("NORVALEN_AUTOMATION")) {
        o.activate = false;
        o.keep_below = true;
        o.persist_geometry = false;
    }
    o.vsync = !env.present("NORVALEN_NO_VSYNC");
    if (choice == RendererChoice::Software) {
        o.max_frame_latency = 1;
    } else {
        auto v = env.text("NORVALEN_FRAME_LATENCY");
        o.max_frame_latency = v && *v == "1" ? 1 : 2;
    }
    auto dither = env.text("NORVALEN_DITHER");
    o.dither = !(dither && *dither == "0");
    o.ini_path = config_dir + "/imgui.ini";
    return o;
}

}  // namespace nv::main
