/*
 * Checks how events from a Racket child process turn into per-document state: transcript entries,
 * editor marks, the log, memory readings and end notices. RunnerPump works with a real child:
 * ready() runs the first frame so that a spare runner exists, run() hands that runner a program,
 * and frames_until() keeps running frame logic until the document's flags show the wanted state.
 * eval() needs the runner that run() stored. RunnerEvents has no backend and passes hand-made
 * events straight to the handlers, or queues them in a channel through attach(), for cases where
 * exact numbers or timing matter. Both kinds of test read their results from the RacketDocState
 * and the editor of an open document.
 */
#include "app/runner_events.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>

#include "app/racket_ui.h"
#include "app_fixture.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

// Null when the entry holds another alternative, so tests assert the pointer before they read
// through it. The result points into the entry and must not be used after the transcript changes.
const transcript::Text* text_entry(const TranscriptEntry& e) { return std::get_if<transcript::Text>(&e); }
const transcript::Notice* notice_entry(const TranscriptEntry& e) { return std::get_if<transcript::Notice>(&e); }

// Keeps transcript order and skips other entries, so comparing the whole result also proves that
// no extra notice was added.
std::vector<std::string> notices(const RacketDocState& r) {
    std::vector<std::string> out;
    for (const auto& e : r.transcript)
        if (auto* n = notice_entry(e)) out.push_back(n->text);
    return out;
}

// Both flags count: run() raises the two together, and a queued eval can keep `running` up after
// the definitions are done.
bool is_ready(const RacketDocState& r) { return !r.running && !r.definitions_running; }

// A real runner from the App's installed scripts, streaming through the
// frame logic's pump.
class RunnerPump : public AppFixture {
protected:
    // With no paths, a new untitled document becomes documents[0], so tests can use index 0 either
    // way. The one frame run here is what has to bring up the backend and the spare runner that
    // take_runner() hands out. The checks are EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    App& ready(std::vector<std::string> paths = {}) {
        const bool untitled = paths.empty();
        App& app = make(std::move(paths));
        if (untitled) app.new_file();
        app.logic(++frames_);
        EXPECT_TRUE(app.racket.backend);
        EXPECT_TRUE(app.racket.spare_runner.has_value());
        return app;
    }
    // The counter is raised before the call, so successive frames get the numbers 1, 2, 3 and so
    // on.
    void frame(App& app) { app.logic(++frames_); }
    template <class Done>
    bool frames_until(App& app, Done done) {
        // `done` is asked after the frame, so it sees what that frame drained. The pause leaves
        // the child time to produce output, and the deadline turns a stalled child into a failed
        // assertion in the caller instead of a hang.
        for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
            frame(app);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Runs `source` as documents[index]'s program, as a Run does.
    void run(App& app, std::size_t index, std::string source) {
        OpenDocument& doc = app.documents[index];
        auto process = racket_ui::take_runner(app);
        // ASSERT leaves run() and not the test that called it; the error text is streamed so that
        // the log shows why no runner came.
        ASSERT_TRUE(process) << process.error();
        RunRequest request;
        request.path = doc.path;
        request.source = std::move(source);
        request.options = racket_ui::default_run_options();
        // The process is moved into the send and comes back wrapped as the document's runner, so
        // `process` must not be used from here on.
        auto runner = racket_ui::send_run_command(std::move(*process), request);
        ASSERT_TRUE(runner) << runner.error();
        doc.racket.runner = std::move(*runner);
        // Raised by hand before the next frame. Without this is_ready() would hold at once, and a
        // wait on it would end before the program had produced anything.
        doc.racket.running = doc.racket.definitions_running = true;
    }
    // Raises `running` alone, since the definitions are already in place; callers therefore wait
    // for that one flag to drop.
    void eval(App& app, std::size_t index, std::string source) {
        RacketDocState& r = app.documents[index].racket;
        ASSERT_TRUE(r.runner);
        racket_ui::send_eval(*r.runner, std::move(source));
        r.running = true;
    }
    uint64_t frames_ = 0;
};

TEST_F(RunnerPump, ThreeLinesOutAndOneErrLeaveTwoTextEntries) {
    App& app = ready();
    // Three writes to one stream and then one to the other. Neighbouring output of the same stream
    // is joined into one entry and a change of stream starts a new one, so the result is the same
    // however the text is split into events.
    run(app, 0, "#lang racket/base\n(displayln \"a\")\n(displayln \"b\")\n(displayln \"c\")\n(eprintf \"e\\n\")\n");
    RacketDocState& r = app.documents[0].racket;
    ASSERT_TRUE(frames_until(app, [&] { return is_ready(r); }));
    ASSERT_EQ(r.transcript.size(), 2u);
    ASSERT_TRUE(text_entry(r.transcript[0]));
    EXPECT_EQ(text_entry(r.transcript[0])->text, "a\nb\nc\n");
    EXPECT_EQ(text_entry(r.transcript[0])->stream, OutputStream::Out);
    ASSERT_TRUE(text_entry(r.transcript[1]));
    EXPECT_EQ(text_entry(r.transcript[1])->text, "e\n");
    EXPECT_EQ(text_entry(r.transcript[1])->stream, OutputStream::Err);
    EXPECT_FALSE(r.waiting_for_input);
    // The run took the spare and a new spare waits.
    EXPECT_TRUE(app.racket.spare_runner.has_value());
    EXPECT_TRUE(app.racket.racket_version.has_value());
}

TEST_F(RunnerPump, ARuntimeErrorIsMarkedAtItsPlaceAndTheReplSeesTheDefinitions) {
    // The text is both saved to the file and sent as the program, so positions reported by Racket
    // fit the text in the editor.
    const std::string source = "#lang racket\n(define (first-of x) (car x))\n(+ 1 (first-of 5))\n";
    std::string path = file("first.rkt", source);
    App& app = ready({path});
    run(app, 0, source);
    OpenDocument& doc = app.documents[0];
    RacketDocState& r = doc.racket;
    ASSERT_TRUE(frames_until(app, [&] { return is_ready(r); }));

    // Keeps the last error found. The pointer leads into the transcript and is not used after the
    // clear() below.
    const transcript::Error* error = nullptr;
    for (const auto& e : r.transcript)
        if (auto* x = std::get_if<transcript::Error>(&e)) error = x;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->in_definitions);
    EXPECT_EQ(error->report.kind, RacketErrorKind::Runtime);
    ASSERT_FALSE(error->report.srclocs.empty());
    // Offsets count from 0: the first line with its line break takes 13 characters, and (car x)
    // starts at column 21 of the second, so pos is 13 + 21 = 34. It is 7 characters long, which
    // makes the mark run from 34 to 41, end excluded. Lines count from 1.
    const Srcloc& at = error->report.srclocs[0];
    EXPECT_EQ(at.path, path);
    EXPECT_EQ(at.line, 2u);
    EXPECT_EQ(at.col, 21u);
    EXPECT_EQ(at.pos, 34u);
    EXPECT_EQ(at.span, 7u);
    EXPECT_EQ(error->report.stack.size(), 2u);
    EXPECT_THAT(doc.editor.marks, ::testing::ElementsAre(Mark{34, 41, 0}));
    ASSERT_EQ(doc.editor.diagnostics.size(), 1u);
    EXPECT_EQ(doc.editor.diagnostics[0].message, error->report.message);
    EXPECT_EQ(doc.editor.diagnostics[0].start, 34u);
    EXPECT_FALSE(doc.editor.diagnostics[0].hide_while_editing);
    // The caret is moved to the start of the error as well.
    EXPECT_EQ(doc.editor.document.buffer.selection.head(), 34u);

    // At the prompt: the definitions are there, and an error located in
    // the interactions (no path) marks nothing.
    r.transcript.clear();
    // Works only if the program's first-of is visible at the prompt: the car of a one-element list
    // gives 7. The single entry expected below is the value, as eval() itself puts nothing in the
    // transcript.
    eval(app, 0, "(first-of (list 7))");
    ASSERT_TRUE(frames_until(app, [&] { return !r.running; }));
    ASSERT_EQ(r.transcript.size(), 1u);
    auto* value = std::get_if<transcript::Value>(&r.transcript[0]);
    ASSERT_TRUE(value);
    EXPECT_THAT(value->pieces, ::testing::ElementsAre(transcript::ValuePiece{std::string("7")}));

    eval(app, 0, "(car 5)");
    ASSERT_TRUE(frames_until(app, [&] { return !r.running; }));
    auto* repl_error = std::get_if<transcript::Error>(&r.transcript.back());
    ASSERT_TRUE(repl_error);
    EXPECT_FALSE(repl_error->in_definitions);
    // The one mark and the one diagnostic are those of the earlier run; the prompt's error neither
    // adds to them nor removes them.
    EXPECT_EQ(doc.editor.marks.size(), 1u);
    EXPECT_EQ(doc.editor.diagnostics.size(), 1u);
}

TEST_F(RunnerPump, AnUntitledProgramsErrorIsMarkedWhileTheDefinitionsRun) {
    App& app = ready();
    const std::string source = "#lang racket\n(car 5)\n";
    // The document has no path, so the editor must hold the same text that is run for the offset
    // to make sense: (car 5) follows a first line of 13 characters and starts at 13.
    type(app.documents[0], source);
    run(app, 0, source);
    OpenDocument& doc = app.documents[0];
    ASSERT_TRUE(frames_until(app, [&] { return is_ready(doc.racket); }));
    ASSERT_EQ(doc.editor.marks.size(), 1u);
    EXPECT_EQ(doc.editor.marks[0].start, 13u);
    EXPECT_EQ(doc.editor.marks[0].kind, 0u);
}

TEST_F(RunnerPump, AnExitShowsItsCodeAndTheEndAddsNothingWithoutStandardError) {
    App& app = ready();
    run(app, 0, "#lang racket/base\n(exit 1)\n");
    RacketDocState& r = app.documents[0].racket;
    // Waits for the runner to be dropped, not for the exit notice, so that a second notice from
    // the end of the process would be caught by the comparison below.
    ASSERT_TRUE(frames_until(app, [&] { return !r.runner.has_value(); }));
    EXPECT_THAT(notices(r), ::testing::ElementsAre("Program exited with code 1."));
    EXPECT_FALSE(r.running);
}

TEST_F(RunnerPump, ClosingTheRunnersInputEndsItWithTheEndNotice) {
    App& app = ready();
    run(app, 0, "#lang racket/base\n");
    RacketDocState& r = app.documents[0].racket;
    ASSERT_TRUE(frames_until(app, [&] { return is_ready(r); }));
    // Dropping the queue closes the child's input, and the runner then ends by itself. No exit
    // code is announced on this path, so the general end notice appears, unlike after (exit 1).
    r.runner->process().parts().stdin_queue.reset();
    ASSERT_TRUE(frames_until(app, [&] { return !r.runner.has_value(); }));
    EXPECT_THAT(notices(r), ::testing::ElementsAre("The program has ended."));
}

TEST_F(RunnerPump, AKilledProgramEndsWithTheLastSixLinesOfStandardError) {
    App& app = ready();
    // The process id in the name keeps test processes running at the same time from releasing each
    // other's program.
    const std::filesystem::path go =
        std::filesystem::temp_directory_path() / ("nv-runner-go-" + std::to_string(::getpid()));
    // A file left by an earlier run would let the program go on before the test has set up its
    // state.
    std::filesystem::remove(go);
    // On the word the program writes more to standard error than its pipe
    // holds, then its last lines, and kills itself: they are still unread
    // when its output ends, and only the reader's wait for standard error
    // brings them into the end notice.
    run(app, 0,
        "#lang racket/base\n(require ffi/unsafe racket/os)\n"
        "(define e (open-output-file \"/dev/stderr\" #:exists 'append))\n"
        "(printf \"waiting\\n\")\n(flush-output)\n"
        "(let wait () (unless (file-exists? \"" + go.string() + "\") (sleep 0.01) (wait)))\n"
        "(for ([i 8]) (fprintf e \"~a\\n\" (make-string 12000 #\\x)))\n"
        "(for ([i (in-range 1 9)]) (fprintf e \"line ~a\\r\\n\" i))\n(flush-output e)\n"
        "((get-ffi-obj \"kill\" #f (_fun _int _int -> _int)) (getpid) 9)\n");
    RacketDocState& r = app.documents[0].racket;
    // The printed word shows that the program is up and about to poll for the file. A prefix is
    // enough, since later output may be joined to the same entry.
    ASSERT_TRUE(frames_until(app, [&] {
        for (const auto& e : r.transcript)
            if (auto* t = text_entry(e); t && t->text.starts_with("waiting")) return true;
        return false;
    }));
    // Set by hand to prove that the end of the runner clears a pause at the memory limit, which no
    // event in this test would create.
    r.memory_pause = std::pair<std::uint64_t, std::uint64_t>{70, 64};
    { std::ofstream(go) << "go"; }
    ASSERT_TRUE(frames_until(app, [&] { return !r.runner.has_value(); }));
    std::filesystem::remove(go);
    EXPECT_THAT(notices(r), ::testing::ElementsAre(
                                "The program has ended.\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8"));
    EXPECT_FALSE(r.running);
    EXPECT_FALSE(r.memory_pause);
    EXPECT_FALSE(r.memory_mb);
}

TEST_F(RunnerPump, QueuedEvalsGoOutAtReadyAndAFailedSendSaysSo) {
    App& app = ready();
    run(app, 0, "#lang racket/base\n(define x 2)\n");
    RacketDocState& r = app.documents[0].racket;
    // Queued before any frame has run, while the document still counts as running its definitions;
    // the text has to wait for the runner's Ready event.
    r.pending_evals = {"(* x 21)"};
    // Waits for the definitions alone. is_ready() would also wait for the queued eval and so hide
    // the moment at which it was sent.
    ASSERT_TRUE(frames_until(app, [&] { return !r.definitions_running; }));
    EXPECT_TRUE(r.pending_evals.empty());
    EXPECT_TRUE(r.running);  // the queued eval went out
    ASSERT_TRUE(frames_until(app, [&] { return !r.running; }));
    auto* value = std::get_if<transcript::Value>(&r.transcript.back());
    ASSERT_TRUE(value);
    EXPECT_THAT(value->pieces, ::testing::ElementsAre(transcript::ValuePiece{std::string("42")}));
    // Ids start at 1, and the one eval sent so far used it up.
    EXPECT_EQ(r.runner->next_eval_id, 2u);

    // The runner's input is gone: the queued text cannot be sent.
    r.runner->process().shutdown();
    r.pending_evals = {"(+ 1 2)"};
    // The runner has been shut down, so its Ready event is made by hand to trigger the sending of
    // the queue.
    racket_ui::handle_run_event(app, 0, run_event::Ready{std::nullopt});
    EXPECT_FALSE(r.running);
    EXPECT_TRUE(r.runner->send_failed);
    // A failed send uses up an id too, 2 in this case, while `running` drops so that the document
    // does not wait for an answer.
    EXPECT_EQ(r.runner->next_eval_id, 3u);
    auto* said = text_entry(r.transcript.back());
    ASSERT_TRUE(said);
    EXPECT_EQ(said->stream, OutputStream::Err);
    EXPECT_EQ(said->text, "Could not send to the program: stdin closed");
}

TEST_F(RunnerPump, AFloodIsDrainedAtMost128EventsPerFrameAndArrivesInOrder) {
    App& app = ready();
    run(app, 0, "#lang racket/base\n(for ([i (in-range 600)]) (log-warning (format \"w~a\" i)) (display i))\n");
    RacketDocState& r = app.documents[0].racket;
    std::size_t most = 0;
    // Drains directly instead of through frame(), because the count handled by one call is needed.
    // The 600 log records alone take at least five calls at 128 events each, so the limit is sure
    // to come into play.
    for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
        // The frame's own pump, measured by what it handled.
        most = std::max(most, racket_ui::drain_runner_events(app, 0));
        if (is_ready(r)) break;
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(is_ready(r));
    EXPECT_LE(most, 128u);
    ASSERT_EQ(r.log.size(), 600u);
    // The number in each message is its place in the program's loop, so a lost, doubled or
    // reordered record shows up at its index.
    for (std::size_t i = 0; i < r.log.size(); ++i) ASSERT_EQ(r.log[i].message, fmt::format("w{}", i));
}

TEST_F(RunnerPump, ARunTakesTheSpareUnlessItDiedAndAlwaysLeavesANewOne) {
    App& app = ready();
    // Noted before the take, so that the runner handed out can be recognised as the spare and not
    // a newly started one.
    auto spare_child = app.racket.spare_runner->parts().child;
    auto taken = racket_ui::take_runner(app);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(taken->parts().child, spare_child);
    ASSERT_TRUE(app.racket.spare_runner.has_value());

    // Shut down but left in its place: take_runner() has to notice that the waiting spare is dead,
    // start another for the caller and still leave a new spare.
    app.racket.spare_runner->shutdown();
    auto dead = app.racket.spare_runner->parts().child;
    auto fresh = racket_ui::take_runner(app);
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_NE(fresh->parts().child, dead);
    EXPECT_TRUE(fresh->is_running());
    EXPECT_TRUE(app.racket.spare_runner.has_value());
}

TEST_F(RunnerPump, AProgramInAParkedProjectTabRunsToItsEnd) {
    // Far more events than the runner's channel holds, then a file as the
    // sign that the program got past them.
    const std::string done = file("done.txt", "");
    // file() is used to get a path in the test's folder; the file itself must go, since its
    // appearance is the signal waited for below.
    std::filesystem::remove(done);
    App& app = ready();
    run(app, 0,
        fmt::format("#lang racket/base\n(for ([i (in-range 3000)]) (printf \"line ~a of the output\\n\" i)"
                    " (when (zero? (modulo i 10)) (log-warning \"w\")))\n"
                    "(with-output-to-file \"{}\" (lambda () (display 1)) #:exists 'truncate)\n",
                    done));
    // Opening a project adds a second tab and makes it current, which parks the tab whose program
    // is running.
    app.open_project(folder("project"));
    ASSERT_EQ(app.project_tabs.size(), 2u);
    ASSERT_NE(app.current_project, 0u);
    ASSERT_TRUE(frames_until(app, [&] { return std::filesystem::exists(done); }))
        << "the parked tab's program stalled";
    // The document is now reached through its parked tab, as app.documents belongs to the current
    // project.
    RacketDocState& r = app.project_tabs[0].documents[0].racket;
    ASSERT_TRUE(frames_until(app, [&] { return is_ready(r); }));
    // One warning for every tenth number from 0 to 2990 makes 300, so none was lost while the tab
    // was parked.
    EXPECT_EQ(r.log.size(), 300u);
}

// ---- events made here: cases a runner cannot be made to send on cue ----

class RunnerEvents : public AppFixture {
protected:
    // An App with one untitled document and no backend.
    App& make_one() {
        App& app = make();
        app.new_file();
        auto& b = app.documents[0].editor.document.buffer;
        // Removes whatever text the new document starts with, so offsets in the tests count from
        // the text they type themselves.
        b.apply_edits({Edit{"", 0, b.len_chars()}}, std::nullopt, UndoKind::Other);
        return app;
    }
    // A document whose runner's channel the test fills itself.
    Sender<RunEvent> attach(App& app, std::size_t index, std::size_t capacity = 1024) {
        auto [tx, rx] = make_channel<RunEvent>(capacity);
        // Empty process parts mean that no child stands behind this runner; only its event channel
        // is real.
        app.documents[index].racket.runner.emplace(RunnerProcess(ProcessParts{}, std::move(rx)));
        // The move has to be written out, because a name from a structured binding is not moved
        // implicitly on return.
        return std::move(tx);
    }
};

TEST_F(RunnerEvents, DrainingStopsAt128EventsAndWhenTheTimeIsUp) {
    App& app = make_one();
    auto tx = attach(app, 0);
    for (int i = 0; i < 300; ++i) {
        RunEvent e = run_event::Memory{1};
        // try_send() gives a false result when the event was accepted; 300 events fit into the
        // default capacity of 1024.
        ASSERT_FALSE(tx.try_send(e));
    }
    const int repaints = gui_.repaints;
    EXPECT_EQ(racket_ui::drain_runner_events(app, 0), 128u);
    EXPECT_EQ(gui_.repaints, repaints);  // reaching the count asks nothing
    // With no time to spend, nothing is handled, and a repaint is requested so that another frame
    // comes for the waiting events. The 300 events are then used up as 128, 0, 128 and 44.
    EXPECT_EQ(racket_ui::drain_runner_events(app, 0, {128, std::chrono::nanoseconds(0)}), 0u);
    EXPECT_GT(gui_.repaints, repaints);
    EXPECT_EQ(racket_ui::drain_runner_events(app, 0), 128u);
    EXPECT_EQ(racket_ui::drain_runner_events(app, 0), 44u);
}

TEST_F(RunnerEvents, OutputAndValueImages) {
    App& app = make_one();
    RacketDocState& r = app.documents[0].racket;
    std::vector<std::uint64_t> ids;
    // Stands in for the real decoder: it records the ids it is given, and refuses the picture
    // named "bad" so that the fallback can be tested.
    app.racket.runner_services.decode_output_image = [&](const ImageData& img,
                                                         std::uint64_t id) -> std::optional<transcript::ImagePiece> {
        if (img.png == "bad") return std::nullopt;
        ids.push_back(id);
        return transcript::ImagePiece{id, float(img.width), float(img.height)};
    };
    // Picture ids are built from the time in milliseconds, so a fixed clock makes them
    // predictable. With an empty transcript the first picture gets 2500.
    gui_.time = 2.5;
    racket_ui::handle_run_event(app, 0, run_event::Output{OutputStream::Out, "after", ImageData{"ok", 3, 4}});
    ASSERT_EQ(r.transcript.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<transcript::Value>(r.transcript[0]));  // the image first
    EXPECT_EQ(text_entry(r.transcript[1])->text, "after");
    EXPECT_THAT(ids, ::testing::ElementsAre(2500u));

    // When the picture cannot be decoded, the value's plain text is shown in its place.
    racket_ui::handle_run_event(app, 0, run_event::Value{"[image]", {ImageData{"bad", 1, 1}}});
    auto* shown = std::get_if<transcript::Value>(&r.transcript.back());
    ASSERT_TRUE(shown);
    EXPECT_THAT(shown->pieces, ::testing::ElementsAre(transcript::ValuePiece{std::string("[image]")}));

    ids.clear();
    racket_ui::handle_run_event(app, 0,
                                run_event::Value{"", {TextSegment{"a"}, ImageData{"ok", 1, 1}, ImageData{"ok", 1, 1}}});
    auto* mixed = std::get_if<transcript::Value>(&r.transcript.back());
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->pieces.size(), 3u);
    // 3 entries before it: 2500 + 100 × 3 + the segment's index.
    EXPECT_THAT(ids, ::testing::ElementsAre(2801u, 2802u));
}

TEST_F(RunnerEvents, PicturesGoBackToTheImageCacheWhenTheirEntriesGo) {
    App& app = make_one();
    app.new_file();
    std::vector<std::uint64_t> released;
    app.racket.runner_services.release_output_image = [&](std::uint64_t id) { released.push_back(id); };
    // Pairs a piece of text with the picture, so the ids have to be found among pieces of
    // different kinds.
    const auto picture = [](std::uint64_t id) {
        return transcript::Value{{std::string("x"), transcript::ImagePiece{id, 1, 1}}};
    };
    RacketDocState& r = app.documents[0].racket;
    // Past 3000 entries the oldest 500 go, with the pictures among them.
    for (std::uint64_t i = 1; i <= transcript::kMaxEntries + 1; ++i) r.push_transcript(picture(i));
    // Ids of dropped pictures wait in dropped_images until the pump passes them to
    // release_output_image. Here 3001 entries were pushed, so pictures 1 to 500 are released,
    // oldest first.
    racket_ui::pump_runners(app);
    ASSERT_EQ(released.size(), transcript::kTrimEntries);
    EXPECT_EQ(released.front(), 1u);
    EXPECT_EQ(released.back(), transcript::kTrimEntries);
    EXPECT_TRUE(r.dropped_images.empty());

    // Clearing gives back the rest; a second pump releases nothing again.
    released.clear();
    r.clear_transcript();
    racket_ui::pump_runners(app);
    racket_ui::pump_runners(app);
    // 3001 pushed less the 500 already released leaves 2501; a second release of the same id would
    // raise the count.
    EXPECT_EQ(released.size(), transcript::kMaxEntries + 1 - transcript::kTrimEntries);

    // A closed tab's pictures go with it.
    released.clear();
    app.documents[1].racket.push_transcript(picture(9001));
    // Closing releases the pictures right away, without a pump, as the document's state will not
    // be there for a later one.
    app.close_document(app.documents[1].id, true);
    EXPECT_THAT(released, ::testing::ElementsAre(9001u));
}

TEST_F(RunnerEvents, LogKeepsItsFirst5000Records) {
    App& app = make_one();
    for (int i = 0; i < 5001; ++i)
        racket_ui::handle_run_event(app, 0, run_event::Log{"warning", std::nullopt, fmt::format("m{}", i)});
    const auto& log = app.documents[0].racket.log;
    // Messages m0 to m4999 stay and m5000 is refused. The log keeps its start, while the
    // transcript drops its oldest entries.
    ASSERT_EQ(log.size(), 5000u);
    EXPECT_EQ(log.back().message, "m4999");
}

TEST_F(RunnerEvents, CoverageMergesSpansIntoMarksWithANotice) {
    // Spans are given as start and length, and come back as start and end. 3 to 8, 0 to 5 and 8 to
    // 10 overlap or touch and become 0 to 10; the empty span at 20 disappears; 30 to 39 is cut at
    // the text length of 35.
    EXPECT_THAT(racket_ui::merge_uncovered({{3, 5}, {0, 5}, {8, 2}, {20, 0}, {30, 9}}, 35),
                ::testing::ElementsAre(std::pair<std::uint64_t, std::uint64_t>{0, 10},
                                       std::pair<std::uint64_t, std::uint64_t>{30, 35}));
    App& app = make_one();
    type(app.documents[0], "#lang racket\n(define (f x) x)\n");
    OpenDocument& doc = app.documents[0];
    // Kind 2 marks uncovered code and is replaced by each new coverage result; the kind 0 mark
    // beside it belongs to an error and has to survive.
    doc.editor.marks.push_back(Mark{1, 2, 2});
    doc.editor.marks.push_back(Mark{1, 2, 0});
    racket_ui::handle_run_event(app, 0, run_event::Coverage{{}, {{0, 5}, {3, 5}, {8, 2}}});
    EXPECT_THAT(doc.editor.marks, ::testing::ElementsAre(Mark{1, 2, 0}, Mark{0, 10, 2}));
    racket_ui::handle_run_event(app, 0, run_event::Coverage{{}, {{0, 2}, {5, 2}}});
    racket_ui::handle_run_event(app, 0, run_event::Coverage{{}, {}});
    // The notice counts merged spans: three overlapping or touching ones are reported as 1
    // expression, while 0 to 2 and 5 to 7 stay apart and count as 2.
    EXPECT_THAT(notices(doc.racket),
                ::testing::ElementsAre("1 expression was not covered (highlighted).",
                                       "2 expressions were not covered (highlighted).",
                                       "All expressions were covered by tests."));
}

TEST_F(RunnerEvents, FailedTestsMarkTheirFormsAndTheRestPass) {
    App& app = make_one();
    const std::string text =
        "(check-expect (f 1) 2)\n(check-expect (f 2) 3)\n(check-expect 1 1)\n(define (f x) x)\n";
    type(app.documents[0], text);
    app.racket.runner_services.test_failure_text = [](const std::string& m) { return "summary: " + m; };
    // Leaves the path empty, which ties the position to the document that was run.
    auto at = [](std::uint64_t pos) {
        Srcloc s;
        s.pos = pos;
        return s;
    };
    TestReport report;
    report.total = 3;
    report.passed = 1;
    // Offsets 5 and 10 both lie in the first check form, 0 to 22. Offset 75 lies in the define,
    // outside any check, and marks a single character. The last failure names another file and
    // gets no mark here, though it still counts in the transcript entry.
    report.failures = {{"one", at(5)}, {"two", at(10)}, {"outside", at(75)}, {"elsewhere", Srcloc{"/else.rkt", 1, 0, 3, 1}}};
    racket_ui::handle_run_event(app, 0, run_event::Tests{report});
    const auto& marks = app.documents[0].editor.test_results;
    // Failures come first, in report order; then the check forms without a failure, at 23 to 45
    // and 46 to 64, are marked as passed with no text.
    EXPECT_THAT(marks, ::testing::ElementsAre(TestResult{"summary: one", 0, 22, true},
                                              TestResult{"summary: two", 0, 22, true},
                                              TestResult{"summary: outside", 75, 76, true},
                                              TestResult{"", 23, 45, false}, TestResult{"", 46, 64, false}));
    auto* entry = std::get_if<transcript::Tests>(&app.documents[0].racket.transcript.back());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->failures.size(), 4u);
    EXPECT_EQ(entry->total, 3u);
    ASSERT_TRUE(app.documents[0].racket.last_tests);
}

TEST_F(RunnerEvents, APauseInAnotherOpenFileSwitchesToIt) {
    std::string a = file("a.rkt", "#lang racket\n(f)\n");
    std::string b = file("b.rkt", "#lang racket\n(define (f) 1)\n");
    App& app = make({a, b});
    app.active = 0;
    // An old pause mark, kind 3, in the file that is left behind: a new pause has to remove it
    // there as well as set one in the other file.
    app.documents[0].editor.marks.push_back(Mark{0, 1, 3});
    PausedState paused;
    paused.srcloc = Srcloc{b, 2, 0, 13, 13};
    racket_ui::handle_run_event(app, 0, run_event::Paused{paused});
    EXPECT_EQ(app.active, 1u);
    EXPECT_TRUE(app.documents[0].editor.marks.empty());
    EXPECT_THAT(app.documents[1].editor.marks, ::testing::ElementsAre(Mark{13, 26, 3}));
    // The pause state stays with the document whose program runs, while the mark goes to the file
    // where it stopped, at 13 to 13 + 13 = 26.
    EXPECT_TRUE(app.documents[0].racket.debug_pause.has_value());
    EXPECT_FALSE(app.documents[1].racket.debug_pause.has_value());
    EXPECT_TRUE(app.layout.find_panel(PanelItem{PanelItem::Kind::Debugger, 0}).has_value());

    // Sent for document 0, yet the mark to clear is in document 1, so resuming has to look beyond
    // the running document.
    racket_ui::handle_run_event(app, 0, run_event::Resumed{});
    EXPECT_TRUE(app.documents[1].editor.marks.empty());
    EXPECT_FALSE(app.documents[0].racket.debug_pause.has_value());
}

TEST_F(RunnerEvents, MemoryReadingsFreezeWhilePausedAtTheLimit) {
    App& app = make_one();
    RacketDocState& r = app.documents[0].racket;
    racket_ui::handle_run_event(app, 0, run_event::Memory{30});
    EXPECT_EQ(r.memory_mb, 30u);
    // The limit event carries the usage, 65, and the limit, 64. The usage becomes the shown
    // reading, and the later 70 is ignored while the pause lasts.
    racket_ui::handle_run_event(app, 0, run_event::MemoryLimit{65, 64});
    racket_ui::handle_run_event(app, 0, run_event::Memory{70});
    EXPECT_EQ(r.memory_mb, 65u);
    EXPECT_EQ(r.memory_pause, (std::pair<std::uint64_t, std::uint64_t>{65, 64}));
    EXPECT_TRUE(app.layout.find_panel(PanelItem{PanelItem::Kind::Interactions, 0}).has_value());
}

TEST_F(RunnerEvents, EndOfTheRunnerNotices) {
    EXPECT_EQ(racket_ui::last_lines("a\r\nb\nc", 2), "b\nc");
    EXPECT_EQ(racket_ui::last_lines("", 6), "");
    App& app = make_one();
    RacketDocState& r = app.documents[0].racket;
    auto tx = attach(app, 0);
    racket_ui::handle_run_event(app, 0, run_event::Exit{1});
    // Standard error holds nothing but white space and the exit code has been told already, so no
    // second notice follows; the runner is dropped all the same.
    racket_ui::handle_run_event(app, 0, run_event::Terminated{"  \n"});
    EXPECT_THAT(notices(r), ::testing::ElementsAre("Program exited with code 1."));
    EXPECT_FALSE(r.runner.has_value());

    r.transcript.clear();
    // The Terminated event above removed the runner, so a new one is put in place for the second
    // case.
    attach(app, 0);
    racket_ui::handle_run_event(app, 0, run_event::Exit{-3});
    // Error text is worth a notice even after an exit code. The empty piece after the final line
    // break counts as a line, so the last six are 3 to 7 and that empty one.
    racket_ui::handle_run_event(app, 0, run_event::Terminated{"1\n2\n3\n4\n5\n6\n7\n"});
    EXPECT_THAT(notices(r), ::testing::ElementsAre("Program exited with code -3.",
                                                   "The program has ended.\n3\n4\n5\n6\n7\n"));
}

TEST_F(RunnerEvents, AStepperThatEndsSilentlySaysItStopped) {
    App& app = make_one();
    auto& stepper = app.documents[0].racket.stepper.emplace();
    // Text of white space alone says nothing to the user, so a fixed message replaces it; "boom"
    // below is kept as it came.
    racket_ui::handle_stepper_events(app, 0, {stepper_event::Terminated{" \n"}});
    EXPECT_EQ(stepper.error, "The stepper stopped.");
    EXPECT_TRUE(stepper.finished);

    // emplace() destroys the finished stepper and starts a fresh one, so the earlier reference is
    // not used again.
    auto& second = app.documents[0].racket.stepper.emplace();
    racket_ui::handle_stepper_events(app, 0, {stepper_event::Terminated{"boom"}});
    EXPECT_EQ(second.error, "boom");

    // A first step is shown at once.
    type(app.documents[0], "(+ 1 2)\n");
    auto& third = app.documents[0].racket.stepper.emplace();
    Step step;
    // Covers (+ 1 2), 7 characters from offset 0, which gives the kind 1 mark from 0 to 7 checked
    // below.
    step.before_src = SrcSpan{0, 7};
    racket_ui::handle_stepper_events(app, 0, {step, stepper_event::Finished{1}});
    EXPECT_TRUE(third.finished);
    EXPECT_TRUE(third.highlight_shown);
    EXPECT_EQ(third.step_images.size(), 1u);
    EXPECT_THAT(app.documents[0].editor.marks, ::testing::ElementsAre(Mark{0, 7, 1}));
}

TEST_F(RunnerEvents, AStepperThatDiesAfterItsStepsHasNotFinishedWell) {
    App& app = make_one();
    type(app.documents[0], "(+ 1 2)\n");
    auto& stepper = app.documents[0].racket.stepper.emplace();
    Step step;
    step.before_src = SrcSpan{0, 7};
    // No Finished event came before the end, so the error text is kept even though a step was
    // received, and the pending pause is cleared.
    racket_ui::handle_stepper_events(app, 0, {step, stepper_event::Paused{1}, stepper_event::Terminated{"killed\n"}});
    EXPECT_EQ(stepper.error, "killed\n");
    EXPECT_TRUE(stepper.finished);
    EXPECT_FALSE(stepper.paused);

    // A clean finish keeps no error.
    auto& clean = app.documents[0].racket.stepper.emplace();
    // The same end after a Finished event, and with no error text, counts as normal and brings no
    // "stopped" message.
    racket_ui::handle_stepper_events(app, 0, {step, stepper_event::Finished{1}, stepper_event::Terminated{""}});
    EXPECT_FALSE(clean.error.has_value());
}

}  // namespace
}  // namespace nv
