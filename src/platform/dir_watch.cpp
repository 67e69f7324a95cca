/*
 * Turns inotify events for one folder into handler calls on a dedicated thread. Starting opens the
 * inotify descriptor, adds the watch, opens an eventfd for stopping and launches the thread last,
 * so a failed step leaves no thread to join. The thread sleeps in poll on both descriptors;
 * destroying the watch signals the eventfd and joins. The handler must not destroy its own watch,
 * since the thread would then join itself.
 */
#include "platform/dir_watch.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/fd.h"

namespace nv::platform {

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

WatchEventKind kind_of(std::uint32_t mask) {
    if (mask & IN_CREATE) return WatchEventKind::create;
    if (mask & (IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF))
        return WatchEventKind::modify;
    if (mask & (IN_DELETE | IN_DELETE_SELF)) return WatchEventKind::remove;
    return WatchEventKind::other;
}

std::string errno_text(const char* what) {
    return fmt::format("{}: {}", what, std::strerror(errno));
}

}  // namespace

struct DirWatch::Impl {
    Fd inotify_fd;
    Fd stop_fd;
    Handler handler;
    std::thread thread;

    // The members close only after this body, so the thread never polls a closed descriptor. An
    // Impl whose start failed has no thread and skips the wake-up.
    ~Impl() {
        if (thread.joinable()) {
            std::uint64_t one = 1;
            (void)!::write(stop_fd.get(), &one, sizeof one);
            thread.join();
        }
    }

    void run() {
        alignas(inotify_event) char buf[16 * 1024];
        for (;;) {
            pollfd fds[2] = {{inotify_fd.get(), POLLIN, 0}, {stop_fd.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                handler(fail(errno_text("watching a folder failed")));
                return;
            }
            // Checked before the read, so events still queued at a stop are dropped.
            if (fds[1].revents) return;
            ssize_t n = ::read(inotify_fd.get(), buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                handler(fail(errno_text("reading folder changes failed")));
                return;
            }
            // One read can return several records of varying length. A 16-byte header with len 16
            // advances off by 32.
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->mask & IN_IGNORED) continue;
                WatchEvent out;
                out.kind = (ev->mask & IN_Q_OVERFLOW) ? WatchEventKind::other : kind_of(ev->mask);
                // The kernel pads the name with zero bytes up to len; strnlen cuts them off.
                if (ev->len) out.name = std::string(ev->name, ::strnlen(ev->name, ev->len));
                handler(out);
            }
        }
    }
};

DirWatch::DirWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirWatch::DirWatch(DirWatch&&) noexcept = default;
DirWatch& DirWatch::operator=(DirWatch&&) noexcept = default;
DirWatch::~DirWatch() = default;

Result<DirWatch> DirWatch::start(const std::string& folder, Handler handler) {
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    impl->inotify_fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!impl->inotify_fd.valid()) return fail(errno_text("cannot watch folders"));
    if (::inotify_add_watch(impl->inotify_fd.get(), folder.c_str(), kMask | IN_ONLYDIR) < 0)
        return fail(fmt::format("cannot watch {}: {}", folder, std::strerror(errno)));
    impl->stop_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl->stop_fd.valid()) return fail(errno_text("cannot watch folders"));
    // The thread holds the address of the heap object, which stays the same when the DirWatch is
    // moved.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return DirWatch(std::move(impl));
}

}  // namespace nv::platform
