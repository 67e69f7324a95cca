/*
 * Brings Racket into use once per run and then, on each poll, moves what its threads have
 * delivered into the app's state. poll_backend runs the bring-up first, because that creates the
 * version receiver, the backend and the server the later steps work on. The version probe runs on
 * a detached thread and hands its answer back through a channel, so it never touches the App. The
 * status label is derived afresh from this state, and a language change edits the active document
 * and then resets what depended on the old language.
 */
#include "app/racket_ui.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "app/app.h"
#include "app/crash_report.h"
#include "app/projects.h"
#include "app/run_start.h"
#include "app/runner_events.h"
#include "app/saves.h"
#include "app/server_requests.h"
#include "config/config.h"
#include "platform/thread.h"
#include "racket/backend_scripts.h"
#include "racket/locator.h"
#include "util/utf8.h"

namespace nv::racket_ui {

namespace {

constexpr std::size_t kProbeThreadStack = 256 * 1024;

// Without a window there is nothing to repaint, so background work gets no handle and skips the
// call.
std::optional<Repaint> repaint_handle(App& app) {
    if (!app.gui) return std::nullopt;
    return projects::repaint_relay(app).handle();
}

// A notification that stays until it is dismissed.
void push_sticky_error(App& app, std::string message) {
    app.toasts.push_back(Toast{std::move(message), std::numeric_limits<double>::max(), ToastKind::Error});
    if (app.gui) app.gui->request_repaint();
}

void start_version_probe(App& app, const std::string& racket) {
    // One slot is enough, since the thread sends a single answer. The thread is detached and can
    // outlive this call, so the lambda owns its sender, path and repaint handle instead of
    // referring to the caller's.
    auto [answer, receiver] = make_channel<std::optional<std::string>>(1);
    auto started = platform::spawn_detached_thread(
        "racket-version", kProbeThreadStack,
        [answer = std::move(answer), racket, repaint = repaint_handle(app)]() mutable {
            version_probe_thread(std::move(answer), std::move(racket), std::move(repaint));
        });
    // Without the thread the version stays unknown, as after a failed probe.
    if (started) app.racket.version_receiver = std::move(receiver);
}

void install_scripts(App& app, const std::string& racket) {
    auto data_dir = config::local_data_dir();
    // A missing data directory is turned into the same failure type as a failed installation, so
    // one branch reports both.
    auto installed = data_dir ? racket::install_backend_scripts(racket, repaint_handle(app), *data_dir)
                              : Result<std::shared_ptr<RacketBackend>>(fail(data_dir.error()));
    if (!installed) {
        push_sticky_error(app, fmt::format("Could not start Racket: {}", installed.error()));
        return;
    }
    // Stored before the server is built from it. A failed installation has already returned,
    // leaving no backend, no server and no spare runner.
    app.racket.backend = std::move(*installed);
    // One long-lived server; when its first start fails there is none for
    // the rest of the run.
    RacketServer server(app.racket.backend, app.racket.server_clock);
    if (server.start()) app.racket.server.emplace(std::move(server));
    // A runner loads its tooling ahead of time, so the first Run starts at once.
    start_spare_runner(app);
}

void take_version(App& app) {
    auto& receiver = app.racket.version_receiver;
    if (!receiver) return;
    // Two levels of optional: an empty outer one means nothing has arrived yet, while an answer
    // that is itself empty means the probe found no version.
    auto answer = receiver->try_recv();
    if (!answer) {
        // A probe thread that ended without answering leaves the version
        // unknown for good.
        if (receiver->closed()) receiver.reset();
        return;
    }
    app.racket.racket_version = std::move(*answer);
    if (app.racket.racket_version) app::note_crash_racket_version(*app.racket.racket_version);
    // Only one answer ever comes, so later polls stop at the first check.
    receiver.reset();
}

}  // namespace

void version_probe_thread(Sender<std::optional<std::string>> answer, std::string racket,
                          std::optional<Repaint> repaint) {
    // The answer is queued before the repaint is asked for, so the frame it wakes can already take
    // it.
    answer.send(racket::probe_version(racket));
    answer.reset();
    if (repaint) (*repaint)();
}

void ensure_backend(App& app) {
    RacketState& r = app.racket;
    if (r.backend_ensured) return;
    // Set before the work, so an attempt that fails also counts and is not repeated on every
    // frame.
    r.backend_ensured = true;
    std::optional<std::string> racket = racket::find_racket(app.settings.racket_path);
    if (!racket) {
        r.racket_not_found = true;
        return;
    }
    start_version_probe(app, *racket);
    install_scripts(app, *racket);
    // Moved last, because both calls above still read the path. It is kept even when the
    // installation failed.
    r.racket_executable = std::move(racket);
}

// The first matching state wins, so the order of the checks is their priority: a missing Racket
// hides everything else, and the version shows only when nothing is going on.
std::pair<std::string, Color> status_label(const App& app) {
    const RacketState& r = app.racket;
    if (r.racket_not_found) return {"Racket not found", app.theme.error};
    if (r.backend && std::holds_alternative<compile::Compiling>(r.backend->compile_status()))
        return {"Preparing Racket tools…", app.theme.text_muted};
    if (!app.documents.empty()) {
        // A debugger pause shows from the first debug run even when another
        // document is active.
        auto debug_run = [](const OpenDocument& d) {
            return d.racket.runner.has_value() && d.racket.instrument == Instrument::debug;
        };
        const OpenDocument* active = app.active_document();
        const OpenDocument* watched = active;
        // An active document that is itself a debug run is watched in preference to an earlier
        // one. Only the debugger pause looks at the watched document; the other states belong to
        // the active one. With A active and running normally and B paused in the debugger, the
        // label is "Paused", not "Running…".
        if (!(active && debug_run(*active))) {
            auto it = std::find_if(app.documents.begin(), app.documents.end(), debug_run);
            if (it != app.documents.end()) watched = &*it;
        }
        if (watched && watched->racket.debug_pause) return {"Paused", app.theme.warning};
        if (active && active->racket.memory_pause) return {"Paused: memory limit", app.theme.warning};
        if (active && active->racket.waiting_for_input) return {"Waiting for input", app.theme.info};
        if (active && active->racket.running) return {"Running…", app.theme.success};
    }
    if (r.racket_version) return {fmt::format("Racket {}", *r.racket_version), app.theme.text_muted};
    return {"", app.theme.text_muted};
}

void apply_language_choice(App& app, Language language, TeachingSettings settings) {
    OpenDocument* doc = app.active_document();
    if (!doc) return;
    Buffer& buffer = doc->editor.document.buffer;
    const std::string text = buffer.text();
    const auto lang_line = lang::hash_lang_line(text);
    std::optional<Edit> edit;
    if (lang_line && language != Language::Module) {
        // The `#lang` line and the blank lines after it go; comments and a
        // script line before it stay.
        const std::uint64_t at = utf8::count_chars(std::string_view(text).substr(0, lang_line->start));
        std::uint64_t line = buffer.char_to_line(at);
        const std::uint64_t line_start = buffer.line_to_char(line);
        // When only blanks stand before `#lang`, the cut begins at the line start and takes them
        // too. Otherwise it begins at `#lang`, and what precedes it on the line stays.
        const bool alone = buffer.slice_to_string(line_start, at).find_first_not_of(" \t") == std::string::npos;
        const std::uint64_t lines = buffer.len_lines();
        ++line;
        while (line < lines) {
            std::string t = buffer.line_text(line);
            if (t.find_first_not_of(" \t\r\n\f\v") != std::string::npos) break;
            ++line;
        }
        // The cut ends where the first line with text begins, or at the end of the buffer. In ";
        // note\n#lang racket\n\n(f)" it covers characters 7 to 21 and leaves "; note\n(f)".
        const std::uint64_t end = line < lines ? buffer.line_to_char(line) : buffer.len_chars();
        edit = Edit{"", alone ? line_start : at, end};
    } else if (!lang_line && language == Language::Module) {
        // After a script line, which must stay first to work.
        const std::size_t after_script = lang::script_line_end(text);
        const std::string_view rest = std::string_view(text).substr(after_script);
        // A script line that ends the text without a line break needs one first, or `#lang` would
        // be joined to it.
        const bool unbroken = after_script > 0 && rest.empty() && !text.ends_with('\n') && !text.ends_with('\r');
        // One blank line is to follow `#lang`, so a text that already starts with a line break
        // gets one break fewer: both "(f)" and "\n(f)" become "#lang racket\n\n(f)".
        std::string line = std::string(unbroken ? "\n" : "") + (rest.starts_with('\n') ? "#lang racket\n" : "#lang racket\n\n");
        const std::uint64_t at = utf8::count_chars(std::string_view(text).substr(0, after_script));
        edit = Edit{std::move(line), at, at};
    }
    if (edit) buffer.apply_edits({std::move(*edit)}, std::nullopt, UndoKind::Other);
    doc->language = language;
    doc->teaching_settings = std::move(settings);
    // Set here because a switch between two languages without a `#lang` line makes no edit, yet
    // still changes the document.
    doc->modified = true;
    // The program ran in the old language: the REPL must not evaluate in
    // it, and the next Run starts in the new one.
    end_program(app.documents, *doc, std::string(kLanguageChangeEnding));
    doc->racket.check_deadline = 0.0;
    // Read after the edit, so that a `#lang` line just added or removed counts.
    const std::string module = lang::module_path(language, buffer.head_text(400));
    // Without cached words for the module, the editor and the REPL input keep the ones they have.
    if (auto it = app.racket.completion_words.find(module); it != app.racket.completion_words.end() && it->second) {
        doc->editor.server_words = it->second;
        doc->racket.input.server_words = it->second;
    }
    if (doc->path) saves::remember_language(app, *doc->path, language);
}

void poll_backend(App& app) {
    ensure_backend(app);
    take_version(app);
    pump_server(app);
    pump_runners(app);
}

}  // namespace nv::racket_ui
