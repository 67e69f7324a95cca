/*
 * Fills the central area with the welcome screen when no document is open, otherwise with the tab
 * strip, the active editor, and the signature card and problems counter after it. Events the
 * editor has queued are performed last, once painting no longer needs the document.
 */
#include "ui/central_area.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/automation_reports.h"
#include "app/commands.h"
#include "app/server_requests.h"
#include "ui/bluebox_card.h"
#include "ui/problems_counter.h"
#include "ui/tab_strip.h"
#include "ui/welcome.h"

namespace nv {

namespace central {

float editor_font_size(float buffer_font_size, float zoom) {
    // The setting is clamped before zooming and the product again after: 48 at zoom 2 gives 96,
    // held to 60.
    float base = std::clamp(buffer_font_size, 8.0f, 48.0f);
    return std::clamp(base * zoom, 6.0f, 60.0f);
}

kit::Rect editor_rect(const kit::Rect& a) {
    return kit::Rect{{a.min.x + 1.0f, a.min.y + chrome::kTabStripHeight}, {a.max.x - 1.0f, a.max.y - 5.0f}};
}

void perform_editor_event(App& app, size_t index, const EditorEvent& event) {
    racket_ui::handle_editor_event(app, index, event);
}

void draw(App& app, kit::GuiContext& gui, const kit::Rect& rect) {
    kit::Painter p(ImGui::GetWindowDrawList(), &gui.fonts());
    if (app.documents.empty()) {
        welcome::show(app, gui, p, rect);
        return;
    }
    chrome::tab_strip(app, gui, p, kit::Rect{rect.min, {rect.max.x, rect.min.y + chrome::kTabStripHeight}});
    if (app.active >= app.documents.size()) return;

    // Read after the tab strip has run, so a change of tab made there counts in this frame.
    const size_t index = app.active;
    kit::Rect er = editor_rect(rect);
    {
        OpenDocument& doc = app.documents[index];
        EditorOptions options{app.theme, app.settings, editor_font_size(app.settings.buffer_font_size, doc.zoom),
                              EditorKind::Code};
        p.push_clip(er);
        doc.editor.show(gui, p, er, options);
        p.pop_clip();
    }
    automation::note_bluebox_painted(gui, racket_ui::paint_bluebox(app, gui, p, er));
    problems_counter(app, gui, index, er);

    // The requests are taken whole; performing one may close the document.
    const uint64_t id = app.documents[index].id;
    // The exchange empties the queue, so no event is performed twice and one added meanwhile waits
    // for a later frame.
    std::vector<EditorEvent> events = std::exchange(app.documents[index].editor.events, {});
    for (const EditorEvent& e : events) {
        // Checked before each event: after a close, another document may sit at the same index,
        // and only the id tells them apart. The remaining events are then dropped.
        if (index >= app.documents.size() || app.documents[index].id != id) break;
        perform_editor_event(app, index, e);
    }
}

}  // namespace central

}  // namespace nv
