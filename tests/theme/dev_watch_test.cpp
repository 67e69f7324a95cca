/*
 * Checks the path from a file system event to a theme reload. The first two tests feed hand-made
 * events to the filter and to the signal, with no disk involved. The other two use real temporary
 * folders, where a watcher calls the repaint callback and the caller then polls for a change.
 * Polling consumes what is pending, so several writes can collapse into one reload.
 */
#include "theme/dev_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace nv {
namespace {

namespace fs = std::filesystem;
using platform::WatchEvent;
using platform::WatchEventKind;

fs::path fresh_dir(const char* tag) {
    // The process id keeps parallel runs apart and the tag separates tests within one run.
    // Leftovers from an earlier process with the same id are deleted before use.
    fs::path p = fs::temp_directory_path() / (std::string("nv-devwatch-") + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// The temporary stream closes at the end of the statement, so the bytes are handed to the system
// before the function returns.
void write_file(const fs::path& p, const char* text) { std::ofstream(p, std::ios::binary) << text; }

// Waits (bounded) until the predicate holds; false when it never did.
template <class Pred>
bool eventually(Pred pred) {
    // 500 rounds of 10 ms give about five seconds, then one last try. The predicate may have side
    // effects, so it is not called again once it has returned true.
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

TEST(ForwardThemeChange, OnlyCreationsAndModificationsSignal) {
    struct Case {
        Result<WatchEvent> in;
        bool signals;
    };
    const Case cases[] = {
        {WatchEvent{WatchEventKind::create, "a.json"}, true},
        {WatchEvent{WatchEventKind::modify, "a.json"}, true},
        {WatchEvent{WatchEventKind::remove, "a.json"}, false},
        {WatchEvent{WatchEventKind::other, ""}, false},
        {fail("watch broke"), false},
    };
    for (const Case& c : cases) {
        dev::ThemeChangeSignal signal;
        int repaints = 0;
        dev::forward_theme_change(c.in, signal, [&] { ++repaints; });
        EXPECT_EQ(signal.drain(), c.signals);
        EXPECT_EQ(repaints, c.signals ? 1 : 0);
        // Draining clears the signal, so a second call reports nothing even after a create or
        // modify.
        EXPECT_FALSE(signal.drain());
    }
}

TEST(ThemeWrites, OnlyWritesAndCreationsOfThemeFilesReload) {
    // Builds an event with exactly one path; the case without a path is written out by hand below.
    auto event = [](FsEventKind kind, FsModifyKind modify, std::string path) -> FsEventResult {
        return FsEvent{kind, modify, {std::move(path)}};
    };
    struct Case {
        FsEventResult in;
        bool reloads;
    } cases[] = {
        {event(FsEventKind::create, FsModifyKind::any, "/t/a.json"), true},
        {event(FsEventKind::modify, FsModifyKind::data, "/t/a.json"), true},
        {event(FsEventKind::modify, FsModifyKind::name, "/t/a.json"), true},
        {event(FsEventKind::modify, FsModifyKind::metadata, "/t/a.json"), false},
        {event(FsEventKind::remove, FsModifyKind::any, "/t/a.json"), false},
        {event(FsEventKind::modify, FsModifyKind::data, "/t/a.json.swp"), false},
        {event(FsEventKind::create, FsModifyKind::any, "/t/notes.txt"), false},
        {FsEvent{FsEventKind::other, FsModifyKind::any, {}, true}, true},
        {std::unexpected(std::string("the watch broke")), false},
    };
    // The path count is read only when the event holds a value, because a failed one has no paths
    // to look at.
    for (const Case& c : cases) EXPECT_EQ(dev::is_theme_write(c.in), c.reloads) << (c.in ? c.in->paths.size() : 0);
}

TEST(DevThemeWatcher, ThreeQuickTouchesGiveOneReload) {
    fs::path dir = fresh_dir("touch");
    for (const char* f : {"one-dark.json", "gruvbox.json", "catppuccin.json"}) write_file(dir / f, "{}");
    // Declared before the watcher, so it is destroyed after it and the callback's reference stays
    // valid. It is atomic because the callback may run on another thread.
    std::atomic<int> repaints{0};
    auto watcher = dev::DevThemeWatcher::start_on(dir.string(), [&] { ++repaints; });
    ASSERT_TRUE(watcher.has_value()) << watcher.error();
    EXPECT_FALSE(watcher->take_change());

    auto now = fs::file_time_type::clock::now();
    for (const char* f : {"one-dark.json", "gruvbox.json", "catppuccin.json"})
        fs::last_write_time(dir / f, now);
    // Waiting for three callbacks before the first poll gives that poll several signals to merge.
    ASSERT_TRUE(eventually([&] { return repaints >= 3; }));

    // The frame logic drains every signal at once: one reload, then none.
    int reloads = 0;
    for (int frame = 0; frame < 3; ++frame) reloads += watcher->take_change() ? 1 : 0;
    EXPECT_EQ(reloads, 1);

    // Removing a file sends nothing; saving it again does.
    fs::remove(dir / "gruvbox.json");
    write_file(dir / "gruvbox.json", "{}");
    // The poll is itself the predicate: the first true result ends the wait and uses up the
    // change.
    ASSERT_TRUE(eventually([&] { return watcher->take_change(); }));
    fs::remove_all(dir);
}

TEST(DevThemeWatcher, NoneWithoutDeveloperFolder) {
    fs::path dir = fresh_dir("nodev");
    const char* old = std::getenv("NORVALEN_DEV");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("NORVALEN_DEV", dir.c_str(), 1);
    EXPECT_FALSE(dev::DevThemeWatcher::start({}).has_value());
    fs::create_directories(dir / "assets/themes");
    EXPECT_TRUE(dev::DevThemeWatcher::start({}).has_value());
    // An unset variable is unset again, not set to empty, since the two states differ for later
    // tests in this process.
    if (saved) ::setenv("NORVALEN_DEV", saved->c_str(), 1);
    else ::unsetenv("NORVALEN_DEV");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace nv
