#include "ui/chrome.h"

namespace nv::chrome {

// Both strips lie on the window fill that the frame paints first and hold
// nothing of their own yet.
void title_bar(App&, ui::GuiContext&, ui::Painter&, const ui::Rect&) {}

void status_bar(App&, ui::GuiContext&, ui::Painter&, const ui::Rect&) {}

}  // namespace nv::chrome
