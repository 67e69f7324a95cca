#pragma once

// The start-up decisions of the program entry that need no window: the path
// arguments and the window options from the renderer and the environment.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/renderer.h"
#include "kit/shell.h"

namespace nv::main {

// Every argument after the program name that does not begin with "-".
std::vector<std::string> path_arguments(const std::vector<std::string>& argv);

// Reads an environment variable: its value when set and valid UTF-8, else
// none; `present` tells whether it is there at all.
struct EnvReader {
    std::function<std::optional<std::string>(const char*)> text;
    std::function<bool(const char*)> present;
    static EnvReader process();
};

kit::Backend backend_for(RendererChoice c);

// Title, id, sizes, automation behaviour, vsync, frame latency, dithering.
kit::WindowOptions window_options(RendererChoice choice, const EnvReader& env, const std::string& config_dir);

}  // namespace nv::main
