#pragma once

// The middle of the window between the docks: the welcome screen when the
// current project has no open document, otherwise the tab strip and the
// active document's editor, whose queued requests are performed after it
// was drawn.

#include <cstddef>

#include "app/app.h"
#include "editor_view/editor_view.h"

namespace nv::central {

// The central area in `rect`, drawn into the current window.
void draw(App& app, kit::GuiContext& gui, const kit::Rect& rect);

// The editor's font size in points: `buffer_font_size` clamped to 8..48,
// times the document's zoom, clamped to 6..60.
float editor_font_size(float buffer_font_size, float zoom);

// The editor rectangle below the tab strip of an area.
kit::Rect editor_rect(const kit::Rect& area);

// Carries out one request the editor of documents[index] queued: saving,
// closing and running a command by name. The other requests, which need the
// Racket services, are dropped.
void perform_editor_event(App& app, size_t index, const EditorEvent& event);

}  // namespace nv::central
