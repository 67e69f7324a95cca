/*
 * Steps an App frame by frame against a running Racket server and checks how requests are sent,
 * answered and tied back to documents. An edit arms a deadline in GUI time, a frame that reaches
 * it sends the check and files a continuation under the request id, and the outcome for that id
 * updates the document. Tests either wait for a real reply or plant a continuation and hand
 * racket_ui::apply_results an outcome of their own. Pauses are set exactly through gui_.time,
 * while server replies take real time. The ServerRequestHelpers tests call plain functions without
 * an App.
 */
#include "app/server_requests.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "app/racket_ui.h"
#include "app_fixture.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

// Adds a frame counter and stepping helpers to the App fixture. Tests that start with make()
// instead of ready() have run no frame here before their first own step.
class ServerRequests : public AppFixture {
protected:
    // A running App with its server up and the document's first version
    // seen by the scheduler.
    App& ready(std::vector<std::string> paths = {}) {
        App& app = make(std::move(paths));
        // Counting up before the call makes the first frame number 1; frame() continues the same
        // count, so no number is used twice within a test.
        app.logic(++frames_);
        EXPECT_TRUE(app.racket.server.has_value());
        return app;
    }
    void frame(App& app) { app.logic(++frames_); }
    // Frames (GUI time standing still) until `done` holds, at most 2 minutes.
    template <class Done>
    bool frames_until(App& app, Done done) {
        // The limit is real time from the steady clock, because the server works in its own
        // process whatever the GUI clock says. The sleep keeps the loop from spinning. On timeout
        // the result is false, which callers turn into a test failure with ASSERT_TRUE.
        for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
            frame(app);
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::size_t checks_in_flight(const App& app) const {
        std::size_t n = 0;
        // The map also holds other kinds of request, such as MacroSteps, so its size would not do
        // as the count.
        for (const auto& [id, c] : app.racket.continuations) n += std::holds_alternative<continuation::CheckSyntax>(c);
        return n;
    }
    uint64_t frames_ = 0;
};

// The pause is 0.45 s of GUI time. Five edits 0.3 s apart cover 1.5 s, well over the pause, and
// still send nothing because an edit starts the wait again.
TEST_F(ServerRequests, BackgroundCheckWaitsForAPauseAndRunsOncePerVersion) {
    std::string path = file("a.rkt", "#lang racket\n(define (f x) x)\n(f nope)\n");
    App& app = ready({path});
    OpenDocument& doc = app.documents.at(0);
    frame(app);
    // The new text has armed a deadline, but GUI time has not moved, so nothing may be sent yet.
    EXPECT_TRUE(doc.racket.check_deadline.has_value());
    EXPECT_EQ(checks_in_flight(app), 0u);
    // Typing keeps pushing the deadline back.
    for (int i = 0; i < 5; ++i) {
        gui_.time += 0.3;
        type(doc, " ");
        frame(app);
        EXPECT_EQ(checks_in_flight(app), 0u);
    }
    // The wake-up is requested for 0.46 s, just beyond the 0.45 s pause, so the frame it causes
    // finds the deadline already passed.
    EXPECT_THAT(gui_.take_delayed(), ::testing::Contains(0.46));
    gui_.time += 0.45;
    frame(app);
    EXPECT_EQ(checks_in_flight(app), 1u);
    ASSERT_TRUE(doc.racket.check_in_flight.has_value());
    ASSERT_TRUE(frames_until(app, [&] { return doc.racket.check_result.has_value(); }));
    // A result carries the revision it was made from; only when that equals the buffer's revision
    // does it describe the text on screen.
    EXPECT_EQ(doc.racket.check_version, doc.editor.document.buffer.revision);
    EXPECT_FALSE(doc.racket.check_in_flight.has_value());
    ASSERT_EQ(doc.editor.diagnostics.size(), 1u);
    EXPECT_EQ(doc.editor.diagnostics[0].message, "nope: unbound identifier");
    // The first line takes 13 characters and the second 17, so "(f nope)" starts at 30 and "nope"
    // at 33. The five typed spaces do not shift it, so they must lie behind it.
    EXPECT_EQ(doc.editor.diagnostics[0].start, 33u);
    // Nothing new to check: no second request for the same text.
    gui_.time += 5;
    frame(app);
    EXPECT_EQ(checks_in_flight(app), 0u);
    EXPECT_FALSE(doc.racket.check_deadline.has_value());
}

// The setting is consulted when an edit would arm a deadline, not when an armed one runs out. The
// deadline from the first frame therefore still sends its check after the switch, while the later
// edit leaves none behind.
TEST_F(ServerRequests, OfflineCheckingArmsNothingButAnArmedDeadlineFires) {
    App& app = ready();
    app.new_file();
    OpenDocument& doc = app.documents.back();
    frame(app);
    ASSERT_TRUE(doc.racket.check_deadline.has_value());
    app.settings.online_check_syntax = false;
    type(doc, "(+ 1 2)\n");
    gui_.time += 1;
    frame(app);
    EXPECT_EQ(checks_in_flight(app), 1u);  // the one armed before
    type(doc, "1\n");
    gui_.time += 1;
    frame(app);
    EXPECT_FALSE(doc.racket.check_deadline.has_value());
}

// The last argument of request_check_syntax is force, true for a check the user asked for. For
// unchanged text a forced request finds the running check and raises its flag instead of sending
// another.
TEST_F(ServerRequests, ASecondRequestForTheSameTextOnlyForcesTheFirst) {
    App& app = ready();
    app.new_file();
    ASSERT_EQ(app.documents.size(), 1u);
    type(app.documents[0], "(+ 1 2)\n");
    racket_ui::request_check_syntax(app, 0, false);
    auto first = app.documents[0].racket.check_in_flight;
    racket_ui::request_check_syntax(app, 0, true);
    EXPECT_EQ(app.documents[0].racket.check_in_flight, first);
    ASSERT_EQ(checks_in_flight(app), 1u);
    // begin() is enough here because the check is the first continuation; std::get would throw if
    // another kind of request came before it.
    EXPECT_TRUE(std::get<continuation::CheckSyntax>(app.racket.continuations.begin()->second).force);

    // An edit during the forced check sends a forced check of the new text
    // and the old one ends without a word.
    type(app.documents[0], "(+ 3 4)\n");
    // This request is not forced itself. It takes the force over from the check it replaces, so
    // the user still gets the answer they asked for, now about the new text.
    racket_ui::request_check_syntax(app, 0, false);
    ASSERT_EQ(checks_in_flight(app), 1u);
    EXPECT_NE(app.documents[0].racket.check_in_flight, first);
    EXPECT_TRUE(std::get<continuation::CheckSyntax>(app.racket.continuations.begin()->second).force);
    ASSERT_TRUE(frames_until(app, [&] { return app.documents[0].racket.check_result.has_value(); }));
    // Exactly one toast: the forced check reports its outcome, and the replaced one adds nothing.
    EXPECT_THAT(toast_texts(), ::testing::ElementsAre("Check Syntax: no errors"));
}

TEST_F(ServerRequests, UntitledDocumentsTakeTurns) {
    App& app = ready();
    app.new_file();
    app.new_file();
    type(app.documents[0], "(define a 1)\n");
    type(app.documents[1], "(define b 2)\n");
    frame(app);
    // Half a second is past the 0.45 s pause, so both documents are due in the same frame and have
    // to compete for the one background check.
    gui_.time += 0.5;
    frame(app);
    // One is out; the other stays armed until it comes back.
    EXPECT_EQ(checks_in_flight(app), 1u);
    EXPECT_TRUE(app.documents[1].racket.check_deadline.has_value());
    ASSERT_TRUE(frames_until(app, [&] {
        return app.documents[0].racket.check_result && app.documents[1].racket.check_result;
    }));
    for (auto& d : app.documents) EXPECT_EQ(d.racket.check_version, d.editor.document.buffer.revision);
}

// A cancelled outcome whose version equals the current revision means that the text on screen is
// still unchecked. Its deadline is set to the present GUI time, so it is due at once instead of
// after another pause.
TEST_F(ServerRequests, AServerCancelledCheckOfCurrentTextIsArmedAgain) {
    App& app = ready();
    app.new_file();
    type(app.documents[0], "#lang racket\n");
    const auto v = app.documents[0].editor.document.buffer.revision;
    // The continuation is planted under a made-up id and holds the document's id, the checked
    // revision and the force flag; nothing is sent to the server.
    app.racket.continuations[999999] = continuation::CheckSyntax{app.documents[0].id, v, false};
    // Cleared first, so a deadline found at the end can only come from apply_results.
    app.documents[0].racket.check_deadline.reset();
    std::map<std::uint64_t, ServerOutcome> results;
    results[999999] = fail("cancelled");
    racket_ui::apply_results(app, std::move(results));
    EXPECT_EQ(app.documents[0].racket.check_deadline, gui_.time);
}

// A background check past its time limit is said once in the editor and
// not repeated for the same text; F2 says the same; the user's own Check
// Syntax gets the long limit; an edit makes the text checkable again.
TEST_F(ServerRequests, ATimedOutCheckIsNotRepeatedInTheBackground) {
    App& app = ready();
    app.new_file();
    OpenDocument& doc = app.documents[0];
    type(doc, "#lang racket\n(define x 1)\n");
    const auto v = doc.editor.document.buffer.revision;
    // An unforced check is planted, so the time limit can be reported without waiting 30 seconds
    // for it.
    app.racket.continuations[999998] = continuation::CheckSyntax{doc.id, v, false};
    std::map<std::uint64_t, ServerOutcome> results;
    results[999998] = fail(RacketServer::time_limit_text());
    racket_ui::apply_results(app, std::move(results));
    std::vector<std::string> said;
    for (const Diagnostic& d : doc.editor.diagnostics) said.push_back(d.message);
    EXPECT_THAT(said, ::testing::ElementsAre("Check Syntax stopped after 30 seconds on this file"));
    // The message covers the 12 characters of "#lang racket", which is the first line without its
    // newline.
    EXPECT_EQ(doc.editor.diagnostics[0].end, 12u);

    // A deadline of 0.0 is already due, so this frame would send a check if the timed-out revision
    // were not remembered. The direct unforced request below has to be held back in the same way.
    doc.racket.check_deadline = 0.0;
    frame(app);
    racket_ui::request_check_syntax(app, 0, false);
    racket_ui::handle_editor_event(app, 0, editor_event::Rename{14});
    EXPECT_EQ(checks_in_flight(app), 0u);
    // The single toast comes from the Rename event, a user action; the frame and the unforced
    // request stay silent.
    EXPECT_THAT(toast_texts(), ::testing::ElementsAre("Check Syntax stopped after 30 seconds on this file"));

    racket_ui::request_check_syntax(app, 0, true);
    ASSERT_TRUE(doc.racket.check_in_flight);
    // The force flag decides the limit: 300 s for the user's own check, 30 s for a background one.
    EXPECT_EQ(app.racket.server->pending().at(*doc.racket.check_in_flight).limit, 300s);
    // The forced check is removed by hand from the server, the continuations and the document. If
    // it were still in flight, the next request would inherit its force and with it the long
    // limit.
    app.racket.server->cancel(*doc.racket.check_in_flight);
    app.racket.continuations.clear();
    doc.racket.check_in_flight.reset();

    // One space is enough: the revision changes, and the remembered timeout belongs to the old
    // one.
    type(doc, " ");
    racket_ui::request_check_syntax(app, 0, false);
    ASSERT_TRUE(doc.racket.check_in_flight);
    EXPECT_EQ(app.racket.server->pending().at(*doc.racket.check_in_flight).limit, 30s);
}

TEST_F(ServerRequests, CompletionWordsOncePerModulePath) {
    std::string a = file("a.rkt", "#lang racket\n(define x 1)\n");
    std::string b = file("b.rkt", "#lang racket\n(define y 2)\n");
    App& app = ready({a, b});
    // Two open files name the same language, yet it is asked for once. asked_languages is filled
    // when the request goes out, before any words have arrived.
    EXPECT_THAT(app.racket.asked_languages, ::testing::ElementsAre("racket"));
    ASSERT_TRUE(frames_until(app, [&] { return app.racket.completion_words.contains("racket"); }));
    auto words = app.racket.completion_words["racket"];
    EXPECT_THAT(*words, ::testing::Contains("define"));
    // The one reply has to reach both documents, and in each of them both the editor and the
    // Racket input.
    for (auto& d : app.documents) {
        EXPECT_EQ(d.editor.server_words, words);
        EXPECT_EQ(d.racket.input.server_words, words);
    }
}

TEST_F(ServerRequests, GoToDefinitionChecksFirstThenSelectsTheBinding) {
    std::string path = file("g.rkt", "#lang racket\n(define (twice v) (* 2 v))\n(twice 4)\n");
    App& app = ready({path});
    // Offset 42 lies inside the use of "twice" on the third line, which covers 41 to 46. Without a
    // check result there are no arrows to follow, so this event only starts a check and says so.
    racket_ui::handle_editor_event(app, 0, editor_event::GoToDefinition{42});
    EXPECT_THAT(toast_texts(), ::testing::Contains("Checking the current buffer; try the action again when Check Syntax finishes."));
    OpenDocument& doc = app.documents[0];
    ASSERT_TRUE(frames_until(app, [&] { return doc.racket.check_result.has_value(); }));
    // The first event is not replayed when the check ends, so the same action has to be sent
    // again.
    racket_ui::handle_editor_event(app, 0, editor_event::GoToDefinition{42});
    const auto& sel = doc.editor.document.buffer.selection;
    ASSERT_EQ(sel.ranges.size(), 1u);
    // The binding "twice" covers 22 to 27: 13 characters of the first line plus the 9 of "(define
    // (". Taking min and max leaves the direction of the selection open.
    EXPECT_EQ(std::min(sel.ranges[0].anchor, sel.ranges[0].head), 22u);
    EXPECT_EQ(std::max(sel.ranges[0].anchor, sel.ranges[0].head), 27u);
}

TEST_F(ServerRequests, BlueBoxesFromTheCheckCacheAndAfterACacheMissFromTheSource) {
    std::string path = file("b.rkt", "#lang racket\n(map add1 '(1 2))\n");
    App& app = ready({path});
    OpenDocument& doc = app.documents[0];
    racket_ui::request_check_syntax(app, 0, false);
    ASSERT_TRUE(frames_until(app, [&] { return doc.racket.check_result.has_value(); }));
    ASSERT_TRUE(doc.racket.check_result->cache_id.has_value());
    // The pointer rests on "add1": the box is anchored at the symbol's start.
    racket_ui::handle_editor_event(app, 0, editor_event::HoverLookup{19});
    ASSERT_TRUE(frames_until(app, [&] { return doc.editor.bluebox.has_value(); }));
    // "(map " begins at 13, so "add1" covers 18 to 22 and a pointer at 19 is moved back to 18.
    EXPECT_EQ(doc.editor.bluebox->offset, 18u);
    EXPECT_THAT(doc.editor.bluebox->lines, ::testing::Contains(::testing::HasSubstr("add1")));
    // The same position and text again asks nothing.
    const std::uint64_t next = app.racket.server->next_id();
    racket_ui::handle_editor_event(app, 0, editor_event::HoverLookup{19});
    EXPECT_EQ(app.racket.server->next_id(), next);

    // A cache entry the server no longer has: one more request, with the
    // source, answers.
    doc.racket.check_result->cache_id = 987654321;
    // The old box has to go first, or the wait below would end at once on the answer for "add1".
    doc.editor.bluebox.reset();
    racket_ui::handle_editor_event(app, 0, editor_event::HoverLookup{15});
    ASSERT_TRUE(frames_until(app, [&] { return doc.editor.bluebox.has_value(); }));
    EXPECT_EQ(doc.editor.bluebox->offset, 14u);
    EXPECT_THAT(doc.editor.bluebox->lines, ::testing::Contains(::testing::HasSubstr("map")));
    // The useless cache id is dropped after the miss, so a later lookup does not try it again.
    EXPECT_FALSE(doc.racket.check_result->cache_id.has_value());
    // Two ids were used: one for the lookup that missed the cache and one for the retry with the
    // source.
    EXPECT_EQ(app.racket.server->next_id(), next + 2);
}

TEST_F(ServerRequests, AKilledServerFailsItsCheckAndANewOneChecksTheNextEdit) {
    std::string path = file("k.rkt", "#lang racket\n(define z 1)\n");
    App& app = ready({path});
    OpenDocument& doc = app.documents[0];
    racket_ui::request_check_syntax(app, 0, false);
    ::kill(app.racket.server->process()->parts().child->child.pid(), SIGKILL);
    ::testing::internal::CaptureStderr();
    // The dead server sends no reply, so the check can only end by being failed. Frames must run
    // for that, because the App notices the loss while handling them.
    ASSERT_TRUE(frames_until(app, [&] { return !doc.racket.check_in_flight; }));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, ::testing::HasSubstr("norvalen: backend: the Racket server stopped"));
    // The edit arms a new deadline, and 0.5 s of GUI time takes it past the pause, so a background
    // check is what brings up the second server.
    type(doc, "(define w 2)\n");
    frame(app);
    gui_.time += 0.5;
    frame(app);
    ASSERT_TRUE(frames_until(app, [&] { return doc.racket.check_result.has_value(); }));
    EXPECT_EQ(app.racket.server->starts(), 2u);
}

// A prefix is removed only if it is a non-empty path followed by a line and a column number.
// "a.rkt::7: x" has no line and ":3:7: x" has no path, so both stay whole. The colon of a drive
// letter does not end the path.
TEST(ServerRequestHelpers, ErrorMessagesLoseTheirLocation) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\x\\a.rkt:3:7: f: bad syntax", "f: bad syntax"},
        {"/tmp/a.rkt:12:0: nope: unbound identifier", "nope: unbound identifier"},
        {"nope: unbound identifier", "nope: unbound identifier"},
        {"a.rkt::7: x", "a.rkt::7: x"},
        {":3:7: x", ":3:7: x"},
        {"no separator", "no separator"},
    };
    for (const auto& c : cases) EXPECT_EQ(racket_ui::shorten_error_message(c.in), c.out) << c.in;
}

// A check that ends after a run reported its error replaces its own
// diagnostics only: the run's stays until the next run or an edit.
TEST(ServerRequestHelpers, ACheckResultKeepsTheRunsError) {
    EditorView view("#lang racket\n(car 1)\n(f x)\n", 1);
    // The last field separates the two kinds: false for the run's error, which stays, and true for
    // a check's diagnostic, which the new result replaces.
    const Diagnostic run_error{std::nullopt, "car: contract violation", 13, 20, DiagnosticSeverity::Error, false};
    view.diagnostics = {run_error, Diagnostic{std::nullopt, "old", 21, 26, DiagnosticSeverity::Error, true}};
    CheckSyntaxResult r;
    r.unused_requires = {{1, 12}};
    (void)racket_ui::install_check_result(view, r, std::nullopt);
    ASSERT_EQ(view.diagnostics.size(), 2u);
    EXPECT_EQ(view.diagnostics[0], run_error);
    EXPECT_EQ(view.diagnostics[1].message, "Unused require");
}

// Asking at either end of a lexical arrow gives the binding and all its uses, sorted and without
// duplicates. Offset 16 lies in the use {15, 18}, which leads to the binding {1, 4} and from there
// to {10, 13}. The fourth arrow repeats the first and adds nothing.
TEST(ServerRequestHelpers, BindingRangesAndLinks) {
    CheckSyntaxResult r;
    r.arrows = {Arrow{{1, 4}, {10, 13}, racket::ArrowKind::lexical, true},
                Arrow{{20, 22}, {30, 32}, racket::ArrowKind::imported, true},
                Arrow{{1, 4}, {15, 18}, racket::ArrowKind::lexical, true},
                Arrow{{1, 4}, {10, 13}, racket::ArrowKind::lexical, false}};
    using R = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(racket_ui::binding_ranges_at(r, 16), (R{{1, 4}, {10, 13}, {15, 18}}));
    EXPECT_EQ(racket_ui::binding_ranges_at(r, 1), (R{{1, 4}, {10, 13}, {15, 18}}));
    // Ranges are half-open, so 4 is already outside {1, 4}. Offset 31 does lie in an arrow, but an
    // imported one, which yields no ranges.
    EXPECT_TRUE(racket_ui::binding_ranges_at(r, 4).empty());
    EXPECT_TRUE(racket_ui::binding_ranges_at(r, 31).empty());
    EXPECT_EQ(racket_ui::file_url("/d/x.html", "a"), "file:///d/x.html#a");
    // A Windows path keeps its backslashes and drive letter; only the space is escaped.
    EXPECT_EQ(racket_ui::file_url("C:\\Program Files\\Racket\\doc\\reference\\pairs.html",
                                  "(def._((quote._~23~25kernel)._car))"),
              "file://C:\\Program%20Files\\Racket\\doc\\reference\\pairs.html#(def._((quote._~23~25kernel)._car))");
    // In the path, "#" and "?" must be escaped or they would begin the fragment or the query, and
    // "%" or it would read as an escape. The fragment has its own set, including quotes, angle
    // brackets and the backquote. The non-ASCII letter is left as it is.
    EXPECT_EQ(racket_ui::file_url("/a b#c%d?e/\u00e9.html", std::string("x y\"#%<>`z")),
              "file:///a%20b%23c%25d%3Fe/\u00e9.html#x%20y%22%23%25%3C%3E%60z");
    // With both optional fields empty the entry yields no link instead of a broken one.
    EXPECT_EQ(racket_ui::doc_link_url(DocEntry{0, 1, "x", std::nullopt, std::nullopt}), std::nullopt);
}

}  // namespace
}  // namespace nv

namespace nv {
namespace {

TEST_F(ServerRequests, MacroStepsFillTheDocumentAndAnErrorIsSaidEvenForAClosedOne) {
    App& app = make();
    app.new_file();
    OpenDocument& doc = app.documents[0];
    // Starts in the loading state with no steps, as the panel is while it waits for a reply.
    doc.racket.macro_state = MacroState{{}, 0, true};
    MacroStep step;
    step.type = "Macro transformation";
    step.name = "swap!";
    app.racket.continuations[7] = continuation::MacroSteps{doc.id};
    std::map<std::uint64_t, ServerOutcome> results;
    results[7] = ServerReply{server_reply::MacroSteps{{step, step}}};
    racket_ui::apply_results(app, std::move(results));
    ASSERT_TRUE(doc.racket.macro_state.has_value());
    EXPECT_FALSE(doc.racket.macro_state->loading);
    EXPECT_EQ(doc.racket.macro_state->index, 0u);
    EXPECT_EQ(doc.racket.macro_state->steps.size(), 2u);
    // Success is shown in the panel alone; toasts are kept for failures.
    EXPECT_TRUE(app.toasts.empty());

    // A cancelled request is said too; so is a failure for a document that is gone.
    app.racket.continuations[8] = continuation::MacroSteps{doc.id};
    // No open document has this id, so the failure has no panel to go to and the toast is all that
    // is left of it.
    app.racket.continuations[9] = continuation::MacroSteps{doc.id + 1000};
    results.clear();
    results[8] = fail("cancelled");
    results[9] = fail("boom");
    racket_ui::apply_results(app, std::move(results));
    // The open document's panel keeps the failure to show.
    ASSERT_TRUE(doc.racket.macro_state.has_value());
    EXPECT_EQ(doc.racket.macro_state->error, std::optional<std::string>("cancelled"));
    EXPECT_FALSE(doc.racket.macro_state->loading);
    // Results are applied in ascending id order, so 8 is reported before 9. Unlike a cancelled
    // background check, a cancelled stepper request is not sent again but reported.
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Macro stepper: cancelled", "Macro stepper: boom"}));
}

class WxmeThroughServer : public testing::AppFixture {};

// WXME is the format DrRacket uses for programs with embedded images. The files come from the
// installed realm package, so the test depends on that Racket installation. Text and image are
// asserted separately, since either could be lost in the conversion.
TEST_F(WxmeThroughServer, DistributionFilesOpenWithTheirImage) {
    App& app = make();
    for (const char* name : {"ufo-source.rkt", "new-ufo-source.rkt"}) {
        const std::string path = std::string("/usr/share/racket/pkgs/realm/chapter5/") + name;
        auto loaded = app.load_file(path);
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        ASSERT_TRUE(loaded->wxme.has_value());
        EXPECT_EQ(loaded->wxme->images.size(), 1u) << name;
        EXPECT_NE(loaded->text.find("big-bang"), std::string::npos) << name;
        EXPECT_TRUE(loaded->wxme->unsupported.empty());
    }
}

TEST_F(WxmeThroughServer, ARunWithoutAServerSaysSo) {
    App& app = make();
    // Marking the backend as already ensured keeps load_file from starting a server, so the load
    // has to fail with a message instead of waiting.
    app.racket.backend_ensured = true;
    auto loaded = app.load_file("/usr/share/racket/pkgs/realm/chapter5/ufo-source.rkt");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "The Racket server is not running.");
}

}  // namespace
}  // namespace nv
