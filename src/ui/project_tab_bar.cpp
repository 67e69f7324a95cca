/*
 * Lays out the project tabs in equal slots, with an optional What's New slot after them and the
 * new-tab button last. The functions at the top are pure arithmetic on a TabBarGeometry, and
 * show_project_tabs uses them for both painting and hit testing. While drawing, clicks, drags and
 * menu choices on tabs are only noted in a ProjectTabRequests. It is applied once at the end, so
 * the summaries and slot indexes stay valid throughout the loop.
 */
#include "ui/project_tab_bar.h"

#include <algorithm>
#include <cmath>

#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/widgets.h"
#include "ui/chrome_colors.h"
#include "ui/main_menu.h"
#include "ui/widgets.h"

namespace nv::chrome {

// The width left after holding back room for the new-tab button is split evenly, up to
// kProjectSlotMax per slot. A bar too narrow for that gives slots of width 0, not negative ones.
TabBarGeometry tab_bar_geometry(const kit::Rect& rect, std::size_t project_count, bool whats_new_open) {
    TabBarGeometry g;
    g.left = rect.min.x;
    g.slots = project_count + (whats_new_open ? 1 : 0);
    // At least 1, so that a bar without tabs does not divide by zero.
    const float n = static_cast<float>(std::max<std::size_t>(g.slots, 1));
    g.slot_width = std::min(std::max(rect.width() - kProjectTabRow - 6.0f, 0.0f) / n, kProjectSlotMax);
    g.center_y = (rect.min.y + rect.max.y) * 0.5f;
    g.row_top = g.center_y - kProjectTabRow * 0.5f;
    g.new_button_left = rect.min.x + static_cast<float>(g.slots) * g.slot_width + 4.0f;
    return g;
}

// Both edges of a slot count as inside, so a pointer exactly on a shared border belongs to the
// left slot, which is tested first.
std::optional<std::size_t> hovered_slot(const TabBarGeometry& g, std::optional<ImVec2> pointer) {
    if (!pointer || pointer->y < g.row_top || pointer->y > g.row_top + kProjectTabRow) return std::nullopt;
    for (std::size_t i = 0; i < g.slots; ++i)
        if (pointer->x >= g.slot_x(i) && pointer->x <= g.slot_x(i) + g.slot_width) return i;
    return std::nullopt;
}

// A line is drawn only between two plain tabs, never beside the active or hovered one, whose fill
// already marks the edge. With five slots, the third active and none hovered, lines follow only
// the first and the fourth.
bool separator_after(std::size_t i, std::size_t slots, std::size_t active, std::optional<std::size_t> hovered) {
    if (i + 1 >= slots || i + 1 == active || i == active) return false;
    return !hovered || (*hovered != i && *hovered != i + 1);
}

// With slots 100 wide from x = 0 and three projects, a pointer at 250 gives slot 2, and one at 950
// is held to 2 as well. The count leaves out What's New, so a project cannot be dropped behind it.
std::size_t drag_target(const TabBarGeometry& g, float pointer_x, std::size_t project_count) {
    if (project_count == 0 || g.slot_width <= 0) return 0;
    const float slot = std::floor((pointer_x - g.left) / g.slot_width);
    // Must come before the cast, since converting a negative or NaN float to an unsigned integer
    // is undefined.
    if (!(slot > 0)) return 0;  // also NaN
    return std::min(static_cast<std::size_t>(slot), project_count - 1);
}

// A single project with no root and no documents is already empty, so it offers no close button.
bool close_offered(bool hovered, std::size_t project_count, bool has_root, bool live_documents) {
    return hovered && (project_count > 1 || has_root || live_documents);
}

namespace {

struct Colors {
    kit::Rgba active, hover, separator, close_hover;
    Color text, muted, modified, accent;
};

// The fills blend the window colour towards the text colour, a little more in dark themes. Hover
// uses about half the active share, so the two states stay distinct.
Colors colors_of(const Theme& t, const ChromeColors& chrome) {
    Colors c;
    c.active = ui::rgba(theme::lerp_color(chrome.window_fill, t.text, t.dark ? 0.085f : 0.07f));
    c.hover = ui::rgba(theme::lerp_color(chrome.window_fill, t.text, t.dark ? 0.045f : 0.04f));
    c.separator = ui::rgba(chrome.border);
    c.close_hover = ui::rgba(theme::with_alpha(t.text, 22));
    c.text = t.text;
    c.muted = t.text_muted;
    c.modified = t.modified;
    c.accent = t.text_accent;
    return c;
}

// Only paints; the caller has already asked for the button's clicks.
void paint_close(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& r, bool over, const Colors& c) {
    if (over) p.rect_filled(r, 4.0f, c.close_hover);
    ui::widgets::paint_centered_text(p, gui.fonts(), kit::glyph(icons::kClose), ui::text_style("icons", 13.0f, c.muted),
                                     ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f));
}

}  // namespace

void show_project_tabs(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect) {
    const std::vector<ProjectTabSummary> tabs = app.project_tab_summaries();
    const Theme theme = app.theme;
    const Colors col = colors_of(theme, ChromeColors::from_theme(theme));
    const kit::menu::Style mstyle = menu_style(theme);
    const TabBarGeometry g = tab_bar_geometry(rect, tabs.size(), app.whats_new_open);
    // The index one past the projects stands for What's New, so no project tab is drawn as active
    // while that one is. Both flags are needed, because the slot exists only when it is open.
    const std::size_t active = app.whats_new_active && app.whats_new_open ? tabs.size() : app.current_project;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool mouse_known = ImGui::IsMousePosValid(&mouse);
    // With no valid mouse position, or with the mouse over a shielded area, no slot counts as
    // hovered.
    const std::optional<std::size_t> hovered =
        hovered_slot(g, mouse_known && !gui.shielded(mouse) ? std::optional<ImVec2>(mouse) : std::nullopt);
    kit::FontBank& fonts = gui.fonts();
    ProjectTabRequests req;

    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const ProjectTabSummary& tab = tabs[i];
        // Regions are keyed by the tab's id, not its slot, so a drag stays with its tab when the
        // order changes.
        const uint32_t tab_id = static_cast<uint32_t>(tab.id);
        const kit::Rect r = g.tab_rect(i);
        const kit::Rect close_r = g.close_rect(i);
        const bool show_close = close_offered(hovered == i, tabs.size(), tab.root.has_value(), !app.documents.empty());
        // The close button first, so that a press on it is its own.
        kit::RegionResponse close_resp;
        if (show_close) close_resp = kit::region::interact(gui, kit::region::id("project-tab-close", tab_id), close_r);
        kit::RegionResponse resp = kit::region::interact(gui, kit::region::id("project-tab", tab_id), r);
        if (resp.dragging && mouse_known) {
            // While the pointer is still over the tab's own slot no move is asked for. Dragging
            // the first tab onto the third slot asks for a move from 0 to 2.
            const std::size_t target = drag_target(g, mouse.x, tabs.size());
            if (target != i) req.move = {i, target};
        }
        if (i == active) p.rect_filled(r, 7.0f, col.active);
        else if (hovered == i) p.rect_filled(r, 7.0f, col.hover);
        if (separator_after(i, g.slots, active, hovered)) {
            const float x = g.slot_x(i) + g.slot_width;
            p.line(ImVec2(x, g.row_top + 7.0f), ImVec2(x, g.row_top + kProjectTabRow - 7.0f), 1.0f, col.separator);
        }
        // The close button takes the place of the unsaved dot, so hovering a tab that can be
        // closed hides its dot.
        if (show_close) {
            paint_close(gui, p, close_r, close_resp.hovered, col);
            if (close_resp.primary_clicked()) req.close = tab.id;
        } else if (tab.unsaved) {
            p.circle_filled(ImVec2(g.slot_x(i) + 16.0f, g.center_y), 3.5f, ui::rgba(col.modified));
        }
        const kit::TextFormat lf = ui::text_style("medium", 13.0f, i == active ? col.text : col.muted);
        // Keeps 30 points free on either side. A name that fits is centred; a longer one starts at
        // 30 and is limited to this width, which is never below 0.
        const float t = r.width() - 60.0f;
        const ImVec2 size = ui::widgets::single_line_size(fonts, tab.name, lf);
        if (size.x <= t)
            ui::widgets::paint_centered_text(p, fonts, tab.name, lf, ImVec2((r.min.x + r.max.x) * 0.5f, g.center_y));
        else
            ui::widgets::paint_single_line_text(p, fonts, tab.name, lf, std::max(t, 0.0f), r.min.x + 30.0f, g.center_y);
        if (tab.root) kit::menu::tooltip(gui, resp, *tab.root, mstyle);
        // Starting a drag also activates the tab. A close already asked for in this frame wins, so
        // closing a tab does not first switch to it.
        if ((resp.primary_clicked() || resp.drag_started) && !req.close) req.activate = tab.id;
        if (resp.middle_clicked()) req.close = tab.id;

        // The choice is read back by position: 0 is always the close entry, and the second entry
        // exists only when the tab has a root.
        kit::menu::Model menu{kit::menu::Item{.label = "Close Project"}};
        if (tab.root) menu.push_back(kit::menu::Item{.label = "Show in Explorer"});
        const uint32_t menu_id = kit::region::id("project-tab-menu", tab_id);
        // A plain click on the tab also dismisses its own context menu.
        if (resp.primary_clicked()) kit::menu::close(gui, menu_id);
        if (auto choice = kit::menu::context_menu(gui, menu_id, resp, menu, mstyle)) {
            if ((*choice)[0] == 0) req.close = tab.id;
            else if (tab.root) req.reveal = *tab.root;
        }
    }

    if (app.whats_new_open) {
        const std::size_t i = tabs.size();
        const kit::Rect r = g.tab_rect(i);
        const kit::Rect close_r = g.close_rect(i);
        // Unlike a project tab, this one can be closed whenever it is hovered.
        const bool show_close = hovered == i;
        kit::RegionResponse close_resp;
        if (show_close) close_resp = kit::region::interact(gui, kit::region::id("whats-new-tab-close"), close_r);
        kit::RegionResponse resp = kit::region::interact(gui, kit::region::id("whats-new-tab"), r);
        if (i == active) p.rect_filled(r, 7.0f, col.active);
        else if (hovered == i) p.rect_filled(r, 7.0f, col.hover);
        const kit::TextFormat lf = ui::text_style("medium", 13.0f, i == active ? col.text : col.muted);
        const kit::TextFormat gf = ui::text_style("icons", 15.0f, col.accent);
        // The 20 points are the icon's column before the text.
        const float content = ui::widgets::single_line_size(fonts, "What's New", lf).x + 20.0f;
        const float cx = (r.min.x + r.max.x) * 0.5f;
        // Icon and text are centred as one group when both fit; otherwise the icon stands alone in
        // the middle.
        if (r.width() - 60.0f >= content) {
            const float c = cx - content * 0.5f;
            ui::widgets::paint_centered_text(p, fonts, kit::glyph(icons::kWhatsNew), gf, ImVec2(c + 7.0f, g.center_y));
            // The huge width limit means no cutting, since the fit has just been tested.
            ui::widgets::paint_single_line_text(p, fonts, "What's New", lf, 1e9f, c + 20.0f, g.center_y);
        } else {
            ui::widgets::paint_centered_text(p, fonts, kit::glyph(icons::kWhatsNew), gf, ImVec2(cx, g.center_y));
        }
        if (show_close) paint_close(gui, p, close_r, close_resp.hovered, col);
        // Close is tested first, so a press on the button is not also taken as a wish to show the
        // tab.
        if (close_resp.primary_clicked() || resp.middle_clicked())
            req.whats_new = ProjectTabRequests::WhatsNew::Close;
        else if (resp.primary_clicked())
            req.whats_new = ProjectTabRequests::WhatsNew::Show;
    }

    const kit::Rect plus = g.new_button();
    kit::RegionResponse add = kit::region::interact(gui, kit::region::id("project-tab-new"), plus);
    if (add.hovered) p.rect_filled(plus, 7.0f, col.hover);
    ui::widgets::paint_centered_text(p, fonts, kit::glyph(icons::kAdd), ui::text_style("icons", 18.0f, col.muted),
                                     ImVec2((plus.min.x + plus.max.x) * 0.5f, g.center_y));
    kit::menu::tooltip(gui, add, "Open a project in a new tab", mstyle);
    recent_projects_menu(app, gui, add, mstyle);

    // Applied after everything is drawn, because closing or moving a project would change what the
    // indexes above refer to.
    app.apply_project_tab_requests(req);
}

}  // namespace nv::chrome
