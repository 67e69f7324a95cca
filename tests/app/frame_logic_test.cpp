/*
 * Runs the App's per-frame logic against a clock the tests set by hand, and checks the work that
 * waits for a time, a queue or a close request. A test changes the App, calls run_at with a later
 * time, then looks at the disk, the toasts, the overlay or the frame that logic filled in.
 * Deadlines are measured on that clock, so seconds of waiting cost no real time. The theme test is
 * the exception: it polls for real file events.
 */
#include "app/documents.h"
#include "app_fixture.h"
#include "platform/fs.h"

#include <chrono>
#include <thread>

namespace nv {
namespace {

using testing::AppFixture;

class FrameLogic : public AppFixture {
protected:
    WindowFrame frame(bool close = false) {
        WindowFrame f;
        f.completed_frames = 10;
        f.close_requested = close;
        return f;
    }
    // The clock must be set before logic runs, because deadlines are compared with it. logic
    // writes its answers, such as `cancel_close`, into the frame it is given, and the copy in
    // `last_` keeps them for the checks.
    void run_at(double t, bool close = false) {
        gui_.time = t;
        WindowFrame f = frame(close);
        app_->logic(f);
        last_ = f;
    }
    // Other parts of a frame may ask for repaints too, so one matching delay is enough. The small
    // tolerance is needed because a delay such as 100.7 - 100.5 is not exact in binary.
    bool asked_for_repaint_after(double seconds) {
        auto delays = gui_.take_delayed();
        return std::any_of(delays.begin(), delays.end(), [&](double d) { return std::abs(d - seconds) < 1e-9; });
    }
    // A file that cannot be read gives a marker text, so a comparison fails with a readable
    // message.
    std::string disk(const std::string& path) { return platform::read_file(path).value_or("<missing>"); }
    WindowFrame last_;
};

TEST_F(FrameLogic, AutosaveWaitsForTheWholeDelayAfterTheLastEditSeen) {
    App& app = make();
    app.settings.autosave = true;
    app.settings.autosave_delay_ms = 1000;
    std::string p = file("a.rkt", "(a)");
    app.open_file(p);
    type(app.documents[0], " b");

    // The wait starts when a frame first sees the edit, so it ends at 101.0. The repaint is asked
    // for 0.01 s later than the delay, so that the frame it brings falls after the deadline.
    run_at(100.0);
    EXPECT_EQ(disk(p), "(a)");
    EXPECT_TRUE(asked_for_repaint_after(1.01));

    type(app.documents[0], " c");  // a new revision restarts the wait
    run_at(100.5);
    // 101.2 is past the first deadline of 101.0, but the second edit was seen at 100.5 and moved
    // it to 101.5. The file must still hold the old text.
    run_at(101.2);
    EXPECT_EQ(disk(p), "(a)");
    // Exactly 1.0 s after the last edit was seen counts as due.
    run_at(101.5);
    EXPECT_EQ(disk(p), "(a) b c");
    EXPECT_FALSE(app::has_unsaved_changes(app.documents[0]));
}

// Steady typing (12.5 keys a second) never leaves the quiet delay: the
// text is written anyway once a change has waited a few seconds, so the
// file is never more than a few seconds of typing behind.
TEST_F(FrameLogic, AutosaveWritesDuringSteadyTyping) {
    App& app = make();
    app.settings.autosave = true;
    app.settings.autosave_delay_ms = 100;
    std::string p = file("a.rkt", "(a)");
    app.open_file(p);
    std::string typed = "(a)", on_disk = disk(p);
    int writes = 0;
    // The keys come 80 ms apart, which is less than the 100 ms delay, so a rule that waits for
    // quiet alone would not write once in these 10 seconds.
    for (int i = 0; i < 125; ++i) {
        type(app.documents[0], "x");
        typed += "x";
        run_at(100.0 + 0.08 * i);
        if (disk(p) != on_disk) {
            on_disk = disk(p);
            ++writes;
        }
        // What is on disk must be the text as it stood at some earlier key: whole, in order and
        // with nothing added.
        ASSERT_TRUE(typed.starts_with(on_disk)) << on_disk;
        EXPECT_LE(typed.size() - on_disk.size(), 40u) << "behind by more than 3.2 s of typing at key " << i;
    }
    // With at most 40 keys of lag, writes are due by keys 41, 82 and 123 at the latest, which
    // makes three.
    EXPECT_GE(writes, 3);
}

TEST_F(FrameLogic, AutosaveWithNoDelaySavesInTheFirstFrame) {
    App& app = make();
    app.settings.autosave = true;
    app.settings.autosave_delay_ms = 0;
    std::string p = file("a.rkt", "(a)");
    app.open_file(p);
    type(app.documents[0], "!");
    // With a delay of 0 the frame that first sees the edit also finds it due, so one frame is
    // enough.
    run_at(100.0);
    EXPECT_EQ(disk(p), "(a)!");
}

TEST_F(FrameLogic, AutosaveLeavesAlone) {
    enum Kind { Untitled, Clean, ReadOnly, ChangedOnDisk, SavePending, SettingOff };
    for (Kind kind : {Untitled, Clean, ReadOnly, ChangedOnDisk, SavePending, SettingOff}) {
        App& app = make();
        app.settings.autosave = kind != SettingOff;
        // With no delay, a document that autosave may write would be written in the single frame
        // below, so an unchanged file shows that the case was really left alone.
        app.settings.autosave_delay_ms = 0;
        int dialogs = 0;
        // Returning no path acts as a cancelled dialog. The count matters for the untitled
        // document, which has no path: autosave must not interrupt the user to ask for one.
        app.saves.dialog_override = [&](const std::string&, const std::optional<std::string>&) {
            ++dialogs;
            return std::optional<std::string>{};
        };
        std::string p = file("k.rkt", "(k)");
        if (kind == Untitled) app.new_file();
        else app.open_file(p);
        OpenDocument& doc = app.documents[0];
        if (kind != Clean) type(doc, " edit");
        if (kind == ReadOnly) doc.editor.read_only = true;
        if (kind == ChangedOnDisk) doc.disk_change_noticed = true;
        if (kind == SavePending) {
            // The pending save belongs to this document but goes to another path, as with a Save
            // As in progress. Autosave must not write the old path meanwhile.
            SaveRequest r;
            r.target = root_ + "/elsewhere/x.rkt";
            r.document_id = doc.id;
            app.saves.queue.queued.push_back(r);
        }
        run_at(100.0 + static_cast<int>(kind));
        EXPECT_EQ(disk(p), "(k)") << kind;
        EXPECT_EQ(dialogs, 0) << kind;
        app.saves.queue.queued.clear();
    }
}

TEST_F(FrameLogic, SettingsAreWrittenAtTheirDeadline) {
    App& app = make();
    std::string settings = config_ + "/settings.json";
    // Starts without a settings file, so that its existence later shows a write.
    std::filesystem::remove(settings);
    gui_.time = 100.0;
    app.schedule_settings_save();
    gui_.time = 100.3;
    app.schedule_settings_save();  // debounced: 0.4 s after the last change
    EXPECT_TRUE(asked_for_repaint_after(0.4));

    // The first request alone would have been due at 100.4. The second one moved the deadline to
    // 100.7, so nothing is written yet and 0.2 s remain.
    run_at(100.5);
    EXPECT_FALSE(std::filesystem::exists(settings));
    EXPECT_TRUE(asked_for_repaint_after(0.2));
    run_at(100.7);
    EXPECT_TRUE(std::filesystem::exists(settings));
    EXPECT_FALSE(app.settings_save_at);
    // Deletes the file and runs a later frame: one request leads to one write, and a cleared
    // deadline must not fire again.
    std::filesystem::remove(settings);
    run_at(101.5);
    EXPECT_FALSE(std::filesystem::exists(settings));
}

TEST_F(FrameLogic, FailedSettingsWriteIsReported) {
    App& app = make();
    // A plain file in place of the folder makes the write fail for any user, whereas removed
    // permissions would not stop root.
    std::filesystem::remove_all(config_);
    file("config", "a file where the folder should be");
    app.schedule_settings_save();
    run_at(gui_.time + 1.0);
    EXPECT_TRUE(std::any_of(app.toasts.begin(), app.toasts.end(), [](const Toast& t) {
        return t.kind == ToastKind::Error && t.message.starts_with("Could not save settings: ");
    }));
    // The deadline is cleared after a failure too. Otherwise each later frame would try again and
    // add another toast.
    EXPECT_FALSE(app.settings_save_at);
}

TEST_F(FrameLogic, AtMost256FolderEventsPerFrame) {
    App& app = make();
    app.open_project(folder("proj"));
    ASSERT_TRUE(app.workspace);
    // A private queue that holds more than a frame takes, standing in for
    // the index thread's.
    auto events = std::make_shared<BoundedChannel<FsEvent>>(1000);
    app.workspace->events = events;
    // The 300 events fit in the queue of 1000, so each send succeeds and the only limit at work is
    // the one for a frame.
    for (int i = 0; i < 300; ++i) {
        FsEvent e;
        e.kind = FsEventKind::access;
        e.paths = {app.workspace->root + "/f" + std::to_string(i)};
        ASSERT_EQ(events->try_send(e), SendResult::sent);
    }
    run_at(100.0);
    int left = 0;
    std::vector<FsEvent> rest;
    while (auto e = events->try_recv()) rest.push_back(std::move(*e)), ++left;
    // 300 - 256 = 44 events wait for the next frame. They are taken oldest first, so the first one
    // left is f256, counted from f0.
    EXPECT_EQ(left, 44);
    EXPECT_EQ(rest.front().paths[0], app.workspace->root + "/f256");
}

TEST_F(FrameLogic, DeveloperThemeChangesReloadTheThemes) {
    std::string dev = folder("dev/assets/themes");
    ::setenv("NORVALEN_DEV", (root_ + "/dev").c_str(), 1);
    // The variable is set only while make() runs, so the App has to read it as it is built.
    App& app = make();
    ::unsetenv("NORVALEN_DEV");
    ASSERT_TRUE(app.theme_watcher);
    // Puts in a recognisable value. A theme reload clears it so that the style is applied again,
    // which makes it a sign of whether a reload happened.
    app.style_applied_for = std::pair<std::string, float>{"stale", 1.0f};
    run_at(100.0);
    EXPECT_TRUE(app.style_applied_for);  // nothing changed yet
    for (int i = 0; i < 3; ++i) std::ofstream(dev + "/t" + std::to_string(i) + ".json") << "{}";
    // File events arrive in real time, so this polls for up to 500 * 10 ms = 5 s and goes on as
    // soon as one is waiting.
    for (int i = 0; i < 500 && !app.theme_signals.has_waiting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(app.theme_signals.has_waiting());
    run_at(100.1);
    EXPECT_FALSE(app.style_applied_for);
    EXPECT_EQ(app.theme.name, "Ovrel One Dark");

    // An attribute change, a deletion and a file that is no theme signal
    // nothing: by the time the next theme write has signalled, the watcher
    // has seen them all.
    while (app.theme_signals.try_recv()) {
    }
    std::filesystem::permissions(dev + "/t0.json", std::filesystem::perms::owner_read);
    std::filesystem::remove(dev + "/t1.json");
    std::ofstream(dev + "/t3.tmp") << "{}";
    // One event only: the theme file arrives by a rename.
    std::filesystem::rename(dev + "/t3.tmp", dev + "/t3.json");
    int signals = 0;
    for (int i = 0; i < 500 && signals == 0; ++i) {
        while (app.theme_signals.try_recv()) ++signals;
        if (signals == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(signals, 1);
}

TEST_F(FrameLogic, CloseButton) {
    {
        App& app = make();
        app.new_file();
        type(app.documents[0], "x");
        // The untitled document has text that exists nowhere else, so the close is held and the
        // user is asked.
        run_at(100.0, true);
        EXPECT_TRUE(last_.cancel_close);
        EXPECT_TRUE(std::holds_alternative<overlays::QuitConfirm>(app.overlay));

        // Once the quit is confirmed nothing is held.
        app.overlay = overlays::None{};
        // The overlay was emptied just before, so the last check also shows that no second
        // question is put up.
        app.quit_confirmed = true;
        run_at(100.1, true);
        EXPECT_FALSE(last_.cancel_close);
        EXPECT_TRUE(std::holds_alternative<overlays::None>(app.overlay));
    }
    {
        // A one-tab close still running its save: held, with no question.
        App& app = make();
        app.open_file(file("a.rkt", "(a)"));
        // Builds the state in which a tab's close is waiting for its own save. window_may_close()
        // must refuse, or the window could go before the text is written.
        PendingClose pending;
        pending.request = CloseTab{.document_id = app.documents[0].id};
        pending.targets = {app.documents[0].id};
        pending.saves_to_run = {app.documents[0].id};
        app.saves.queue.pending_close = pending;
        EXPECT_FALSE(app.window_may_close());
        EXPECT_TRUE(std::holds_alternative<overlays::None>(app.overlay));
        app.saves.queue.pending_close.reset();
    }
    {
        // An untouched new document has nothing to lose, so the window closes without a question.
        App& app = make();
        app.new_file();
        run_at(100.0, true);
        EXPECT_FALSE(last_.cancel_close);
        EXPECT_TRUE(std::holds_alternative<overlays::None>(app.overlay));
    }
}

TEST_F(FrameLogic, UpdateAnnouncements) {
    App& app = make();
    struct Step {
        // `requested` tells whether the user asked for the check. An available version is
        // announced either way, but once: the repeated 1.1.0 gives no toast, while 1.2.0 does.
        // Being up to date, ready or failed is reported only on request, so background checks stay
        // quiet.
        updater::Status status;
        bool requested;
        std::optional<std::string> toast;
    };
    // The release note is set inside a sentence: "Faster." keeps its own full stop, and the note
    // without one gets it added.
    const Step steps[] = {
        {updater::Checking{}, false, std::nullopt},
        {updater::UpToDate{}, false, std::nullopt},
        {updater::UpToDate{}, true, "Norvalen is up to date (1.0.0-beta.16)."},
        {updater::Available{"1.1.0", "Faster."}, false,
         "Norvalen 1.1.0 is available. Faster. Click Update in the status bar to download it."},
        {updater::Available{"1.1.0", "Faster."}, false, std::nullopt},
        {updater::Ready{"1.1.0"}, false, std::nullopt},
        {updater::Ready{"1.1.0"}, true,
         "Norvalen 1.1.0 is ready. It installs when you quit, or choose Restart to Update in the status bar."},
        {updater::Failed{"No network."}, false, std::nullopt},
        {updater::Failed{"No network."}, true, "No network."},
        {updater::Available{"1.2.0", "The update is not signed by the trusted release key"}, false,
         "Norvalen 1.2.0 is available. The update is not signed by the trusted release key. Click Update in the "
         "status bar to download it."},
    };
    double t = 100.0;
    for (const auto& s : steps) {
        app.toasts.clear();
        // Publishing only stores the status. The toast appears when the next frame's logic picks
        // it up, hence the run after it.
        app.updater.publish(s.status, s.requested);
        run_at(t += 1.0);
        if (s.toast) {
            ASSERT_EQ(app.toasts.size(), 1u) << *s.toast;
            EXPECT_EQ(app.toasts[0].message, *s.toast);
        } else {
            EXPECT_TRUE(app.toasts.empty()) << app.toasts[0].message;
        }
    }
    // The setting reaches the update thread's flag every frame.
    app.settings.check_for_updates = false;
    // The changed setting is carried over to the updater inside logic, so one more frame must run
    // before automatic() shows it.
    run_at(t + 1.0);
    EXPECT_FALSE(app.updater.automatic());
    EXPECT_FALSE(app.updater.check_now());
}

}  // namespace
}  // namespace nv
