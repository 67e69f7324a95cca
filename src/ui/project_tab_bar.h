#pragma once

// The project tabs in the title bar: one tab per project, the What's New tab
// when it is open, and the "+" button with the recent-projects menu. The row
// only records what the user asked for; the App carries the requests out
// after the row is drawn (App::apply_project_tab_requests).

#include <cstddef>
#include <optional>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::chrome {

inline constexpr float kProjectTabRow = 28.0f, kProjectSlotMax = 200.0f;

struct TabBarGeometry {
    float left = 0;
    float slot_width = 0;
    float row_top = 0;
    float center_y = 0;
    float new_button_left = 0;
    std::size_t slots = 0;  // project tabs, plus What's New when open

    float slot_x(std::size_t i) const { return left + static_cast<float>(i) * slot_width; }
    kit::Rect tab_rect(std::size_t i) const {
        return kit::Rect{{slot_x(i) + 1.0f, row_top}, {slot_x(i) + slot_width - 1.0f, row_top + kProjectTabRow}};
    }
    kit::Rect close_rect(std::size_t i) const {
        return kit::Rect{{slot_x(i) + 7.0f, center_y - 9.0f}, {slot_x(i) + 25.0f, center_y + 9.0f}};
    }
    kit::Rect new_button() const {
        return kit::Rect{{new_button_left, row_top}, {new_button_left + kProjectTabRow, row_top + kProjectTabRow}};
    }
};

TabBarGeometry tab_bar_geometry(const kit::Rect& rect, std::size_t project_count, bool whats_new_open);

// The slot under the pointer, judged by position alone.
std::optional<std::size_t> hovered_slot(const TabBarGeometry& g, std::optional<ImVec2> pointer);

// Whether the separator after slot i is drawn.
bool separator_after(std::size_t i, std::size_t slots, std::size_t active, std::optional<std::size_t> hovered);

// The slot a dragged tab is over, kept among the project tabs.
std::size_t drag_target(const TabBarGeometry& g, float pointer_x, std::size_t project_count);

// A lone, empty, folderless tab never offers to close.
bool close_offered(bool hovered, std::size_t project_count, bool has_root, bool live_documents);

// Draws the row in `rect` and carries out its requests.
void show_project_tabs(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect);

}  // namespace nv::chrome
