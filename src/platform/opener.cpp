#include "platform/opener.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <vector>

#include <fmt/format.h>

#include "platform/process.h"

extern char** environ;

namespace nv::platform {

Status open_with(const std::string& program, const std::string& target) {
    if (target.empty()) return fail("Nothing to open");
    // An argument beginning with "-" would be taken for an option.
    if (target.front() == '-') return fail(fmt::format("Refusing to open {}", target));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    // Its own process group, so a signal to the program's group (a Ctrl+C
    // in the terminal it runs from) does not reach the browser it starts.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(fmt::format("Could not start {}: {}", program, os_error_text(rc)));
    // Dropping the handle reaps the child in the background once it ends.
    ChildProcess child(pid);
    return {};
}

Status open_with_default(const std::string& target) { return open_with("xdg-open", target); }

}  // namespace nv::platform
