#pragma once

// The Files panel: the project folder as a tree of rows with an upper-case
// header, context menus, drag-and-drop moves with spring-open folders and
// edge auto-scroll. Rows and menus only record what was asked in a
// TreeFrame; the panel carries it out once everything is drawn.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/app.h"
#include "app/file_tree.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"

namespace nv::sidebar {

// Draws the Files panel body for one frame, then applies its requests.
void show_file_tree(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& body);

// What the rows of one frame are drawn from.
struct TreeRowsInput {
    const std::vector<TreeRow>* rows = nullptr;
    std::size_t first = 0, last = 0;  // the visible range
    float row_width = 0;
    float top = 0;  // screen y of row 0
    float left = 0;
    kit::Rect clip;
    std::optional<TreeDragPayload> payload;
    std::optional<std::string> active_path;  // path_key form
    const std::unordered_set<std::string>* unsaved = nullptr;
    std::optional<Vec2> pointer;
    RowColors colors;
    float dt = 0;
};

// The rows [first, last) of `count` rows `row_height` high that a list
// `height` high (none when negative: a body shorter than its header)
// scrolled by `scroll` shows.
struct RowRange {
    std::size_t first = 0, last = 0;
};
RowRange visible_rows(float scroll, float height, float row_height, std::size_t count);

// Draws rows [first, last), filling `frame`; a drag start sets `drag_start`.
// Returns the points to scroll by (auto-scroll during a drag).
float file_tree_rows(kit::Ui& ui, const kit::WidgetPalette& pal, const TreeRowsInput& in, TreeFrame& frame,
                     std::optional<TreeDragPayload>& drag_start);

// The floating row of a drag, its top-left at `at`.
void paint_drag_ghost(kit::GuiContext& gui, kit::Painter& painter, ImVec2 at, const TreeDragPayload& payload,
                      const Theme& theme, const ChromeColors& chrome);

// The context menus: a pick either sets `action` or acts at once.
void file_context_menu(kit::GuiContext& gui, uint32_t id, const kit::RegionResponse& row, const kit::menu::Style& style,
                       const std::string& path, bool is_dir, std::optional<TreeAction>& action);
void folder_context_menu(kit::GuiContext& gui, uint32_t id, const kit::RegionResponse& target,
                         const kit::menu::Style& style, const std::string& folder, std::optional<TreeAction>& action);

}  // namespace nv::sidebar
