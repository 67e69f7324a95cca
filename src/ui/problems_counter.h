#pragma once

// The problems counter in the editor's top-right corner: a chip per problem
// kind (and one for passed tests) that opens the problems popup.

#include <cstddef>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::central {

// The counter's rectangle for a total chip width W, in the editor `rect`.
kit::Rect counter_rect(const kit::Rect& editor, float chips_width);

// Draws the counter and, while open, its popup for the active document
// (documents[index]) shown in `editor`; carries out a row click (the range
// is selected and the editor takes the focus) and the panel button.
void problems_counter(App& app, kit::GuiContext& gui, std::size_t index, const kit::Rect& editor);

}  // namespace nv::central
