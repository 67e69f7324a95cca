#include "ui/chrome.h"

namespace nv::chrome {

// Both strips show the window fill that the frame paints beneath them, so
// they draw nothing themselves.
void title_bar(App&, ui::GuiContext&, ui::Painter&, const ui::Rect&) {}

void status_bar(App&, ui::GuiContext&, ui::Painter&, const ui::Rect&) {}

}  // namespace nv::chrome
