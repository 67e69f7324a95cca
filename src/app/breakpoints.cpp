/*
 * Flips one line in a document's breakpoint set and passes the whole new position list to the
 * runners it concerns.
 */
#include "app/breakpoints.h"

#include "app/app.h"
#include "app/runner_events.h"

namespace nv::racket_ui {

void toggle_breakpoint(App& app, std::size_t index, std::uint64_t line) {
    if (index >= app.documents.size()) return;
    OpenDocument& doc = app.documents[index];
    auto& lines = doc.editor.breakpoints;
    // erase returns how many entries it removed, so 0 means the line was not set and gets
    // inserted.
    if (!lines.erase(line)) lines.insert(line);
    const std::vector<std::uint64_t> positions = breakpoint_positions(doc.editor);
    if (doc.racket.runner) {
        runner::send_breakpoints(*doc.racket.runner, positions, std::nullopt);
        return;
    }
    if (!doc.path) return;
    for (OpenDocument& other : app.documents)
        if (other.racket.runner && other.racket.instrument == Instrument::debug)
            runner::send_breakpoints(*other.racket.runner, positions, *doc.path);
}

}  // namespace nv::racket_ui
