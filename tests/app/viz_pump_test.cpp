/*
 * Runs small Racket programs through an App and checks the recording that the visualizer leaves in
 * the document's `viz`. A test opens a file, starts the Visualize command, then lets frames pass
 * until a condition holds, because steps, output and the end of the process arrive over later
 * frames. The recording and the runner have separate lives: steps outlast a runner that was killed
 * or exited, and a runner can go on answering after its recording is finished. Tests therefore
 * choose whether to wait for the recording, for an idle runner or for the runner to be gone.
 */
#include <gmock/gmock.h>

#include "app/racket_commands.h"
#include "app/racket_ui.h"
#include "app/runner_events.h"
#include "racket_run_fixture.h"
#include "util/utf8.h"

namespace nv {
namespace {

using testing::RacketRunFixture;

class VizPump : public RacketRunFixture {
protected:
    // Visualizes the only open document, a file holding `source`.
    RacketDocState& visualize(App& app) {
        racket_ui::run_racket_command(app, Command::Visualize);
        RacketDocState& r = app.documents[0].racket;
        EXPECT_TRUE(r.runner.has_value());
        return r;
    }
    // Finished recording and idle runner are separate conditions, so a test that goes on to use
    // both waits for `recorded` and `ready` together.
    static bool recorded(const RacketDocState& r) { return r.viz && r.viz->recording.finished; }
    static bool ready(const RacketDocState& r) { return !r.running && !r.definitions_running; }
    // Looks at the pieces of value entries and wants the whole piece to match, so an echoed "(+ 40
    // 2)" or a longer text containing the number does not count.
    static bool has_value(const RacketDocState& r, std::string_view text) {
        for (const auto& e : r.transcript)
            if (auto* v = std::get_if<transcript::Value>(&e))
                for (const auto& p : v->pieces)
                    if (auto* s = std::get_if<std::string>(&p); s && *s == text) return true;
        return false;
    }
};

TEST_F(VizPump, FactOfThreeIsRecordedAndNavigable) {
    const std::string source = "#lang racket\n(define (fact n) (if (= n 0) 1 (* n (fact (- n 1)))))\n(fact 3)\n";
    App& app = make_with_file("fact.rkt", source);
    RacketDocState& r = visualize(app);
    // Edited before the recording arrives: the positions still point into
    // the text that ran.
    app.documents[0].editor.document.buffer.set_text("#lang racket\n");
    ASSERT_TRUE(frames_until(app, [&] { return recorded(r) && ready(r); }));
    const visualizer::VizRecording& rec = r.viz->recording;
    // The define is at depth 0. The four calls, for 3 down to 0, take two steps each at depths 1
    // to 4; the returns are steps 9 to 12, from depth 4 back to 1; the result and the end are at 0
    // again.
    EXPECT_EQ(rec.depths, (std::vector<std::uint64_t>{0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 3, 2, 1, 0, 0}));
    ASSERT_EQ(rec.steps.size(), 15u);
    EXPECT_EQ(rec.steps[1].kind, "call");
    EXPECT_EQ(rec.steps[14].kind, "end");
    EXPECT_EQ(rec.steps[14].failed, false);
    EXPECT_FALSE(rec.truncated);
    EXPECT_EQ(rec.max_steps, 1500u);
    EXPECT_EQ(rec.source, utf8::decode(source));
    const VizStep& call = rec.steps[1];
    ASSERT_TRUE(call.pos);
    // `pos` and `span` count in the decoded text, so the piece is cut from `rec.source` and
    // encoded afterwards.
    EXPECT_EQ(utf8::encode(rec.source.substr(*call.pos, call.span)), "(fact 3)");
    // The innermost return changed no frame: all four are the call's own.
    EXPECT_EQ(rec.steps[9].frames[0], rec.steps[8].frames[0]);
    ASSERT_EQ(rec.results.size(), 1u);
    EXPECT_EQ(rec.results[0].second, VizRef(VizPrimRef{"6", "num"}));
    // Step over from the call at step 1 lands on that call's return, 12. Step out from step 5, at
    // depth 3, lands on the return at the same depth, 10.
    EXPECT_EQ(rec.step_over_target(1), 12u);
    EXPECT_EQ(rec.step_out_target(5), 10u);
    EXPECT_EQ(rec.step_back_target(9), 8u);
}

TEST_F(VizPump, AnExpansionErrorRecordsNothingAndTheReplStillAnswers) {
    App& app = make_with_file("broken.rkt", "#lang racket\n(define (f x) (+ x 1))\n(lambda)\n");
    RacketDocState& r = visualize(app);
    // Waits for the runner alone: this recording never becomes finished, so `recorded` would not
    // turn true.
    ASSERT_TRUE(frames_until(app, [&] { return ready(r); }));
    ASSERT_TRUE(r.viz);
    EXPECT_TRUE(r.viz->recording.steps.empty());
    EXPECT_FALSE(r.viz->recording.finished);
    // Kept for the panel, which has no step to show.
    ASSERT_TRUE(r.viz->error);
    EXPECT_THAT(*r.viz->error, ::testing::HasSubstr("lambda"));
    ASSERT_TRUE(r.runner);
    racket_ui::send_eval(*r.runner, "(+ 40 2)");
    // `send_eval` gets the runner and not the document, so the test marks the document as running
    // itself; `ready` then holds again after the evaluation is over.
    r.running = true;
    ASSERT_TRUE(frames_until(app, [&] { return ready(r) && has_value(r, "42"); }));
}

// Killed, or ended by a change of language.
TEST_F(VizPump, AnEndedRunnerKeepsItsSteps) {
    struct Case {
        void (*end)(App&);
        std::string_view ending;
    };
    const Case cases[] = {
        {racket_ui::kill_program, "Program killed."},
        {[](App& app) { racket_ui::apply_language_choice(app, Language::Advanced, TeachingSettings::for_language(Language::Advanced)); },
         racket_ui::kLanguageChangeEnding},
    };
    for (const Case& c : cases) {
        // The long sleep keeps the program alive after its last call, so it is still running when
        // the case ends it.
        App& app = make_with_file("sleeps.rkt", "#lang racket\n(define (f x) x)\n(f 1)\n(f 2)\n(sleep 1000)\n");
        RacketDocState& r = visualize(app);
        // define, then call, return and result twice.
        ASSERT_TRUE(frames_until(app, [&] { return r.viz && r.viz->recording.steps.size() >= 7; }));
        c.end(app);
        ASSERT_TRUE(frames_until(app, [&] { return !r.runner.has_value(); }));
        ASSERT_TRUE(r.viz);
        const visualizer::VizRecording& rec = r.viz->recording;
        // Its steps stay, and it ends with an "end" step that says so.
        ASSERT_EQ(rec.steps.size(), 8u) << c.ending;
        EXPECT_EQ(rec.steps.back().kind, "end");
        EXPECT_EQ(rec.depths.size(), rec.steps.size());
        EXPECT_TRUE(rec.finished) << c.ending;
        EXPECT_EQ(rec.ending, c.ending);
        EXPECT_FALSE(r.viz->error);
    }
}

TEST_F(VizPump, AnExitOrADeadProcessEndsTheRecordingAndSaysHow) {
    struct Case {
        const char* file;
        const char* source;
        std::string ending;
    };
    // The first program leaves by `exit` inside a recorded call. In the second, the shell's parent
    // is the Racket process itself, which SIGKILL ends without a chance to report anything.
    const Case cases[] = {
        {"exits.rkt", "#lang racket\n(define (f x) (displayln \"bye\") (exit 7))\n(f 1)\n", "Program exited with code 7."},
        {"dies.rkt", "#lang racket\n(require racket/system)\n(define (f x) (system \"kill -9 $PPID\") x)\n(f 1)\n",
         "The program was terminated."},
    };
    for (const Case& c : cases) {
        App& app = make_with_file(c.file, c.source);
        RacketDocState& r = visualize(app);
        ASSERT_TRUE(frames_until(app, [&] { return !r.runner.has_value(); })) << c.source;
        ASSERT_TRUE(r.viz);
        const visualizer::VizRecording& rec = r.viz->recording;
        EXPECT_TRUE(rec.finished) << c.source;
        ASSERT_FALSE(rec.steps.empty());
        EXPECT_EQ(rec.steps.back().kind, "end");
        EXPECT_EQ(rec.steps.back().frames.to_vector().size(), 0u);
        EXPECT_EQ(rec.ending, c.ending);
        EXPECT_EQ(rec.depths.size(), rec.steps.size());
    }
    // The exit's own end step carries the output the program printed.
    App& app = make_with_file("exits-again.rkt", cases[0].source);
    RacketDocState& r = visualize(app);
    ASSERT_TRUE(frames_until(app, [&] { return !r.runner.has_value(); }));
    EXPECT_EQ(r.viz->recording.steps.back().output, "bye\n");
}

TEST_F(VizPump, AnExitAfterTheRecordingFinishedLeavesItsEnd) {
    App& app = make_with_file("repl.rkt", "#lang racket\n(define x 1)\n");
    RacketDocState& r = visualize(app);
    ASSERT_TRUE(frames_until(app, [&] { return recorded(r) && ready(r); }));
    ASSERT_TRUE(r.runner);
    racket_ui::send_eval(*r.runner, "(exit 3)");
    r.running = true;
    ASSERT_TRUE(frames_until(app, [&] { return !r.runner.has_value(); }));
    // The recording had its end step before the exit, so the exit adds no ending text to it.
    EXPECT_FALSE(r.viz->recording.ending);
    EXPECT_EQ(r.viz->recording.steps.back().kind, "end");
}

}  // namespace
}  // namespace nv
