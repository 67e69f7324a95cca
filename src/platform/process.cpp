#include "platform/process.h"
#include "platform/process_group.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

Status ChildProcess::kill() {
    if (pid_ <= 0 || reaped_) return {};
    // Unreaped, the child still holds its pid, and the group it may lead.
    const bool leads_group = ::getpgid(pid_) == pid_;
    if (::kill(leads_group ? -pid_ : pid_, SIGKILL) < 0 && errno != ESRCH) return fail(os_error_text(errno));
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
Result<ChildProcess> spawn_with(const ProcessCommand& command, const Pipe& in, const Pipe* out, const Pipe* err,
                                bool own_group = false) {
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
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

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

Result<SpawnedProcess> spawn_piped_with(const ProcessCommand& command, bool own_group) {
    ignore_sigpipe();
    auto in = make_pipe();
    if (!in) return fail(in.error());
    auto out = make_pipe();
    if (!out) return fail(out.error());
    auto err = make_pipe();
    if (!err) return fail(err.error());
    auto child = spawn_with(command, *in, &*out, &*err, own_group);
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
