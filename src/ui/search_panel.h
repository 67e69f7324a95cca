#pragma once

// The Search panel's body: the query field, the state or count line, and the
// hits grouped under file headings; a click on a hit opens it at the match.

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::sidebar {

// Rows of the results list: a file heading before the first hit of each file.
inline constexpr float kSearchHeadingRow = 22.0f;
inline constexpr float kSearchHitRow = 24.0f;

// The widget id of the query field.
uint32_t search_field_id();

void search_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& body);

}  // namespace nv::sidebar
