/*
 * Carries out the Racket commands through one table, kRows, that pairs each command with a
 * handler. run_racket_command finds the row and turns the command away when it needs a document
 * and none is open, so the handlers index the active document without checking again. A handler
 * stores its state in the document's RacketDocState, starts the work elsewhere (start_run,
 * send_server_request, transport::start_stepper) and reveals the panel that shows the result.
 * State a run will fill is put in place before the work starts.
 */
#include "app/racket_commands.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/app.h"
#include "app/docs_modules.h"
#include "app/racket_ui.h"
#include "app/run_start.h"
#include "app/runner_events.h"
#include "app/server_requests.h"
#include "app/terminal_programs.h"
#include "app/viz_marks.h"
#include "app/viz_player.h"
#include "platform/dialogs.h"
#include "platform/file_safety.h"
#include "platform/fs.h"
#include "racket/metadata_header.h"

namespace nv::racket_ui {

namespace {

// Compared with Mark::kind when marks are erased below, so both values must match the kinds the
// marks were made with.
constexpr std::uint8_t kStepperMark = 1;
constexpr std::uint8_t kDebugPauseMark = 3;
constexpr std::uint64_t kStepperWidth = 60;
constexpr std::uint64_t kMacroWidth = 70;

void reveal(App& app, PanelItem::Kind kind, DockSide fallback = DockSide::Right) {
    app.layout.reveal_panel(PanelItem{kind}, fallback);
}

// Needs at least one open document: with none, the index is out of range. The reference points
// into app.documents and must not be kept across a change to that vector.
OpenDocument& active(App& app) { return app.documents[app.active]; }

void run(App& app, Instrument instrument) { start_run(app, app.active, instrument); }

void break_program(App& app) {
    // A failed send marks the runner, so the REPL does not use it again.
    if (auto& runner = active(app).racket.runner) send_break(*runner);
}

void visualize(App& app) {
    OpenDocument& doc = active(app);
    // The marks of the recording being replaced go with it.
    if (doc.racket.viz) clear_viz_marks(doc.editor, *doc.racket.viz);
    // Replaced only after the old marks are cleared, since clear_viz_marks needs the old state,
    // and before the run starts, so nothing from the previous recording mixes with the new one.
    doc.racket.viz = VizState{};
    doc.racket.viz->run_text = doc.editor.document.buffer.text();
    run(app, Instrument::visualize);
    reveal(app, PanelItem::Kind::Visualizer);
}

void macro_stepper(App& app) {
    OpenDocument& doc = active(app);
    auto [source, offset] = lang::with_metadata_header_counted(doc.language, doc.teaching_settings, doc.path,
                                                               doc.editor.document.buffer.text());
    // Must come before the request below, which moves `source` away.
    ImagesMap images;
    if (!doc.editor.document.images.empty()) images = request_images(doc, source);
    // Without a language server no answer would ever come: the panel keeps
    // what it showed rather than waiting for good.
    std::optional<MacroState> shown = std::exchange(doc.racket.macro_state, MacroState{{}, 0, true});
    // The loading state is already set at this point, and `shown` holds the earlier one in case no
    // request goes out.
    const auto id = send_server_request(
        app, ServerRequest{server_request::MacroSteps{doc.path, std::move(source), offset, kMacroWidth, "standard",
                                                      std::move(images)}},
        continuation::MacroSteps{doc.id});
    // No id means no request was filed. The earlier state comes back as it was, including none at
    // all when the macro stepper was never asked before.
    if (!id) {
        active(app).racket.macro_state = std::move(shown);
        app.push_toast_str(kMacroStepperNoServer, ToastKind::Error);
    }
    reveal(app, PanelItem::Kind::Macros);
}

void module_browser(App& app) {
    // Asked again with the libraries setting of the last request.
    const auto& state = active(app).racket.module_graph;
    // Before the first request there is no graph state, so this passes false and libraries are
    // left out.
    show_module_graph(app, app.active, state && state->include_libs);
    reveal(app, PanelItem::Kind::Modules);
}

void open_docs_search(App& app) {
    reveal(app, PanelItem::Kind::Docs);
    app.racket.docs_focus_requested = true;
    // This command also runs without a document, and active() may not be called then.
    if (app.documents.empty()) return;
    Document& document = active(app).editor.document;
    // The query is replaced only when the cursor is on a symbol; otherwise the previous search
    // text stays.
    if (auto symbol = document.symbol_at(document.buffer.selection.primary_range().head))
        app.racket.docs_query = symbol->name;
}

void clear_interactions(App& app) {
    RacketDocState& r = active(app).racket;
    r.clear_transcript();
}

void create_executable(App& app) {
    const OpenDocument& doc = active(app);
    // The command line names a file on disk, so a document without a path has nothing to build
    // from.
    if (!doc.path) return app.push_toast_str(kSaveFileFirst, ToastKind::Info);
    run_in_terminal(app, create_executable_command(raco_program(app.racket.racket_executable), *doc.path));
}

void save_interactions(App& app) {
    const OpenDocument& doc = active(app);
    platform::dialogs::Options options;
    options.file_name = interactions_file_name(doc.path);
    if (doc.path) options.start_dir = platform::containing_folder(*doc.path);
    // Two layers: the outer result fails when the dialog itself failed, and the inner optional is
    // empty when no file was chosen, which ends the command silently.
    auto chosen = platform::dialogs::save_file(options);
    if (!chosen) return app.push_toast(fmt::format("Could not save: {}", chosen.error()), ToastKind::Error);
    if (!*chosen) return;
    if (auto written = file_safety::write_atomic(**chosen, interactions_text(doc.racket.transcript)); !written)
        app.push_toast(fmt::format("Could not save: {}", written.error().message), ToastKind::Error);
}

void choose_language(App& app) { app.overlay = overlays::LanguageDialog{}; }

void open_package_prompt(App& app, PromptKind kind) { app.overlay = package_prompt(kind); }

using Handler = void (*)(App&);

// The handler is a plain function pointer, so a lambda in the table cannot capture anything.
struct RacketCommandRow {
    Command command;
    Handler run;
    // Runs without an open document.
    bool without_document = false;
};

// A command without a row is ignored. Set the last field to true only for a handler that copes
// with an empty document list. Run and Run Tests start the same errortrace run.
const std::array kRows = {
    RacketCommandRow{Command::Run, [](App& a) { run(a, Instrument::errortrace); }},
    RacketCommandRow{Command::Break, break_program},
    RacketCommandRow{Command::Kill, kill_program},
    RacketCommandRow{Command::Stepper, [](App& a) { start_stepper(a, a.active); }},
    RacketCommandRow{Command::Visualize, visualize},
    RacketCommandRow{Command::Debug, [](App& a) { run(a, Instrument::debug); }},
    RacketCommandRow{Command::CheckSyntax, [](App& a) { request_check_syntax(a, a.active, true); }},
    RacketCommandRow{Command::MacroStepper, macro_stepper},
    RacketCommandRow{Command::Profile, [](App& a) { run(a, Instrument::profile); }},
    RacketCommandRow{Command::RunWithCoverage, [](App& a) { run(a, Instrument::coverage); }},
    RacketCommandRow{Command::ChooseLanguage, choose_language},
    RacketCommandRow{Command::SearchDocs, open_docs_search, true},
    RacketCommandRow{Command::ClearInteractions, clear_interactions},
    RacketCommandRow{Command::CreateExecutable, create_executable},
    RacketCommandRow{Command::InstallPackage, [](App& a) { open_package_prompt(a, PromptKind::InstallPackage); }, true},
    RacketCommandRow{Command::UpdatePackage, [](App& a) { open_package_prompt(a, PromptKind::UpdatePackage); }, true},
    RacketCommandRow{Command::RemovePackage, [](App& a) { open_package_prompt(a, PromptKind::RemovePackage); }, true},
    RacketCommandRow{Command::ShowPackages, [](App& a) { run_raco_pkg(a, "show", {"--all"}); }, true},
    RacketCommandRow{Command::ShowLog, [](App& a) { reveal(a, PanelItem::Kind::Log, DockSide::Bottom); }},
    RacketCommandRow{Command::SaveInteractions, save_interactions},
    RacketCommandRow{Command::ModuleBrowser, module_browser},
    RacketCommandRow{Command::RunTests, [](App& a) { run(a, Instrument::errortrace); }},
};

// Removes line feeds at the end only: "a\n\nb\n\n" becomes "a\n\nb".
std::string trailing_line_feeds_removed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

void run_racket_command(App& app, Command command) {
    const auto row = std::ranges::find(kRows, command, &RacketCommandRow::command);
    if (row == kRows.end()) return;
    // Checked after the lookup, so a command that has no row here gives no notice even when no
    // document is open.
    if (app.documents.empty() && !row->without_document) return app.push_toast_str(kOpenRacketFileFirst, ToastKind::Info);
    row->run(app);
}

void kill_program(App& app) {
    for (OpenDocument& doc : app.documents)
        std::erase_if(doc.editor.marks, [](const Mark& m) { return m.kind == kDebugPauseMark; });
    RacketDocState& r = active(app).racket;
    // Dropped whether or not a runner is still active, so Kill also ends what an already finished
    // program left running.
    r.ended_runner.reset();
    // Takes the runner out of the document state first, then destroys it, so the clean-up below
    // already sees a document without one. With no runner, no notice is added.
    if (auto runner = std::exchange(r.runner, std::nullopt)) {
        runner.reset();
        viz_run_ended(r, "Program killed.");
        r.running = false;
        r.waiting_for_input = false;
        r.debug_pause.reset();
        r.memory_mb.reset();
        r.memory_pause.reset();
        r.push_transcript(transcript::Notice{"Program killed."});
    }
    // Only the process goes; the StepperState stays so its steps can still be browsed. A stepper
    // whose process is already gone is left untouched.
    if (r.stepper && r.stepper->process) {
        r.stepper->process.reset();
        // Stopped before its end: the panel shows it ended, not waiting.
        StepperState& s = *r.stepper;
        // An error reported earlier is more telling than the generic text, so it is kept.
        if (!s.finished && !s.error) s.error = std::string(kStepperStopped);
        s.finished = true;
        s.paused = false;
    }
}

void start_stepper(App& app, std::size_t index) {
    ensure_backend(app);
    // Without a backend nothing can be started, and the earlier stepper state stays as it was.
    if (!app.racket.backend) return;
    OpenDocument& doc = app.documents[index];
    const std::string text = doc.editor.document.buffer.text();
    const auto level = lang::level_id(doc.language, text);
    if (!level) {
        // The panel says it too, where the user looks for the steps.
        const std::string reason = commands::shortcut_label(kStepperLanguageNotice);
        app.push_toast(reason, ToastKind::Info);
        // Replaces any earlier stepper, which also destroys its process, so the panel shows just
        // the reason.
        doc.racket.stepper.emplace();
        doc.racket.stepper->error = reason;
        doc.racket.stepper->finished = true;
        std::erase_if(doc.editor.marks, [](const Mark& m) { return m.kind == kStepperMark; });
        return reveal(app, PanelItem::Kind::Stepper);
    }

    json::Value settings = doc.teaching_settings.stepper_json();
    settings["include_tests"] = app.settings.stepper_include_tests;
    settings["functional_focus"] = app.settings.stepper_functional_focus;
    if (app.settings.stepper_selection_only) {
        const Selection& sel = doc.editor.document.buffer.selection;
        // Requires exactly one range that is not empty; a bare cursor has anchor equal to head.
        // Returning here keeps the earlier stepper.
        if (sel.ranges.size() != 1 || sel.ranges[0].anchor == sel.ranges[0].head)
            return app.push_toast_str(kStepperSelectionNotice, ToastKind::Info);
        // A selection made backwards has its head first: anchor 40 and head 12 give [12, 40].
        const auto [lo, hi] = std::minmax(sel.ranges[0].anchor, sel.ranges[0].head);
        settings["selection"] = json::Value::array({lo, hi});
    }
    // `text` is copied, not moved, because the image request below still reads it.
    stepper_command::Step request{doc.path, text, *level, std::move(settings), doc.teaching_settings.teachpacks,
                           kStepperWidth, {}};
    if (!doc.editor.document.images.empty()) request.images = request_images(doc, text);
    if (!doc.path) request.name = app::document_display_name(doc);
    request.memory_limit_mb = app.settings.memory_limit_mb;
    // Started before the old stepper is dropped, so a failed start leaves the earlier steps and
    // marks in place.
    auto process = transport::start_stepper(*app.racket.backend, request);
    if (!process) return app.push_toast(fmt::format("Could not start the stepper: {}", process.error()), ToastKind::Error);
    // From here the new process owns the panel: the old steps and process go, then the marks that
    // belonged to them.
    doc.racket.stepper.reset();
    doc.racket.stepper.emplace();
    doc.racket.stepper->process.emplace(std::move(*process));
    std::erase_if(doc.editor.marks, [](const Mark& m) { return m.kind == kStepperMark; });
    reveal(app, PanelItem::Kind::Stepper);
}

TextPrompt package_prompt(PromptKind kind) {
    TextPrompt p;
    p.kind = kind;
    switch (kind) {
        case PromptKind::InstallPackage:
            p.title = "Install Package";
            p.placeholder = "Package name or URL, e.g. threading";
            break;
        case PromptKind::UpdatePackage:
            p.title = "Update Package";
            p.placeholder = "Package name, or leave empty to update all";
            break;
        case PromptKind::RemovePackage:
            p.title = "Remove Package";
            p.placeholder = "Package name";
            break;
        // Other kinds get a prompt with its kind set but no title or placeholder from here.
        default: break;
    }
    return p;
}

std::string interactions_file_name(const std::optional<std::string>& path) {
    if (path) {
        const std::string name = platform::file_name(*path);
        const auto dot = name.rfind('.');
        // Cuts at the last dot, so "a.b.rkt" gives "a.b". A name whose only dot comes first, such
        // as ".rkt", is kept whole.
        const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
        if (!stem.empty()) return fmt::format("{}-interactions.txt", stem);
    }
    return "interactions.txt";
}

std::string interactions_text(const std::vector<TranscriptEntry>& transcript) {
    std::string out;
    for (const TranscriptEntry& entry : transcript) {
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                // An input "(+ 1 2)" followed by the value "3" is written as "> (+ 1 2)" and "3"
                // on separate lines. Program text loses its trailing line feeds because one is
                // added after each entry; line feeds inside it stay. Pictures become "[image]",
                // errors keep just their message, and the last branch needs a `text` member in
                // every remaining entry type.
                if constexpr (std::is_same_v<E, transcript::Input>) out += "> " + e.text;
                else if constexpr (std::is_same_v<E, transcript::Text>) out += trailing_line_feeds_removed(e.text);
                else if constexpr (std::is_same_v<E, transcript::Value>)
                    for (const auto& piece : e.pieces)
                        out += std::holds_alternative<std::string>(piece) ? std::get<std::string>(piece) : "[image]";
                else if constexpr (std::is_same_v<E, transcript::Error>) out += e.report.message;
                else out += e.text;
            },
            entry);
        out += '\n';
    }
    return out;
}

}  // namespace nv::racket_ui
