#pragma once

// The window's own chrome around the docks and the editor: the title bar and
// the status bar strips. Their contents (menu, project tabs, tool buttons,
// status items) come with the window chrome; here they are the themed strips
// the frame reserves for them.

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::chrome {

// The top strip, 46 points high over the full width.
void title_bar(App& app, ui::GuiContext& gui, ui::Painter& painter, const ui::Rect& rect);
// The bottom strip, 32 points high over the full width.
void status_bar(App& app, ui::GuiContext& gui, ui::Painter& painter, const ui::Rect& rect);

}  // namespace nv::chrome
