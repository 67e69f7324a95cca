#include "ui/chrome.h"

namespace nv::chrome {

// Both strips show the window fill that the frame paints beneath them, so
// they draw nothing themselves.
void title_bar(App&, kit::GuiContext&, kit::Painter&, const kit::Rect&) {}

void status_bar(App&, kit::GuiContext&, kit::Painter&, const kit::Rect&) {}

}  // namespace nv::chrome
