#include "app/file_monitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace nv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace fm = file_monitor;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "nv-monitor-XXXXXX").string();
        path = fs::canonical(::mkdtemp(tmpl.data())).string();
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

FileFingerprint fingerprint(const std::string& path) { return *file_safety::file_fingerprint(path); }

// A monitor thread with its UI end; the waits are generous, nothing is timed.
struct Monitor {
    explicit Monitor(fm::MonitorOptions options) { links = fm::start(std::move(options)); }
    void watch(fm::WatchedList list) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s;;) {
            fm::WatchedList copy = list;
            if (!links.commands.try_send(copy)) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the command channel stayed full";
            std::this_thread::sleep_for(5ms);
        }
        fm::Signal s;
        (void)links.wake.try_send(s);
    }
    std::optional<fm::Report> next(std::chrono::milliseconds timeout = 10s) {
        return links.reports.recv_for(timeout);
    }
    // Reports until one holds a change of `path` (errors are collected).
    std::optional<fm::ChangeRecord> change_of(const std::string& path, std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto r = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (!r) break;
            for (auto& e : r->errors) errors.push_back(e);
            for (auto& c : r->changes)
                if (c.path == path) return c;
        }
        return std::nullopt;
    }
    fm::MonitorLinks links;
    std::vector<std::string> errors;
};

fm::MonitorOptions slow_periodic() {
    fm::MonitorOptions o;
    o.period = std::chrono::hours(1);  // only notifications can cause a pass
    return o;
}

TEST(FileMonitor, ReportsANewFileOnceThenOnlyRealChanges) {
    TempDir dir;
    std::string a = dir.file("a.rkt");
    write(a, "one");
    fm::MonitorOptions o;
    o.period = 20ms;  // many periodic passes
    Monitor m(o);
    m.watch({{1, a}});
    auto first = m.change_of(a);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->document_id, 1u);
    EXPECT_EQ(first->fingerprint, fingerprint(a));
    // Unchanged contents across many passes: no further report.
    EXPECT_FALSE(m.next(300ms));

    write(a, "two");
    auto second = m.change_of(a);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->fingerprint, fingerprint(a));
    EXPECT_TRUE(m.errors.empty());
}

TEST(FileMonitor, NotificationTriggersAPassWithoutThePeriodicCheck) {
    TempDir dir;
    std::string a = dir.file("a.rkt");
    write(a, "one");
    Monitor m(slow_periodic());
    m.watch({{1, a}});
    ASSERT_TRUE(m.change_of(a));
    // An outside rewrite, as editors do it: a new file renamed over the old.
    write(dir.file("tmp"), "rewritten");
    fs::rename(dir.file("tmp"), a);
    auto c = m.change_of(a);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fingerprint, fingerprint(a));
}

TEST(FileMonitor, DeletedFileHasNoFingerprint) {
    TempDir dir;
    std::string a = dir.file("a.rkt");
    write(a, "one");
    Monitor m(slow_periodic());
    m.watch({{1, a}});
    ASSERT_TRUE(m.change_of(a));
    fs::remove(a);
    auto c = m.change_of(a);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->fingerprint);
}

TEST(FileMonitor, SamePathInTwoDocumentsIsTrackedPerDocument) {
    TempDir dir;
    std::string a = dir.file("a.rkt");
    write(a, "one");
    Monitor m(slow_periodic());
    m.watch({{1, a}, {2, a}});
    auto r = m.next();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->changes.size(), 2u);
    EXPECT_EQ(r->changes[0].document_id, 1u);
    EXPECT_EQ(r->changes[1].document_id, 2u);
    // A document added later for the same path is reported on its own.
    m.watch({{1, a}, {2, a}, {3, a}});
    r = m.next();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->changes.size(), 1u);
    EXPECT_EQ(r->changes[0].document_id, 3u);
}

TEST(FileMonitor, UnwatchableFolderFallsBackToPeriodicChecks) {
    TempDir dir;
    std::string gone = dir.file("missing/a.rkt");
    std::string a = dir.file("a.rkt");
    write(a, "one");
    fm::MonitorOptions o;
    o.period = 20ms;
    Monitor m(o);
    m.watch({{1, gone}, {2, a}});
    auto r = m.next();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->errors.size(), 1u);
    EXPECT_EQ(r->errors[0], "Could not watch " + dir.file("missing") +
                                ": No such file or directory. Using periodic checks.");
    ASSERT_EQ(r->changes.size(), 2u);
    EXPECT_FALSE(r->changes[0].fingerprint);

    // The folder appears with the file: the periodic pass finds it, and the
    // failed folder is not tried again while it stays in the set.
    fs::create_directories(dir.file("missing"));
    write(gone, "here");
    auto c = m.change_of(gone);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fingerprint, fingerprint(gone));
    EXPECT_TRUE(m.errors.empty());
}

TEST(FileMonitor, WithoutAWatcherTheListChangeIsReportedAndPeriodicChecksWork) {
    TempDir dir;
    std::string a = dir.file("a.rkt");
    write(a, "one");
    fm::MonitorOptions o;
    o.period = 20ms;
    o.make_watcher = [](Watcher::Handler) -> Result<std::unique_ptr<Watcher>> { return fail("no inotify"); };
    Monitor m(o);
    m.watch({{1, a}});
    auto r = m.next();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->errors.size(), 1u);
    EXPECT_EQ(r->errors[0], "Open-file watcher unavailable: no inotify. Using periodic checks.");
    write(a, "two");
    auto c = m.change_of(a);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fingerprint, fingerprint(a));
    EXPECT_TRUE(m.errors.empty());  // the same folder set gives no second message
}

TEST(FileMonitor, UntakenReportKeepsChangesForLaterPasses) {
    TempDir dir;
    std::string a = dir.file("a.rkt"), b = dir.file("b.rkt");
    write(a, "a");
    write(b, "b");
    fm::MonitorOptions o;
    o.period = 20ms;
    Monitor m(o);
    m.watch({{1, a}});
    // The UI does not take the first report; meanwhile b joins and a changes.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !m.links.reports.has_waiting() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(5ms);
    m.watch({{1, a}, {2, b}});
    write(a, "a2");
    std::this_thread::sleep_for(100ms);
    auto first = m.next();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->changes.size(), 1u);  // the report that waited: a only
    // The next report brings what the waiting one could not take.
    std::map<std::uint64_t, std::optional<FileFingerprint>> seen;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         seen.size() < 2 && std::chrono::steady_clock::now() < deadline;) {
        if (auto r = m.next(1s))
            for (auto& c : r->changes) seen[c.document_id] = c.fingerprint;
    }
    EXPECT_EQ(seen[1], fingerprint(a));
    EXPECT_EQ(seen[2], fingerprint(b));
}

TEST(FileMonitor, WatcherErrorsAreCappedAtEight) {
    auto [tx, rx] = make_channel<fm::Signal>(1000);
    fm::SharedErrors errors;
    for (int i = 0; i < 10; ++i) fm::forward_fs_event(tx, errors, FsEventResult(std::unexpected("overflow")));
    fm::forward_fs_event(tx, errors, FsEventResult(FsEvent{}));
    ASSERT_EQ(errors.texts.size(), 8u);
    EXPECT_EQ(errors.texts[0], "Open-file watcher: overflow. Periodic checks remain active.");
    int signals = 0;
    while (rx.try_recv()) ++signals;
    EXPECT_EQ(signals, 11);  // every notification signals, kept or not
}

TEST(FileMonitor, ParentFoldersAreDistinctAndSkipPathsWithoutParent) {
    fm::WatchedList list{{1, "/p/a.rkt"}, {2, "/q/b.rkt"}, {3, "/p/c.rkt"}, {4, "bare.rkt"}};
    EXPECT_EQ(fm::parent_folders(list), (std::vector<std::string>{"/p", "/q"}));
}

TEST(FileMonitor, DroppingTheLinksEndsTheThread) {
    std::atomic<bool> ended{false};
    fm::ThreadEnds ends;
    fm::MonitorLinks links = fm::make_links(ends, {});
    std::thread t([&, ends = std::move(ends)]() mutable {
        fm::monitor_thread(std::move(ends), slow_periodic());
        ended = true;
    });
    links = fm::MonitorLinks{};  // stop: flag cleared, thread woken
    t.join();
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace nv
