/*
 * Runs small Racket programs under the Visualizer and compares the explanation of every recorded
 * step with the expected English text. A helper opens the source, starts the command, draws frames
 * until the run is over and turns each step into one line. The tests then compare the whole list,
 * so a missing, extra or reordered step fails as well as a changed word. The same recursive
 * function is run in two languages, because if and cond, and n - 1 and sub1, lead to different
 * wording or source text.
 */
#include <gmock/gmock.h>

#include "app/racket_commands.h"
#include "racket_run_fixture.h"
#include "visualizer/explain.h"

namespace nv {
namespace {

using testing::RacketRunFixture;

// Every step of a real recorded run, explained: the headline, then the
// further lines (" | "), the evaluation lines (" || ") and the summary
// ("[…]"), as one text per step.
class VizExplainRun : public RacketRunFixture {
protected:
    // Runs the source to its end and returns one text per step, in recorded order. If no recording
    // appears, the list is empty and the caller's comparison fails.
    std::vector<std::string> explain_run(const std::string& name, const std::string& source) {
        App& app = make_with_file(name, source);
        racket_ui::run_racket_command(app, Command::Visualize);
        RacketDocState& r = app.documents[0].racket;
        // The recording can be complete while the run itself is still winding down, so all the
        // flags have to settle before the steps are read.
        EXPECT_TRUE(frames_until(app, [&] {
            return r.viz && r.viz->recording.finished && !r.running && !r.definitions_running;
        }));
        std::vector<std::string> out;
        // EXPECT_TRUE reports a failure but carries on, so this check prevents reading through an
        // empty viz.
        if (!r.viz) return out;
        // The steps quote the text that ran, whatever the document holds now.
        app.documents[0].editor.document.buffer.set_text("#lang racket\n");
        // A reference into the document's state, not a copy: it holds only as long as no new run
        // replaces the recording.
        const visualizer::VizRecording& rec = r.viz->recording;
        // One reader serves all steps, since it draws on the recording rather than on a single
        // step.
        const auto reader = visualizer::explain::recording_reader(rec);
        for (const VizStep& s : rec.steps) {
            const auto ex = visualizer::explain::explain_step(rec, s, reader);
            std::string text = s.kind + ": " + visualizer::explain::pieces_text(ex.headline);
            for (const auto& l : ex.lines) text += " | " + visualizer::explain::pieces_text(l);
            for (const auto& l : ex.evals) text += " || " + visualizer::explain::pieces_text(l);
            // Some steps have no summary, such as define, result and end, and they get no brackets
            // at all.
            if (auto sum = visualizer::explain::step_summary(s, ex)) text += " [" + *sum + "]";
            out.push_back(std::move(text));
        }
        return out;
    }
};

TEST_F(VizExplainRun, FactInRacket) {
    const auto got = explain_run(
        "fact.rkt", "#lang racket\n(define (fact n) (if (= n 0) 1 (* n (fact (- n 1)))))\n(fact 3)\n");
    // The calls run for n = 3, 2, 1 and 0, each followed by its question, then four returns unwind
    // them. With define, result and end that makes 15 steps. The number in (* 3 •••) is the
    // caller's own n, and the dots stand for the result it waits for. The innermost return has no
    // evaluation line because 1 is a literal; the others show the product: 1 * 1 = 1, 2 * 1 = 2
    // and 3 * 2 = 6.
    EXPECT_EQ(got, (std::vector<std::string>{
        "define: Defining the function fact | A function's body runs each time it's called",
        "call: The program calls fact | n is 3 [n = 3]",
        "question: Is n equal to 0?  No | Here n is 3 | So if takes its else-branch [n is 3  \u2192 No]",
        "call: fact calls itself | n is 2, which was n - 1 in the previous call | When it returns, fact goes on with (* 3 \u2022\u2022\u2022) || n - 1 is 2 [n = 2]",
        "question: Is n equal to 0?  No | Here n is 2 | So if takes its else-branch [n is 2  \u2192 No]",
        "call: fact calls itself | n is 1, which was n - 1 in the previous call | When it returns, fact goes on with (* 2 \u2022\u2022\u2022) || n - 1 is 1 [n = 1]",
        "question: Is n equal to 0?  No | Here n is 1 | So if takes its else-branch [n is 1  \u2192 No]",
        "call: fact calls itself | n is 0, which was n - 1 in the previous call | When it returns, fact goes on with (* 1 \u2022\u2022\u2022) || n - 1 is 0 [n = 0]",
        "question: Is n equal to 0?  Yes | Here n is 0 | So if takes its then-branch [n is 0  \u2192 Yes]",
        "return: fact returns 1 | Back to fact, which was waiting for this result to finish (* 1 \u2022\u2022\u2022) [\u2192 returns 1]",
        "return: fact returns 1 | Back to fact, which was waiting for this result to finish (* 2 \u2022\u2022\u2022) || n * (fact (- n 1)) is 1 [\u2192 returns 1]",
        "return: fact returns 2 | Back to fact, which was waiting for this result to finish (* 3 \u2022\u2022\u2022) || n * (fact (- n 1)) is 2 [\u2192 returns 2]",
        "return: fact returns 6 | Back to the top level || n * (fact (- n 1)) is 6 [\u2192 returns 6]",
        "result: The program's result is 6 | It's what the Interactions panel shows",
        "end: The program finished | Its result is 6"
    }));
}

TEST_F(VizExplainRun, FactInBeginningStudent) {
    const auto got = explain_run(
        "fact.rkt", "#lang htdp/bsl\n(define (fact n)\n  (cond [(zero? n) 1]\n        [else (* n (fact (sub1 n)))]))\n(fact 2)\n");
    // Starting from 2 gives three calls, three questions and three returns, 12 steps with define,
    // result and end. The argument (sub1 n) is worded as n - 1, but the quoted product keeps the
    // inner call as written, (fact (sub1 n)). A failed question moves on to the next clause, and
    // the else clause asks none of its own.
    EXPECT_EQ(got, (std::vector<std::string>{
        "define: Defining the function fact | A function's body runs each time it's called",
        "call: The program calls fact | n is 2 [n = 2]",
        "question: Is n zero?  No | Here n is 2 | So cond moves on to the next clause [n is 2  \u2192 No]",
        "call: fact calls itself | n is 1, which was n - 1 in the previous call | When it returns, fact goes on with (* 2 \u2022\u2022\u2022) || n - 1 is 1 [n = 1]",
        "question: Is n zero?  No | Here n is 1 | So cond moves on to the next clause [n is 1  \u2192 No]",
        "call: fact calls itself | n is 0, which was n - 1 in the previous call | When it returns, fact goes on with (* 1 \u2022\u2022\u2022) || n - 1 is 0 [n = 0]",
        "question: Is n zero?  Yes | Here n is 0 | So cond uses this clause's answer [n is 0  \u2192 Yes]",
        "return: fact returns 1 | Back to fact, which was waiting for this result to finish (* 1 \u2022\u2022\u2022) [\u2192 returns 1]",
        "return: fact returns 1 | Back to fact, which was waiting for this result to finish (* 2 \u2022\u2022\u2022) || n * (fact (sub1 n)) is 1 [\u2192 returns 1]",
        "return: fact returns 2 | Back to the top level || n * (fact (sub1 n)) is 2 [\u2192 returns 2]",
        "result: The program's result is 2 | It's what the Interactions panel shows",
        "end: The program finished | Its result is 2"
    }));
}

}  // namespace
}  // namespace nv
