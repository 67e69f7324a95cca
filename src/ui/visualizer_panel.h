#pragma once

// The Visualizer panel: the start view, "Recording…" while the first steps
// are on their way, and the player of a recording: toolbar, timeline, the
// step diagram with its zoom box, and below a movable divider the
// explanation of the step on show, whose range and values are marked in
// the editor.

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::racket_ui {

void show_visualizer_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect);

}  // namespace nv::racket_ui
