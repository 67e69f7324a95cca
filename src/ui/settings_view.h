#pragma once

// Controls shared by the settings pages and the dialogs.

#include "kit/widgets.h"
#include "theme/theme.h"

namespace nv::settings_view {

// A 36 x 20 switch bound to `on`; a click flips it. True when it flipped.
bool toggle_switch(kit::Ui& ui, const Theme& theme, bool& on);

}  // namespace nv::settings_view
