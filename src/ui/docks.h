#pragma once

// The context menu of a dock's panel tab and the layout changes it asks
// for: moving the panel to another dock, closing a terminal.

#include <cstdint>
#include <optional>

#include "app/terminals.h"
#include "config/layout.h"
#include "kit/context.h"
#include "kit/menu.h"
#include "kit/region.h"

namespace nv::docks {

struct PanelMoveRequest {
    PanelItem item;
    DockSide target = DockSide::Left;
    bool operator==(const PanelMoveRequest&) const = default;
};

// What an entry of the menu asks for.
struct MenuEntry {
    const char* label = "";
    std::optional<DockSide> move_to;  // none: Close Terminal
};

// The entries of the menu of `item` in the dock `current`, top to bottom
// (the separator before "Close Terminal" is not an entry).
std::vector<MenuEntry> panel_menu_entries(DockSide current, const PanelItem& item);
kit::menu::Model panel_menu_model(DockSide current, const PanelItem& item);

// Fills in the request of an entry picked from the menu model.
void apply_choice(const kit::menu::Choice& choice, DockSide current, const PanelItem& item,
                  std::optional<PanelMoveRequest>& move, std::optional<std::uint64_t>& close);

// The menu a secondary click on `tab` opens; a pick fills in its request
// and closes the menu.
void panel_context_menu(kit::GuiContext& gui, std::uint32_t id, const kit::RegionResponse& tab,
                        const kit::menu::Style& style, DockSide current, const PanelItem& item,
                        std::optional<PanelMoveRequest>& move, std::optional<std::uint64_t>& close);

// The item leaves the docks (the first copy in each) and is appended to the
// target dock, which opens with it shown.
void apply_move(Layout& layout, const PanelMoveRequest& request);

// Every terminal of the id ends, its view's state leaves the GUI memory,
// then its tab leaves the docks.
void apply_close(Layout& layout, Terminals& terminals, kit::IdMemory& memory, std::uint64_t id);

}  // namespace nv::docks
