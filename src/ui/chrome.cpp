#include "ui/chrome.h"

namespace nv::chrome {

// The strip shows the window fill that the frame paints beneath it, so it
// draws no background itself. The title bar is in title_bar.cpp.
void status_bar(App&, kit::GuiContext&, kit::Painter&, const kit::Rect&) {}

}  // namespace nv::chrome
