#include "ui/chrome.h"

namespace nv::chrome {

// The strip shows the window fill that the frame paints beneath it, so it
// draws nothing itself.
void title_bar(App&, kit::GuiContext&, kit::Painter&, const kit::Rect&) {}

}  // namespace nv::chrome
