#pragma once

// Two painted code samples of the settings pages: a theme's card in the
// theme list (a factorial in that theme's colours) and the Editor page's
// live preview (rainbow brackets, indent guides and the caret as set).

#include "config/settings.h"
#include "kit/painter.h"
#include "kit/widgets.h"
#include "theme/theme.h"

namespace nv::theme {

void paint_preview_fact(kit::Painter& painter, kit::FontBank& fonts, const kit::Rect& rect, const Theme& theme);

// Takes the full available width and 4 line heights + 24 from `ui`;
// returns the rectangle it painted.
kit::Rect paint_preview_sum_squares(kit::Ui& ui, const Theme& theme, const Settings& settings, float size);

// The Editor page's preview size for a buffer font size.
inline float preview_font_size(float buffer_font_size) { return buffer_font_size < 17.0f ? buffer_font_size : 17.0f; }

}  // namespace nv::theme
