#include "platform/process.h"
#include "platform/process_group.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/pty.h"

#include <fmt/format.h>

extern char** environ;

namespace nv::platform {

LineReader::LineReader(Fd fd, std::size_t buffer_size)
    : fd_(std::move(fd)), buffer_(buffer_size) {}

Result<std::size_t> LineReader::read_line(std::string& line, std::size_t max) {
    line.clear();
    while (line.size() < max) {
        if (begin_ == end_) {
            auto n = fd_.read(buffer_.data(), buffer_.size());
            if (!n) return fail(n.error());
            if (*n == 0) break;
            begin_ = 0;
            end_ = *n;
        }
        std::size_t room = max - line.size();
        std::size_t avail = std::min(end_ - begin_, room);
        const char* start = buffer_.data() + begin_;
        const void* lf = std::memchr(start, '\n', avail);
        std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : avail;
        line.append(start, take);
        begin_ += take;
        if (lf) break;
    }
    return line.size();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        this->~ChildProcess();
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = std::exchange(other.reaped_, false);
        status_ = other.status_;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || reaped_) return;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != 0) return;  // reaped now, or not ours any more
    // Still running: whoever owned it let it end by itself (its standard
    // input is closed); reap it when it does.
    int pid = pid_;
    try {
        std::thread([pid] {
            int st = 0;
            while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
    }
}

namespace {

// A child that leads its own process group (see spawn_piped_in_own_group)
// takes the group with it: what is left of the group is killed once the
// leader has ended, while the unreaped leader still holds the group's id.
Status end_group_before_reaping(int pid, bool block) {
    if (::getpgid(pid) != pid) return {};
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return fail(os_error_text(errno));
    if (info.si_pid != 0) ::kill(-pid, SIGKILL);
    return {};
}

}  // namespace

Result<bool> ChildProcess::running() {
    if (pid_ <= 0 || reaped_) return false;
    if (auto s = end_group_before_reaping(pid_, false); !s) return fail(s.error());
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return fail(os_error_text(errno));
    if (r == 0) return true;
    reaped_ = true;
    status_ = status;
    return false;
}

namespace {

// The parent of a process, from /proc/<pid>/stat ("pid (name) state ppid
// ..."; the name may hold spaces and parentheses, so the last ')' counts).
std::optional<int> parent_of(const char* pid_text) {
    auto stat = read_regular_file(fmt::format("/proc/{}/stat", pid_text), 4096);
    if (!stat) return std::nullopt;
    auto close = stat->rfind(')');
    if (close == std::string::npos || close + 4 >= stat->size()) return std::nullopt;
    const char* p = stat->data() + close + 4;  // past ") S "
    int ppid = 0;
    auto [end, ec] = std::from_chars(p, stat->data() + stat->size(), ppid);
    if (ec != std::errc()) return std::nullopt;
    return ppid;
}

// A leader's whole tree, stopped so that none of it starts another process
// while it is gathered (a stopped process cannot fork), then killed.
void kill_tree(int leader) {
    ::kill(-leader, SIGSTOP);
    std::vector<int> gathered;
    for (int round = 0; round < 16; ++round) {
        std::size_t before = gathered.size();
        for (int pid : descendants_of(leader)) {
            if (std::find(gathered.begin(), gathered.end(), pid) != gathered.end()) continue;
            ::kill(pid, SIGSTOP);
            gathered.push_back(pid);
        }
        if (gathered.size() == before) break;
    }
    for (int pid : gathered) ::kill(pid, SIGKILL);
    ::kill(-leader, SIGKILL);
}

}  // namespace

std::vector<int> descendants_of(int root) {
    std::unordered_multimap<int, int> children;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(dir)) {
            int pid = 0;
            const char* name = entry->d_name;
            auto [end, ec] = std::from_chars(name, name + std::strlen(name), pid);
            if (ec != std::errc() || *end != '\0') continue;
            if (auto ppid = parent_of(name)) children.emplace(*ppid, pid);
        }
        ::closedir(dir);
    }
    std::vector<int> out;
    std::vector<int> todo{root};
    while (!todo.empty()) {
        int pid = todo.back();
        todo.pop_back();
        auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return out;
}

Status ChildProcess::kill() {
    if (pid_ <= 0 || reaped_) return {};
    // Unreaped, the child still holds its pid, and the group it may lead.
    if (::getpgid(pid_) == pid_) {
        kill_tree(pid_);
        return {};
    }
    if (::kill(pid_, SIGKILL) < 0 && errno != ESRCH) return fail(os_error_text(errno));
    return {};
}

Result<int> ChildProcess::wait() {
    if (pid_ <= 0) return fail("no child process");
    if (reaped_) return status_;
    if (auto s = end_group_before_reaping(pid_, true); !s) return fail(s.error());
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &status, 0);
        if (r >= 0) break;
        if (errno != EINTR) return fail(os_error_text(errno));
    }
    reaped_ = true;
    status_ = status;
    return status_;
}

void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

namespace {

struct Pipe {
    Fd read;
    Fd write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return fail(os_error_text(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

}  // namespace

std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& vars) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : vars) replaced = replaced || k == name;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
    return env;
}

std::vector<std::string> command_line(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> line;
    line.reserve(args.size() + 1);
    line.push_back(program);
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

ExecArray::ExecArray(std::vector<std::string> items) : items_(std::move(items)) {
    pointers_.reserve(items_.size() + 1);
    for (auto& item : items_) pointers_.push_back(item.data());
    pointers_.push_back(nullptr);
}

namespace {

// Children start with default signal dispositions (SIGPIPE included, which
// this process ignores) and nothing blocked.
struct DefaultSignals {
    posix_spawnattr_t attr;
    DefaultSignals() {
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~DefaultSignals() { posix_spawnattr_destroy(&attr); }
    DefaultSignals(const DefaultSignals&) = delete;
    DefaultSignals& operator=(const DefaultSignals&) = delete;
};

}  // namespace

Status spawn_unwaited(const std::string& program, const std::vector<std::string>& args) {
    const ExecArray argv(command_line(program, args));
    const ExecArray envp(merged_environment({}));
    DefaultSignals signals;
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &signals.attr, argv.get(), envp.get());
    if (rc != 0) return fail(os_error_text(rc));
    // Reaped in the background once it ends, so it leaves no zombie.
    ChildProcess child(pid);
    return {};
}

namespace {

// Starts the command with `in` as its standard input and, when given, `out`
// and `err` as its standard output and error (else it shares ours).
Result<ChildProcess> spawn_with(const ProcessCommand& command, const Pipe& in, const Pipe* out, const Pipe* err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the new descriptors without close-on-exec; every other
    // descriptor of ours carries it.
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
    if (out) posix_spawn_file_actions_adddup2(&actions, out->write.get(), 1);
    if (err) posix_spawn_file_actions_adddup2(&actions, err->write.get(), 2);
    if (command.working_dir) posix_spawn_file_actions_addchdir_np(&actions, command.working_dir->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal dispositions (SIGPIPE included).
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const ExecArray argv(command_line(command.program, command.args));
    const ExecArray envp(merged_environment(command.env));

    pid_t pid = -1;
    bool search = command.program.find('/') == std::string::npos;
    int rc = search ? ::posix_spawnp(&pid, command.program.c_str(), &actions, &attr, argv.get(), envp.get())
                    : ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(os_error_text(rc));
    return ChildProcess(pid);
}

}  // namespace

namespace {

// Reports errno through the error pipe and ends the child.
[[noreturn]] void fail_in_child(int error_fd, int code) {
    ssize_t ignored = ::write(error_fd, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
}

struct LeaderStart {
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* dir;
    int in, out, err;
    int error_fd;
    pid_t parent;
    bool die_with_parent;
};

// Between fork and exec the child makes only async-signal-safe calls on
// memory prepared before the fork.
[[noreturn]] void leader_after_fork(const LeaderStart& s) {
    auto die = [&s](int code) { fail_in_child(s.error_fd, code); };
    if (::setpgid(0, 0) < 0) die(errno);
    if (s.die_with_parent) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) die(errno);
        // The parent may have died before the signal was asked for.
        if (::getppid() != s.parent) ::_exit(127);
    }
    // A descendant whose parent ends is handed to this child, not to init,
    // so killing the tree finds it.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) < 0) die(errno);
    if (::dup2(s.in, 0) < 0 || ::dup2(s.out, 1) < 0 || ::dup2(s.err, 2) < 0) die(errno);
    if (s.dir && ::chdir(s.dir) < 0) die(errno);
    // Handlers of this process mean nothing in the child, and ignored
    // signals (SIGPIPE) would stay ignored across exec.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(s.path, s.argv, s.envp);
    fail_in_child(s.error_fd, errno);
}

Result<ChildProcess> spawn_group_leader(const ProcessCommand& command, const Pipe& in, const Pipe& out,
                                        const Pipe& err) {
    auto path = find_program(command.program);
    if (!path) return fail(os_error_text(ENOENT));
    auto error_pipe = make_pipe();
    if (!error_pipe) return fail(error_pipe.error());
    const ExecArray argv(command_line(command.program, command.args));
    const ExecArray envp(merged_environment(command.env));
    LeaderStart start{path->c_str(), argv.get(), envp.get(),
                      command.working_dir ? command.working_dir->c_str() : nullptr,
                      in.read.get(), out.write.get(), err.write.get(), error_pipe->write.get(),
                      ::getpid(),
                      // The parent-death signal follows the thread that
                      // forked: only the main thread lives as long as we do.
                      ::gettid() == ::getpid()};
    // No handler of ours runs in the child before it resets them.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::fork();
    if (pid == 0) leader_after_fork(start);
    int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return fail(os_error_text(fork_errno));
    ChildProcess child(pid);
    error_pipe->write.close();
    // The error pipe closes at a successful exec; otherwise it carries errno.
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(error_pipe->read.get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        (void)child.wait();
        return fail(os_error_text(child_errno));
    }
    return child;
}

Result<SpawnedProcess> spawn_piped_with(const ProcessCommand& command, bool own_group) {
    ignore_sigpipe();
    auto in = make_pipe();
    if (!in) return fail(in.error());
    auto out = make_pipe();
    if (!out) return fail(out.error());
    auto err = make_pipe();
    if (!err) return fail(err.error());
    auto child = own_group ? spawn_group_leader(command, *in, *out, *err) : spawn_with(command, *in, &*out, &*err);
    if (!child) return fail(child.error());
    return SpawnedProcess{std::move(*child), std::move(in->write), std::move(out->read), std::move(err->read)};
}

}  // namespace

Result<SpawnedProcess> spawn_piped(const ProcessCommand& command) { return spawn_piped_with(command, false); }

Result<SpawnedProcess> spawn_piped_in_own_group(const ProcessCommand& command) {
    return spawn_piped_with(command, true);
}

Result<InputPipedProcess> spawn_with_input(const ProcessCommand& command) {
    ignore_sigpipe();
    auto in = make_pipe();
    if (!in) return fail(in.error());
    auto child = spawn_with(command, *in, nullptr, nullptr);
    if (!child) return fail(child.error());
    return InputPipedProcess{std::move(*child), std::move(in->write)};
}

Result<CapturedRun> run_capturing_errors(const ProcessCommand& command, std::size_t max_error_bytes) {
    ignore_sigpipe();
    auto err = make_pipe();
    if (!err) return fail(err.error());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err->write.get(), 2);
    if (command.working_dir) posix_spawn_file_actions_addchdir_np(&actions, command.working_dir->c_str());
    const ExecArray argv(command_line(command.program, command.args));
    const ExecArray envp(merged_environment(command.env));
    DefaultSignals signals;
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, command.program.c_str(), &actions, &signals.attr, argv.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(os_error_text(rc));
    ChildProcess child(pid);
    err->write.reset();
    CapturedRun run;
    char buf[4096];
    for (;;) {
        auto n = err->read.read(buf, sizeof buf);
        if (!n || *n == 0) break;
        if (run.error_output.size() < max_error_bytes)
            run.error_output.append(buf, std::min(*n, max_error_bytes - run.error_output.size()));
    }
    auto status = child.wait();
    if (!status) return fail(status.error());
    if (WIFSIGNALED(*status)) run.signal = WTERMSIG(*status);
    else run.exit_code = WEXITSTATUS(*status);
    return run;
}

void kill_unreaped(int pid) {
    if (pid > 0) ::kill(pid, SIGKILL);
}

void ChildWatch::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    kill_unreaped(pid_);
}

bool ChildWatch::watch(int pid) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    pid_ = pid;
    return true;
}

void ChildWatch::unwatch() {
    std::lock_guard lock(mutex_);
    pid_ = -1;
}

}  // namespace nv::platform
