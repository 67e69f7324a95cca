#pragma once

// Recursive file-system change notification (inotify): one watch per
// folder, new folders watched as they appear, a lost-events signal turned
// into a rescan event.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace nv {

enum class FsEventKind { any, access, create, modify, remove, other };
enum class FsModifyKind { any, data, metadata, name, other };

struct FsEvent {
    FsEventKind kind = FsEventKind::any;
    FsModifyKind modify = FsModifyKind::any;  // meaningful for modify events
    std::vector<std::string> paths;
    bool rescan = false;  // events were lost; read the folders again
};

// An event, or a failure of the notifier described for the user.
using FsEventResult = std::expected<FsEvent, std::string>;

class Watcher {
public:
    using Handler = std::function<void(const FsEventResult&)>;
    using SkipName = std::function<bool(std::string_view)>;

    // The handler runs on the watcher's own thread. Folders whose name
    // skip_name accepts are not watched.
    static Result<std::unique_ptr<Watcher>> create(Handler handler, SkipName skip_name);

    // Watches the folder and every folder below it (symbolic links are not
    // followed). Fails when the folder itself cannot be watched or the
    // system's limit on watches is reached.
    Status watch_recursive(const std::string& root);

    // Watches the folder alone: changes of its entries are reported, but
    // folders created in it are not watched. A symbolic link to a folder is
    // followed.
    Status watch_folder(const std::string& folder);
    // Stops watching a folder given to watch_folder; others are ignored.
    void unwatch_folder(const std::string& folder);

    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    struct State;

private:
    explicit Watcher(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

}  // namespace nv
