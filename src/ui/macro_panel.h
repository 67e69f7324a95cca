#pragma once

// The Macros panel: the macro stepper's expansion steps of the current
// document, one at a time, before and after with their foci tinted.

#include <cstddef>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::racket_ui {

void macro_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, std::size_t index);

}  // namespace nv::racket_ui
