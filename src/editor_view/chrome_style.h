#pragma once

// The shared widgets' palette and the floating panels' look, made from the
// active theme and its chrome colours. Both the window chrome and the editor
// view's own popups paint with these.

#include "kit/painter.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "theme/theme.h"

namespace nv {

kit::WidgetPalette widget_palette(const Theme& theme);

// Menus and tooltips over the editor and the chrome.
kit::menu::Style menu_style(const Theme& theme);

// A floating panel: a shadow 6 points down, blurred over 18, then the
// rounded panel in the popup colour with a 1-point outline inside it.
void paint_panel(kit::Painter& painter, const Theme& theme, const kit::Rect& rect, kit::Rgba outline);

// The corner radius of a panel's shadow: half the smaller side, at most 12.
float panel_shadow_rounding(float width, float height);

}  // namespace nv
