/*
 * Submits text from the interactions input and follows it through the history, the queue, the
 * runner and the transcript, with real Racket programs. The same call takes different paths: an
 * expression is evaluated, queued or made to start a run, while text typed for a waiting program
 * goes to that program. What racket sends back arrives only as frames are processed, so the tests
 * check the immediate effects first and then run frames until the rest shows.
 */
#include <gtest/gtest.h>

#include "app/repl_input.h"
#include "app/run_start.h"
#include "racket_run_fixture.h"

namespace nv {
namespace {

using racket_ui::submit_repl_input;

class ReplInput : public testing::RacketRunFixture {
protected:
    static void type_input(OpenDocument& doc, std::string_view text) { doc.racket.input.document.buffer.set_text(text); }
    static std::string input_of(const OpenDocument& doc) { return doc.racket.input.document.buffer.text(); }
    // Collects only the text pieces of printed values, in transcript order; echoes, program output
    // and other kinds of piece are left out.
    static std::vector<std::string> values(const OpenDocument& doc) {
        std::vector<std::string> out;
        for (const auto& e : doc.racket.transcript)
            if (const auto* v = std::get_if<transcript::Value>(&e))
                for (const auto& p : v->pieces)
                    if (const auto* s = std::get_if<std::string>(&p)) out.push_back(*s);
        return out;
    }
    // Searches from the end, so it finds the newest entry of type T even when entries of other
    // types follow it. Null means there is none.
    template <class T>
    static const T* last_of(const OpenDocument& doc) {
        for (auto it = doc.racket.transcript.rbegin(); it != doc.racket.transcript.rend(); ++it)
            if (const auto* e = std::get_if<T>(&*it)) return e;
        return nullptr;
    }
};

TEST_F(ReplInput, WithoutARunnerEchoesQueuesAndRunsFirst) {
    App& app = make_with_file("twice.rkt", "#lang racket\n(define (twice n) (* 2 n))\n");
    OpenDocument& doc = app.documents[0];
    type_input(doc, "  (twice 500)  \n");
    submit_repl_input(app, 0);
    EXPECT_EQ(input_of(doc), "");
    // The history keeps the input exactly as typed, with its blanks and newline.
    EXPECT_EQ(doc.racket.history.entries, (std::vector<std::string>{"  (twice 500)  \n"}));
    ASSERT_TRUE(doc.racket.runner.has_value());
    // The run cleared the transcript; the echo went before it.
    EXPECT_EQ(doc.racket.pending_evals, (std::vector<std::string>{"  (twice 500)  \n"}));
    // The definitions run before the queued expression, so running being false is not enough: the
    // queue must be empty and a value must have come. The 1000 then shows that twice was defined
    // in time.
    ASSERT_TRUE(frames_until(app, [&] { return !doc.racket.running && doc.racket.pending_evals.empty() && !values(doc).empty(); }));
    EXPECT_EQ(values(doc), (std::vector<std::string>{"1000"}));

    // Idle: sent at once. Busy: queued with the echo shown at once.
    type_input(doc, "(sleep 0.3)");
    // The sleep keeps the runner busy while the next input is submitted. It prints no value, so
    // the second value waited for below is the 8 from (twice 4).
    submit_repl_input(app, 0);
    EXPECT_TRUE(doc.racket.running);
    EXPECT_TRUE(doc.racket.pending_evals.empty());
    type_input(doc, "(twice 4)");
    submit_repl_input(app, 0);
    EXPECT_EQ(doc.racket.pending_evals, (std::vector<std::string>{"(twice 4)"}));
    ASSERT_NE(last_of<transcript::Input>(doc), nullptr);
    EXPECT_EQ(last_of<transcript::Input>(doc)->text, "(twice 4)");
    ASSERT_TRUE(frames_until(app, [&] { return values(doc).size() == 2 && !doc.racket.running; }));
    EXPECT_EQ(values(doc).back(), "8");

    // The echo keeps leading blanks and drops trailing ones.
    type_input(doc, "  (twice 1)  ");
    submit_repl_input(app, 0);
    EXPECT_EQ(last_of<transcript::Input>(doc)->text, "  (twice 1)");
    EXPECT_EQ(doc.racket.history.entries.back(), "  (twice 1)  ");
}

TEST_F(ReplInput, BlankInputAndProgramInputWithoutARunner) {
    App& app = make({file("p.rkt", "#lang racket\n")});
    OpenDocument& doc = app.documents[0];
    type_input(doc, "  \n \n");
    submit_repl_input(app, 0);
    // Blank input is not taken: it stays in the box, and neither history, transcript nor runner is
    // touched.
    EXPECT_EQ(input_of(doc), "  \n \n");
    EXPECT_TRUE(doc.racket.transcript.empty());
    EXPECT_TRUE(doc.racket.history.entries.empty());
    EXPECT_FALSE(doc.racket.runner.has_value());

    // Set by hand with no runner present. The text then counts as input for a program and not as
    // an expression, so it is cleared and the flag drops, but nothing is recorded and no run
    // starts.
    doc.racket.waiting_for_input = true;
    type_input(doc, "42");
    submit_repl_input(app, 0);
    EXPECT_EQ(input_of(doc), "");
    EXPECT_FALSE(doc.racket.waiting_for_input);
    EXPECT_TRUE(doc.racket.transcript.empty());
    EXPECT_TRUE(doc.racket.history.entries.empty());
    EXPECT_FALSE(doc.racket.runner.has_value());
}

TEST_F(ReplInput, ProgramInputGoesToTheProgramAndIsEchoedAsItsOutput) {
    App& app = make_with_file("read.rkt", "#lang racket\n(displayln (string-upcase (read-line)))\n");
    OpenDocument& doc = app.documents[0];
    racket_ui::start_run(app, 0, Instrument::errortrace);
    ASSERT_TRUE(frames_until(app, [&] { return doc.racket.waiting_for_input; }));
    type_input(doc, "abc");
    submit_repl_input(app, 0);
    EXPECT_FALSE(doc.racket.waiting_for_input);
    // What a program reads is not an expression, so it stays out of the history.
    EXPECT_TRUE(doc.racket.history.entries.empty());
    ASSERT_TRUE(frames_until(app, [&] { return !doc.racket.running; }));
    const auto* out = last_of<transcript::Text>(doc);
    ASSERT_NE(out, nullptr);
    // The echoed line and the program's answer end up in one text entry, in the order they would
    // have on a terminal.
    EXPECT_EQ(out->text, "abc\nABC\n");
}

TEST_F(ReplInput, AFailedSendIsReportedAndNeverEchoedAsDelivered) {
    App& app = make_with_file("read.rkt", "#lang racket\n(read-line)\n");
    OpenDocument& doc = app.documents[0];
    racket_ui::start_run(app, 0, Instrument::errortrace);
    ASSERT_TRUE(frames_until(app, [&] { return doc.racket.waiting_for_input; }));
    // Stops the process but leaves the runner object in place, so the submit below still finds a
    // runner and fails while sending.
    doc.racket.runner->process().shutdown();
    type_input(doc, "abc");
    submit_repl_input(app, 0);
    ASSERT_TRUE(doc.racket.runner.has_value());
    EXPECT_TRUE(doc.racket.runner->send_failed);
    const auto* err = last_of<transcript::Text>(doc);
    ASSERT_NE(err, nullptr);
    // The newest text entry is the error, so no echo of abc comes after it.
    EXPECT_EQ(err->stream, OutputStream::Err);
    EXPECT_TRUE(err->text.starts_with("Could not send to the program: ")) << err->text;
    // The next expression starts a fresh run instead of using the dead runner.
    const int dead = runner_pid(*doc.racket.runner);
    type_input(doc, "(+ 1 2)");
    submit_repl_input(app, 0);
    ASSERT_TRUE(doc.racket.runner.has_value());
    // A new process id proves the replacement, and the failure flag checked next belongs to the
    // new runner.
    EXPECT_NE(runner_pid(*doc.racket.runner), dead);
    EXPECT_FALSE(doc.racket.runner->send_failed);
}

}  // namespace
}  // namespace nv
