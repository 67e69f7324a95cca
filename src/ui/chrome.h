#pragma once

// The window's own chrome around the docks and the editor: the title bar and
// the status bar, the themed strips the frame reserves at the top and the
// bottom of the window.

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::chrome {

// The top strip, 46 points high over the full width.
void title_bar(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect);
// The bottom strip (32 points high over the full width) is in status_bar.h.
void status_bar(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect);

}  // namespace nv::chrome
