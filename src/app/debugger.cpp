/*
 * Picks the document the debugger concerns, derives its state and passes actions to its runner. A
 * pause stays stored after it is answered; debug_answered is what ends the paused state, so
 * debug_paused turns false as soon as a stepping action is sent. Frame jumps change the active
 * document and its caret.
 */
#include "app/debugger.h"

#include <algorithm>

#include "app/app.h"
#include "app/source_jump.h"
#include "app/srcloc_match.h"
#include "platform/fs.h"

namespace nv::racket_ui {

bool has_debug_runner(const OpenDocument& doc) {
    return doc.racket.runner.has_value() && doc.racket.instrument == Instrument::debug;
}

std::optional<std::size_t> debugger_document(const App& app) {
    if (app.documents.empty()) return std::nullopt;
    // The active index may lie past the end, so it is clamped: active 5 with three documents gives
    // 2. The empty case has already returned, which keeps the subtraction from wrapping.
    const std::size_t current = std::min(app.active, app.documents.size() - 1);
    if (has_debug_runner(app.documents[current])) return current;
    for (std::size_t i = 0; i < app.documents.size(); ++i)
        if (has_debug_runner(app.documents[i])) return i;
    return current;
}

bool debug_paused(const App& app) {
    const auto index = debugger_document(app);
    if (!index) return false;
    const RacketDocState& r = app.documents[*index].racket;
    return r.debug_pause.has_value() && !r.debug_answered;
}

bool debug_action_enabled(DebugAction action, bool paused, bool running) {
    if (action == DebugAction::pause) return !paused && running;
    return paused;
}

std::string_view debugger_state_label(bool paused, bool running) {
    if (paused) return "Paused";
    return running ? "Running" : "Finished";
}

void send_debug_action(App& app, std::size_t index, DebugAction action) {
    if (index >= app.documents.size()) return;
    RacketDocState& r = app.documents[index].racket;
    if (!r.runner) return;
    runner::send_debug_action(*r.runner, action);
    // Asking for a pause answers nothing, and without a held pause there is nothing to mark.
    if (action != DebugAction::pause && r.debug_pause) r.debug_answered = true;
}

void go_to_frame(App& app, std::size_t chosen, const Srcloc& loc) {
    if (!loc.pos || chosen >= app.documents.size()) return;
    std::optional<std::size_t> target;
    // The chosen document is tried first, so a frame can match it without the path search below,
    // which skips documents that have no path.
    if (srcloc_in_document(app.documents[chosen], loc)) {
        target = chosen;
    } else if (loc.path) {
        for (std::size_t i = 0; i < app.documents.size(); ++i)
            if (app.documents[i].path && platform::same_path(*app.documents[i].path, *loc.path)) {
                target = i;
                break;
            }
    }
    if (!target) return;
    app.active = *target;
    EditorView& view = app.documents[*target].editor;
    const std::uint64_t at = marked_range(view.document.buffer, loc).first;
    // Equal ends make an empty selection, which is a plain caret at the start of the marked range.
    view.select_range(at, at);
    view.focus_requested = true;
}

}  // namespace nv::racket_ui
