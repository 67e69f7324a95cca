/*
 * Turns inotify events into file system events for one handler. A background thread waits on the
 * inotify descriptor and on a stop descriptor, looks up each event's folder by its watch number,
 * and reports the change. Recursive watching is built from one watch per folder, so the thread
 * itself adds and drops watches as folders appear and move away. Two maps, from watch number to
 * path and back, are shared with the calling threads under one mutex and must change together.
 */
#include "platform/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/dir.h"
#include "platform/fd.h"
#include "platform/fs.h"

namespace nv {

namespace {

using platform::join;

// IN_ONLYDIR refuses anything but a folder, IN_DONT_FOLLOW refuses a symbolic link, and
// IN_EXCL_UNLINK stops events for entries already unlinked but still open.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// Folders watched alone may be reached through a link.
constexpr uint32_t kFolderMask = (kMask & ~IN_DONT_FOLLOW) | IN_MOVE_SELF;

std::string watch_error(int err) {
    if (err == ENOSPC)
        return "the system limit on watched folders was reached (raise fs.inotify.max_user_watches)";
    if (err == EMFILE) return "the system limit on file watchers was reached (raise fs.inotify.max_user_instances)";
    return std::strerror(err);
}

}  // namespace

struct Watcher::State {
    platform::Fd fd;
    platform::Fd stop_fd;
    Handler handler;
    SkipName skip;
    std::mutex mu;
    std::unordered_map<int, std::string> by_wd;
    std::unordered_map<std::string, int> by_path;
    // Watches made by watch_folder: their new subfolders are not watched.
    std::unordered_set<int> single;
    std::string root;
    std::thread thread;

    // Stops the thread before the members it uses are destroyed. It must not run on the watcher
    // thread, for instance from inside the handler, as a thread cannot join itself.
    ~State() {
        // There is no thread to join when creation failed before starting one.
        if (thread.joinable()) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(stop_fd.get(), &one, sizeof one);
            thread.join();
        }
    }

    // Watches one folder; returns the errno on failure.
    int add_one(const std::string& path) {
        int wd = ::inotify_add_watch(fd.get(), path.c_str(), kMask);
        if (wd < 0) return errno;
        std::lock_guard lock(mu);
        by_wd[wd] = path;
        by_path[path] = wd;
        return 0;
    }

    // Watches a folder and its subfolders. Only the limit (and, for the
    // first folder, any failure) is an error; folders that vanish or cannot
    // be read meanwhile are skipped. `found` collects what lies inside, for
    // folders that appeared after watching began.
    int add_tree(const std::string& path, bool first, std::vector<std::string>* found) {
        // The folder is watched before it is listed, so an entry made in between is caught by the
        // event, the listing or both, and may be reported twice.
        int err = add_one(path);
        if (err != 0) return (first || err == ENOSPC || err == EMFILE) ? err : 0;
        auto items = platform::read_dir(path);
        if (!items) return 0;
        for (const auto& it : *items) {
            std::string child = join(path, it.name);
            // Skipped folders are still collected by name; only their contents are left out.
            if (found) found->push_back(child);
            if (it.type != platform::EntryType::dir || (skip && skip(it.name))) continue;
            if (int e = add_tree(child, false, found); e != 0) return e;
        }
        return 0;
    }

    void remove_tree(const std::string& path) {
        std::lock_guard lock(mu);
        // The slash keeps siblings apart: removing "/p/a" also removes "/p/a/x" but leaves
        // "/p/ab".
        std::string prefix = path + "/";
        for (auto it = by_path.begin(); it != by_path.end();) {
            if (it->first == path || it->first.starts_with(prefix)) {
                ::inotify_rm_watch(fd.get(), it->second);
                by_wd.erase(it->second);
                it = by_path.erase(it);
            } else {
                ++it;
            }
        }
    }

    void emit(FsEventKind kind, FsModifyKind mod, std::string path) {
        FsEvent e;
        e.kind = kind;
        e.modify = mod;
        e.paths.push_back(std::move(path));
        handler(e);
    }

    // Entries made inside a new folder before its watch existed raise no event, so the listing
    // reports them as created. Even after an error, what was found so far is reported.
    void new_folder(const std::string& path) {
        std::vector<std::string> found;
        if (int err = add_tree(path, false, &found); err != 0)
            handler(std::unexpected(fmt::format("Could not watch {}: {}", path, watch_error(err))));
        for (auto& p : found) emit(FsEventKind::create, FsModifyKind::any, std::move(p));
    }

    void handle(const inotify_event& ev) {
        // The kernel dropped events. This one belongs to no watch (its number is -1), so it has to
        // be handled before the lookup; the receiver is told to scan again.
        if (ev.mask & IN_Q_OVERFLOW) {
            FsEvent e;
            e.kind = FsEventKind::other;
            e.rescan = true;
            handler(e);
            return;
        }
        std::string dir;
        bool alone = false;
        {
            // The path is copied out and the lock released before the handler runs, so the handler
            // can itself add or remove folder watches without a deadlock.
            std::lock_guard lock(mu);
            auto it = by_wd.find(ev.wd);
            // Events still queued for a watch that was already removed end here.
            if (it == by_wd.end()) return;
            dir = it->second;
            // The kernel has ended this watch, as when its folder was deleted, so the number is
            // forgotten everywhere.
            if (ev.mask & IN_IGNORED) {
                by_path.erase(dir);
                by_wd.erase(it);
                single.erase(ev.wd);
                return;
            }
            alone = single.contains(ev.wd);
        }
        // The name is padded with null bytes that ev.len counts, so the view is built up to the
        // first null. Events about the watched folder itself carry no name, and their path is the
        // folder's.
        std::string_view name = ev.len ? std::string_view(ev.name) : std::string_view{};
        std::string full = name.empty() ? dir : join(dir, name);
        bool is_dir = ev.mask & IN_ISDIR;
        bool watch_it = is_dir && !alone && !(skip && skip(name));
        if (ev.mask & IN_CREATE) {
            emit(FsEventKind::create, FsModifyKind::any, full);
            if (watch_it) new_folder(full);
        } else if (ev.mask & IN_DELETE) {
            emit(FsEventKind::remove, FsModifyKind::any, full);
        } else if (ev.mask & IN_MOVED_FROM) {
            // A watch follows the folder, not its path, so after a rename it would report under
            // the old name. The old watches go here, and IN_MOVED_TO adds new ones if the folder
            // lands in a watched place.
            if (is_dir && !alone) remove_tree(full);
            emit(FsEventKind::modify, FsModifyKind::name, full);
        } else if (ev.mask & IN_MOVED_TO) {
            emit(FsEventKind::modify, FsModifyKind::name, full);
            if (watch_it) new_folder(full);
        } else if (ev.mask & IN_MODIFY) {
            emit(FsEventKind::modify, FsModifyKind::data, full);
        } else if (ev.mask & IN_ATTRIB) {
            emit(FsEventKind::modify, FsModifyKind::metadata, full);
        } else if ((ev.mask & IN_DELETE_SELF) && dir == root) {
            emit(FsEventKind::remove, FsModifyKind::any, full);
        } else if ((ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && alone) {
            emit(FsEventKind::remove, FsModifyKind::any, full);
        }
    }

    void run() {
        alignas(inotify_event) char buf[65536];
        for (;;) {
            pollfd fds[2] = {{fd.get(), POLLIN, 0}, {stop_fd.get(), POLLIN, 0}};
            int r = ::poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                handler(std::unexpected(fmt::format("Could not wait for changes: {}", std::strerror(errno))));
                return;
            }
            // Checked first, so a stop wins over changes still waiting to be read.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0) {
                // The descriptor is non-blocking, so a read with nothing to give returns EAGAIN
                // and goes back to waiting.
                if (errno == EINTR || errno == EAGAIN) continue;
                handler(std::unexpected(fmt::format("Could not read changes: {}", std::strerror(errno))));
                return;
            }
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                handle(*ev);
                // Each record is the fixed header plus its padded name: a 16-byte header with a
                // len of 16 moves on by 32 bytes, and one with no name by 16.
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
    }
};

Watcher::Watcher(std::unique_ptr<State> s) : s_(std::move(s)) {}
Watcher::~Watcher() = default;

// Both descriptors exist before the thread starts, as it polls them at once; folders are added
// afterwards while it runs.
Result<std::unique_ptr<Watcher>> Watcher::create(Handler handler, SkipName skip_name) {
    auto s = std::make_unique<State>();
    s->handler = std::move(handler);
    s->skip = std::move(skip_name);
    s->fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!s->fd.valid()) return fail(watch_error(errno));
    s->stop_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!s->stop_fd.valid()) return fail(std::strerror(errno));
    // The State stays at the same address when its unique_ptr moves into the Watcher, and its
    // destructor joins the thread, so the pointer outlives its use.
    State* raw = s.get();
    s->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<Watcher>(new Watcher(std::move(s)));
}

Status Watcher::watch_recursive(const std::string& root) {
    {
        std::lock_guard lock(s_->mu);
        s_->root = root;
    }
    if (int err = s_->add_tree(root, true, nullptr); err != 0) {
        // On failure the watches already made are taken back, so no partly watched tree remains.
        s_->remove_tree(root);
        return fail(watch_error(err));
    }
    return {};
}

// Only the folder's direct entries are reported. Marking the number in `single` keeps the thread
// from descending into new subfolders.
Status Watcher::watch_folder(const std::string& folder) {
    int wd = ::inotify_add_watch(s_->fd.get(), folder.c_str(), kFolderMask);
    if (wd < 0) return fail(watch_error(errno));
    std::lock_guard lock(s_->mu);
    s_->by_wd[wd] = folder;
    s_->by_path[folder] = wd;
    s_->single.insert(wd);
    return {};
}

void Watcher::unwatch_folder(const std::string& folder) {
    std::lock_guard lock(s_->mu);
    auto it = s_->by_path.find(folder);
    // Unknown folders and those belonging to a recursive watch are left as they are.
    if (it == s_->by_path.end() || !s_->single.contains(it->second)) return;
    ::inotify_rm_watch(s_->fd.get(), it->second);
    s_->single.erase(it->second);
    s_->by_wd.erase(it->second);
    s_->by_path.erase(it);
}

}  // namespace nv
