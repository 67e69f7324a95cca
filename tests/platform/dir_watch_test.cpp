/*
 * Watches a real folder while files in it are created, renamed and removed, and checks the kind
 * and name of the events reported. The callback collects events under a mutex, as it may run on
 * another thread, and the test polls until the last change shows up.
 */
#include "platform/dir_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace nv {
namespace {

namespace fs = std::filesystem;
using platform::WatchEvent;
using platform::WatchEventKind;

TEST(DirWatch, ReportsKindsOfEntryChanges) {
    fs::path dir = fs::temp_directory_path() / ("nv-dirwatch-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by an earlier run may still be there.
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto write_file = [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "{}"; };
    std::mutex m;
    std::vector<WatchEvent> events;
    auto watch = platform::DirWatch::start(dir.string(), [&](const Result<WatchEvent>& r) {
        if (!r) return;
        std::lock_guard lock(m);
        events.push_back(*r);
    });
    ASSERT_TRUE(watch.has_value()) << watch.error();
    write_file(dir / "a.json");
    fs::rename(dir / "a.json", dir / "b.json");
    fs::create_directories(dir / "sub");
    write_file(dir / "sub/inner.json");  // not reported: subfolders are not watched
    fs::remove(dir / "b.json");
    // The removal is the last change made, so its event marks the end of the wait. The wait gives
    // up after 500 rounds of 10 ms, about five seconds.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(m);
            if (!events.empty() && events.back().kind == WatchEventKind::remove) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Held while the events are read, since the watch is still running.
    std::lock_guard lock(m);
    auto has = [&](WatchEventKind k, const char* name) {
        for (const auto& e : events) if (e.kind == k && e.name == name) return true;
        return false;
    };
    EXPECT_TRUE(has(WatchEventKind::create, "a.json"));
    EXPECT_TRUE(has(WatchEventKind::modify, "a.json"));  // rename: old name
    EXPECT_TRUE(has(WatchEventKind::modify, "b.json"));  // rename: new name
    EXPECT_TRUE(has(WatchEventKind::remove, "b.json"));
    for (const auto& e : events) EXPECT_NE(e.name, "inner.json");
    fs::remove_all(dir);
}

TEST(DirWatch, MissingFolderFails) {
    auto watch = platform::DirWatch::start("/nonexistent/nv-dir", [](const Result<WatchEvent>&) {});
    ASSERT_FALSE(watch.has_value());
    EXPECT_NE(watch.error().find("/nonexistent/nv-dir"), std::string::npos);
}

}  // namespace
}  // namespace nv
