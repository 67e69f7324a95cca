/*
 * Tests how a workspace indexes its folder in the background and keeps its cached listings in step
 * with the disk. Most tests open a workspace on a temporary tree and wait for the index revision
 * to move. Watcher events pass through a bounded channel, and poll_changes applies them by
 * dropping listings and setting a deadline for the next index. The last two tests feed that
 * channel or its filter by hand, so they need no real disk events.
 */
#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "temp_tree.h"

namespace nv {
namespace {

using namespace std::chrono_literals;

// Runs frames (polls) until the condition holds or a generous timeout ends.
template <class F>
bool frames_until(Workspace& ws, F cond, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        // Polls before testing the condition, because queued events reach the listings and the
        // deadline only through this call.
        ws.poll_changes();
        if (cond()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last check, for a condition that came true during the final sleep.
    return cond();
}

// Waits like frames_until but never polls by itself, so queued events stay in the channel unless
// the condition polls. Use it to watch what the background threads do alone.
template <class F>
bool eventually(F cond, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return cond();
}

bool has(const FileList& list, const std::string& p) { return std::find(list.begin(), list.end(), p) != list.end(); }

TEST(IndexThread, FirstIndexSkipsHiddenIgnoredAndLinks) {
    test::TempTree t;
    t.file("b.rkt");
    t.file("A.rkt");
    t.file("a b");
    t.file("a/b");
    t.file(".hidden");
    t.file(".dot/x.rkt");
    t.file("node_modules/m.js");
    t.file("src/compiled/x.zo");
    // The link's target is a listed file, so following links would show up as an extra link.rkt
    // entry.
    std::filesystem::create_symlink(t.path("b.rkt"), t.path("link.rkt"));
    std::atomic<int> repaints{0};
    // The redundant "/./" must vanish from the root, which is checked against the canonical path
    // below.
    Workspace ws = Workspace::open(t.root() + "/./", {[&] { ++repaints; }, {}});
    EXPECT_EQ(ws.root, t.root());
    EXPECT_EQ(ws.name, std::filesystem::path(t.root()).filename().string());
    ASSERT_TRUE(eventually([&] { return ws.index_revision() == 1; }));
    // Upper case sorts first by byte value. "a/b" precedes "a b" because its first component "a"
    // is a prefix of "a b"; comparing whole strings would reverse them, as a space (32) is below a
    // slash (47).
    EXPECT_EQ(*ws.files_snapshot(), (FileList{"A.rkt", "a/b", "a b", "b.rkt"}));
    EXPECT_GE(repaints.load(), 1);
}

TEST(IndexThread, PathOrderIsByComponentThenBytes) {
    FileList l{"a b", "a/b", "B", "a", "a/a/z", "ab"};
    std::stable_sort(l.begin(), l.end(), [](auto& x, auto& y) { return workspace::path_less(x, y); });
    // A folder name sorts right before its contents, so "a" is followed by "a/a/z" and "a/b". Then
    // come the longer names "a b" and "ab", where the space (32) is below "b" (98).
    EXPECT_EQ(l, (FileList{"B", "a", "a/a/z", "a/b", "a b", "ab"}));
}

// 150 folders of 1,000 empty files, shared by the tests that need a long walk.
class LargeTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Built once for the suite, as 150,000 files are slow to create. The tests share it, so
        // they must not change it.
        tree = new test::TempTree;
        for (int d = 0; d < 150; ++d) {
            std::string dir = tree->path("d" + std::to_string(d));
            std::filesystem::create_directory(dir);
            for (int f = 0; f < 1000; ++f) {
                int fd = ::open((dir + "/f" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
            }
        }
    }
    static void TearDownTestSuite() {
        // Deleting the tree runs its destructor, which removes the files from disk.
        delete tree;
        tree = nullptr;
    }
    static test::TempTree* tree;
};
test::TempTree* LargeTree::tree = nullptr;

TEST_F(LargeTree, IndexIsCappedAndSorted) {
    Workspace ws = Workspace::open(tree->root(), {});
    ASSERT_TRUE(eventually([&] { return ws.index_revision() >= 1; }, 60s));
    auto files = ws.files_snapshot();
    EXPECT_EQ(files->size(), kMaxIndexedFiles);
    EXPECT_TRUE(std::is_sorted(files->begin(), files->end(), [](auto& a, auto& b) { return workspace::path_less(a, b); }));
    // The cut is known, so that search and quick open can say so.
    EXPECT_TRUE(ws.index_truncated());
}

TEST(IndexThread, AFolderExactlyAtTheCapIsNotCut) {
    test::TempTree t;
    for (const char* name : {"a.rkt", "b.rkt", "c.rkt"}) t.file(name);
    // Starts as true so that the first check proves index_files also writes false, not just true.
    bool truncated = true;
    EXPECT_EQ(workspace::index_files(t.root(), {}, &truncated, 3)->size(), 3u);
    EXPECT_FALSE(truncated);
    t.file("d.rkt");
    // The size is 3 with three files or four, so only the flag tells a full list from a cut one.
    EXPECT_EQ(workspace::index_files(t.root(), {}, &truncated, 3)->size(), 3u);
    EXPECT_TRUE(truncated);
}

TEST_F(LargeTree, RefreshDuringWalkAbandonsIt) {
    Workspace ws = Workspace::open(tree->root(), {});
    std::this_thread::sleep_for(20ms);  // the first walk is under way
    ws.refresh();
    ASSERT_TRUE(eventually([&] { return ws.index_revision() >= 1; }, 60s));
    // Leaves time for a late result. If the abandoned walk were published too, the revision would
    // reach 2.
    std::this_thread::sleep_for(500ms);
    // Only the walk of the new generation was published.
    EXPECT_EQ(ws.index_revision(), 1u);
    EXPECT_EQ(ws.files_snapshot()->size(), kMaxIndexedFiles);
}

TEST(IndexThread, EndsSoonAfterTheWorkspaceIsDropped) {
    test::TempTree t;
    t.file("a.rkt");
    // A weak pointer lets the test watch the cells without keeping them alive itself.
    std::weak_ptr<WorkspaceCells> cells;
    {
        Workspace ws = Workspace::open(t.root(), {});
        ASSERT_TRUE(eventually([&] { return ws.index_revision() == 1; }));
        cells = ws.cells;
        Workspace moved = std::move(ws);  // a moved-from workspace stops nothing
        // Gives the thread time to stop wrongly. At the end of the block "moved" is destroyed
        // first, and that is what must end the thread.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(cells.expired());
    }
    // The thread holds the cells until it returns.
    EXPECT_TRUE(eventually([&] { return cells.expired(); }, 5s));
}

TEST(IndexThread, InactiveWorkspaceDoesNotWalkUntilActiveAgain) {
    test::TempTree t;
    t.file("a.rkt");
    Workspace ws = Workspace::open(t.root(), {});
    ASSERT_TRUE(eventually([&] { return ws.index_revision() == 1; }));
    ws.set_active(false);
    t.file("b.rkt");
    ws.refresh();
    // A walk that must not happen can't be waited for, so this allows a fixed time in which it
    // would have shown.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(ws.index_revision(), 1u);
    ws.set_active(true);
    ws.refresh();
    // The refresh and the change seen while inactive may each give a walk.
    ASSERT_TRUE(eventually([&] { return ws.index_revision() >= 2 && has(*ws.files_snapshot(), "b.rkt"); }));
}

TEST(IndexThread, UnwatchableFolderGivesOneNotice) {
    test::TempTree t;
    // Opening a missing folder still succeeds: the path is kept as given, and an empty index is
    // published as revision 1.
    Workspace ws = Workspace::open(t.path("missing"), {});
    EXPECT_EQ(ws.root, t.path("missing"));
    std::vector<std::string> errors;
    ASSERT_TRUE(eventually([&] {
        // Each poll hands over the errors gathered so far, so they are collected across calls. The
        // notice and the first index may arrive in either order.
        auto e = ws.poll_changes();
        errors.insert(errors.end(), e.begin(), e.end());
        return !errors.empty() && ws.index_revision() == 1;
    }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Could not watch " + t.path("missing") + ": ")) << errors[0];
    EXPECT_TRUE(errors[0].ends_with(". Open files still use periodic reconciliation.")) << errors[0];
    EXPECT_TRUE(ws.files_snapshot()->empty());
    // Another refresh must not repeat the notice.
    ws.refresh();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(ws.poll_changes().empty());
}

// Starts each test with a workspace whose first index is done and whose watcher has been seen to
// work, so a later timeout points to the change under test.
class Changes : public ::testing::Test {
protected:
    void SetUp() override {
        t.file("src/old.rkt");
        t.file("src/gone.rkt");
        ws.emplace(Workspace::open(t.root(), {}));
        ASSERT_TRUE(eventually([&] { return ws->index_revision() == 1; }));
        // The watch is set up before the first walk; a probe checks the
        // whole path from the disk to the index once.
        t.file("probe");
        // The deadline shows that the event arrived, and the next wait shows that the new index
        // was published.
        ASSERT_TRUE(frames_until(*ws, [&] { return ws->reindex_deadline.has_value(); }));
        ASSERT_TRUE(frames_until(*ws, [&] { return has(*ws->files_snapshot(), "probe"); }));
    }
    // Fills both caches so that a test can see them dropped. An empty tree_rows value is enough,
    // as the tests check only whether one is present.
    void list_all() {
        ws->list_directory(t.root());
        ws->list_directory(t.path("src"));
        ws->tree_rows.emplace();
    }
    bool src_listed() { return ws->listing_cache.contains(t.path("src")); }

    test::TempTree t;
    std::optional<Workspace> ws;
};

TEST_F(Changes, CreateRenameRemoveDropTheFolderAndReachTheIndex) {
    // One change on disk and its expected effect on the index. A null present or absent means
    // there is nothing to check on that side; the rename uses both.
    struct Step {
        std::function<void()> act;
        const char* present;
        const char* absent;
    };
    const Step steps[] = {
        {[&] { t.file("src/new.rkt"); }, "src/new.rkt", nullptr},
        {[&] { std::filesystem::rename(t.path("src/old.rkt"), t.path("src/renamed.rkt")); }, "src/renamed.rkt",
         "src/old.rkt"},
        {[&] { std::filesystem::remove(t.path("src/gone.rkt")); }, nullptr, "src/gone.rkt"},
    };
    for (const auto& s : steps) {
        list_all();
        // Taken before the change, so that an index started too early would show as a new
        // generation.
        uint64_t g = ws->generation();
        s.act();
        ASSERT_TRUE(frames_until(*ws, [&] { return !src_listed(); }));
        EXPECT_FALSE(ws->tree_rows);
        // Only the folder that holds the changed entry loses its listing; its parent keeps its
        // own.
        EXPECT_TRUE(ws->listing_cache.contains(t.root()));
        // The re-index waits for the quiet period.
        EXPECT_EQ(ws->generation(), g);
        ASSERT_TRUE(ws->reindex_deadline);
        // Polling must go on here, since the wait for the new index runs through the deadline that
        // poll_changes handles.
        ASSERT_TRUE(frames_until(*ws, [&] {
            auto f = ws->files_snapshot();
            return (!s.present || has(*f, s.present)) && (!s.absent || !has(*f, s.absent));
        }));
        EXPECT_FALSE(ws->reindex_deadline);
    }
}

TEST_F(Changes, ContentChangesAndIgnoredFoldersChangeNothing) {
    // Makes the ignored folders before the listings are cached, so the later steps write only
    // inside them.
    t.file("node_modules/x.js");
    t.dir(".git");
    ASSERT_TRUE(frames_until(*ws, [&] { return !ws->reindex_deadline; }));
    ASSERT_TRUE(frames_until(*ws, [&] { return !ws->reindex_deadline; }));
    list_all();
    // The file exists already, so only its contents change and the set of names stays the same.
    t.file("src/old.rkt", "(define x 1)");
    t.file("node_modules/y.js");
    t.file(".git/HEAD");
    // A hidden temporary file that comes and goes in a listed folder must not drop that folder's
    // listing.
    t.file("src/.a.rkt.norvalen-1-0.tmp");
    std::filesystem::remove(t.path("src/.a.rkt.norvalen-1-0.tmp"));
    std::this_thread::sleep_for(200ms);
    ws->poll_changes();
    EXPECT_TRUE(src_listed());
    EXPECT_TRUE(ws->tree_rows);
    EXPECT_FALSE(ws->reindex_deadline);
}

TEST_F(Changes, BurstOverflowsTheChannelAndEmptiesTheCache) {
    list_all();
    for (int i = 0; i < 300; ++i) t.file("src/burst" + std::to_string(i));
    // Waits without polling, because a poll would drain the channel and could keep it from filling
    // up.
    ASSERT_TRUE(eventually([&] { return ws->cells->events_overflowed.load(); }));
    ws->poll_changes();
    // Once events are lost, the changed folders are unknown, so even the root listing goes, unlike
    // after a single change.
    EXPECT_TRUE(ws->listing_cache.empty());
    EXPECT_FALSE(ws->tree_rows);
    EXPECT_TRUE(ws->reindex_deadline);
    // The last file must be found even if its own event was dropped, as the new index reads the
    // disk.
    ASSERT_TRUE(frames_until(*ws, [&] { return has(*ws->files_snapshot(), "src/burst299"); }));
}

TEST(PollChanges, RescanAndAnyEventsEmptyTheWholeCache) {
    test::TempTree t;
    t.file("src/a.rkt");
    Workspace ws = Workspace::open(t.root(), {});
    for (FsEventKind kind : {FsEventKind::other, FsEventKind::any}) {
        ws.list_directory(t.root());
        ws.list_directory(t.path("src"));
        FsEvent e;
        e.kind = kind;
        // The first round tests the rescan flag, the second the kind "any" without it. Neither
        // event names a path, so no single folder can be picked out.
        e.rescan = kind == FsEventKind::other;
        ASSERT_EQ(ws.events->try_send(e), SendResult::sent);
        ws.poll_changes();
        EXPECT_TRUE(ws.listing_cache.empty());
        EXPECT_TRUE(ws.reindex_deadline);
    }
}

TEST(ForwardEvent, FiltersAndMarksOverflow) {
    auto cells = std::make_shared<WorkspaceCells>();
    auto chan = std::make_shared<BoundedChannel<FsEvent>>(kEventChannelCapacity);
    std::atomic<int> repaints{0};
    workspace::ForwardContext ctx{"/p", chan, cells, {[&] { ++repaints; }, {}}};
    auto ev = [](FsEventKind k, std::vector<std::string> paths, bool rescan = false) {
        FsEvent e;
        e.kind = k;
        e.paths = std::move(paths);
        e.rescan = rescan;
        return FsEventResult(e);
    };
    // These three are dropped: an access, an "other" event without a rescan, and a create whose
    // paths are all in an ignored folder or outside the root "/p".
    workspace::forward_fs_event(ev(FsEventKind::access, {"/p/a"}), ctx);
    workspace::forward_fs_event(ev(FsEventKind::other, {"/p/a"}), ctx);
    workspace::forward_fs_event(ev(FsEventKind::create, {"/p/node_modules/a", "/q/b"}), ctx);
    EXPECT_FALSE(chan->try_recv());
    EXPECT_EQ(repaints.load(), 0);
    // These three pass, and are received below in the order they were sent.
    workspace::forward_fs_event(ev(FsEventKind::other, {}, true), ctx);
    workspace::forward_fs_event(ev(FsEventKind::any, {"/q"}), ctx);
    workspace::forward_fs_event(ev(FsEventKind::create, {"/p/node_modules/a", "/p/b"}), ctx);
    EXPECT_EQ(repaints.load(), 1);  // one per burst
    EXPECT_TRUE(chan->try_recv()->rescan);
    // The path outside the root was removed, but an "any" event is still sent without paths.
    EXPECT_TRUE(chan->try_recv()->paths.empty());
    // Of the two paths only the one that is not ignored is left.
    EXPECT_EQ(chan->try_recv()->paths, std::vector<std::string>{"/p/b"});
    // The channel was emptied above, so these 300 events alone overflow it.
    for (int i = 0; i < 300; ++i) workspace::forward_fs_event(ev(FsEventKind::create, {"/p/f"}), ctx);
    EXPECT_TRUE(cells->events_overflowed.load());
    for (int i = 0; i < 20; ++i) workspace::forward_fs_event(FsEventResult(std::unexpected("boom")), ctx);
    // The list of errors is capped: of 20 failures 8 are kept.
    EXPECT_EQ(cells->errors.size(), 8u);
    EXPECT_EQ(cells->errors[0], "File watcher: boom");
}

}  // namespace
}  // namespace nv
