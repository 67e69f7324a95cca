#pragma once

// Live reload of the built-in theme files while a developer edits them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dir_watch.h"
#include "platform/watcher.h"
#include "util/result.h"

namespace nv::dev {

// Change signals from the watcher thread to the UI thread. Any number of
// signals between two drains count as one change.
class ThemeChangeSignal {
public:
    void send() { pending_.fetch_add(1, std::memory_order_release); }
    // True when at least one signal arrived since the last drain.
    bool drain() { return pending_.exchange(0, std::memory_order_acq_rel) != 0; }

private:
    std::atomic<std::uint64_t> pending_{0};
};

// The watcher's event handler: creations and modifications (renames
// included) send one signal and ask for a repaint so the frame logic runs;
// removals, other events and watcher errors are dropped.
void forward_theme_change(const Result<platform::WatchEvent>& result, ThemeChangeSignal& signal,
                          const std::function<void()>& request_repaint);

// Whether a folder watcher's event asks for the theme files to be read
// again: a creation or a write (content or a rename) of a ".json" file, or
// lost events. Watcher errors, removals and attribute changes do not.
bool is_theme_write(const FsEventResult& result);

class DevThemeWatcher {
public:
    // Watches the developer folder's "assets/themes" (not its subfolders);
    // none when there is no developer folder or it cannot be watched.
    static std::optional<DevThemeWatcher> start(std::function<void()> request_repaint);

    // The same on any folder.
    static Result<DevThemeWatcher> start_on(const std::string& folder,
                                            std::function<void()> request_repaint);

    // Called once per frame: true when the theme files changed, in which
    // case the caller reloads the theme list once.
    bool take_change() { return signal_->drain(); }

private:
    DevThemeWatcher(std::shared_ptr<ThemeChangeSignal> signal, platform::DirWatch watch)
        : signal_(std::move(signal)), watch_(std::move(watch)) {}
    std::shared_ptr<ThemeChangeSignal> signal_;
    platform::DirWatch watch_;
};

}  // namespace nv::dev
