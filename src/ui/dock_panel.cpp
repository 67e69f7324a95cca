/*
 * Draws one dock from top to bottom: header buttons, panel tabs, divider and the body of the shown
 * panel. Clicks on tabs, menus and buttons are only noted while the header is drawn and are
 * applied together before the body, because they can change the very item list the tab loop walks.
 * The shown item is copied at the start, so the body follows that copy and a newly clicked tab
 * appears at the next draw. The Problems body is drawn here too, while the other bodies are handed
 * to their own panels.
 */
#include "ui/dock_panel.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/documents.h"
#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/text_style.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"
#include "ui/docks.h"
#include "ui/outline_panel.h"
#include "ui/problems.h"
#include "ui/racket_panels.h"
#include "ui/search_panel.h"
#include "ui/sidebar.h"
#include "ui/terminal_panel.h"

namespace nv::sidebar {

namespace {

using K = PanelItem::Kind;

// The cast ties the dock numbers 0, 1 and 2 to the order of DockSide. The result refers into the
// layout, so writing to it changes the layout itself.
DockState& dock_state(Layout& l, int dock) { return l.dock_at(static_cast<DockSide>(dock)); }

// Returns null when no terminal has the id, which happens when a panel item outlives its terminal.
// The pointer leads into the tab list, so look it up again after closing a terminal.
const TerminalTab* find_terminal(const App& app, std::uint64_t id) {
    for (const TerminalTab& t : app.terminals.tabs)
        if (t.id == id) return &t;
    return nullptr;
}

// The action field holds an Action value as a plain int, which is also how a click travels to
// run_header_action.
struct HeaderButton {
    char32_t glyph;
    const char* tooltip;
    float glyph_size;
    int action;
};

// header_buttons offers these and run_header_action carries them out, so a new value needs an
// entry in both; a value without a case there does nothing.
enum Action { NewTerminalHere, ClearInteractions, CollapseAll, Refresh, NewFolder, NewFile };

// The buttons depend on the dock and on the shown panel. Files in the right dock with a workspace
// open gives five, the same panel in the left dock gives four, and Outline in the left dock gives
// none.
std::vector<HeaderButton> header_buttons(const App& app, int dock, const std::optional<PanelItem>& shown) {
    std::vector<HeaderButton> out;
    if (dock != 0) out.push_back({icons::kAdd, "New Terminal Here", 18, NewTerminalHere});
    if (shown && shown->kind == K::Interactions)
        out.push_back({icons::kClearAll, "Clear Interactions", 17, ClearInteractions});
    if (shown && shown->kind == K::Files && app.workspace) {
        out.push_back({icons::kCollapseAll, "Collapse All", 17, CollapseAll});
        out.push_back({icons::kRefresh, "Refresh", 17, Refresh});
        out.push_back({icons::kNewFolder, "New Folder", 17, NewFolder});
        out.push_back({icons::kNoteAdd, "New File", 17, NewFile});
    }
    return out;
}

void run_header_action(App& app, int dock, int action) {
    switch (action) {
        case NewTerminalHere: app.new_terminal(dock); break;
        case ClearInteractions: app.run_command(Command::ClearInteractions); break;
        case CollapseAll:
            // The workspace is tested again here because the action is carried out later than the
            // button was offered.
            if (app.workspace) {
                app.workspace->expanded.clear();
                // The root goes back in after the clear, so collapsing folds everything beneath it
                // but leaves the root itself expanded. The rows are reset as well, since they
                // belong to the old set of expanded folders.
                app.workspace->expanded.insert(workspace::path_key(app.workspace->root));
                app.workspace->tree_rows.reset();
            }
            break;
        case Refresh:
            if (app.workspace) app.workspace->refresh();
            break;
        case NewFolder: app.prompt_new_folder(); break;
        case NewFile: app.prompt_new_file(); break;
        default: break;
    }
}

// A body that has no drawing of its own yet names its panel.
void placeholder_body(App& app, kit::Ui& ui, const kit::WidgetPalette& pal, const PanelItem& item) {
    kit::widgets::empty_state(ui, pal, kit::glyph(panel_glyph(item)), panel_title(app, item), "");
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a kind that was
// left out. The empty string after it is reached only by a value outside the listed kinds.
std::string panel_title(const App& app, const PanelItem& item) {
    switch (item.kind) {
        case K::Files: return app.workspace ? app.workspace->name : "Files";
        case K::Outline: return "Outline";
        case K::Search: return "Search";
        case K::Interactions: return "Interactions";
        case K::Stepper: return "Stepper";
        case K::Tests: return "Tests";
        case K::Macros: return "Macro Stepper";
        case K::Visualizer: return "Visualizer";
        case K::Docs: return "Docs";
        case K::Problems: return "Problems";
        case K::Debugger: return "Debugger";
        case K::Profiler: return "Profiler";
        case K::Modules: return "Modules";
        case K::Log: return "Log";
        case K::Terminal: {
            const TerminalTab* t = find_terminal(app, item.terminal_id);
            // A terminal that is gone or has not set a title yet is called "Terminal", so its tab
            // is never blank.
            return t && !t->session.title().empty() ? t->session.title() : "Terminal";
        }
    }
    return "";
}

// Interactions and Terminal share a glyph, so as icons they differ only by the title passed along
// with them.
char32_t panel_glyph(const PanelItem& item) {
    switch (item.kind) {
        case K::Files: return icons::kFolder;
        case K::Outline: return icons::kOutline;
        case K::Search: return icons::kSearchPanel;
        case K::Interactions: return icons::kTerminal;
        case K::Stepper: return icons::kStepper;
        case K::Tests: return icons::kTests;
        case K::Macros: return icons::kMacros;
        case K::Visualizer: return icons::kVisualizer;
        case K::Docs: return icons::kDocs;
        case K::Problems: return icons::kProblemError;
        case K::Debugger: return icons::kBug;
        case K::Profiler: return icons::kProfiler;
        case K::Modules: return icons::kModules;
        case K::Log: return icons::kLog;
        case K::Terminal: return icons::kTerminal;
    }
    return icons::kFile;
}

// The result is a copy, which lets show_dock_panel keep using it after the dock's items have
// changed. With two items and active at 5, the first one is returned.
std::optional<PanelItem> shown_item(const DockState& d) {
    if (d.items.empty()) return std::nullopt;
    return d.active < d.items.size() ? d.items[d.active] : d.items.front();
}

// In a right dock whose tabs do not all fit, an inactive Outline shrinks to an icon while an
// inactive terminal keeps its title and with it its close button.
bool full_tab(int dock, bool all_fit, bool active, const PanelItem& item) {
    return dock != 0 && (all_fit || active || item.kind == K::Terminal);
}

// The problem list is collected afresh on each draw, so row numbers and the picked index are
// meaningful only within one call. The pick is carried out after the loop, once the clip has been
// removed.
void problems_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& body) {
    const kit::WidgetPalette pal = widget_palette(app.theme);
    kit::Ui ui(gui, painter, body, false);
    const std::vector<problems::DocumentProblem> list = collect_project_problems(app.documents);
    if (list.empty()) {
        kit::widgets::empty_state(ui, pal, kit::glyph(icons::kProblemsNone), "No problems",
                                  "Errors from Run and Check Syntax appear here");
        return;
    }
    constexpr float kRow = 28;
    // A reference into the GUI memory, so the scroll position lasts from one draw to the next.
    float& scroll = gui.memory().get<float>(kit::region::id("problems"));
    const float content = kRow * static_cast<float>(list.size());
    scroll -= kit::take_wheel(gui, body).y * kRow;
    // Twenty rows make 560 points, so a body 200 high scrolls to 360 at most. The inner maximum
    // gives an upper limit of 0 when the list is shorter than the body, which keeps the clamp's
    // bounds in order.
    scroll = std::clamp(scroll, 0.0f, std::max(0.0f, content - body.height()));
    std::optional<std::size_t> picked;
    painter.push_clip(body);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const float top = body.min.y + kRow * static_cast<float>(i) - scroll;
        const kit::Rect row{{body.min.x, top}, {body.max.x, top + kRow}};
        // Rows wholly outside the body are skipped. Scrolled by 30, row 0 lies from 30 to 2 points
        // above the body and is dropped, while row 1 starts 2 points above it and is drawn
        // clipped.
        if (row.max.y <= body.min.y || row.min.y >= body.max.y) continue;
        kit::RegionResponse r = kit::region::interact(gui, kit::region::id("problems-row", static_cast<std::uint32_t>(i)), row);
        // The clip cuts the drawing of a partly visible row, but its rectangle still reaches
        // outside the body, hence this separate test of the pointer.
        const bool inside = body.contains(r.pointer);
        if (r.hovered && inside) {
            painter.rect_filled(row, 6, pal.hover);
            gui.cursor().want(kit::CursorShape::Hand);
        }
        const problems::DocumentProblem& e = list[i];
        problem_row(ui, pal, row, e.problem, fmt::format("{}:{}", e.document_name, e.problem.line + 1), app.theme);
        if (r.primary_clicked() && inside) picked = i;
    }
    painter.pop_clip();
    // The document index is checked before it becomes the active one and is used to reach the
    // editor.
    if (picked && list[*picked].document_index < app.documents.size()) {
        const problems::DocumentProblem& e = list[*picked];
        app.active = e.document_index;
        EditorView& ed = app.documents[e.document_index].editor;
        ed.select_range(e.problem.start, e.problem.end);
        ed.focus_requested = true;
    }
}

// The order matters: the header is drawn and clicks noted, then the tab click, move, close and
// button action are applied, then the body is drawn. From the applying step on, d.items may differ
// from what the tabs showed, so the body relies on the copied item alone.
void show_dock_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, int dock) {
    const Theme& theme = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const kit::WidgetPalette pal = widget_palette(theme);
    DockState& d = dock_state(app.layout, dock);
    const auto side = static_cast<DockSide>(dock);
    const std::uint32_t base = kit::region::id("dock-panel", static_cast<std::uint32_t>(dock));

    // Leaving here for an empty dock is what makes it valid to read the shown item without a check
    // in the rest of the function.
    if (d.items.empty()) {
        kit::Ui ui(gui, p, rect, false);
        ui.id_base = base;
        kit::widgets::empty_state(ui, pal, kit::glyph(icons::kEmptyPanel), "Empty panel", "");
        return;
    }
    const std::optional<PanelItem> shown = shown_item(d);

    // Header buttons, right to left from the header's right edge.
    const kit::Rect header{{rect.min.x + 8, rect.min.y + 5}, {rect.max.x - 8, rect.min.y + kDockHeader - 5}};
    const std::vector<HeaderButton> buttons = header_buttons(app, dock, shown);
    // Each button is 26 wide with 2 between neighbours, so four take 104 + 6 = 110. These numbers
    // must agree with the button width and spacing used below. The empty case is split off because
    // size() - 1 would wrap around at zero.
    const float buttons_w =
        buttons.empty() ? 0.0f : 26.0f * static_cast<float>(buttons.size()) + 2.0f * static_cast<float>(buttons.size() - 1);
    std::optional<int> header_action;
    if (!buttons.empty()) {
        kit::Ui ui(gui, p, kit::Rect{{header.max.x - buttons_w, header.min.y}, header.max});
        ui.id_base = kit::region::id("dock-buttons", static_cast<std::uint32_t>(dock));
        ui.spacing = 2;
        ui.row_height = header.height();
        // Walks the list backwards, so its first entry lands at the right edge. The test comes
        // before the decrement, so the unsigned counter ends cleanly after index 0.
        for (std::size_t n = buttons.size(); n-- > 0;) {
            const HeaderButton& b = buttons[n];
            if (kit::widgets::icon_button(ui, pal, kit::glyph(b.glyph), b.tooltip, 26, b.glyph_size, std::nullopt, false)
                    .primary_clicked())
                header_action = b.action;
        }
    }

    // The tab strip ends where the buttons begin.
    const float strip_right = buttons.empty() ? rect.max.x - 8 : header.max.x - buttons_w;
    // In a dock 300 wide with two buttons, the header ends at 292 and the buttons take 54, so the
    // strip runs from 6 to 232.
    const kit::Rect strip{{rect.min.x + 6, rect.min.y + 4}, {strip_right - 6, rect.min.y + kDockHeader - 4}};
    float needed = 0;
    const float body_size = gui.text_styles().body.size;
    std::vector<std::string> titles;
    for (const PanelItem& item : d.items) {
        titles.push_back(panel_title(app, item));
        auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(titles.back(), kit::text_style("medium", body_size, pal.text)));
        // Each tab is counted as its title's width plus 50 points for what surrounds the text.
        // Titles 40 and 60 wide need 200, which fits a strip of 226; a third title 100 wide raises
        // that to 350 and no longer fits.
        needed += 50 + g->size.x;
    }
    const bool all_fit = needed <= strip.width();
    // Requests gathered by the tab loop. They wait until it has ended because moving or closing a
    // panel changes d.items, into which the loop holds a reference.
    std::optional<std::size_t> clicked;
    std::optional<docks::PanelMoveRequest> move;
    std::optional<std::uint64_t> close;
    {
        // Tabs can still be wider than the strip after shrinking to icons; the clip keeps them
        // from painting over the buttons.
        p.push_clip(strip);
        kit::Ui ui(gui, p, strip);
        ui.id_base = kit::region::id("dock-tabs", static_cast<std::uint32_t>(dock));
        ui.spacing = 2;
        ui.row_height = strip.height();
        const kit::menu::Style menu = pal.menu;
        for (std::size_t i = 0; i < d.items.size(); ++i) {
            const PanelItem& item = d.items[i];
            const bool selected = i == d.active;
            const bool terminal = item.kind == K::Terminal;
            kit::RegionResponse resp;
            if (full_tab(dock, all_fit, selected, item)) {
                kit::widgets::TabIcon icon;
                icon.glyph = kit::widgets::Glyph{kit::glyph(panel_glyph(item)),
                                                 ui::rgba(selected ? theme.text_accent : theme.icon)};
                kit::widgets::TabButtonResult r =
                    kit::widgets::tab_button(ui, pal, icon, titles[i], selected, false, terminal, false);
                resp = r.response;
                // The close button is tested before the tab click, so closing a terminal does not
                // also select its tab.
                if (r.close && terminal) close = item.terminal_id;
                else if (r.clicked) clicked = i;
            } else {
                resp = kit::widgets::icon_button(ui, pal, kit::glyph(panel_glyph(item)), titles[i], 28, 18,
                                                 ui::rgba(selected ? theme.text : theme.icon), selected);
                if (resp.primary_clicked()) clicked = i;
            }
            // Combines dock and tab into one number, for example dock 2 and tab 3 give 2000009, so
            // that menus in different docks get different inputs to the id.
            const std::uint32_t menu_id =
                kit::region::id("dock-tab-menu", static_cast<std::uint32_t>(dock) * 1'000'003u + static_cast<std::uint32_t>(i));
            docks::panel_context_menu(gui, menu_id, resp, menu, side, item, move, close);
        }
        p.pop_clip();
    }

    // A 1-point line centred at 39.5 fills the last point of the 40-point header.
    p.line(ImVec2(rect.min.x + 1, rect.min.y + 39.5f), ImVec2(rect.max.x - 1, rect.min.y + 39.5f), 1,
           ui::rgba(chrome.divider));

    // The tab click goes first because it is an index into the items as they were drawn; a move or
    // close would shift them. A later move then decides which item is active in its target dock.
    if (clicked && *clicked < d.items.size()) {
        d.active = *clicked;
        if (d.items[*clicked].kind == K::Terminal)
            for (TerminalTab& t : app.terminals.tabs)
                if (t.id == d.items[*clicked].terminal_id) t.focus_requested = true;
    }
    if (move) docks::apply_move(app.layout, *move);
    if (close) docks::apply_close(app.layout, app.terminals, gui.memory(), *close);
    if (header_action) run_header_action(app, dock, *header_action);

    // The body of the item that was shown when the frame began.
    // A terminal lays its grid out inside its own margins.
    const float inset_x = shown->kind == K::Terminal || shown->kind == K::Interactions ? 0.0f : 6.0f;
    const float inset_y = inset_x;
    // The body is what the panel lays itself out in, while the clip below is wider and stops 1
    // point inside the dock's edges.
    const kit::Rect body{{rect.min.x + inset_x, rect.min.y + kDockHeader + inset_y},
                         {rect.max.x - inset_x, rect.max.y - inset_y}};
    p.push_clip(kit::Rect{{rect.min.x + 1, rect.min.y + kDockHeader + 1}, {rect.max.x - 1, rect.max.y - 1}});
    kit::Ui ui(gui, p, body, false);
    ui.id_base = kit::region::id("dock-body", static_cast<std::uint32_t>(dock));
    switch (shown->kind) {
        case K::Files: show_file_tree(app, gui, p, body); break;
        case K::Problems: problems_panel(app, gui, p, body); break;
        case K::Search: search_panel(app, gui, p, body); break;
        case K::Outline: outline_panel(app, gui, p, body); break;
        case K::Terminal:
            // A close applied above leaves the shown item naming a terminal that no longer exists,
            // so this message stands in for the rest of the draw.
            if (!find_terminal(app, shown->terminal_id)) {
                kit::widgets::empty_state(ui, pal, kit::glyph(icons::kTerminal), "Terminal closed", "");
                break;
            }
            // find_terminal returns a const tab, so the loop fetches the modifiable one that is
            // passed to show.
            for (TerminalTab& t : app.terminals.tabs)
                if (t.id == shown->terminal_id) terminal_panel::show(app, gui, p, body, t, pal.menu);
            break;
        default:
            if (racket_ui::is_racket_panel(shown->kind)) racket_ui::show_panel(app, gui, p, body, *shown);
            else placeholder_body(app, ui, pal, *shown);
            break;
    }
    p.pop_clip();
}

}  // namespace nv::sidebar
