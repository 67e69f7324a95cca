#pragma once

// The Log panel: the warnings and errors the current document's program
// logged, under a toolbar with their count and a Clear button.

#include <cstddef>
#include <string>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "kit/widgets.h"

namespace nv::racket_ui {

// "{n} messages", for one record too.
std::string log_count_label(std::size_t n);
// The level as shown: upper case.
std::string log_level_text(std::string_view level);
// "warning" in the warning colour, "error" and "fatal" in the error colour,
// others muted.
Color log_level_color(const Theme& theme, std::string_view level);

// The plain "Clear" button at the right end of a toolbar row; true when
// clicked.
bool clear_button(kit::Ui& row, const kit::WidgetPalette& pal);

// The toolbar row; true when Clear was pressed.
bool log_toolbar(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& row, std::size_t count, const Theme& theme);

// The panel body for documents[index]; Clear empties its log this frame.
void log_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index);

}  // namespace nv::racket_ui
