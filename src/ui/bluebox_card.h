#pragma once

// The signature card: the blue box of the call around the caret, painted
// in the editor's bottom-right corner while the editor has the focus.

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::racket_ui {

inline constexpr std::size_t kBlueboxLines = 6;

// The card's text size for a `buffer_font_size`, and the width its lines
// wrap at in an editor `editor_width` wide.
float bluebox_text_size(float buffer_font_size);
float bluebox_wrap_width(float editor_width);

// The lines the card shows for the active document, or none: no document,
// the editor without the focus, or no box for the call the caret is in.
const std::vector<std::string>* bluebox_lines(const App& app, bool editor_focused);

// Paints the card over `editor`; changes nothing. Returns the card's
// rectangle, none when nothing was painted.
std::optional<kit::Rect> paint_bluebox(const App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& editor);

}  // namespace nv::racket_ui
