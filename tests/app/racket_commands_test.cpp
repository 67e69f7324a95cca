/*
 * Sends Racket commands through run_racket_command and checks what they leave on the document, in
 * the panels and in the toasts. Commands that run a program start real child processes whose
 * output reaches the transcript as frames run, so tests that need it call frames_until with a
 * condition instead of sleeping. Break ends the evaluation but keeps the runner for the REPL,
 * while Kill and a language choice drop the runner together with the pause marks. The name and
 * text of saved interactions are checked without an App.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/racket_commands.h"
#include "app/racket_ui.h"
#include "app/repl_input.h"
#include "app/run_start.h"
#include "app/server_requests.h"
#include "racket_run_fixture.h"

namespace nv {
namespace {

using racket_ui::run_racket_command;

class RacketCommands : public testing::RacketRunFixture {};

TEST_F(RacketCommands, WithoutADocumentOnlyDocsAndPackagesAct) {
    App& app = make();
    app.racket.docs_query = "map";
    // These commands need a document and refuse with a single toast when there is none. Clearing
    // the toasts for each command keeps the exact comparison valid.
    for (Command c : {Command::Run, Command::Kill, Command::ClearInteractions, Command::SaveInteractions}) {
        app.toasts.clear();
        run_racket_command(app, c);
        EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Open a Racket file first"})) << commands::name(c);
    }
    app.toasts.clear();
    run_racket_command(app, Command::SearchDocs);
    // The command opens the Docs panel and asks for focus there, leaving the earlier query as it
    // was.
    EXPECT_EQ(app.racket.docs_query, "map");
    EXPECT_TRUE(app.racket.docs_focus_requested);
    EXPECT_TRUE(app.layout.find_panel(PanelItem{PanelItem::Kind::Docs}).has_value());
    run_racket_command(app, Command::UpdatePackage);
    // get_if gives a null pointer when the overlay holds something else, hence the ASSERT before
    // its fields are read.
    const auto* prompt = std::get_if<TextPrompt>(&app.overlay);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->kind, PromptKind::UpdatePackage);
    EXPECT_EQ(prompt->title, "Update Package");
    EXPECT_EQ(prompt->placeholder, "Package name, or leave empty to update all");
    EXPECT_TRUE(prompt->input.empty());
    EXPECT_TRUE(app.toasts.empty());
    // A command outside the Racket range does nothing here.
    run_racket_command(app, Command::Print);
    EXPECT_TRUE(app.toasts.empty());
}

TEST_F(RacketCommands, ShowPackagesRunsRacoBesideTheLocatedRacket) {
    App& app = make();
    app.logic(++frames_);
    run_racket_command(app, Command::ShowPackages);
    // The toasts are printed on failure, since a refused command gives its reason there.
    ASSERT_EQ(app.terminals.tabs.size(), 1u) << ::testing::PrintToString(toast_texts());
    EXPECT_EQ(app.terminals.tabs[0].session.label(), "raco pkg show --all");
}

TEST_F(RacketCommands, KillStopsTheProgramOnceAndClearsPauseMarksEverywhere) {
    App& app = make_with_file("loop.rkt", "#lang racket\n(let loop () (loop))\n");
    app.add_document(std::nullopt, "(+ 1 2)");
    // The third number is the kind, 3 being the debugger's pause mark. Kill removes that kind from
    // the inactive document too and leaves the mark of kind 0 alone.
    app.documents[1].editor.marks = {Mark{0, 1, 3}, Mark{1, 2, 0}};
    app.active = 0;
    OpenDocument& doc = app.documents[0];
    run_racket_command(app, Command::Run);
    ASSERT_TRUE(doc.racket.runner.has_value());
    // Saved now, because Kill drops the runner that the pid is read from.
    const int pid = runner_pid(*doc.racket.runner);
    doc.editor.marks = {Mark{0, 4, 3}};
    doc.racket.memory_mb = 12;
    run_racket_command(app, Command::Kill);
    // The second Kill finds nothing to stop and must not add another notice.
    run_racket_command(app, Command::Kill);
    EXPECT_FALSE(doc.racket.runner.has_value());
    EXPECT_FALSE(doc.racket.running);
    EXPECT_FALSE(doc.racket.memory_mb.has_value());
    // Signal 0 sends nothing and merely tests whether the process exists. An ended child still
    // counts as existing until it is waited for, so -1 means that it has been reaped as well.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_TRUE(doc.editor.marks.empty());
    EXPECT_EQ(app.documents[1].editor.marks, (std::vector<Mark>{Mark{1, 2, 0}}));
    std::size_t killed = 0;
    for (const auto& e : doc.racket.transcript)
        if (const auto* n = std::get_if<transcript::Notice>(&e); n && n->text == "Program killed.") ++killed;
    EXPECT_EQ(killed, 1u);
    // The next run starts at once.
    run_racket_command(app, Command::RunTests);
    EXPECT_TRUE(doc.racket.runner.has_value());
    EXPECT_EQ(doc.racket.instrument, Instrument::errortrace);
}

// Choosing another language ends the program as Kill does: a debugger
// pause leaves no highlight behind.
TEST_F(RacketCommands, ALanguageChoiceEndsAPausedDebugRunWithItsHighlight) {
    App& app = make_with_file("paused.rkt", "#lang racket\n(define x 1)\n(displayln x)\n");
    OpenDocument& doc = app.documents[0];
    racket_ui::handle_editor_event(app, 0, editor_event::ToggleBreakpoint{2});
    ASSERT_EQ(doc.editor.breakpoints, (std::set<std::uint64_t>{2}));
    run_racket_command(app, Command::Debug);
    ASSERT_TRUE(frames_until(app, [&] { return doc.racket.debug_pause.has_value(); }));
    auto pause_marks = [&] {
        return std::count_if(doc.editor.marks.begin(), doc.editor.marks.end(), [](const Mark& m) { return m.kind == 3; });
    };
    // Without a mark before the language choice, the count of 0 after it would prove nothing.
    ASSERT_EQ(pause_marks(), 1);
    racket_ui::apply_language_choice(app, Language::Beginner, TeachingSettings::for_language(Language::Beginner));
    EXPECT_FALSE(doc.racket.runner.has_value());
    EXPECT_FALSE(doc.racket.debug_pause.has_value());
    EXPECT_EQ(pause_marks(), 0);
    // Frames after it bring nothing back.
    app.logic(++frames_);
    EXPECT_EQ(pause_marks(), 0);
}

TEST_F(RacketCommands, BreakStopsAnEndlessLoopAndTheReplStillAnswers) {
    App& app = make_with_file("loop.rkt", "#lang racket\n(displayln \"go\")\n(let loop () (loop))\n");
    OpenDocument& doc = app.documents[0];
    run_racket_command(app, Command::Run);
    ASSERT_TRUE(doc.racket.runner.has_value());
    // Once it printed, the program is in its loop.
    ASSERT_TRUE(frames_until(app, [&] { return doc.racket.transcript.size() > 1; }));
    run_racket_command(app, Command::Break);
    // Waits for running, not runner: the process has to outlive the break to answer the expression
    // submitted below.
    ASSERT_TRUE(frames_until(app, [&] { return !doc.racket.running; }));
    bool broke = false;
    // The break arrives as an Error entry like any other, so it is recognised by its message,
    // wherever it stands in the transcript.
    for (const auto& e : doc.racket.transcript)
        if (const auto* err = std::get_if<transcript::Error>(&e); err && err->report.message.find("user break") != std::string::npos)
            broke = true;
    EXPECT_TRUE(broke);
    ASSERT_TRUE(doc.racket.runner.has_value());
    doc.racket.input.document.buffer.set_text("(+ 20 22)");
    racket_ui::submit_repl_input(app, 0);
    ASSERT_TRUE(frames_until(app, [&] { return !doc.racket.running; }));
    // The answer must be the newest entry. A value is a list of pieces because images can stand
    // between its texts; here 20 + 22 gives the single text piece "42".
    const auto* value = std::get_if<transcript::Value>(&doc.racket.transcript.back());
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(value->pieces.size(), 1u);
    EXPECT_EQ(std::get<std::string>(value->pieces[0]), "42");
}

TEST_F(RacketCommands, StepperRefusesLanguagesWithoutAStepperLevel) {
    // A #lang that names no teaching level: the Stepper panel says why too.
    App& app = make_with_file("p.rkt", "#lang htdp/nonexistent\n(+ 1 2)\n");
    run_racket_command(app, Command::Stepper);
    const std::string reason =
        "The stepper works with Beginning Student through Intermediate Student with lambda (Choose Language, Ctrl+L).";
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{reason}));
    ASSERT_TRUE(app.documents[0].racket.stepper.has_value());
    // A refusal is stored as a finished stepper with an error, no process and no steps, so that
    // the panel can show the same reason as the toast.
    const StepperState& s = *app.documents[0].racket.stepper;
    EXPECT_EQ(s.error, reason);
    EXPECT_TRUE(s.finished);
    EXPECT_FALSE(s.process.has_value());
    EXPECT_TRUE(s.steps.empty());
    EXPECT_TRUE(app.layout.find_panel(PanelItem{PanelItem::Kind::Stepper}).has_value());
}

TEST(InteractionsFile, NameAndText) {
    EXPECT_EQ(racket_ui::interactions_file_name(std::string("/work/lists.rkt")), "lists-interactions.txt");
    EXPECT_EQ(racket_ui::interactions_file_name(std::nullopt), "interactions.txt");
    // A leading dot starts no extension, so ".rkt" is the whole stem and is kept.
    EXPECT_EQ(racket_ui::interactions_file_name(std::string("/work/.rkt")), ".rkt-interactions.txt");
    const std::vector<TranscriptEntry> transcript = {
        transcript::Banner{"Welcome to Racket 8.7\nLanguage: racket"},
        transcript::Input{"(+ 1 2)"},
        transcript::Value{{std::string("3")}},
        transcript::Text{"hi\n\n", OutputStream::Out},
        transcript::Value{{std::string("(list "), transcript::ImagePiece{}, std::string(")")}},
        transcript::Error{ErrorReport{.message = "car: contract violation"}},
        transcript::Notice{"Program killed."},
    };
    // Each entry ends with exactly one newline: "hi\n\n" loses one and "3" gains one. Input gets a
    // "> " prefix, an image becomes "[image]" in its place among the pieces, and an error
    // contributes its message.
    EXPECT_EQ(racket_ui::interactions_text(transcript),
              "Welcome to Racket 8.7\nLanguage: racket\n> (+ 1 2)\n3\nhi\n(list [image])\ncar: contract violation\n"
              "Program killed.\n");
}

TEST_F(RacketCommands, MacroStepperWithoutAServerKeepsWhatThePanelShowed) {
    App& app = make_with_file("m.rkt", "#lang racket\n(define-syntax-rule (swap! a b) (void))\n");
    app.racket.server.reset();  // the language server is gone
    OpenDocument& doc = app.documents[0];
    // One step stands for an earlier expansion. The refused command must neither clear it nor
    // leave the panel loading, as no reply would come to end that state.
    doc.racket.macro_state = MacroState{{MacroStep{}}, 0, false};
    run_racket_command(app, Command::MacroStepper);
    ASSERT_TRUE(doc.racket.macro_state.has_value());
    EXPECT_FALSE(doc.racket.macro_state->loading);
    EXPECT_EQ(doc.racket.macro_state->steps.size(), 1u);
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Macro stepper: The Racket server is not running."}));
    EXPECT_TRUE(app.layout.find_panel(PanelItem{PanelItem::Kind::Macros}).has_value());
}

TEST_F(RacketCommands, KillEndsARunningStepperKeepingItsSteps) {
    App& app = make_with_file("s.rkt", "(+ 1 2)\n");
    OpenDocument& doc = app.documents[0];
    // The file has no "#lang" line, so the teaching level that the stepper needs is set on the
    // document directly.
    doc.language = Language::Beginner;
    run_racket_command(app, Command::Stepper);
    ASSERT_TRUE(doc.racket.stepper && doc.racket.stepper->process) << ::testing::PrintToString(toast_texts());
    // No frame runs between the start and Kill, so this step, added by hand, is the one expected
    // to survive.
    doc.racket.stepper->steps.emplace_back(Step{});
    doc.racket.stepper->paused = true;
    run_racket_command(app, Command::Kill);
    // Kill keeps the stepper state and ends just its process: the steps stay readable, paused is
    // cleared, and the error tells why no more will come.
    const StepperState& s = *doc.racket.stepper;
    EXPECT_FALSE(s.process.has_value());
    EXPECT_EQ(s.steps.size(), 1u);
    EXPECT_TRUE(s.finished);
    EXPECT_FALSE(s.paused);
    EXPECT_EQ(s.error, "The stepper stopped.");
}

}  // namespace
}  // namespace nv
