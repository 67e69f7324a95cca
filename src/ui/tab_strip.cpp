/*
 * Draws the row of tabs with its two menu buttons and turns a frame's input into changes to the
 * open documents. Drawing only records what was asked for: the tab loop fills a FrameRequests and
 * one rectangle per document, and the menus yield a command or a row. The changes come after all
 * drawing, because they reorder or shrink the document list that the loop and the rectangles are
 * indexed by. The scroll offset lives in the GUI memory between frames.
 */
#include "ui/tab_strip.h"

#include <algorithm>

#include "config/recents.h"
#include "app/documents.h"
#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/widgets.h"
#include "ui/chrome_colors.h"
#include "ui/file_icons.h"

namespace nv::chrome {

namespace tabs {

// The slot counts positions in the order before the move. With tabs at 0–100 and 102–202 the
// middles are 50 and 152, so x = 60 gives slot 1 and x = 200 gives slot 2. An x exactly on a
// middle counts as past it.
std::size_t drop_slot(const std::vector<kit::Rect>& tabs, float x) {
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if ((tabs[i].min.x + tabs[i].max.x) * 0.5f > x) return i;
    return tabs.size();
}

// Slots i and i + 1 are the two edges of tab i itself, so dropping there leaves it in place.
bool is_real_move(std::size_t slot, std::size_t i) { return slot != i && slot != i + 1; }

// Lies 1 point before the slot's tab, the middle of the 2-point spacing, or 1 point after the last
// tab for the end slot.
float indicator_x(const std::vector<kit::Rect>& tabs, std::size_t slot) {
    if (tabs.empty()) return 0;
    return slot < tabs.size() ? tabs[slot].min.x - 1 : tabs.back().max.x + 1;
}

void move_document(std::vector<OpenDocument>& documents, std::size_t& active, std::size_t from, std::size_t slot) {
    if (from >= documents.size() || slot > documents.size() || !is_real_move(slot, from)) return;
    // Remembered by id, since erasing and inserting shift the indices.
    const std::optional<std::uint64_t> active_id =
        active < documents.size() ? std::optional(documents[active].id) : std::nullopt;
    OpenDocument doc = std::move(documents[from]);
    documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(from));
    // Taking the document out moves later slots down by one. Moving document 0 to slot 3 of three
    // inserts it at 2; moving document 2 to slot 0 needs no correction.
    const std::size_t to = from < slot ? slot - 1 : slot;
    documents.insert(documents.begin() + static_cast<std::ptrdiff_t>(to), std::move(doc));
    if (!active_id) return;
    active = 0;
    for (std::size_t i = 0; i < documents.size(); ++i)
        if (documents[i].id == *active_id) active = i;
}

void apply(App& app, const std::vector<kit::Rect>& tabs, const FrameRequests& r) {
    // The drop has to come first: its index and the rectangles both describe the order that was
    // drawn.
    if (r.dropped) {
        const std::size_t slot = drop_slot(tabs, r.dropped->second);
        if (is_real_move(slot, r.dropped->first)) move_document(app.documents, app.active, r.dropped->first, slot);
    }
    if (r.clicked) {
        for (std::size_t i = 0; i < app.documents.size(); ++i) {
            if (app.documents[i].id != *r.clicked) continue;
            app.active = i;
            // A click on a tab also asks for the keyboard focus, unlike a choice from the Open
            // Tabs list.
            app.documents[i].editor.focus_requested = true;
        }
    }
    if (r.close) {
        // Looked up again so that close_document is called only for an id that is still open.
        const bool known = std::any_of(app.documents.begin(), app.documents.end(),
                                       [&](const OpenDocument& d) { return d.id == *r.close; });
        if (known) app.close_document(*r.close, false);
    }
}

kit::menu::Model open_tabs_model(const std::vector<OpenDocument>& documents, std::size_t active,
                                 const IconTexture& texture) {
    kit::menu::Model model;
    model.reserve(documents.size());
    // One row per document in list order, so that a chosen row number can serve directly as a
    // document index.
    for (std::size_t i = 0; i < documents.size(); ++i) {
        kit::menu::Item item{app::document_display_name(documents[i])};
        item.image = texture(file_icons::icon_for_file(item.label));
        if (!item.image) item.icon = icons::kFile;
        item.selected = i == active;
        model.push_back(std::move(item));
    }
    return model;
}

}  // namespace tabs

namespace {

struct MenuCommand {
    const char* label;
    Command command;
};
// The menu rows are built from this table in order and the chosen row indexes back into it, so a
// label and its command always stay paired.
constexpr MenuCommand kFileMenu[] = {
    {"New File", Command::NewFile},   {"Save", Command::Save},
    {"Save All", Command::SaveAll},   {"Close Tab", Command::CloseTab},
    {"Show in Explorer", Command::RevealInFinder},
};

// How far the tabs are shifted to the left, in points.
struct Scroll {
    float offset = 0;
};

}  // namespace

void tab_strip(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect) {
    const Theme theme = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const kit::WidgetPalette pal = widget_palette(theme);

    p.line(ImVec2(rect.min.x + 1, rect.max.y - 0.5f), ImVec2(rect.max.x - 1, rect.max.y - 0.5f), 1,
           ui::rgba(chrome.divider));

    // ⋮ and ⌄ from the right edge, ahead of the tabs: a tab that runs on
    // under them, hidden by the row's clip, must not take their presses.
    kit::Ui buttons(gui, p, kit::Rect{{rect.max.x - 6 - 28 - 28, rect.min.y}, {rect.max.x - 6, rect.max.y}});
    buttons.id_base = kit::region::id("editor-tab-buttons");
    buttons.row_height = rect.height();
    const kit::RegionResponse open_tabs =
        kit::widgets::icon_button(buttons, pal, kit::glyph(icons::kExpandMore), "Open Tabs", 28, 18, std::nullopt, false);
    const kit::RegionResponse more =
        kit::widgets::icon_button(buttons, pal, kit::glyph(icons::kMoreVert), "", 28, 18, std::nullopt, false);
    // Under names a script can click them by.
    kit::region::note_drawn(gui, kit::region::id(kOpenTabsButtonId), open_tabs.rect);
    kit::region::note_drawn(gui, kit::region::id(kFileMenuButtonId), more.rect);

    // The tab row scrolls sideways by the wheel; nothing scrolls it by itself.
    const kit::Rect area{{rect.min.x + 6, rect.min.y + 4}, {rect.max.x - 70, rect.max.y - 4}};
    Scroll& scroll = gui.memory().get<Scroll>(kit::region::id("tabs-scroll"));
    tabs::FrameRequests req;
    std::vector<kit::Rect> rects;
    rects.reserve(app.documents.size());
    p.push_clip(area);
    // Starting the layout left of the area by the offset is what scrolls the row; the clip hides
    // what sticks out.
    kit::Ui ui(gui, p, kit::Rect{{area.min.x - scroll.offset, area.min.y}, {area.max.x, area.max.y}});
    ui.id_base = kit::region::id("editor-tabs");
    ui.spacing = 2;
    ui.row_height = area.height();
    for (std::size_t i = 0; i < app.documents.size(); ++i) {
        OpenDocument& doc = app.documents[i];
        const std::string label = app::document_display_name(doc);
        kit::widgets::TabIcon icon;
        icon.image = file_icons::texture(gui, file_icons::icon_for_file(label), 16);
        if (!icon.image) icon.glyph = kit::widgets::Glyph{kit::glyph(icons::kFile), pal.icon};
        kit::widgets::TabButtonResult r = kit::widgets::tab_button(
            ui, pal, icon, label, i == app.active, app::has_unsaved_changes(doc), true, !doc.path.has_value());
        // Added for every tab, even one scrolled out of sight, so that positions here match
        // document indices.
        rects.push_back(r.response.rect);
        // The part of a tab scrolled out of the row is not there to click.
        if (!area.contains(r.response.pointer)) r.clicked = r.close = r.response.hovered = false;
        if (r.clicked) req.clicked = doc.id;
        if (r.close) req.close = doc.id;
        // Drags are not dropped when the pointer leaves the row, so a tab can be released beyond
        // its ends.
        if (r.response.dragging) req.dragging = std::pair{i, r.response.pointer.x};
        if (r.response.drag_stopped) req.dropped = std::pair{i, r.response.pointer.x};
        if (doc.path) kit::menu::tooltip(gui, r.response, projects::display_path(*doc.path), pal.menu);
    }
    // Removes the spacing after the last tab and undoes the shift. With the area starting at 6, an
    // offset of 50 and the cursor at 458, the content is 458 - 2 + 44 = 500 wide.
    const float content = ui.cursor.x - ui.spacing - (area.min.x - scroll.offset);
    // The wheel is read without a region of its own, which would take the
    // tabs' presses.
    // A wheel without a horizontal axis scrolls the row with its vertical one.
    if (const ImVec2 wheel = kit::take_wheel(gui, area); wheel.x != 0 || wheel.y != 0) {
        scroll.offset -= (wheel.x != 0 ? wheel.x : wheel.y) * 40.0f;
        // The tabs of this frame are already drawn with the old offset, so another frame is needed
        // to show the new one.
        gui.repaint().request();
    }
    // Applied every frame, so closing tabs or widening the window pulls the row back. Content of
    // 500 in an area of 400 allows offsets up to 100. The inner maximum keeps the upper bound from
    // falling below zero when everything fits.
    scroll.offset = std::clamp(scroll.offset, 0.0f, std::max(0.0f, content - area.width()));
    p.pop_clip();

    // Uses the same slot and move tests as the drop, so the line appears only where releasing
    // would change the order. It is drawn after the clip is popped, so the row's area does not cut
    // it.
    if (req.dragging) {
        gui.cursor().want(kit::CursorShape::Grab);
        const std::size_t slot = tabs::drop_slot(rects, req.dragging->second);
        if (tabs::is_real_move(slot, req.dragging->first)) {
            const float x = tabs::indicator_x(rects, slot);
            p.line(ImVec2(x, rect.min.y + 8), ImVec2(x, rect.max.y - 8), 2, ui::rgba(theme.text_accent));
        }
    }

    kit::menu::Style file_style = pal.menu;
    file_style.min_width = 220;
    kit::menu::Model file_model;
    for (const MenuCommand& c : kFileMenu) file_model.push_back(kit::menu::Item{c.label});
    std::optional<Command> run;
    // The choice is a path of row numbers; an empty one or a row outside the table runs nothing.
    if (auto choice = kit::menu::menu_button(gui, kit::region::id("editor-tab-file-menu"), more, file_model, file_style))
        if (!choice->empty() && (*choice)[0] < std::size(kFileMenu)) run = kFileMenu[(*choice)[0]].command;

    kit::menu::Style tabs_style = pal.menu;
    tabs_style.min_width = 260;
    const kit::menu::Model tabs_model = tabs::open_tabs_model(
        app.documents, app.active, [&](const file_icons::SvgIcon& icon) { return file_icons::texture(gui, icon, 16); });
    std::optional<std::size_t> pick;
    if (auto choice = kit::menu::menu_button(gui, kit::region::id("editor-tab-open-tabs"), open_tabs, tabs_model, tabs_style))
        if (!choice->empty() && (*choice)[0] < app.documents.size()) pick = (*choice)[0];

    // From here on rects no longer need match the documents, so nothing below uses them.
    tabs::apply(app, rects, req);
    // Choosing from the list does not move the keyboard focus.
    if (pick && *pick < app.documents.size()) app.active = *pick;
    // Runs last, once this frame's clicks and list choice have settled the active document.
    if (run) app.run_command(*run);
}

}  // namespace nv::chrome
