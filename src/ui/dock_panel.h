#pragma once

// The inside of one dock: a 40-point header with the dock's panel tabs and
// the shown panel's buttons, a divider, and the shown panel's body. Tab
// clicks, terminal closes and the tab menu's moves change the layout.

#include <cstddef>
#include <string>

#include "app/app.h"
#include "config/layout.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::sidebar {

inline constexpr float kDockHeader = 40.0f;

// The tab text of a panel.
std::string panel_title(const App& app, const PanelItem& item);
// The tab glyph of a panel (a code point of the "icons" family).
char32_t panel_glyph(const PanelItem& item);

// The item a dock shows: the active one, or the first when active is past
// the end; none for an empty dock.
std::optional<PanelItem> shown_item(const DockState& dock);

// Whether the dock's tab i is drawn full (a tab with its title) rather than
// as an icon: never in the left dock; elsewhere when all tabs fit, for the
// active tab and for every terminal.
bool full_tab(int dock, bool all_fit, bool active, const PanelItem& item);

// Draws dock `dock` (0 left, 1 right, 2 bottom) into `rect`.
void show_dock_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, int dock);

// The Problems panel's body: the problems of all open documents; a click on
// a row opens its document and selects the problem.
void problems_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& body);

}  // namespace nv::sidebar
