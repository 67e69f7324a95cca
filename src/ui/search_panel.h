#pragma once

// The Search panel's body: the query field, the state or count line, and the
// hits grouped under file headings; a click on a hit opens it at the match.

#include <cstddef>
#include <vector>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::sidebar {

// Rows of the results list: a file heading before the first hit of each file.
inline constexpr float kSearchHeadingRow = 22.0f;
inline constexpr float kSearchHitRow = 24.0f;

// One row of the results list, `top` points below the list's start: the
// heading of hits[hit]'s file, or that hit.
struct SearchListRow {
    float top = 0;
    std::size_t hit = 0;
    bool heading = false;
    bool operator==(const SearchListRow&) const = default;
};
// A heading before the first hit and wherever the file changes from one hit
// to the next.
std::vector<SearchListRow> search_list_rows(const std::vector<SearchHit>& hits);

// The widget id of the query field.
uint32_t search_field_id();

void search_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& body);

}  // namespace nv::sidebar
