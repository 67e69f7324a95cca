#include "platform/process.h"
#include "platform/process_group.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/pty.h"
#include "platform/self_exec.h"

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
      status_(other.status_),
      exit_status_(std::move(other.exit_status_)),
      keeper_(std::move(other.keeper_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        let_go();
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = std::exchange(other.reaped_, false);
        status_ = other.status_;
        exit_status_ = std::move(other.exit_status_);
        keeper_ = std::move(other.keeper_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { let_go(); }

void ChildProcess::let_go() {
    // A keeper reaps its own child, and ends its tree once keeper_ closes.
    if (pid_ <= 0 || reaped_ || exit_status_.valid()) return;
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

bool ChildProcess::take_reported_status(bool block) {
    if (!block) {
        pollfd ready{exit_status_.get(), POLLIN, 0};
        int r;
        do {
            r = ::poll(&ready, 1, 0);
        } while (r < 0 && errno == EINTR);
        if (r == 0) return false;
    }
    int status = 0;
    std::size_t got = 0;
    while (got < sizeof status) {
        auto n = exit_status_.read(reinterpret_cast<char*>(&status) + got, sizeof status - got);
        if (!n || *n == 0) break;
        got += *n;
    }
    // No status: the keeper is gone, and the child, which dies with its
    // parent, went with it.
    status_ = got == sizeof status ? status : SIGKILL;
    reaped_ = true;
    exit_status_.reset();
    return true;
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
    if (exit_status_.valid()) return !take_reported_status(false);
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

// Every process below `root`, stopped so that none of it starts another
// process while it is gathered (a stopped process cannot fork), then killed.
void kill_descendants(int root) {
    std::vector<int> gathered;
    for (int round = 0; round < 16; ++round) {
        std::size_t before = gathered.size();
        for (int pid : descendants_of(root)) {
            if (std::find(gathered.begin(), gathered.end(), pid) != gathered.end()) continue;
            ::kill(pid, SIGSTOP);
            gathered.push_back(pid);
        }
        if (gathered.size() == before) break;
    }
    for (int pid : gathered) ::kill(pid, SIGKILL);
}

// A leader's whole tree: its group and every descendant.
void kill_tree(int leader) {
    ::kill(-leader, SIGSTOP);
    kill_descendants(leader);
    ::kill(-leader, SIGKILL);
}

// Asks a leader's keeper to end the leader's tree, and waits until the
// keeper has killed it.
void end_through_keeper(Fd& keeper);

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
    // What the child started may outlive it: its keeper ends that too.
    if (keeper_.valid()) {
        end_through_keeper(keeper_);
        return {};
    }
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
    if (exit_status_.valid()) {
        take_reported_status(true);
        return status_;
    }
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

    DefaultSignals signals;

    const ExecArray argv(command_line(command.program, command.args));
    const ExecArray envp(merged_environment(command.env));

    pid_t pid = -1;
    bool search = command.program.find('/') == std::string::npos;
    int rc = search ? ::posix_spawnp(&pid, command.program.c_str(), &actions, &signals.attr, argv.get(), envp.get())
                    : ::posix_spawn(&pid, command.program.c_str(), &actions, &signals.attr, argv.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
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

// A group leader's start, resolved: what exec takes.
struct LeaderCommand {
    std::string path;
    std::optional<std::string> dir;
    std::vector<std::string> argv;
    std::vector<std::string> envp;
};

// Forks and execs a group leader with `in`, `out` and `err` as its standard
// streams. Returns its pid, or a negative errno once the failed child has
// been reaped.
int fork_leader(const LeaderCommand& command, int in, int out, int err, bool die_with_parent) {
    auto error_pipe = make_pipe();
    if (!error_pipe) return -EMFILE;
    const ExecArray argv(command.argv);
    const ExecArray envp(command.envp);
    LeaderStart start{command.path.c_str(), argv.get(), envp.get(),
                      command.dir ? command.dir->c_str() : nullptr,
                      in, out, err, error_pipe->write.get(),
                      ::getpid(), die_with_parent};
    // No handler of ours runs in the child before it resets them.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::fork();
    if (pid == 0) leader_after_fork(start);
    int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return -fork_errno;
    error_pipe->write.close();
    // The error pipe closes at a successful exec; otherwise it carries errno.
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(error_pipe->read.get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -child_errno;
    }
    return pid;
}

// The child reaper. A request on its socket is a 4-byte length and a body
// that starts with 's' and says what to start; the descriptors of the
// leader's standard input, output and error, the write end of its
// exit-status pipe and the keeper's end of its control socket ride on the
// length. The reply is 4 bytes: the started pid or a negative errno.
//
// Each leader runs below a keeper of its own, a copy of the reaper that is
// the subreaper of everything the leader starts: what is left when the
// leader ends stays there, so it ends with the run, not with the program.
// The keeper writes the leader's wait status on its pipe; a byte on the
// control socket, or its end, makes the keeper kill the whole tree (it
// answers with a byte once everything is killed) and exit.

constexpr std::uint32_t kMaxRequest = 64u << 20;
constexpr std::size_t kStartDescriptors = 5;

struct ReaperLink {
    std::mutex mutex;
    Fd socket;
    // The process that started the reaper: a forked copy of it shares the
    // socket, and must not talk on it.
    pid_t owner = -1;
    pid_t pid = -1;
    // Counts the reapers started, so the watcher knows whether the one it
    // watched is still the current one.
    unsigned generation = 0;
};

ReaperLink& reaper_link() {
    // Never destroyed: detached threads may still kill children while the
    // program exits.
    static auto* link = new ReaperLink;
    return *link;
}

void put_u32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

void put_text(std::string& out, std::string_view text) {
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

void put_texts(std::string& out, const std::vector<std::string>& texts) {
    put_u32(out, static_cast<std::uint32_t>(texts.size()));
    for (const auto& t : texts) put_text(out, t);
}

struct BodyReader {
    std::string_view rest;
    bool ok = true;

    std::uint32_t u32() {
        std::uint32_t v = 0;
        if (rest.size() < sizeof v) {
            ok = false;
            return 0;
        }
        std::memcpy(&v, rest.data(), sizeof v);
        rest.remove_prefix(sizeof v);
        return v;
    }
    std::string text() {
        std::uint32_t n = u32();
        if (!ok || rest.size() < n) {
            ok = false;
            return {};
        }
        std::string t(rest.substr(0, n));
        rest.remove_prefix(n);
        return t;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (std::uint32_t i = 0, n = u32(); ok && i < n; ++i) out.push_back(text());
        return out;
    }
};

std::string start_request(const LeaderCommand& c) {
    std::string body = "s";
    put_text(body, c.path);
    put_u32(body, c.dir ? 1 : 0);
    put_text(body, c.dir.value_or(""));
    put_texts(body, c.argv);
    put_texts(body, c.envp);
    return body;
}

std::optional<LeaderCommand> read_start_request(std::string_view body) {
    BodyReader r{body.substr(1)};
    LeaderCommand c;
    c.path = r.text();
    bool has_dir = r.u32() != 0;
    std::string dir = r.text();
    if (has_dir) c.dir = std::move(dir);
    c.argv = r.texts();
    c.envp = r.texts();
    if (!r.ok || !r.rest.empty() || c.argv.empty()) return std::nullopt;
    return c;
}

// Writes all of `data`, the descriptors riding on its first bytes.
bool send_all(int socket, std::string_view data, std::span<const int> fds) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kStartDescriptors)];
    while (!data.empty()) {
        iovec iov{const_cast<char*>(data.data()), data.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (!fds.empty()) {
            msg.msg_control = control;
            msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        }
        ssize_t n = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        fds = {};
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads exactly `size` bytes, keeping the descriptors that come with them
// (close-on-exec) in `fds`. False at the end of the stream or on an error.
bool receive_exactly(int socket, char* data, std::size_t size, std::vector<Fd>* fds) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kStartDescriptors)];
    while (size > 0) {
        iovec iov{data, size};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                Fd held(fd);
                if (fds) fds->push_back(std::move(held));
            }
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reaps every child that has ended. The leader's group loses what is left
// of it first, while the leader's zombie still holds the group's id, and the
// owner learns the leader's wait status.
struct Leader {
    int pid = -1;
    Fd status;
    bool reaped = false;
};

void reap_ended(Leader* leader) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (info.si_pid == 0) return;
        const int pid = info.si_pid;
        const bool is_leader = leader && pid == leader->pid;
        if (is_leader) ::kill(-pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (is_leader) {
            leader->reaped = true;
            (void)leader->status.write_all(std::string_view(reinterpret_cast<const char*>(&status), sizeof status));
            leader->status.reset();
        }
    }
}

// Kills everything below this process until nothing is left (the children
// of what it kills come to it, the subreaper), reaping as it goes.
[[noreturn]] void end_everything(Leader* leader) {
    const int self = ::getpid();
    for (int round = 0; round < 1000; ++round) {
        kill_descendants(self);
        reap_ended(leader);
        if (descendants_of(self).empty()) break;
        ::usleep(5000);
    }
    ::_exit(0);
}

// The program's name as the reaper found it, within the 8 bytes that leave
// room for a suffix in the 15 that a name has.
char base_name[9] = {};

void take_name(const char* suffix) {
    std::string own = std::string(base_name) + suffix;
    ::prctl(PR_SET_NAME, own.c_str());
}

// Waits for ended children (blocked SIGCHLD, read from a signal
// descriptor) and for `fd`; false when `fd` is ready. Without the signal
// descriptor, ended children are looked for every tenth of a second.
bool wait_for_children_or(const Fd& ended, int fd) {
    pollfd ready[2] = {{fd, POLLIN, 0}, {ended.get(), POLLIN, 0}};
    int r = ::poll(ready, ended.valid() ? 2 : 1, ended.valid() ? -1 : 100);
    if (r < 0 && errno != EINTR) return false;
    if (ended.valid() && (ready[1].revents & POLLIN)) {
        signalfd_siginfo info;
        while (::read(ended.get(), &info, sizeof info) > 0) {
        }
    }
    return ready[0].revents == 0;
}

Fd child_ended_descriptor() {
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child_ended, nullptr);
    return Fd(::signalfd(-1, &child_ended, SFD_CLOEXEC | SFD_NONBLOCK));
}

// A leader's keeper: starts it, reports its pid (or a negative errno) on
// `report`, then keeps its tree until told to end it. fds: the leader's
// standard input, output and error, its status pipe, the control socket.
[[noreturn]] void keeper_main(const LeaderCommand& command, std::vector<Fd>& fds, Fd report) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    take_name("-keeper");
    Fd ended = child_ended_descriptor();
    // The keeper has one thread, so its leader always gets the parent-death
    // signal: should the keeper be killed, the leader ends with it.
    Leader leader;
    leader.pid = fork_leader(command, fds[0].get(), fds[1].get(), fds[2].get(), true);
    (void)report.write_all(std::string_view(reinterpret_cast<const char*>(&leader.pid), sizeof leader.pid));
    report.reset();
    for (int i = 0; i < 3; ++i) fds[i].reset();
    if (leader.pid < 0) ::_exit(1);
    leader.status = std::move(fds[3]);
    const Fd control = std::move(fds[4]);
    for (;;) {
        const bool asked = !wait_for_children_or(ended, control.get());
        reap_ended(&leader);
        if (!asked) continue;
        char byte = 0;
        ssize_t n;
        do {
            n = ::read(control.get(), &byte, 1);
        } while (n < 0 && errno == EINTR);
        // Asked, or the owner is gone (also when the program died).
        if (!leader.reaped) ::kill(-leader.pid, SIGSTOP);
        kill_descendants(::getpid());
        if (!leader.reaped) ::kill(-leader.pid, SIGKILL);
        if (n == 1) (void)::send(control.get(), &byte, 1, MSG_NOSIGNAL);
        end_everything(&leader);
    }
}

void reply(int socket, int value) {
    (void)send_all(socket, std::string_view(reinterpret_cast<const char*>(&value), sizeof value), {});
}

// Starts a leader below a keeper of its own; its pid, or a negative errno.
int start_keeper(const LeaderCommand& command, std::vector<Fd>& fds, int socket, const Fd& ended) {
    auto report = make_pipe();
    if (!report) return -EMFILE;
    pid_t keeper = ::fork();
    if (keeper < 0) return -errno;
    if (keeper == 0) {
        // The reaper's own descriptors are not the keeper's: the program
        // learns of the reaper's end by the end of its socket.
        ::close(socket);
        if (ended.valid()) ::close(ended.get());
        report->read.reset();
        keeper_main(command, fds, std::move(report->write));
    }
    report->write.reset();
    int pid = -ECHILD;
    std::size_t got = 0;
    while (got < sizeof pid) {
        auto n = report->read.read(reinterpret_cast<char*>(&pid) + got, sizeof pid - got);
        if (!n || *n == 0) return -ECHILD;
        got += *n;
    }
    return pid;
}

// Serves one request; false once the program's end of the socket has
// closed (or speaks nonsense).
bool serve_request(int socket, const Fd& ended) {
    std::vector<Fd> fds;
    std::uint32_t size = 0;
    if (!receive_exactly(socket, reinterpret_cast<char*>(&size), sizeof size, &fds)) return false;
    if (size == 0 || size > kMaxRequest) return false;
    std::string body(size, '\0');
    if (!receive_exactly(socket, body.data(), body.size(), &fds)) return false;
    if (body[0] != 's') return false;
    auto command = read_start_request(body);
    if (!command || fds.size() != kStartDescriptors) {
        reply(socket, -EINVAL);
        return true;
    }
    reply(socket, start_keeper(*command, fds, socket, ended));
    return true;
}

[[noreturn]] void reaper_main(int socket) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // "<name>-reaper" in process lists.
    ::prctl(PR_GET_NAME, base_name);
    base_name[8] = '\0';
    take_name("-reaper");
    // Signals meant for the program (a terminal's Ctrl+C, a SIGTERM to
    // every process of its name) leave the reaper waiting for its end.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);
    Fd ended = child_ended_descriptor();
    if (int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::close(null);
    }
    for (;;) {
        const bool asked = !wait_for_children_or(ended, socket);
        reap_ended(nullptr);
        if (asked && !serve_request(socket, ended)) break;
    }
    end_everything(nullptr);
}

bool hung_up(const Fd& socket) {
    pollfd p{socket.get(), POLLRDHUP, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

constexpr const char* kReaperArgument = "--child-reaper";

// Starts a reaper as a new run of this program (a fork of a process with
// threads may only make async-signal-safe calls before it execs).
Status exec_reaper(ReaperLink& link) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) < 0) return fail(os_error_text(errno));
    Fd ours(ends[0]);
    Fd theirs(ends[1]);
    auto exe = current_executable();
    if (!exe) return fail(exe.error());
    // dup2 onto another number leaves the copy open across exec.
    const int target = theirs.get() == 3 ? 4 : 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), target);
    const ExecArray argv(std::vector<std::string>{*exe, kReaperArgument, std::to_string(target)});
    DefaultSignals signals;
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, exe->c_str(), &actions, &signals.attr, argv.get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(os_error_text(rc));
    link.socket = std::move(ours);
    link.pid = pid;
    ++link.generation;
    return {};
}

std::string wait_status_text(int status) {
    if (WIFSIGNALED(status)) return fmt::format("killed by signal {}", WTERMSIG(status));
    return fmt::format("exit status {}", WEXITSTATUS(status));
}

// The reaper has ended (or stopped answering): it is reaped and a new one
// takes its place for the runs that start from now on; runs already going
// keep their keepers. Called with the link's lock held.
void replace_reaper(ReaperLink& link) {
    int status = 0;
    if (link.pid > 0) {
        // Our unreaped child, so the pid is still its own.
        ::kill(link.pid, SIGKILL);
        while (::waitpid(link.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    link.socket.reset();
    auto started = exec_reaper(link);
    if (started)
        std::fprintf(stderr, "norvalen: the child reaper ended (%s); a new one is started\n",
                     wait_status_text(status).c_str());
    else
        std::fprintf(stderr, "norvalen: the child reaper ended (%s); a new one could not be started: %s\n",
                     wait_status_text(status).c_str(), started.error().c_str());
    std::fflush(stderr);
}

// Replaces the reaper as soon as it ends, so the next run has one.
void watch_reaper() {
    auto& link = reaper_link();
    for (;;) {
        Fd watched;
        unsigned generation = 0;
        {
            std::lock_guard lock(link.mutex);
            if (!link.socket.valid()) return;
            watched.reset(::fcntl(link.socket.get(), F_DUPFD_CLOEXEC, 0));
            generation = link.generation;
        }
        if (!watched.valid()) return;
        pollfd p{watched.get(), POLLRDHUP, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        watched.reset();
        {
            std::lock_guard lock(link.mutex);
            if (generation == link.generation && link.socket.valid()) replace_reaper(link);
        }
        // A reaper that dies as it starts is not replaced in a busy loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Sends one request to the reaper this process started and reads the
// reply; nothing when there is no such reaper. A reaper found gone is
// replaced and asked again.
std::optional<int> ask_reaper(std::string_view body, std::span<const int> fds) {
    auto& link = reaper_link();
    std::lock_guard lock(link.mutex);
    std::string request;
    put_u32(request, static_cast<std::uint32_t>(body.size()));
    request.append(body);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!link.socket.valid() || link.owner != ::getpid()) return std::nullopt;
        int reply = 0;
        if (!hung_up(link.socket) && send_all(link.socket.get(), request, fds) &&
            receive_exactly(link.socket.get(), reinterpret_cast<char*>(&reply), sizeof reply, nullptr))
            return reply;
        replace_reaper(link);
    }
    return std::nullopt;
}

void end_through_keeper(Fd& keeper) {
    char byte = 'k';
    ssize_t n;
    do {
        n = ::send(keeper.get(), &byte, 1, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // The keeper answers once everything is killed, or is gone already.
    if (n == 1) {
        do {
            n = ::recv(keeper.get(), &byte, 1, 0);
        } while (n < 0 && errno == EINTR);
    }
    keeper.reset();
}

// The leader started by the reaper, or nothing when this process has none.
std::optional<Result<ChildProcess>> start_through_reaper(const LeaderCommand& command, int in, int out, int err) {
    {
        auto& link = reaper_link();
        std::lock_guard lock(link.mutex);
        if (!link.socket.valid() || link.owner != ::getpid()) return std::nullopt;
    }
    auto status = make_pipe();
    if (!status) return Result<ChildProcess>(fail(status.error()));
    int control[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) < 0)
        return Result<ChildProcess>(fail(os_error_text(errno)));
    Fd ours(control[0]);
    Fd theirs(control[1]);
    const int fds[kStartDescriptors] = {in, out, err, status->write.get(), theirs.get()};
    auto reply = ask_reaper(start_request(command), fds);
    if (!reply) return std::nullopt;
    if (*reply < 0) return Result<ChildProcess>(fail(os_error_text(-*reply)));
    return Result<ChildProcess>(ChildProcess(*reply, std::move(status->read), std::move(ours)));
}

Result<ChildProcess> spawn_group_leader(const ProcessCommand& command, const Pipe& in, const Pipe& out,
                                        const Pipe& err) {
    auto path = find_program(command.program);
    if (!path) return fail(os_error_text(ENOENT));
    LeaderCommand leader{*path, command.working_dir, command_line(command.program, command.args),
                         merged_environment(command.env)};
    if (auto started = start_through_reaper(leader, in.read.get(), out.write.get(), err.write.get()))
        return std::move(*started);
    // The parent-death signal follows the thread that forked: only the
    // main thread lives as long as we do.
    int pid = fork_leader(leader, in.read.get(), out.write.get(), err.write.get(), ::gettid() == ::getpid());
    if (pid < 0) return fail(os_error_text(-pid));
    return ChildProcess(pid);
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

Status start_child_reaper() {
    ignore_sigpipe();
    auto& link = reaper_link();
    {
        std::lock_guard lock(link.mutex);
        if (link.socket.valid() && link.owner == ::getpid()) return {};
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) < 0) return fail(os_error_text(errno));
        Fd ours(ends[0]);
        Fd theirs(ends[1]);
        pid_t pid = ::fork();
        if (pid < 0) return fail(os_error_text(errno));
        if (pid == 0) {
            ours.reset();
            link.socket.reset();
            reaper_main(theirs.get());
        }
        link.socket = std::move(ours);
        link.owner = ::getpid();
        link.pid = pid;
        ++link.generation;
    }
    try {
        std::thread(watch_reaper).detach();
    } catch (const std::system_error& e) {
        // Without the watcher, a reaper found gone is replaced at the next start.
        std::fprintf(stderr, "norvalen: the child reaper is not watched: %s\n", e.what());
    }
    return {};
}

void serve_as_child_reaper(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], kReaperArgument) != 0) return;
    int fd = -1;
    auto [end, ec] = std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), fd);
    struct stat st{};
    if (ec != std::errc() || *end != '\0' || ::fstat(fd, &st) < 0 || !S_ISSOCK(st.st_mode)) {
        std::fprintf(stderr, "%s: %s takes the descriptor of a socket\n", argv[0], kReaperArgument);
        ::_exit(2);
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    reaper_main(fd);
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
