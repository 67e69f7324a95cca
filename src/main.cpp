#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/crash_report.h"
#include "app/renderer.h"
#include "config/config.h"
#include "platform/crash.h"
#include "platform/folders.h"
#include "platform/memory.h"
#include "platform/process_group.h"
#include "platform/self_exec.h"
#include "ui/app_window.h"
#include "ui/startup.h"
#include "kit/display.h"
#include "kit/shell.h"
#include "util/version.h"

namespace nv::main {

void report_start_failure(const std::string& config_dir, const std::string& error) {
    std::string path = app::write_start_failure_report(config_dir, error);
    std::fprintf(stderr, "Norvalen could not start: %s\n", error.c_str());
    std::fflush(stderr);
    kit::show_error_box("Norvalen could not start",
                       error + "\n\nThis was saved to " + path + ". Please send it to us.");
}

std::string start_error_line(const std::string& error) { return fmt::format("Error: {:?}\n", error); }

constexpr const char* kUsage =
    "usage: norvalen [--help | --version] [path ...]\n"
    "Opens each file in a tab and each folder as a project.\n"
    "  --help     print this text\n"
    "  --version  print the version\n";

// One line and a failed status: there is nothing to fall back to, and
// nothing (not the renderer choice) is changed.
int no_display(const std::string& error) {
    std::fprintf(stderr, "norvalen: %s\n", error.c_str());
    std::fflush(stderr);
    return 1;
}

int run(int argc, char** argv) {
    // A new child reaper is this program started again (see start_child_reaper).
    platform::serve_as_child_reaper(argc, argv);
    // Before anything can replace the file: relaunches start this path.
    platform::remember_executable();
    platform::return_large_blocks_when_freed();
    // --version and --help touch no file.
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", kVersion);
        return 0;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Before any thread, as it forks: whatever ends this process, the
    // processes its runs started end with it.
    if (auto reaper = platform::start_child_reaper(); !reaper)
        std::fprintf(stderr, "norvalen: could not start the child reaper: %s\n", reaper.error().c_str());
    if (auto missing = kit::unnamed_display()) return no_display(*missing);
    const std::string config_dir = config::config_dir();

    // Crash reports cover everything after this point.
    platform::install_crash_handlers(app::crash_reports_dir(config_dir));
    app::refresh_crash_header();

    RendererChoice choice = choose_renderer(config_dir);
    app::refresh_crash_header();

    std::vector<std::string> argv_list(argv, argv + argc);
    std::vector<std::string> paths = path_arguments(argv_list);

    kit::WindowOptions options = window_options(choice, EnvReader::process(), config_dir);

    Result<int> result = kit::run_shell(options, kit::default_font_definitions(), [&](kit::ShellCreation& creation) {
        return std::make_unique<ui::AppWindow>(creation, std::move(paths), config_dir);
    });
    config::discard_unkept_config_dir();
    if (result) return *result;
    if (result.error().starts_with(kit::kNoDisplay)) {
        app::remove_renderer_marker(config_dir);
        return no_display(result.error());
    }

    // A failed start tries the next renderer, else reports.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (fall_back_renderer(config_dir, choice, args)) return 0;
    app::remove_renderer_marker(config_dir);
    report_start_failure(config_dir, result.error());
    // The returned error as the process's last line, in its debug form.
    std::fputs(start_error_line(result.error()).c_str(), stderr);
    return 1;
}

}  // namespace nv::main

int main(int argc, char** argv) { return nv::main::run(argc, argv); }
