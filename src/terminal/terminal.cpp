#include "terminal/terminal.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/process.h"
#include "platform/pty.h"

namespace nv {

namespace {

// Output waiting for the view beyond this stops the reader, so a shell
// that prints without end is held back instead of filling memory.
constexpr std::size_t kPendingLimit = 4u << 20;

// How long a hung-up shell may take to end before it is killed.
constexpr auto kHangupGrace = std::chrono::seconds(2);

std::string base_name(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Shells hung up by closed sessions, each waited for off the UI thread and
// killed with its process group when it outlives the grace period. At
// program exit the survivors are killed at once and every waiter joined, so
// no shell outlives the program, not even one that ignores SIGHUP.
class HangupReapers {
public:
    void add(platform::ChildProcess child) {
        std::lock_guard lock(mutex_);
        if (exiting_) {
            kill_group(child);
            return;
        }
        join_finished();
        try {
            auto done = std::make_shared<std::atomic<bool>>(false);
            waiters_.push_back({std::thread([this, done, child = std::move(child)]() mutable {
                                    reap(child);
                                    *done = true;
                                }),
                                done});
        } catch (...) {
            kill_group(child);
        }
    }

    ~HangupReapers() {
        {
            std::lock_guard lock(mutex_);
            exiting_ = true;
        }
        wake_.notify_all();
        for (auto& w : waiters_) w.thread.join();
    }

private:
    struct Waiter {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // A waiter that has returned still holds its thread until joined.
    void join_finished() {
        std::erase_if(waiters_, [](Waiter& w) {
            if (!*w.done) return false;
            w.thread.join();
            return true;
        });
    }

    static void kill_group(platform::ChildProcess& child) {
        ::kill(-child.pid(), SIGKILL);
        (void)child.kill();
        (void)child.wait();
    }

    void reap(platform::ChildProcess& child) {
        auto deadline = std::chrono::steady_clock::now() + kHangupGrace;
        std::unique_lock lock(mutex_);
        while (!exiting_ && std::chrono::steady_clock::now() < deadline) {
            auto running = child.running();
            if (!running || !*running) return;
            wake_.wait_for(lock, std::chrono::milliseconds(20));
        }
        lock.unlock();
        // A shell that ended is reaped already: its pid may belong to
        // another process by now.
        if (auto running = child.running(); !running || !*running) return;
        kill_group(child);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool exiting_ = false;
    std::vector<Waiter> waiters_;
};

HangupReapers& hangup_reapers() {
    static HangupReapers reapers;
    return reapers;
}

}  // namespace

struct TerminalSession::Impl {
    platform::PtyProcess process;
    platform::Fd wake;  // eventfd: stop or room again
    std::string title;
    std::string working_dir;
    std::function<void()> request_repaint;
    std::optional<int> exit_code;

    std::mutex mutex;
    std::condition_variable room;
    std::string pending;
    bool stop = false;
    std::thread reader;

    void signal_wake() {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(wake.get(), &one, sizeof one);
        (void)ignored;
    }

    void read_loop() {
        std::string chunk(64 * 1024, '\0');
        for (;;) {
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return stop || pending.size() < kPendingLimit; });
                if (stop) return;
            }
            pollfd fds[2] = {{process.master.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            int rc = ::poll(fds, 2, -1);
            if (rc < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                ssize_t ignored = ::read(wake.get(), &count, sizeof count);
                (void)ignored;
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = ::read(process.master.get(), chunk.data(), chunk.size());
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                // EIO: every holder of the terminal's other side has closed it.
                if (n <= 0) {
                    if (request_repaint) request_repaint();
                    return;
                }
                {
                    std::lock_guard lock(mutex);
                    pending.append(chunk.data(), static_cast<std::size_t>(n));
                }
                if (request_repaint) request_repaint();
            }
        }
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        room.notify_all();
        signal_wake();
        if (reader.joinable()) reader.join();
        // Closing the master hangs the terminal up: the shell and the
        // programs in the foreground get SIGHUP, and a shell passes it on to
        // its jobs. One that ignores it is killed after a grace period, off
        // the UI thread; the child handle then reaps it.
        process.master.close();
        auto child = std::move(process.child);
        if (child.reaped() || child.pid() <= 0) return;
        ::kill(-child.pid(), SIGHUP);
        hangup_reapers().add(std::move(child));
    }
};

TerminalSession::TerminalSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TerminalSession::TerminalSession(TerminalSession&&) noexcept = default;
TerminalSession& TerminalSession::operator=(TerminalSession&&) noexcept = default;
TerminalSession::~TerminalSession() = default;

const std::string& TerminalSession::title() const { return impl_->title; }
void TerminalSession::set_title(std::string title) { impl_->title = std::move(title); }
const std::string& TerminalSession::working_dir() const { return impl_->working_dir; }
int TerminalSession::pid() const { return impl_->process.child.pid(); }

std::string TerminalSession::take_output() {
    std::string out;
    {
        std::lock_guard lock(impl_->mutex);
        out.swap(impl_->pending);
    }
    impl_->room.notify_all();
    return out;
}

Status TerminalSession::write_input(std::string_view bytes) { return impl_->process.master.write_all(bytes); }

Status TerminalSession::resize(std::uint16_t cols, std::uint16_t rows) {
    return platform::resize_pty(impl_->process.master, cols, rows);
}

std::optional<int> TerminalSession::exit_code() {
    if (impl_->exit_code) return impl_->exit_code;
    auto& child = impl_->process.child;
    auto running = child.running();
    if (!running || *running) return std::nullopt;
    auto status = child.wait();  // already reaped: returns the kept status
    if (!status) return std::nullopt;
    int st = *status;
    impl_->exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : st;
    return impl_->exit_code;
}

Result<TerminalSession> open_terminal_session(std::unique_ptr<TerminalSession::Impl> impl) {
    auto* raw = impl.get();
    try {
        raw->reader = std::thread([raw] { raw->read_loop(); });
    } catch (const std::system_error& e) {
        return fail(fmt::format("the reader thread could not start: {}", e.what()));
    }
    return TerminalSession(std::move(impl));
}

namespace terminal {

std::string default_shell() {
    if (const char* env = std::getenv("SHELL"); env && *env == '/' && platform::find_program(env)) return env;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell == '/' &&
                                                  platform::find_program(pw->pw_shell))
        return pw->pw_shell;
    return "/bin/sh";
}

std::vector<std::string> shell_argv(const std::optional<std::string>& shell) {
    std::vector<std::string> words;
    if (shell) {
        std::string_view rest = *shell;
        constexpr std::string_view kSpace = " \t\r\n";
        while (!rest.empty()) {
            auto start = rest.find_first_not_of(kSpace);
            if (start == std::string_view::npos) break;
            rest.remove_prefix(start);
            auto end = rest.find_first_of(kSpace);
            words.emplace_back(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end);
        }
    }
    if (words.empty()) words.push_back(default_shell());
    return words;
}

Result<TerminalSession> open_terminal(const std::string& folder, const std::optional<std::string>& shell,
                                      std::function<void()> request_repaint) {
    auto argv = shell_argv(shell);
    platform::PtyCommand command;
    command.program = argv.front();
    command.args.assign(argv.begin() + 1, argv.end());
    command.working_dir = folder;
    command.env = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"PWD", folder}};

    auto impl = std::make_unique<TerminalSession::Impl>();
    impl->wake = platform::Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl->wake.valid()) return fail(platform::os_error_text(errno));
    auto started = platform::spawn_pty(command);
    if (!started) return fail(started.error());
    impl->process = std::move(*started);
    impl->title = base_name(command.program);
    impl->working_dir = folder;
    impl->request_repaint = std::move(request_repaint);
    return open_terminal_session(std::move(impl));
}

}  // namespace terminal

}  // namespace nv
