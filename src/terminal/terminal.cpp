#include "terminal/terminal.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/process.h"
#include "platform/pty.h"

namespace nv {

namespace {

// How long a hung-up shell may take to end before it is killed.
constexpr auto kHangupGrace = std::chrono::seconds(2);

std::string base_name(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A program that outlived its hang-up, and the jobs in its group, end now.
void kill_group(platform::ChildProcess& child) {
    ::kill(-child.pid(), SIGKILL);
    (void)child.kill();
    (void)child.wait();
}

// Shells hung up by closed sessions, each waited for off the UI thread and
// killed with its process group when it outlives the grace period. A shell
// passes the hang-up on to its jobs before it ends, so it gets the grace at
// program exit too: the exit joins every waiter, which returns as soon as
// its shell has ended, and no shell outlives the program, not even one that
// ignores SIGHUP.
class HangupReapers {
public:
    void add(platform::ChildProcess child) {
        std::lock_guard lock(mutex_);
        if (exiting_) {
            reap(child);
            return;
        }
        join_finished();
        try {
            auto done = std::make_shared<std::atomic<bool>>(false);
            waiters_.push_back({std::thread([done, child = std::move(child)]() mutable {
                                    reap(child);
                                    *done = true;
                                }),
                                done});
        } catch (...) {
            reap(child);
        }
    }

    ~HangupReapers() {
        {
            std::lock_guard lock(mutex_);
            exiting_ = true;
        }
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

    static void reap(platform::ChildProcess& child) {
        const auto deadline = std::chrono::steady_clock::now() + kHangupGrace;
        while (std::chrono::steady_clock::now() < deadline) {
            auto running = child.running();
            if (!running || !*running) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A shell that ended is reaped already: its pid may belong to
        // another process by now.
        if (auto running = child.running(); !running || !*running) return;
        kill_group(child);
    }

    std::mutex mutex_;
    bool exiting_ = false;
    std::vector<Waiter> waiters_;
};

HangupReapers& hangup_reapers() {
    static HangupReapers reapers;
    return reapers;
}

}  // namespace

struct TerminalSession::Impl {
    // Set at creation.
    std::string label;
    std::string working_dir;
    platform::PtyCommand command;
    std::uint64_t serial = 0;
    std::function<void()> request_repaint;

    // The screen, fed by the I/O thread under `screen_mutex`.
    std::mutex screen_mutex;
    std::unique_ptr<terminal::Screen> screen;

    // Shared with the I/O thread, under `mutex`.
    mutable std::mutex mutex;
    std::optional<std::string> title;
    std::optional<int> exit;
    std::string input;  // bytes waiting for the program; before the start, all of them
    std::optional<std::string> clipboard;  // an OSC 52 store not yet taken
    bool stop = false;

    bool running = false;  // started, on the UI thread's side
    platform::PtyProcess process;
    platform::Fd wake;  // eventfd: input queued, or stop
    std::thread io;

    void repaint() {
        if (request_repaint) request_repaint();
    }

    void signal_wake() {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(wake.get(), &one, sizeof one);
        (void)ignored;
    }

    void queue_reply(std::string_view bytes) {
        // Called on the I/O thread while it parses; the loop sends it next.
        std::lock_guard lock(mutex);
        if (!exit) input.append(bytes);
    }

    void set_exit_from(int status) {
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : status;
        std::lock_guard lock(mutex);
        exit = code;
        input.clear();
    }

    void feed(const char* data, std::size_t n) {
        std::lock_guard lock(screen_mutex);
        screen->feed({data, n});
    }

    // The terminal can no longer be served: the program is hung up as when
    // its tab closes (killed when it outlives the grace period), and its
    // end is the session's, after a line that says why.
    void end_on_poll_error(int error) {
        {
            std::lock_guard lock(screen_mutex);
            screen->feed(fmt::format("{}\x1b[0m\x1b[31mThe terminal stopped: poll: {}\x1b[0m\r\n",
                                     screen->cursor().column != 0 ? "\r\n" : "", platform::os_error_text(error)));
        }
        ::kill(-process.child.pid(), SIGHUP);
        const auto deadline = std::chrono::steady_clock::now() + kHangupGrace;
        for (;;) {
            auto running = process.child.running();
            if (!running || !*running) break;
            bool stopping;
            {
                std::lock_guard lock(mutex);
                stopping = stop;
            }
            if (stopping || std::chrono::steady_clock::now() >= deadline) {
                kill_group(process.child);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        auto status = process.child.wait();
        set_exit_from(status ? *status : 0);
        repaint();
    }

    // Reads what the program prints into the screen and writes queued input
    // when the terminal takes it, so neither side ever blocks the UI.
    void io_loop() {
        std::vector<char> chunk(64 * 1024);
        const int master = process.master.get();
        bool hung_up = false;
        constexpr int kReadsPerCheck = 32;
        // Parsing this much holds the screen lock for a few milliseconds.
        constexpr std::size_t kFeedBatch = 16 * 1024;
        int reads_since_check = 0;
        for (;;) {
            bool want_out;
            {
                std::lock_guard lock(mutex);
                if (stop) return;
                want_out = !input.empty();
            }
            pollfd fds[2] = {{master, static_cast<short>(hung_up ? 0 : (POLLIN | (want_out ? POLLOUT : 0))), 0},
                             {wake.get(), POLLIN, 0}};
            int rc = ::poll(fds, 2, 100);
            if (rc < 0 && errno != EINTR) {
                end_on_poll_error(errno);
                return;
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                ssize_t ignored = ::read(wake.get(), &count, sizeof count);
                (void)ignored;
            }
            if (!hung_up && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                // A pty hands out a few KiB per read: what is already there
                // is gathered (up to kFeedBatch) and parsed under one lock.
                std::size_t got = 0;
                for (;;) {
                    ssize_t n = ::read(master, chunk.data() + got, kFeedBatch - got);
                    if (n > 0) {
                        got += static_cast<std::size_t>(n);
                        if (got < kFeedBatch) continue;
                    } else if (n < 0 && errno == EINTR) {
                        continue;
                    } else if (n == 0 || errno != EAGAIN) {
                        // EIO: every holder of the other side has closed it.
                        hung_up = true;
                    }
                    break;
                }
                if (got > 0) {
                    feed(chunk.data(), got);
                    repaint();
                }
            }
            if (!hung_up && (fds[0].revents & POLLOUT)) {
                std::string out;
                {
                    std::lock_guard lock(mutex);
                    out.swap(input);
                }
                ssize_t n = ::write(master, out.data(), out.size());
                std::size_t done = n > 0 ? static_cast<std::size_t>(n) : 0;
                if (done < out.size()) {
                    std::lock_guard lock(mutex);
                    input.insert(0, out, done, std::string::npos);
                }
            }
            // The program may end while a job it left holds the terminal. A
            // read that brought output is followed by more soon, so the
            // child is asked only every few reads while output streams.
            const bool streaming = rc > 0 && !hung_up && (fds[0].revents & POLLIN);
            if (streaming && ++reads_since_check < kReadsPerCheck) continue;
            reads_since_check = 0;
            auto alive = process.child.running();
            if (!alive || !*alive) {
                // Whatever it printed last is still shown.
                for (;;) {
                    ssize_t n = ::read(master, chunk.data(), chunk.size());
                    if (n <= 0) break;
                    feed(chunk.data(), static_cast<std::size_t>(n));
                }
                auto status = process.child.wait();
                set_exit_from(status ? *status : 0);
                repaint();
                return;
            }
        }
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        if (wake.valid()) signal_wake();
        if (io.joinable()) io.join();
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

namespace {
std::atomic<std::uint64_t> next_serial{1};
}

Result<TerminalSession> TerminalSession::create(const std::string& folder, std::string program,
                                                std::vector<std::string> args, std::string label,
                                                std::function<void()> request_repaint) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(fmt::format("not a directory: {}", folder));
    auto impl = std::make_unique<Impl>();
    impl->label = std::move(label);
    impl->working_dir = folder;
    impl->command.program = std::move(program);
    impl->command.args = std::move(args);
    impl->command.working_dir = folder;
    impl->command.env = {{"TERM", "xterm-256color"},
                         {"COLORTERM", "truecolor"},
                         {"TERM_PROGRAM", "Norvalen"},
                         {"PWD", folder}};
    impl->serial = next_serial.fetch_add(1);
    impl->request_repaint = std::move(request_repaint);
    auto* raw = impl.get();
    terminal::Screen::Events events;
    events.reply = [raw](std::string_view bytes) { raw->queue_reply(bytes); };
    events.title = [raw](std::optional<std::string> title) {
        bool set = title.has_value();
        {
            std::lock_guard lock(raw->mutex);
            raw->title = std::move(title);
        }
        // A reset shows the label from the next frame drawn anyway.
        if (set) raw->repaint();
    };
    events.clipboard = [raw](std::string text) {
        {
            std::lock_guard lock(raw->mutex);
            raw->clipboard = std::move(text);
        }
        raw->repaint();
    };
    impl->screen = std::make_unique<terminal::Screen>(24, 80, std::move(events));
    return TerminalSession(std::move(impl));
}

TerminalSession::TerminalSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TerminalSession::TerminalSession(TerminalSession&&) noexcept = default;
TerminalSession& TerminalSession::operator=(TerminalSession&&) noexcept = default;
TerminalSession::~TerminalSession() = default;

std::string TerminalSession::title() const {
    std::lock_guard lock(impl_->mutex);
    const auto& t = impl_->title;
    if (t && t->find_first_not_of(" \t\r\n\f\v") != std::string::npos) return *t;
    return impl_->label;
}
const std::string& TerminalSession::label() const { return impl_->label; }
const std::string& TerminalSession::working_dir() const { return impl_->working_dir; }
std::uint64_t TerminalSession::serial() const { return impl_->serial; }
int TerminalSession::pid() const { return impl_->running ? impl_->process.child.pid() : 0; }
bool TerminalSession::started() const { return impl_->running; }

TerminalSession::Locked TerminalSession::screen() { return Locked(impl_->screen_mutex, *impl_->screen); }

Status TerminalSession::start(std::uint16_t cols, std::uint16_t rows, std::uint16_t cell_w, std::uint16_t cell_h) {
    auto& im = *impl_;
    if (im.running) return {};
    {
        std::lock_guard lock(im.mutex);
        if (im.exit) return fail("the terminal has ended");
    }
    cols = std::max<std::uint16_t>(cols, 1);
    rows = std::max<std::uint16_t>(rows, 1);
    {
        std::lock_guard lock(im.screen_mutex);
        im.screen->resize(rows, cols);
        im.screen->set_cell_pixels(cell_w, cell_h);
    }
    auto failed = [&](std::string why) -> Status {
        std::lock_guard lock(im.mutex);
        im.exit = 127;
        im.input.clear();
        return fail(fmt::format("Failed to start {}: {}", im.label, why));
    };
    im.wake = platform::Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!im.wake.valid()) return failed(platform::os_error_text(errno));
    im.command.cols = cols;
    im.command.rows = rows;
    auto spawned = platform::spawn_pty(im.command);
    if (!spawned) return failed(spawned.error());
    im.process = std::move(*spawned);
    // Writes never block the I/O thread: what the terminal does not take
    // stays queued.
    int flags = ::fcntl(im.process.master.get(), F_GETFL);
    if (flags >= 0) ::fcntl(im.process.master.get(), F_SETFL, flags | O_NONBLOCK);
    try {
        im.io = std::thread([raw = impl_.get()] { raw->io_loop(); });
    } catch (const std::system_error& e) {
        return failed(e.what());
    }
    im.running = true;
    im.signal_wake();  // input held back goes first
    return {};
}

void TerminalSession::write(std::string_view bytes) {
    if (bytes.empty()) return;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->exit) return;
        impl_->input.append(bytes);
    }
    if (impl_->running) impl_->signal_wake();
}

void TerminalSession::resize(std::uint16_t cols, std::uint16_t rows, std::uint16_t cell_w, std::uint16_t cell_h) {
    cols = std::max<std::uint16_t>(cols, 1);
    rows = std::max<std::uint16_t>(rows, 1);
    {
        std::lock_guard lock(impl_->screen_mutex);
        impl_->screen->resize(rows, cols);
        impl_->screen->set_cell_pixels(cell_w, cell_h);
    }
    if (impl_->running) (void)platform::resize_pty(impl_->process.master, cols, rows);
}

void TerminalSession::set_query_colors(std::map<int, terminal::Rgb> colors) {
    std::lock_guard lock(impl_->screen_mutex);
    impl_->screen->set_query_colors(std::move(colors));
}

std::optional<std::string> TerminalSession::take_clipboard() {
    std::lock_guard lock(impl_->mutex);
    return std::exchange(impl_->clipboard, std::nullopt);
}

std::optional<int> TerminalSession::exit_code() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->exit;
}

namespace terminal {

std::string exit_message(int code, bool mid_line) {
    const std::string line = code != 0 ? fmt::format("\x1b[31m[Process exited with code {}]", code)
                                       : std::string("\x1b[2m[Process completed]");
    return fmt::format("{}\x1b[0m{}\x1b[0m\r\n\x1b[?25l", mid_line ? "\r\n" : "", line);
}

std::string default_shell() {
    if (const char* env = std::getenv("SHELL"); env && *env == '/' && platform::find_program(env)) return env;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell == '/' &&
                                                  platform::find_program(pw->pw_shell))
        return pw->pw_shell;
    return "/bin/sh";
}

std::string shell_program(const std::optional<std::string>& shell) {
    if (shell && shell->find_first_not_of(" \t\r\n") != std::string::npos) return *shell;
    return default_shell();
}

Result<TerminalSession> open_terminal(const std::string& folder, const std::optional<std::string>& shell,
                                      std::function<void()> request_repaint) {
    std::string program = shell_program(shell);
    std::string label = base_name(program);
    if (label.empty()) label = program;
    return TerminalSession::create(folder, std::move(program), {}, std::move(label), std::move(request_repaint));
}

}  // namespace terminal

}  // namespace nv
