/*
 * Runs Watcher on real temporary folders and checks which paths its callback reports. The callback
 * stores what it gets under a mutex, and the test bodies poll that store for up to five seconds,
 * because a file operation returns without waiting for its event. Absence cannot be waited for, so
 * those checks first wait for a later event or pause briefly, then search what was stored.
 */
#include "platform/watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace nv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "nv-watch-XXXXXX").string();
        // Events are matched by comparing path strings, so a temp directory reached through a
        // symlink is resolved before any expected path is built from it.
        root = fs::canonical(::mkdtemp(tmpl.data())).string();
        fs::create_directories(root + "/sub/deep");
        fs::create_directories(root + "/node_modules/pkg");
        // The second callback picks folders to skip by bare name, here an exact match on
        // node_modules.
        auto w = Watcher::create([this](const FsEventResult& r) {
            std::lock_guard lock(mu);
            if (r) events.push_back(*r);
            else errors.push_back(r.error());
        }, [](std::string_view n) { return n == "node_modules"; });
        ASSERT_TRUE(w) << w.error();
        watcher = std::move(*w);
        ASSERT_TRUE(watcher->watch_recursive(root));
    }
    void TearDown() override {
        // The watcher goes before the tree, so the deletions below are not watched.
        watcher.reset();
        fs::remove_all(root);
    }
    static void touch(const std::string& p) {
        // Without O_TRUNC an existing file keeps its contents, and nothing is written, so a new
        // file gives a create without a data change.
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    // Waits (generously) for an event of that kind (and modify sub-kind)
    // at that path.
    bool seen(FsEventKind kind, const std::string& path, std::optional<FsModifyKind> mk = std::nullopt) {
        // Each round searches the whole history, so an event that arrived before the call counts
        // too. A test must therefore use a fresh kind and path for each step.
        auto end = std::chrono::steady_clock::now() + 5s;
        do {
            {
                // The lock ends before the sleep; held across it, it would keep the callback from
                // adding the awaited event.
                std::lock_guard lock(mu);
                for (const auto& e : events)
                    if (e.kind == kind && (!mk || e.modify == *mk) &&
                        std::find(e.paths.begin(), e.paths.end(), path) != e.paths.end())
                        return true;
            }
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    bool seen_modify(FsModifyKind mk, const std::string& path) { return seen(FsEventKind::modify, path, mk); }

    std::string root;
    std::unique_ptr<Watcher> watcher;
    std::mutex mu;
    std::vector<FsEvent> events;
    std::vector<std::string> errors;
};

TEST_F(WatcherTest, ReportsChangesInEveryFolder) {
    touch(root + "/sub/deep/a.rkt");
    EXPECT_TRUE(seen(FsEventKind::create, root + "/sub/deep/a.rkt"));
    // A move inside the tree counts as a name change at both the old and the new path, not as a
    // remove and a create.
    fs::rename(root + "/sub/deep/a.rkt", root + "/sub/b.rkt");
    EXPECT_TRUE(seen_modify(FsModifyKind::name, root + "/sub/deep/a.rkt"));
    EXPECT_TRUE(seen_modify(FsModifyKind::name, root + "/sub/b.rkt"));
    {
        int fd = ::open((root + "/sub/b.rkt").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    EXPECT_TRUE(seen_modify(FsModifyKind::data, root + "/sub/b.rkt"));
    fs::remove(root + "/sub/b.rkt");
    EXPECT_TRUE(seen(FsEventKind::remove, root + "/sub/b.rkt"));
}

TEST_F(WatcherTest, NewAndMovedFoldersAreWatched) {
    fs::create_directories(root + "/n1/n2");
    touch(root + "/n1/n2/early");
    // Items made before the new folder's watch existed are reported too.
    EXPECT_TRUE(seen(FsEventKind::create, root + "/n1/n2/early"));
    touch(root + "/n1/n2/late");
    EXPECT_TRUE(seen(FsEventKind::create, root + "/n1/n2/late"));
    // The new path must be seen before the next file is made, so that file tests the watches after
    // the move was handled.
    fs::rename(root + "/n1", root + "/sub/moved");
    EXPECT_TRUE(seen_modify(FsModifyKind::name, root + "/sub/moved"));
    touch(root + "/sub/moved/n2/after");
    EXPECT_TRUE(seen(FsEventKind::create, root + "/sub/moved/n2/after"));
    // The old folder's watches went with the move: nothing under the old path.
    std::lock_guard lock(mu);
    // A watch still tied to the old path would report sub/moved/n2/after as n1/n2/after.
    for (const auto& e : events)
        for (const auto& p : e.paths) EXPECT_FALSE(p.starts_with(root + "/n1/n2/after")) << p;
}

TEST_F(WatcherTest, SkippedFoldersAreNotWatched) {
    touch(root + "/node_modules/pkg/x.js");
    // Made after x.js, so once the marker is seen an event for x.js has most likely had its chance
    // to arrive.
    touch(root + "/marker");
    ASSERT_TRUE(seen(FsEventKind::create, root + "/marker"));
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(mu);
    // The trailing slash lets an event for node_modules itself pass; only paths inside it are
    // ruled out.
    for (const auto& e : events)
        for (const auto& p : e.paths) EXPECT_FALSE(p.starts_with(root + "/node_modules/")) << p;
}

TEST(Watcher, MissingFolderCannotBeWatched) {
    auto w = Watcher::create([](const FsEventResult&) {}, {});
    ASSERT_TRUE(w);
    auto st = (*w)->watch_recursive("/nonexistent-folder-for-watcher-test");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "No such file or directory");
}

TEST(Watcher, SingleFolderWatchLeavesSubfoldersAloneAndCanBeUndone) {
    std::string tmpl = (fs::temp_directory_path() / "nv-watch-one-XXXXXX").string();
    std::string dir = fs::canonical(::mkdtemp(tmpl.data())).string();
    std::mutex mu;
    std::vector<std::string> paths;
    auto w = Watcher::create([&](const FsEventResult& r) {
        std::lock_guard lock(mu);
        if (r)
            for (const auto& p : r->paths) paths.push_back(p);
    }, {});
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->watch_folder(dir));
    // Accepts an event of any kind that names the path, unlike the fixture's search by kind.
    auto wait_for = [&](const std::string& p) {
        for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
            {
                std::lock_guard lock(mu);
                if (std::find(paths.begin(), paths.end(), p) != paths.end()) return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    fs::create_directory(dir + "/sub");
    EXPECT_TRUE(wait_for(dir + "/sub"));
    std::ofstream(dir + "/sub/inner") << "x";  // not watched
    std::ofstream(dir + "/a") << "x";
    EXPECT_TRUE(wait_for(dir + "/a"));
    (*w)->unwatch_folder(dir);
    // Nothing will announce this file if the unwatch worked, so a fixed pause stands in for
    // polling.
    std::ofstream(dir + "/b") << "x";
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(mu);
        for (const auto& p : paths) {
            EXPECT_NE(p, dir + "/sub/inner");
            EXPECT_NE(p, dir + "/b");
        }
    }
    w->reset();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace nv
