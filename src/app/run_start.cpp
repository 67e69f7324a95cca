/*
 * Starts and ends a document's program. start_run drops the old runner, builds a request from the
 * buffer and the settings and sends it to a runner process; only when that succeeded does it reset
 * the run state, the transcript and the editor marks and show the panels. end_program drops the
 * runner and takes the document back to its idle state. The flags in RacketDocState have to agree
 * with whether a program is there, so both end_program and a failed start clear them after
 * dropping the runner.
 */
#include "app/run_start.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"
#include "app/racket_ui.h"
#include "app/runner_events.h"
#include "app/server_requests.h"
#include "app/viz_player.h"
#include "racket/metadata_header.h"

namespace nv::racket_ui {

namespace {

constexpr std::uint64_t kPrintWidth = 80;
constexpr std::uint8_t kStepperMark = 1;
constexpr std::uint8_t kPauseMark = 3;

// A language not listed counts as a teaching one, so a new language of another sort must be added
// here, or build_run_request would send teaching settings with it.
bool is_teaching(Language lang) {
    switch (lang) {
        case Language::Module:
        case Language::R5rs:
        case Language::PrettyBig: return false;
        default: return true;
    }
}


void reset_run_state(RacketDocState& r, Instrument instrument) {
    r.running = true;
    r.definitions_running = true;
    r.waiting_for_input = false;
    r.debug_pause.reset();
    r.memory_mb.reset();
    r.memory_pause.reset();
    r.last_tests.reset();
    // A profile run keeps the last profile on show until its own arrives.
    if (instrument != Instrument::profile) r.last_profile.reset();
    r.instrument = instrument;
}

void reset_transcript(App& app, RacketDocState& r, const OpenDocument& doc) {
    r.clear_transcript();
    r.log.clear();
    r.push_transcript(transcript::Banner{welcome_banner(app.racket.racket_version, banner_language_name(doc))});
}

// What the last run left in the editor goes; the stepper's step and the
// Check Syntax diagnostics belong to others and stay.
void reset_editor_marks(EditorView& editor) {
    std::erase_if(editor.marks, [](const Mark& m) { return m.kind != kStepperMark; });
    editor.test_results.clear();
    editor.inline_notes.clear();
    // The hide_while_editing flag marks the diagnostics that are kept; those without it came from
    // a run and go.
    std::erase_if(editor.diagnostics, [](const Diagnostic& d) { return !d.hide_while_editing; });
    editor.editing_at.reset();
}

void reveal_run_panels(Layout& layout, Instrument instrument) {
    const PanelItem interactions{PanelItem::Kind::Interactions};
    layout.reveal_panel(interactions, DockSide::Right);
    if (instrument != Instrument::debug) return;
    layout.reveal_panel(PanelItem{PanelItem::Kind::Debugger}, DockSide::Right);
    layout.reveal_panel(interactions, DockSide::Bottom);
}

}  // namespace

// Used both when a program is ended and when a start fails. It leaves memory_mb alone, which
// end_program resets itself.
void clear_run_flags(RacketDocState& r) {
    r.running = false;
    r.definitions_running = false;
    r.waiting_for_input = false;
    r.memory_pause.reset();
    r.debug_pause.reset();
}

// Goes through all the documents given, since a pause mark may stand in another editor than that
// of the program being ended.
void remove_pause_marks(std::vector<OpenDocument>& documents) {
    for (OpenDocument& d : documents)
        std::erase_if(d.editor.marks, [](const Mark& m) { return m.kind == kPauseMark; });
}

bool end_program(std::vector<OpenDocument>& documents, OpenDocument& doc, std::string statement) {
    RacketDocState& r = doc.racket;
    // What an earlier run that ended by itself left behind ends here too.
    r.ended_runner.reset();
    // Without a runner there is nothing to end: the statement is dropped, and flags and pause
    // marks stay as they are.
    if (!r.runner) return false;
    r.runner.reset();
    // Before the flags go: the recording's end depends on whether the
    // definitions were still running.
    viz_run_ended(r, std::move(statement));
    clear_run_flags(r);
    r.memory_mb.reset();
    remove_pause_marks(documents);
    return true;
}

std::string banner_language_name(const OpenDocument& doc) {
    switch (doc.language) {
        case Language::Module: break;
        case Language::Beginner: return "Beginning Student";
        case Language::BeginnerAbbr: return "Beginning Student with List Abbreviations";
        case Language::Intermediate: return "Intermediate Student";
        case Language::IntermediateLambda: return "Intermediate Student with lambda";
        case Language::Advanced: return "Advanced Student";
        case Language::SdpBeginner: return "Schreibe Dein Programm! - Anfänger";
        case Language::SdpVanilla: return "Schreibe Dein Programm!";
        case Language::SdpAdvanced: return "Schreibe Dein Programm! - fortgeschritten";
        case Language::R5rs: return "R5RS";
        case Language::PrettyBig: return "Pretty Big";
    }
    // Of the languages above only Module gets here; its name is read from the text itself, with
    // "Racket" when none is found there.
    return lang::hash_lang_name(doc.editor.document.buffer.text()).value_or("Racket");
}

std::string welcome_banner(const std::optional<std::string>& version, std::string_view language_name) {
    return fmt::format("Welcome to Racket {}\nLanguage: {}", version.value_or(""), language_name);
}

RunLanguage run_language(Language lang) {
    switch (lang) {
        case Language::R5rs: return RunLanguage{RunLanguage::Kind::toplevel, "r5rs"};
        case Language::PrettyBig: return RunLanguage{RunLanguage::Kind::toplevel, "lang/plt-pretty-big"};
        // Module and the teaching languages alike are sent with the default RunLanguage; what sets
        // a teaching language apart travels in the options and the source.
        default: return RunLanguage{};
    }
}

runner_command::Run build_run_request(OpenDocument& doc, Instrument instrument,
                                      std::optional<std::uint64_t> memory_limit_mb,
                                      std::vector<DebugModule> debug_modules) {
    runner_command::Run run;
    run.path = doc.path;
    // The header goes into the text that is sent, not into the buffer. The offset returned with it
    // belongs to this very source, so the two must be stored together.
    auto [source, offset] = lang::with_metadata_header_counted(doc.language, doc.teaching_settings, doc.path,
                                                               doc.editor.document.buffer.text());
    run.source = std::move(source);
    run.offset = offset;
    run.language = run_language(doc.language);

    RunOptions& o = run.options;
    // Replaces the whole options value, so it has to come before the single fields are set, or it
    // would overwrite them.
    o = default_run_options();
    o.instrument = instrument;
    o.memory_limit_mb = memory_limit_mb;
    o.breakpoints = breakpoint_positions(doc.editor);
    o.print_width = kPrintWidth;
    if (is_teaching(doc.language)) {
        o.teaching = doc.teaching_settings.teaching_json(doc.language);
        o.trace = doc.teaching_settings.tracing;
    } else {
        // Set outright, so that a run in a language that is not a teaching one does not depend on
        // what default_run_options holds for these two.
        o.teaching.reset();
        o.trace = false;
    }
    o.debug_modules = std::move(debug_modules);
    // Works on run.source with its header rather than on the buffer's text, so it must follow the
    // lines that fill the source.
    if (!doc.editor.document.images.empty()) o.images = request_images(doc, run.source);
    return run;
}

void start_run(App& app, std::size_t index, Instrument instrument) {
    ensure_backend(app);
    // Ends before the old runner is dropped: without a backend the last program and its transcript
    // stay as they were.
    if (!app.racket.backend) {
        app.push_toast(std::string(kRacketNotFoundNotice), ToastKind::Error);
        return;
    }
    std::vector<DebugModule> debug_modules;
    // Other kinds of run send an empty list.
    if (instrument == Instrument::debug) debug_modules = collect_debug_modules(app, index);

    OpenDocument& doc = app.documents[index];
    RacketDocState& r = doc.racket;
    // The old program goes first, so it is gone even when the new one
    // cannot start.
    r.runner.reset();
    r.ended_runner.reset();
    const auto request = build_run_request(doc, instrument, app.settings.memory_limit_mb, std::move(debug_modules));

    // Getting a process and sending it the command can each fail; both errors end up in `started`,
    // so one branch below handles them.
    auto process = take_runner(app);
    Result<DocRunner> started =
        process ? send_run_command(std::move(*process), request) : Result<DocRunner>(fail(process.error()));
    if (!started) {
        // No runner is left to clear them: they would show a run forever.
        clear_run_flags(r);
        app.push_toast(fmt::format("Could not run: {}", started.error()), ToastKind::Error);
        return;
    }
    // The runner is stored before the state is reset, so running is set to true only with a runner
    // in place.
    r.runner.emplace(std::move(*started));
    reset_run_state(r, instrument);
    // Clears the transcript, so the profiler notice must be pushed after it or it would be lost. A
    // failed start does not get this far and keeps the old transcript.
    reset_transcript(app, r, doc);
    // The profiler samples a module's instantiation; a top-level program
    // runs unprofiled, and says so rather than leave the panel waiting.
    if (instrument == Instrument::profile && request.language.kind == RunLanguage::Kind::toplevel)
        r.push_transcript(transcript::Notice{std::string(kProfileModulesOnlyNotice)});
    reset_editor_marks(doc.editor);
    reveal_run_panels(app.layout, instrument);
    doc.editor.focus_requested = true;
}

}  // namespace nv::racket_ui
