// Installs and compiles the backend scripts once under a cache folder, as the
// program's first frame does under its own, so that the tests that bring the
// backend up copy the compiled scripts instead of each compiling them again
// (seconds of CPU per test, minutes on a loaded machine).
//
// usage: backend_seed <cache-folder>
// Leaves <cache-folder>/norvalen/racket-<hash>, with its compiled files, and
// prints that folder. Runs given at once take turns on a lock file.

#include <sys/file.h>

#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include <variant>

#include <fmt/format.h>

#include "platform/fs.h"
#include "racket/backend_scripts.h"
#include "racket/locator.h"
#include "racket/transport.h"

int main(int argc, char** argv) {
    using namespace nv;
    if (argc != 2) {
        fmt::print(stderr, "usage: backend_seed <cache-folder>\n");
        return 64;
    }
    const std::string root = std::filesystem::absolute(argv[1]).string();
    auto racket = racket::find_racket(std::nullopt);
    if (!racket) {
        fmt::print(stderr, "backend_seed: no racket found; the tests compile their own scripts\n");
        return 0;
    }
    if (auto made = platform::create_dirs(root); !made) {
        fmt::print(stderr, "backend_seed: cannot make {}: {}\n", root, made.error().message);
        return 1;
    }
    const std::string lock_path = platform::join(root, "seed.lock");
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        fmt::print(stderr, "backend_seed: cannot lock {}\n", lock_path);
        return 1;
    }
    auto folder = racket::write_backend_scripts(*racket, platform::join(root, "norvalen"), racket::backend_scripts());
    if (!folder) {
        fmt::print(stderr, "backend_seed: {}\n", folder.error());
        return 1;
    }
    RacketBackend backend{*racket, *folder, std::nullopt};
    racket::compile_backend_scripts(backend);
    if (auto* failed = std::get_if<compile::Failed>(&backend.compile_state)) {
        fmt::print(stderr, "backend_seed: raco make failed: {}\n", failed->message);
        return 1;
    }
    fmt::print("{}\n", *folder);
    ::close(lock);
    return 0;
}
