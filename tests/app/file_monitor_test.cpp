/*
 * Checks outside changes to open files from both ends: the monitor that detects them and the App
 * that reacts. A list of document ids and paths goes down a command channel and a wake signal
 * follows; the monitor fingerprints the files and sends back a report of changes and errors.
 * Applying a report reloads a clean document, or gives a notice and pauses autosave for a modified
 * one. The first tests run the monitor on real files and wait with deadlines. The later ones
 * either run frames of an App against a live monitor, or build a report themselves and apply it
 * without a thread.
 */
#include "app/file_monitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/documents.h"
#include "app_fixture.h"
#include "platform/fs.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace fm = file_monitor;

// A private folder for one test, deleted with its contents at the end. Declare it before the
// Monitor: locals are destroyed in reverse order, so the monitor's links go first and the folder
// after them.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the X characters in place, so it needs a writable string rather than
        // a literal.
        std::string tmpl = (fs::temp_directory_path() / "nv-monitor-XXXXXX").string();
        // Symbolic links in the temporary path are resolved, so paths compared as text have one
        // spelling.
        path = fs::canonical(::mkdtemp(tmpl.data())).string();
    }
    ~TempDir() {
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Written beside and renamed into place: a pass every 20 ms could catch a
// truncating write empty, a real change but not the one a test checks.
void write(const std::string& path, const std::string& bytes) {
    // In the same folder, and therefore on the same file system, so the rename can replace the
    // target in one step.
    std::string part = path + ".part";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // rename.
    std::ofstream(part, std::ios::binary) << bytes;
    fs::rename(part, path);
}

// The file must exist and be readable, since the result is used without a check.
std::string read_file(const std::string& path) { return *platform::read_file(path); }

// The same precondition holds here: for a file expected to be gone, compare with an empty optional
// instead.
FileFingerprint fingerprint(const std::string& path) { return *file_safety::file_fingerprint(path); }

// A monitor thread with its UI end; the waits are generous, nothing is timed.
struct Monitor {
    // The monitor runs from here on, but has nothing to check until watch sends it a list.
    explicit Monitor(fm::MonitorOptions options) { links = fm::start(std::move(options)); }
    // Hands over the complete list, not an addition to the previous one. A full channel is retried
    // every 5 ms for up to 10 s.
    void watch(fm::WatchedList list) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s;;) {
            // A fresh copy is offered on each try, so a refused send cannot leave the list emptied
            // for the next one.
            fm::WatchedList copy = list;
            if (!links.commands.try_send(copy)) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the command channel stayed full";
            std::this_thread::sleep_for(5ms);
        }
        // Sent after the list, so that the monitor finds the list when it wakes. The result can be
        // ignored: if the channel is full, a wake is already waiting.
        fm::Signal s;
        (void)links.wake.try_send(s);
    }
    // Empty when no report arrives within the timeout, which tests also use to show that the
    // monitor stays silent.
    std::optional<fm::Report> next(std::chrono::milliseconds timeout = 10s) {
        return links.reports.recv_for(timeout);
    }
    // Reports until one holds a change of `path` (errors are collected).
    std::optional<fm::ChangeRecord> change_of(const std::string& path, std::chrono::milliseconds timeout = 10s) {
        // One deadline covers all the reports read here; each wait gets only the time that is
        // left.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto r = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (!r) break;
            // Errors are stored before the changes are searched, because a match returns at once.
            // Any other changes in the same report are then dropped.
            for (auto& e : r->errors) errors.push_back(e);
            for (auto& c : r->changes)
                if (c.path == path) return c;
        }
        return std::nullopt;
    }
    fm::MonitorLinks links;
    // Filled by change_of alone. A report taken with next keeps its errors to itself, so a test
    // can check those first and then expect this list to stay empty.
    std::vector<std::string> errors;
};

// An hour is far beyond the 10 s waits, so a report that arrives in time must come from a wake or
// a file notification.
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
    // A newly listed file counts as a change, so the first report gives its current fingerprint.
    // The silence checked below lasts 300 ms, about 15 passes of 20 ms.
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
    // The initial report has to be taken first; otherwise the next change_of could return it in
    // place of the rewrite.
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
    // A change without a fingerprint is how a missing file is reported.
    EXPECT_FALSE(c->fingerprint);
}

TEST(FileMonitor, SamePathInTwoDocumentsIsTrackedPerDocument) {
    TempDir dir;
    std::string a = dir.file("a.rkt");
    write(a, "one");
    Monitor m(slow_periodic());
    m.watch({{1, a}, {2, a}});
    // Both documents are new to the monitor and arrive in one report, in the order of the list.
    auto r = m.next();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->changes.size(), 2u);
    EXPECT_EQ(r->changes[0].document_id, 1u);
    EXPECT_EQ(r->changes[1].document_id, 2u);
    // A document added later for the same path is reported on its own.
    m.watch({{1, a}, {2, a}, {3, a}});
    r = m.next();
    ASSERT_TRUE(r);
    // Documents 1 and 2 were already reported with these contents, so the longer list brings news
    // of document 3 only.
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
    // One folder does not exist and the other does: the failure of the first must not stop the
    // checks of the second.
    m.watch({{1, gone}, {2, a}});
    auto r = m.next();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->errors.size(), 1u);
    EXPECT_EQ(r->errors[0], "Could not watch " + dir.file("missing") +
                                ": No such file or directory. Using periodic checks.");
    // A file missing from the start is still reported once, without a fingerprint, beside the one
    // that exists.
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
    // Makes creation of the watcher itself fail, unlike the previous test, where a single folder
    // could not be watched.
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
    // Five periods of 20 ms, so that passes run while the first report is still waiting.
    std::this_thread::sleep_for(100ms);
    auto first = m.next();
    ASSERT_TRUE(first);
    // A waiting report is not extended. What later passes find must stay unreported in the
    // monitor's records, or the changes to a and b would be lost.
    ASSERT_EQ(first->changes.size(), 1u);  // the report that waited: a only
    // The next report brings what the waiting one could not take.
    std::map<std::uint64_t, std::optional<FileFingerprint>> seen;
    // The two changes may come in one report or in separate ones, so reports are read until both
    // ids are seen. A later fingerprint replaces an earlier one.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         seen.size() < 2 && std::chrono::steady_clock::now() < deadline;) {
        if (auto r = m.next(1s))
            for (auto& c : r->changes) seen[c.document_id] = c.fingerprint;
    }
    EXPECT_EQ(seen[1], fingerprint(a));
    EXPECT_EQ(seen[2], fingerprint(b));
}

TEST(FileMonitor, WatcherErrorsAreCappedAtEight) {
    // Room for far more than the 11 signals sent, so none is refused and the count below is exact.
    auto [tx, rx] = make_channel<fm::Signal>(1000);
    fm::SharedErrors errors;
    // Ten failures against a limit of eight: the last two leave no text, but each still wakes the
    // monitor.
    for (int i = 0; i < 10; ++i) fm::forward_fs_event(tx, errors, FsEventResult(std::unexpected("overflow")));
    // A normal event adds a signal and no text, which brings the total to 11.
    fm::forward_fs_event(tx, errors, FsEventResult(FsEvent{}));
    ASSERT_EQ(errors.texts.size(), 8u);
    EXPECT_EQ(errors.texts[0], "Open-file watcher: overflow. Periodic checks remain active.");
    int signals = 0;
    while (rx.try_recv()) ++signals;
    EXPECT_EQ(signals, 11);  // every notification signals, kept or not
}

TEST(FileMonitor, ParentFoldersAreDistinctAndSkipPathsWithoutParent) {
    // Documents 1 and 3 share /p, which must appear once. A bare file name has no parent folder
    // and adds nothing.
    fm::WatchedList list{{1, "/p/a.rkt"}, {2, "/q/b.rkt"}, {3, "/p/c.rkt"}, {4, "bare.rkt"}};
    EXPECT_EQ(fm::parent_folders(list), (std::vector<std::string>{"/p", "/q"}));
}

TEST(FileMonitor, DroppingTheLinksEndsTheThread) {
    // Set by the monitor's thread and read by the test, hence atomic.
    std::atomic<bool> ended{false};
    fm::ThreadEnds ends;
    fm::MonitorLinks links = fm::make_links(ends, {});
    // The thread's ends move into the lambda and on into monitor_thread, so the test keeps only
    // the links. The lambda is mutable because moving out of a capture changes it.
    std::thread t([&, ends = std::move(ends)]() mutable {
        fm::monitor_thread(std::move(ends), slow_periodic());
        ended = true;
    });
    links = fm::MonitorLinks{};  // stop: flag cleared, thread woken
    // With an hour between periodic passes, this returns promptly only if dropping the links woke
    // the thread; otherwise the test would hang here.
    t.join();
    EXPECT_TRUE(ended);
}

// ---- The UI side, on an App ----

const std::string kNotice =
    " changed or disappeared on disk. Autosave paused; Save preserves a conflict copy, or use Save As / Revert.";
// Tests put the file's full path in front of either text to get the whole notice.
const std::string kDeletedNotice =
    " was deleted on disk. Autosave paused; Save writes your text back to it, or use Save As.";

// Tests that call start run against a live monitor and need frames to move reports along. Those
// that call make alone apply their reports directly and depend on no timing.
class MonitoredApp : public testing::AppFixture {
protected:
    App& start() {
        App& app = make();
        // A monitor that is already connected is kept, since assigning new links would drop it.
        if (!app.monitor.connected()) app.monitor = fm::start_for_app(&gui_);
        return app;
    }
    // Frames of the real frame logic, the GUI clock advancing, until `done`.
    template <class Done>
    bool frames_until(App& app, Done done) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            // GUI time is advanced by hand, 0.05 s a frame, while the real pause is 2 ms. Delays
            // measured on the GUI clock therefore pass quickly, and the pause still gives the
            // monitor's thread time to work.
            gui_.time += 0.05;
            app.logic(++frames_);
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // An outside program's rewrite: a new file renamed over the old one.
    void rewrite(const std::string& path, const std::string& bytes) {
        std::string tmp = path + ".outside";
        write(tmp, bytes);
        fs::rename(tmp, path);
    }
    // Kept across calls of frames_until, so frame numbers go on rising through a whole test.
    std::uint64_t frames_ = 0;
    // Builds the report a monitor would send for this one document; an empty fingerprint means
    // deleted. The document must have a path.
    static fm::Report change(const OpenDocument& d, std::optional<FileFingerprint> fp) {
        return fm::Report{{fm::ChangeRecord{*d.path, d.id, fp}}, {}};
    }
};

TEST_F(MonitoredApp, OutsideRewriteReloadsACleanDocument) {
    App& app = start();
    std::string a = file("a.rkt", "#lang racket\n(old)\n");
    app.open_file(a);
    // Waits until the list with this file has been sent, so that the rewrite happens to a file
    // being watched.
    ASSERT_TRUE(frames_until(app, [&] { return app.monitor.monitored_paths.size() == 1; }));
    rewrite(a, "#lang racket\n(new)\n");
    ASSERT_TRUE(frames_until(app, [&] { return text_of(app.documents[0]) == "#lang racket\n(new)\n"; }));
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_FALSE(app::has_unsaved_changes(app.documents[0]));
    // The fingerprint moves with the reload; a stale one would make the next comparison treat the
    // document's own contents as an outside change.
    EXPECT_EQ(app.documents[0].load_fingerprint, fingerprint(a));
}

TEST_F(MonitoredApp, DirtyDocumentGetsOneNoticeAndItsAutosavePauses) {
    App& app = start();
    app.settings.autosave = true;
    app.settings.autosave_delay_ms = 100;
    std::string a = file("a.rkt", "(a)");
    app.open_file(a);
    type(app.documents[0], " typed");
    // No frame runs between the typing and this rewrite, so autosave has no chance to write first.
    rewrite(a, "(outside)");
    ASSERT_TRUE(frames_until(app, [&] { return app.documents[0].disk_change_noticed; }));
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{a + kNotice}));
    EXPECT_EQ(text_of(app.documents[0]), "(a) typed");
    // Frames well past the autosave delay leave the outside version alone.
    for (int i = 0; i < 40; ++i) frames_until(app, [] { return true; });
    // The loop ran 40 single frames, which is 2 s of GUI time against an autosave delay of 0.1 s.
    // Only the pause can have kept the outside text in place.
    EXPECT_EQ(read_file(a), "(outside)");
    EXPECT_TRUE(app::has_unsaved_changes(app.documents[0]));

    // A second outside change shows nothing more.
    app.toasts.clear();
    rewrite(a, "(outside again)");
    // Applied by hand with no frame in between. The document is already marked as noticed, so a
    // further change adds no toast and does not touch the text.
    fm::apply_report(app, change(app.documents[0], fingerprint(a)));
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_EQ(text_of(app.documents[0]), "(a) typed");
}

TEST_F(MonitoredApp, DeletedFileOfACleanDocumentGivesTheNotice) {
    App& app = make();
    std::string a = file("a.rkt", "(a)");
    app.open_file(a);
    fs::remove(a);
    // The document was clean, but there is nothing to reload from, so it keeps its text and gets
    // the notice instead.
    fm::apply_report(app, change(app.documents[0], std::nullopt));
    EXPECT_TRUE(app.documents[0].disk_change_noticed);
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{a + kDeletedNotice}));
    EXPECT_EQ(text_of(app.documents[0]), "(a)");
    // The tab now holds the only copy: it counts as unsaved, and Close asks.
    EXPECT_TRUE(app::has_unsaved_changes(app.documents[0]));
    app.close_document(app.documents[0].id, false);
    ASSERT_EQ(app.documents.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<overlays::CloseTabConfirm>(app.overlay));

    // The file back as it was: the document is clean again.
    app.overlay = overlays::None{};
    // The same bytes give the same fingerprint as at load, which is what lets the document count
    // as clean again and close without a question.
    write(a, "(a)");
    fm::apply_report(app, change(app.documents[0], fingerprint(a)));
    EXPECT_FALSE(app::has_unsaved_changes(app.documents[0]));
    app.close_document(app.documents[0].id, false);
    EXPECT_TRUE(app.documents.empty());
}

// The deleted-file notice promises that Save writes the text back: it
// does, for a document with unsaved changes too, with no conflict copy.
TEST_F(MonitoredApp, DeletedFileNoticeKeepsItsPromise) {
    App& app = make();
    std::string a = file("a.rkt", "(a)");
    app.open_file(a);
    type(app.documents[0], " typed");
    fs::remove(a);
    fm::apply_report(app, change(app.documents[0], std::nullopt));
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{a + kDeletedNotice}));
    // There is no outside version to preserve, so the save writes straight to the old path and
    // then clears the notice flag.
    EXPECT_EQ(app.save_document(0, false, SaveMode::Save), SaveOutcome::Done);
    EXPECT_EQ(read_file(a), "(a) typed");
    EXPECT_FALSE(fs::exists(a + ".norvalen-conflict-0.rkt"));
    EXPECT_FALSE(app.documents[0].disk_change_noticed);
}

TEST_F(MonitoredApp, ChangedAndChangedBackDoesNothing) {
    App& app = make();
    std::string a = file("a.rkt", "(a)");
    app.open_file(a);
    rewrite(a, "(b)");
    // Taken while the file holds "(b)", so the report is already out of date when it is applied.
    FileFingerprint changed = fingerprint(a);
    rewrite(a, "(a)");  // back before the report is applied
    // A reload to identical text would not show in the contents, but it could show as an extra
    // undo step.
    std::size_t undo = app.documents[0].editor.document.buffer.undo_stack.size();
    // The fingerprint in the report differs from the loaded one while the file on disk matches it.
    // The disk has to decide, or an unneeded reload would follow.
    fm::apply_report(app, change(app.documents[0], changed));
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_FALSE(app.documents[0].disk_change_noticed);
    EXPECT_EQ(app.documents[0].editor.document.buffer.undo_stack.size(), undo);
}

TEST_F(MonitoredApp, RecordsFindTheirDocumentByIdAndPath) {
    App& app = make();
    std::string a = file("a.rkt", "(a)");
    // Added directly, because open_file would activate the first document rather than make a
    // second one for the same path.
    app.add_document(a, "(a)");
    app.add_document(a, "(a)");
    // add_document is given only a path and text, so the fingerprint of the file is filled in
    // here.
    for (auto& d : app.documents) d.load_fingerprint = fingerprint(a);
    // Both are modified, so a change that reaches a document shows as a notice and not as a
    // reload.
    type(app.documents[0], "x");
    type(app.documents[1], "y");
    rewrite(a, "(b)");
    fm::apply_report(app, change(app.documents[1], fingerprint(a)));
    EXPECT_FALSE(app.documents[0].disk_change_noticed);
    EXPECT_TRUE(app.documents[1].disk_change_noticed);
    // Another path under the same id is not this document.
    fm::apply_report(app, fm::Report{{fm::ChangeRecord{root_ + "/other.rkt", app.documents[0].id, std::nullopt}}, {}});
    EXPECT_FALSE(app.documents[0].disk_change_noticed);
}

TEST_F(MonitoredApp, ParkedTabDocumentIsReloadedInItsTab) {
    App& app = make();
    std::string a = file("p/a.rkt", "(a)");
    app.open_project(folder("p"));
    app.open_file(a);
    // Opening q parks the documents of p in project_tabs[0], and app.documents becomes q's empty
    // list.
    app.open_project(folder("q"));
    ASSERT_EQ(app.current_project, 1u);
    rewrite(a, "(new)");
    const OpenDocument& parked = app.project_tabs[0].documents[0];
    // The document has to be found in its parked tab, and reloading it must not switch the user to
    // that project.
    fm::apply_report(app, change(parked, fingerprint(a)));
    EXPECT_EQ(app.current_project, 1u);
    EXPECT_TRUE(app.documents.empty());
    EXPECT_EQ(text_of(app.project_tabs[0].documents[0]), "(new)");
}

TEST_F(MonitoredApp, ReportsWaitWhileASaveIsPendingAndErrorsBecomeNotices) {
    App& app = make();
    fm::ThreadEnds ends;
    // The test holds the thread's ends itself, so no monitor runs and the only report is the one
    // sent below.
    app.monitor = fm::make_links(ends, {});
    std::string a = file("a.rkt", "(a)");
    app.open_file(a);
    rewrite(a, "(b)");
    fm::Report r = change(app.documents[0], fingerprint(a));
    r.errors.push_back("Could not watch /x: denied. Using periodic checks.");
    // A false result means that the channel accepted the report.
    ASSERT_FALSE(ends.reports.try_send(r));

    // The pending save concerns another file and another document, yet it holds back the whole
    // report.
    app.saves.queue.queued.push_back(SaveRequest{.target = root_ + "/other.rkt", .document_id = 99});
    fm::apply_reports(app);
    // The report stays in the channel rather than being dropped, so the same call succeeds once
    // the queue is empty.
    EXPECT_TRUE(app.monitor.reports.has_waiting());
    EXPECT_EQ(text_of(app.documents[0]), "(a)");

    app.saves.queue.queued.clear();
    fm::apply_reports(app);
    EXPECT_FALSE(app.monitor.reports.has_waiting());
    EXPECT_EQ(text_of(app.documents[0]), "(b)");
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Could not watch /x: denied. Using periodic checks."}));
}

TEST_F(MonitoredApp, ListIsSentWhenItChangesAndKeptOnlyWhenTheSendSucceeds) {
    App& app = make();
    fm::ThreadEnds ends;
    app.monitor = fm::make_links(ends, {});
    std::string a = file("a.rkt", "(a)"), b = file("b.rkt", "(b)");
    app.open_file(a);
    fm::send_watched_paths(app);
    fm::WatchedList just_a{{app.documents[0].id, a}};
    // monitored_paths is the last list that was sent successfully, and it is what the next call
    // compares with.
    EXPECT_EQ(app.monitor.monitored_paths, just_a);
    fm::send_watched_paths(app);  // unchanged: nothing more is sent

    app.open_file(b);
    fm::send_watched_paths(app);  // the channel still holds the first list
    // Keeping the old list after a refused send makes the next call see a difference and try
    // again. Recording the new one here would leave b unwatched.
    EXPECT_EQ(app.monitor.monitored_paths, just_a);
    EXPECT_EQ(ends.commands.try_recv(), just_a);
    EXPECT_FALSE(ends.commands.has_waiting());
    // The channel was emptied by the receive above, so this retry delivers both documents.
    fm::send_watched_paths(app);
    EXPECT_EQ(app.monitor.monitored_paths.size(), 2u);
    EXPECT_EQ(ends.commands.try_recv()->size(), 2u);
}

}  // namespace
}  // namespace nv
