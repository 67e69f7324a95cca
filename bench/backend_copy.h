#pragma once

// The backend scripts copied into a scratch folder and compiled there once,
// as the program compiles the scripts it installs: a child started from the
// sources would spend its first seconds expanding them.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace nv::bench {

// Removed when the program ends.
struct ScratchFolder {
    std::string path;
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline const std::string& compiled_backend() {
    static const ScratchFolder dir{[] {
        namespace fs = std::filesystem;
        const fs::path to = fs::temp_directory_path() / fmt::format("nv-bench-backend-{}", ::getpid());
        fs::create_directories(to);
        for (const auto& e : fs::directory_iterator(fs::path(NV_SOURCE_DIR) / "backend"))
            if (e.path().extension() == ".rkt")
                fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        const std::string cmd = fmt::format("cd '{}' && raco make runner.rkt stepper.rkt", to.string());
        if (std::system(cmd.c_str()) != 0) {
            fmt::print(stderr, "raco make failed in {}\n", to.string());
            std::abort();
        }
        return to.string();
    }()};
    return dir.path;
}

}  // namespace nv::bench
