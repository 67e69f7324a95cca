/*
 * Turns file system events on a theme folder into a flag that the UI polls. start_on puts one
 * ThemeChangeSignal behind a shared pointer, held by both the watch callback and the returned
 * watcher; the callback passes each event to forward_theme_change, and take_change drains what has
 * gathered. is_theme_write is a separate, finer test for another event type.
 */
#include "theme/dev_watch.h"

#include "platform/folders.h"
#include "platform/fs.h"
#include "theme/loader.h"

namespace nv::dev {

void forward_theme_change(const Result<platform::WatchEvent>& result, ThemeChangeSignal& signal,
                          const std::function<void()>& request_repaint) {
    if (!result) return;
    if (result->kind != platform::WatchEventKind::create &&
        result->kind != platform::WatchEventKind::modify)
        return;
    // The signal goes first, so a frame started by the repaint request already finds the change
    // pending.
    signal.send();
    if (request_repaint) request_repaint();
}

bool is_theme_write(const FsEventResult& result) {
    if (!result) return false;
    // A rescan counts whatever its kind and paths say, so it is tested before both.
    if (result->rescan) return true;
    const bool write = result->kind == FsEventKind::create ||
                       (result->kind == FsEventKind::modify &&
                        (result->modify == FsModifyKind::data || result->modify == FsModifyKind::name ||
                         result->modify == FsModifyKind::any));
    if (!write) return false;
    for (const std::string& path : result->paths)
        if (path.ends_with(".json")) return true;
    return false;
}

Result<DevThemeWatcher> DevThemeWatcher::start_on(const std::string& folder,
                                                  std::function<void()> request_repaint) {
    auto signal = std::make_shared<ThemeChangeSignal>();
    // The callback shares ownership of the signal, so the reference it passes on stays valid when
    // the DevThemeWatcher is moved.
    auto watch = platform::DirWatch::start(
        folder, [signal, repaint = std::move(request_repaint)](const Result<platform::WatchEvent>& r) {
            forward_theme_change(r, *signal, repaint);
        });
    if (!watch) return fail(watch.error());
    return DevThemeWatcher(std::move(signal), std::move(*watch));
}

std::optional<DevThemeWatcher> DevThemeWatcher::start(std::function<void()> request_repaint) {
    auto dev = theme::dev_assets_dir();
    if (!dev) return std::nullopt;
    auto w = start_on(platform::join(*dev, "assets/themes"), std::move(request_repaint));
    if (!w) return std::nullopt;
    return std::move(*w);
}

}  // namespace nv::dev
