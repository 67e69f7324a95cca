/*
 * Turns a pick from a panel tab's context menu into a change of the layout in two stages. While
 * the tabs are drawn, panel_context_menu shows the menu and apply_choice only fills in a move or
 * close request. The caller later passes that request to apply_move or apply_close, which edit the
 * docks.
 */
#include "ui/docks.h"

#include <algorithm>

namespace nv::docks {

// The panel's own dock is left out, so a panel gets two moves and a terminal gets Close Terminal
// after them.
std::vector<MenuEntry> panel_menu_entries(DockSide current, const PanelItem& item) {
    std::vector<MenuEntry> out;
    if (current != DockSide::Left) out.push_back({"Move to Left Sidebar", DockSide::Left});
    if (current != DockSide::Right) out.push_back({"Move to Right Sidebar", DockSide::Right});
    if (current != DockSide::Bottom) out.push_back({"Move to Bottom Panel", DockSide::Bottom});
    if (item.kind == PanelItem::Kind::Terminal) out.push_back({"Close Terminal", std::nullopt});
    return out;
}

kit::menu::Model panel_menu_model(DockSide current, const PanelItem& item) {
    kit::menu::Model model;
    for (const MenuEntry& e : panel_menu_entries(current, item)) {
        if (!e.move_to) model.push_back(kit::menu::Item::separator_line());
        kit::menu::Item i;
        i.label = e.label;
        model.push_back(std::move(i));
    }
    return model;
}

void apply_choice(const kit::menu::Choice& choice, DockSide current, const PanelItem& item,
                  std::optional<PanelMoveRequest>& move, std::optional<std::uint64_t>& close) {
    if (choice.empty()) return;
    // The model is rebuilt from the same dock and item as the menu, so the picked row means the
    // same thing in both. For a terminal in the left dock the rows are Right, Bottom, separator,
    // Close; row 3 skips the separator and becomes entry 2.
    const kit::menu::Model model = panel_menu_model(current, item);
    const std::vector<MenuEntry> entries = panel_menu_entries(current, item);
    if (choice[0] >= model.size() || !model[choice[0]].choosable()) return;
    // Model rows are the entries with the separator inserted before the last.
    std::size_t entry = 0;
    for (std::size_t r = 0; r < choice[0]; ++r)
        if (!model[r].separator) ++entry;
    if (entry >= entries.size()) return;
    if (entries[entry].move_to) move = PanelMoveRequest{item, *entries[entry].move_to};
    else close = item.terminal_id;
}

void panel_context_menu(kit::GuiContext& gui, std::uint32_t id, const kit::RegionResponse& tab,
                        const kit::menu::Style& style, DockSide current, const PanelItem& item,
                        std::optional<PanelMoveRequest>& move, std::optional<std::uint64_t>& close) {
    if (auto choice = kit::menu::context_menu(gui, id, tab, panel_menu_model(current, item), style))
        apply_choice(*choice, current, item, move, close);
}

void apply_move(Layout& layout, const PanelMoveRequest& request) {
    // Removing comes first; after the append it could take out the new copy.
    layout.remove_panel(request.item);
    DockState& d = layout.dock_at(request.target);
    d.items.push_back(request.item);
    d.active = d.items.size() - 1;
    d.open = true;
}

void apply_close(Layout& layout, Terminals& terminals, kit::IdMemory& memory, std::uint64_t id) {
    std::erase_if(terminals.tabs, [&](const TerminalTab& t) {
        if (t.id != id) return false;
        // The view id is read from the tab, so its memory must go before the tab is erased.
        memory.erase(t.view_id);  // its row cache with it
        return true;
    });
    layout.remove_panel(PanelItem{PanelItem::Kind::Terminal, id});
}

}  // namespace nv::docks
