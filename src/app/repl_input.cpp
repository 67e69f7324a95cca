/*
 * Routes a submitted text by the state of the document's runner. A waiting program gets it as an
 * input line; otherwise it is echoed, recorded, and then evaluated at once or put in
 * pending_evals, behind the current evaluation or for a fresh run.
 */
#include "app/repl_input.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/run_start.h"
#include "racket/transport.h"

namespace nv::racket_ui {

namespace {

void clear_input(RacketDocState& r) {
    Buffer& b = r.input.document.buffer;
    b.set_text("");
    b.set_selection(Selection::single(0, 0));
    r.input.ensure_caret_visible = true;
}

void push_send_failure(RacketDocState& r, const std::string& error) {
    r.push_transcript(transcript::Text{fmt::format("Could not send to the program: {}", error), OutputStream::Err});
}

// A line for the program's standard input. A line that could not be sent
// is not echoed as if the program had read it.
void send_program_input(RacketDocState& r, const std::string& text) {
    if (r.runner) {
        std::string line = text + "\n";
        if (auto sent = r.runner->send(runner_command::Input{line}); sent)
            r.push_transcript(transcript::Text{std::move(line), OutputStream::Out});
        else
            push_send_failure(r, sent.error());
    }
    // Reached without a runner or after a failed send too, so the next submission is taken as an
    // expression.
    clear_input(r);
    r.waiting_for_input = false;
}

bool runner_usable(RacketDocState& r) { return r.runner && !r.runner->send_failed && r.runner->is_running(); }

// Needs a runner to be present, which runner_usable has checked for the caller. The flag is set
// only after a successful send; otherwise later expressions would queue behind an evaluation that
// never began.
void evaluate(RacketDocState& r, std::string source) {
    DocRunner& runner = *r.runner;
    const std::uint64_t id = runner.next_eval_id++;
    if (auto sent = runner.send(runner_command::Eval{id, std::move(source)}); !sent) {
        push_send_failure(r, sent.error());
        return;
    }
    r.running = true;
}

}  // namespace

void submit_repl_input(App& app, std::size_t index) {
    RacketDocState& r = app.documents[index].racket;
    const std::string text = r.input.document.buffer.text();
    // Tested before the check for empty text, so an empty line can be sent to the program.
    if (r.waiting_for_input) return send_program_input(r, text);

    std::string echo = text;
    // Trimmed for the echo only: the history and the evaluation get the text as typed. Text of
    // white space alone ends here and stays in the input.
    transport::trim_end_whitespace(echo);
    if (echo.empty()) return;

    r.push_transcript(transcript::Input{std::move(echo)});
    r.history.record(text);
    clear_input(r);
    if (runner_usable(r)) {
        if (r.running) r.pending_evals.push_back(text);
        else evaluate(r, text);
        return;
    }
    // The fresh run evaluates it once it reports ready.
    r.pending_evals.push_back(text);
    start_run(app, index, Instrument::errortrace);
}

}  // namespace nv::racket_ui
