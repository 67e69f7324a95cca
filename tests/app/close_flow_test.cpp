#include "app/close_flow.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "save_test_fixture.h"

namespace nv {
namespace {

using namespace save_test;

constexpr const char* kNewerEdits = "Newer edits remain open. Save again to include them.";
constexpr const char* kSavingFirst = "Saving before closing. Press Esc to keep files open.";

class CloseFlow : public SaveFixture {
protected:
    // These cases follow the queue call by call: a loaded machine must not
    // end a call's work early (the budget has a case of its own below).
    CloseFlow() { app->saves.queue.frame_budget = std::chrono::hours(1); }
    // What the frame logic does for saves and closes every frame.
    void frame() {
        saves::poll_saves(*app);
        app->continue_close();
    }
    // Saves finish on their own threads: frames go on until the queue is idle,
    // however slow the machine (a sanitizer build is).
    void frames() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!app->saves.queue.idle() && std::chrono::steady_clock::now() < deadline) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        frame();
    }
    bool open_id(uint64_t id) const {
        for (const auto& d : app->documents)
            if (d.id == id) return true;
        return false;
    }
    // A dirty text document saved from b.rkt-like files in the work folder.
    std::size_t dirty_file(const std::string& name, const std::string& edit = "(x)") {
        write_file(file(name), "#lang racket\n");
        auto i = open(file(name));
        type(i, edit);
        return i;
    }
    std::size_t dirty_wxme(const std::string& name) {
        auto i = dirty_file(name);
        app->documents[i].is_wxme = true;
        return i;
    }
    FakeWxmeServer server;
};

TEST_F(CloseFlow, SaveAllAndQuitSavesEveryDocumentThenQuits) {
    auto a = dirty_file("a.rkt");
    auto b = dirty_file("b.rkt", "(y)");
    app->install_update_on_exit = true;
    app->save_then_close(CloseQuit{});
    frames();
    EXPECT_EQ(read_file(file("a.rkt")), "#lang racket\n(x)");
    EXPECT_EQ(read_file(file("b.rkt")), "#lang racket\n(y)");
    EXPECT_FALSE(dirty(a));
    EXPECT_FALSE(dirty(b));
    EXPECT_TRUE(app->quit_confirmed);
    EXPECT_TRUE(app->install_update_on_exit);
    EXPECT_FALSE(app->saves.queue.pending_close);
}

TEST_F(CloseFlow, AFrameOutOfTimeStillStartsOneSave) {
    // A frame that is already over its budget when the close begins (a
    // loaded machine) still moves it on, one save per frame.
    app->saves.queue.frame_budget = std::chrono::nanoseconds(0);
    dirty_file("a.rkt");
    dirty_file("b.rkt", "(y)");
    dirty_file("c.rkt", "(z)");
    app->save_then_close(CloseQuit{});
    EXPECT_EQ(app->saves.queue.pending_close->saves_to_run.size(), 2u);
    frames();
    EXPECT_EQ(read_file(file("c.rkt")), "#lang racket\n(z)");
    EXPECT_TRUE(app->quit_confirmed);
}

TEST_F(CloseFlow, TypingWhileTheCloseWaitsKeepsTheProgramOpen) {
    server.install(*app);
    auto a = dirty_wxme("a.rkt");
    auto b = dirty_file("b.rkt");
    app->install_update_on_exit = true;
    app->save_then_close(CloseQuit{});
    // a's WXME save holds the folder, so b's save waits in the queue.
    EXPECT_EQ(last_message(), kSavingFirst);
    EXPECT_EQ(app->saves.queue.in_flight.size(), 1u);
    EXPECT_EQ(app->saves.queue.queued.size(), 1u);
    frame();
    EXPECT_FALSE(app->quit_confirmed);

    type(b, "(more)");
    server.succeed(0);
    frames();
    EXPECT_FALSE(dirty(a));
    EXPECT_TRUE(dirty(b));
    EXPECT_EQ(last_message(), kNewerEdits);
    EXPECT_FALSE(app->quit_confirmed);
    EXPECT_FALSE(app->install_update_on_exit);
    EXPECT_FALSE(app->saves.queue.pending_close);
}

TEST_F(CloseFlow, EscapeCancelsAHeldCloseAndTheSaveStillCompletes) {
    server.install(*app);
    auto a = dirty_wxme("a.rkt");
    const uint64_t id = app->documents[a].id;
    ASSERT_EQ(app->save_document(a, false, SaveMode::Save), SaveOutcome::Pending);
    app->request_close(CloseTab{id});
    ASSERT_TRUE(app->saves.queue.pending_close);
    EXPECT_TRUE(open_id(id));

    // A second close is refused while one is held.
    app->request_close(CloseQuit{});
    EXPECT_EQ(last_message(), "A save operation is pending. Retry closing when it finishes, or press Esc to keep files open.");
    app->save_then_close(CloseQuit{});
    EXPECT_EQ(last_message(),
              "A save operation is already pending. Wait for it to finish, or press Esc to keep files open.");
    EXPECT_TRUE(std::holds_alternative<CloseTab>(app->saves.queue.pending_close->request));

    app->cancel_pending_close();
    EXPECT_FALSE(app->saves.queue.pending_close);
    server.succeed(0);
    frames();
    EXPECT_TRUE(open_id(id));
    EXPECT_FALSE(dirty(a));
    EXPECT_EQ(read_file(file("a.rkt")), "WXME:#lang racket\n(x)");
}

TEST_F(CloseFlow, ClosingATabWaitsForItsSave) {
    server.install(*app);
    auto a = dirty_wxme("a.rkt");
    auto b = dirty_wxme("b.rkt");
    const uint64_t ida = app->documents[a].id, idb = app->documents[b].id;
    app->save_document(a, false, SaveMode::Save);
    app->request_close(CloseTab{ida});
    frame();
    EXPECT_TRUE(open_id(ida));
    server.succeed(0);
    frames();
    EXPECT_FALSE(open_id(ida));
    EXPECT_TRUE(app->toasts.empty()) << last_message();

    // Edited while its save runs: it stays open with the notice.
    auto bi = static_cast<std::size_t>(std::find_if(app->documents.begin(), app->documents.end(),
                                                    [&](const OpenDocument& d) { return d.id == idb; }) -
                                       app->documents.begin());
    app->save_document(bi, false, SaveMode::Save);
    app->request_close(CloseTab{idb});
    type(bi, "(later)");
    server.succeed(1);
    frames();
    EXPECT_TRUE(open_id(idb));
    EXPECT_EQ(last_message(), kNewerEdits);
}

TEST_F(CloseFlow, DiscardAndQuitWaitsForASaveInFlightOnly) {
    server.install(*app);
    auto a = dirty_wxme("a.rkt");
    dirty_file("b.rkt");
    app->save_document(a, false, SaveMode::Save);
    app->request_close(CloseQuit{.discard = true});
    frame();
    EXPECT_FALSE(app->quit_confirmed);
    server.succeed(0);
    frames();
    EXPECT_TRUE(app->quit_confirmed);
    // The other document was discarded, not saved.
    EXPECT_EQ(read_file(file("b.rkt")), "#lang racket\n");
}

TEST_F(CloseFlow, FailedOrCancelledSaveEndsTheCloseSilently) {
    auto u = add(std::nullopt, "#lang racket\n");
    app->documents[u].untitled_number = 1;
    type(u, "(x)");
    dialog_answer.reset();
    app->save_then_close(CloseQuit{});
    frames();
    EXPECT_EQ(dialog_names, std::vector<std::string>{"Untitled.rkt"});
    EXPECT_FALSE(app->quit_confirmed);
    EXPECT_FALSE(app->saves.queue.pending_close);
    EXPECT_TRUE(app->toasts.empty()) << last_message();
    EXPECT_TRUE(dirty(u));

    // A save that fails on disk reports its own error and ends the close.
    app->documents.clear();
    auto a = dirty_file("a.rkt");
    write_file(file("a.rkt"), "changed outside");
    app->save_then_close(CloseQuit{});
    frames();
    EXPECT_FALSE(app->quit_confirmed);
    EXPECT_TRUE(last_message().starts_with("Save conflict at ")) << last_message();
    EXPECT_TRUE(dirty(a));
}

TEST_F(CloseFlow, SaveAllWithNothingUnsavedDoesNothing) {
    write_file(file("a.rkt"), "#lang racket\n");
    auto a = open(file("a.rkt"));
    app->save_all();
    frames();
    EXPECT_TRUE(app->toasts.empty());
    EXPECT_FALSE(app->saves.queue.pending_close);
    EXPECT_FALSE(app->quit_confirmed);
    EXPECT_EQ(app->documents.size(), 1u);

    // Save All saves without closing or quitting.
    type(a, "(x)");
    app->save_all();
    frames();
    EXPECT_FALSE(dirty(a));
    EXPECT_EQ(app->documents.size(), 1u);
    EXPECT_FALSE(app->quit_confirmed);
    EXPECT_TRUE(app->toasts.empty()) << last_message();
}

TEST_F(CloseFlow, ADocumentEditedBeforeItsCloseSaveStartsIsNotSaved) {
    server.install(*app);
    // Fill the pipeline: one WXME save in flight holds the folder, 31 more
    // wait behind it, so the close cannot start its own save yet.
    auto w = dirty_wxme("w.rkt");
    ASSERT_EQ(app->save_document(w, false, SaveMode::Save), SaveOutcome::Pending);
    for (int n = 0; n < 31; ++n) {
        auto i = dirty_file(fmt::format("f{}.rkt", n));
        ASSERT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Pending);
    }
    auto x = dirty_file("x.rkt");
    app->save_then_close(CloseQuit{});
    ASSERT_TRUE(app->saves.queue.pending_close);
    const uint64_t xid = app->documents[x].id;
    EXPECT_EQ(app->saves.queue.size(), 32u);
    EXPECT_TRUE(app->saves.queue.is_pending(xid));
    EXPECT_EQ(last_message(), kSavingFirst);

    type(x, "(typed)");
    server.succeed(0);
    frames();
    EXPECT_EQ(read_file(file("x.rkt")), "#lang racket\n");
    EXPECT_EQ(read_file(file("f30.rkt")), "#lang racket\n(x)");
    EXPECT_EQ(last_message(), kNewerEdits);
    EXPECT_FALSE(app->quit_confirmed);
}

TEST_F(CloseFlow, SaveAllAndQuitAcrossTwoProjectTabs) {
    auto a = dirty_file("a.rkt");
    // A second project tab, not current, holding one unsaved document.
    auto b = dirty_file("b.rkt", "(y)");
    ProjectTab other = ProjectTab::empty();
    other.documents.push_back(std::move(app->documents[b]));
    app->documents.erase(app->documents.begin() + static_cast<std::ptrdiff_t>(b));
    app->project_tabs.push_back(std::move(other));
    ASSERT_EQ(app->current_project, 0u);
    EXPECT_EQ(app->unsaved_document_names().size(), 2u);

    app->save_then_close(CloseQuit{});
    frames();
    EXPECT_EQ(read_file(file("a.rkt")), "#lang racket\n(x)");
    EXPECT_EQ(read_file(file("b.rkt")), "#lang racket\n(y)");
    EXPECT_FALSE(dirty(a));
    EXPECT_EQ(app->current_project, 0u);  // the current tab came back
    EXPECT_TRUE(app->unsaved_document_names().empty());
    EXPECT_TRUE(app->quit_confirmed);
    EXPECT_TRUE(app->window_close_requested);
}

}  // namespace
}  // namespace nv
