#pragma once

// Watches one folder, without its subfolders, for changes of its entries.

#include <functional>
#include <memory>
#include <string>

#include "util/result.h"

namespace nv::platform {

enum class WatchEventKind {
    create,  // an entry appeared
    modify,  // contents or metadata changed; renames count here under both names
    remove,  // an entry (or the folder itself) went away
    other,   // anything else, such as a lost-events notice
};

struct WatchEvent {
    WatchEventKind kind = WatchEventKind::other;
    std::string name;  // entry name inside the folder; empty for the folder itself
};

class DirWatch {
public:
    // Runs on the watcher's own thread: an event, or a watcher error text.
    using Handler = std::function<void(const Result<WatchEvent>&)>;

    // Starts watching; the handler runs until the DirWatch is destroyed.
    static Result<DirWatch> start(const std::string& folder, Handler handler);

    DirWatch(DirWatch&&) noexcept;
    DirWatch& operator=(DirWatch&&) noexcept;
    ~DirWatch();  // stops and joins the thread; no handler call after it returns

private:
    struct Impl;
    explicit DirWatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace nv::platform
