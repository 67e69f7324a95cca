#pragma once

// The Stepper panel: the start button, the toolbar that pages through the
// algebraic stepper's steps (with the Left and Right keys), and the step
// shown before and after, its redex tinted.

#include <cstddef>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::racket_ui {

void stepper_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, std::size_t index);

}  // namespace nv::racket_ui
