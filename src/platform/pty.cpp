#include "platform/pty.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace nv::platform {

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Reports errno through the error pipe and ends the child.
[[noreturn]] void die_in_child(int error_fd, int code) {
    ssize_t ignored = ::write(error_fd, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
}

// Everything between fork and exec must be async-signal-safe: the child
// only makes system calls on memory prepared before the fork.
[[noreturn]] void child_after_fork(const char* slave_name, const char* dir, const char* path, char* const argv[],
                                   char* const envp[], int error_fd) {
    auto die = [error_fd](int code) { die_in_child(error_fd, code); };
    if (::setsid() < 0) die(errno);
    // Opening the slave in a session without a terminal makes it the
    // controlling one; TIOCSCTTY says so explicitly.
    int slave = ::open(slave_name, O_RDWR);
    if (slave < 0) die(errno);
    if (::ioctl(slave, TIOCSCTTY, 0) < 0) die(errno);
    for (int fd = 0; fd <= 2; ++fd)
        if (::dup2(slave, fd) < 0) die(errno);
    if (slave > 2) ::close(slave);
    // Descriptors some library opened without close-on-exec stay out of the
    // shell. The error pipe already carries the flag.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    // The parent ignores SIGPIPE, and ignored signals survive exec.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGHUP, SIGTERM})
        ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dir && ::chdir(dir) < 0) die(errno);
    ::execve(path, argv, envp);
    die_in_child(error_fd, errno);
}

}  // namespace

std::optional<std::string> find_program(const std::string& program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos) {
        if (is_executable_file(program)) return program;
        return std::nullopt;
    }
    const char* env_path = std::getenv("PATH");
    std::string_view dirs = env_path ? env_path : "/bin:/usr/bin";
    while (true) {
        auto colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        // An empty or relative entry would be looked up here but run from
        // the child's own folder, where another file of that name may be.
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate = fmt::format("{}/{}", dir, program);
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

Result<PtyProcess> spawn_pty(const PtyCommand& command) {
    ignore_sigpipe();
    auto path = find_program(command.program);
    if (!path) return fail(fmt::format("“{}” was not found", command.program));
    if (command.working_dir) {
        struct stat st{};
        if (::stat(command.working_dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return fail(fmt::format("not a directory: {}", *command.working_dir));
    }

    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) return fail(os_error_text(errno));
    if (::grantpt(master.get()) < 0 || ::unlockpt(master.get()) < 0) return fail(os_error_text(errno));
    char slave_name[128];
    if (int rc = ::ptsname_r(master.get(), slave_name, sizeof slave_name); rc != 0) return fail(os_error_text(rc));
    if (auto st = resize_pty(master, command.cols, command.rows); !st) return fail(st.error());

    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) < 0) return fail(os_error_text(errno));
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

    const ExecArray argv(command_line(command.program, command.args));
    const ExecArray envp(merged_environment(command.env));
    const char* dir = command.working_dir ? command.working_dir->c_str() : nullptr;

    pid_t pid = ::fork();
    if (pid < 0) return fail(os_error_text(errno));
    if (pid == 0) child_after_fork(slave_name, dir, path->c_str(), argv.get(), envp.get(), err_write.get());

    ChildProcess child(pid);
    err_write.close();
    // The error pipe closes at a successful exec; otherwise it carries errno.
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(err_read.get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        (void)child.wait();
        return fail(os_error_text(child_errno));
    }
    return PtyProcess{std::move(child), std::move(master)};
}

Status resize_pty(const Fd& master, std::uint16_t cols, std::uint16_t rows) {
    struct winsize ws{};
    ws.ws_col = cols;
    ws.ws_row = rows;
    if (::ioctl(master.get(), TIOCSWINSZ, &ws) < 0) return fail(os_error_text(errno));
    return {};
}

}  // namespace nv::platform
