/*
 * Draws the project's file tree once per frame and gathers what the user asked for in a TreeFrame
 * instead of acting while rows are being drawn. show_file_tree settles the drag payload, then
 * draws the header, the visible rows, the drag feedback and the empty space below, and hands the
 * frame to apply_tree_frame last. Scroll offset, pressed row and drag payload live in the GUI's
 * per-id memory between frames, and the hover state of a drag lives in the App. Menu picks that
 * copy text or reveal a path are the exception: they run at once.
 */
#include "ui/sidebar.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <cmath>

#include "editor_view/chrome_style.h"
#include "kit/clipboard.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/text_style.h"
#include "platform/reveal.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"
#include "ui/file_icons.h"

namespace nv::sidebar {

namespace {

ImVec2 im(Vec2 v) { return ImVec2(v.x, v.y); }
Vec2 vec(ImVec2 v) { return Vec2{v.x, v.y}; }
Box box(const kit::Rect& r) { return Box{vec(r.min), vec(r.max)}; }
kit::Rect rect(const Box& b) { return kit::Rect{im(b.min), im(b.max)}; }

// The drag payload lives in the per-id memory for as long as the button is
// held; the frame of the release still sees it.
std::optional<TreeDragPayload>& drag_payload(kit::GuiContext& gui) {
    return gui.memory().get<std::optional<TreeDragPayload>>(kit::region::id("tree-drag-payload"));
}

// The row pressed last: a release over it without a drag is its click.
struct PressedRow {
    // 0 stands for no press; file_tree_rows returns to it on a release, wherever the pointer is.
    uint32_t id = 0;
};

uint32_t row_id(const std::string& path) {
    // The path's components, not its position, so hover, press, focus and an
    // open menu stay with the entry when rows above it come and go.
    return kit::region::id("files-row", path_hash(path));
}

// A glyph of the icon font centred on `center`.
void centred_glyph(kit::GuiContext& gui, kit::Painter& p, char32_t glyph, float size, Vec2 center, kit::Rgba color) {
    // The top-left corner is rounded to whole points: a glyph 15 wide centred on x = 20 starts at
    // 13, not 12.5.
    auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(kit::glyph(glyph), kit::text_style("icons", size, color)));
    p.galley(ImVec2(std::round(center.x - g->size.x / 2), std::round(center.y - g->size.y / 2)), *g);
}

// The texture is requested by the rectangle's width alone, so `r` should be square. Without a
// texture the icon is left out and the rest of the row still draws.
void paint_icon(kit::GuiContext& gui, kit::Painter& p, const file_icons::SvgIcon& icon, const kit::Rect& r, kit::Rgba tint) {
    if (ImTextureID tex = file_icons::texture(gui, icon, r.width())) p.image(tex, r, {0, 0}, {1, 1}, tint);
}

// Enter or Space on the focused widget `id`.
bool keyboard_activated(kit::GuiContext& gui, uint32_t id) {
    // Focus is tested before any key is consumed. Each visible row calls this in turn, so
    // otherwise the first one would swallow a key meant for the focused row.
    if (!gui.has_focus(id)) return false;
    return gui.events().consume_key(SDLK_RETURN, {}) || gui.events().consume_key(SDLK_KP_ENTER, {}) ||
           gui.events().consume_key(SDLK_SPACE, {});
}

// A separator takes up an item of its own in the model, so item numbers run ahead of entry
// numbers; chosen_effect has to count the same way.
kit::menu::Model menu_model(std::span<const MenuEntry> entries) {
    kit::menu::Model m;
    for (const MenuEntry& e : entries) {
        if (e.separator_before) m.push_back(kit::menu::Item::separator_line());
        kit::menu::Item item;
        item.label = e.label;
        m.push_back(std::move(item));
    }
    return m;
}

// The entry a choice of menu_model(entries) names.
std::optional<MenuEffect> chosen_effect(std::span<const MenuEntry> entries, const kit::menu::Choice& choice) {
    // Replays the numbering of menu_model. For entries A, B with a separator before it, and C, the
    // items are A = 0, separator = 1, B = 2, C = 3, so choice 2 gives B's effect and choice 1
    // matches nothing. Just the first element of the choice is read, as these menus have no
    // submenus.
    if (choice.empty()) return std::nullopt;
    std::size_t row = 0;
    for (const MenuEntry& e : entries) {
        if (e.separator_before) ++row;
        if (row == choice.front()) return e.effect;
        ++row;
    }
    return std::nullopt;
}

// A TreeAction is stored for the end of the frame, because it could change the rows still being
// drawn. Copying and revealing leave the rows alone, so they happen here and `action` keeps its
// value.
void carry_out_pick(const MenuOutcome& outcome, std::optional<TreeAction>& action) {
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, TreeAction>) action = o;
            else if constexpr (std::is_same_v<T, CopyText>) clipboard::set_text(o.text);
            else projects::reveal_in_explorer(o.path);
        },
        outcome);
}

kit::menu::Style tree_menu_style(const kit::WidgetPalette& pal) {
    kit::menu::Style s = pal.menu;
    s.min_width = 220;
    return s;
}

void no_folder_state(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& body,
                     const kit::WidgetPalette& pal, const ChromeColors& chrome) {
    kit::Ui ui(gui, p, body, false);
    kit::widgets::empty_state(ui, pal, kit::glyph(0xE2C8), "No folder open", "");
    const ImVec2 c((body.min.x + body.max.x) / 2, (body.min.y + body.max.y) / 2 + 40);
    const kit::Rect button{{c.x - 75, c.y - 16}, {c.x + 75, c.y + 16}};
    const uint32_t id = kit::region::id("open-folder-btn");
    kit::RegionResponse r = kit::region::interact(gui, id, button);
    // Focus follows the click, which is what lets Enter or Space reach keyboard_activated for this
    // button.
    if (r.primary_clicked()) gui.request_focus(id);
    p.rect_filled(button, 8, ui::rgba(r.hovered ? chrome.pressed : chrome.hover));
    if (r.hovered) gui.cursor().want(kit::CursorShape::Hand);
    auto label = gui.labels().get(gui.fonts(),
                                  kit::LayoutJob::simple("Open Folder…", kit::text_style("medium", 13.5f, ui::rgba(app.theme.text))));
    p.galley(ImVec2(std::round(c.x - label->size.x / 2), std::round(c.y - label->size.y / 2)), *label);
    if (r.primary_clicked() || keyboard_activated(gui, id)) app.run_command(Command::OpenFolder);
}

}  // namespace

// Called for a row on each frame it is drawn, not just when its menu opens. The model and the
// decoding of the choice both start from entry_menu(), which keeps their item numbers in step.
void file_context_menu(kit::GuiContext& gui, uint32_t id, const kit::RegionResponse& row, const kit::menu::Style& style,
                       const std::string& path, bool is_dir, std::optional<TreeAction>& action) {
    if (auto choice = kit::menu::context_menu(gui, id, row, menu_model(entry_menu()), style))
        if (auto effect = chosen_effect(entry_menu(), *choice)) carry_out_pick(menu_pick(*effect, path, is_dir), action);
}

void folder_context_menu(kit::GuiContext& gui, uint32_t id, const kit::RegionResponse& target,
                         const kit::menu::Style& style, const std::string& folder, std::optional<TreeAction>& action) {
    if (auto choice = kit::menu::context_menu(gui, id, target, menu_model(folder_menu()), style))
        if (auto effect = chosen_effect(folder_menu(), *choice)) carry_out_pick(menu_pick(*effect, folder, true), action);
}

// Draws rows [first, last) and records requests in `frame` without touching the App. A drag that
// begins here is reported through `drag_start`, so in.payload means the same for every row of the
// frame. Returns how far to auto-scroll while something is dragged, and 0 otherwise.
float file_tree_rows(kit::Ui& ui, const kit::WidgetPalette& pal, const TreeRowsInput& in, TreeFrame& frame,
                     std::optional<TreeDragPayload>& drag_start) {
    kit::GuiContext& gui = ui.gui;
    kit::Painter& p = ui.painter;
    const std::vector<TreeRow>& rows = *in.rows;
    // One record is shared by the whole list, since the row under the release must be compared
    // with whichever row took the press.
    auto& pressed = gui.memory().get<PressedRow>(kit::region::id("files-pressed"));
    const bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    const kit::menu::Style menu = tree_menu_style(pal);
    const kit::TextStyle name_font{"proportional", 13.5f};
    const std::optional<std::string> dragged =
        in.payload ? std::optional<std::string>(tree_key(in.payload->path)) : std::nullopt;
    for (std::size_t i = in.first; i < in.last && i < rows.size(); ++i) {
        const TreeRow& row = rows[i];
        // in.top is where row 0 would start after scrolling, often above the list, so a row's
        // place follows from its full index and not from its position among the visible ones.
        const float top = in.top + kRowHeight * static_cast<float>(i);
        const kit::Rect r{{in.left, top}, {in.left + in.row_width, top + kRowHeight}};
        const uint32_t id = row_id(row.entry.path);
        // Only the part of a row inside the list answers the pointer.
        const kit::Rect hit{{r.min.x, std::max(r.min.y, in.clip.min.y)}, {r.max.x, std::min(r.max.y, in.clip.max.y)}};
        // A row partly scrolled under the header would otherwise also answer presses meant for the
        // header.
        kit::RegionResponse resp = kit::region::interact(gui, id, hit);
        // The full, unclipped rectangle is recorded; the drop highlight is worked out from these
        // later and clipped when painted.
        frame.row_rects.emplace_back(i, box(r));
        const bool pointer_here = in.pointer && r.contains(im(*in.pointer)) && in.clip.contains(im(*in.pointer));
        if (in.payload && pointer_here) frame.hovered_row = i;

        // Clicks: a release over the row it was pressed on, without a drag;
        // a press that turns into a drag opens nothing.
        if (resp.primary_clicked()) {
            pressed.id = id;
            gui.request_focus(id);
        }
        // Press row A, slide to B and release: pressed.id is A's, so B does not open. The release
        // that ends a drag is ruled out by in.payload, which is still set in that frame.
        bool clicked = released && pressed.id == id && resp.hovered && !resp.drag_stopped && !in.payload;
        clicked = clicked || keyboard_activated(gui, id);
        if (clicked) {
            // Folders toggle and files open, but both just leave a request; toggling here would
            // change the row list in the middle of the loop.
            if (row.entry.is_dir) frame.toggle_request = row.entry.path;
            else frame.open_request = row.entry.path;
        }
        if (resp.drag_started) drag_start = TreeDragPayload{row.entry.path, row.entry.name, row.entry.is_dir};

        const std::string key = tree_key(row.entry.path);
        RowState state;
        // Paths are compared in their tree_key form, so in.active_path and the members of
        // in.unsaved must already be in that form.
        state.selected = in.active_path && *in.active_path == key;
        state.hovered = resp.hovered && in.clip.contains(resp.pointer);
        state.drag_active = in.payload.has_value();
        state.unsaved = in.unsaved && in.unsaved->contains(key);
        state.dragged_source = dragged && *dragged == key;
        const RowPaint paint = row_paint(in.colors, state);
        const RowGeometry g = row_geometry(box(r), row.depth);

        if (paint.fill) p.rect_filled(r, 6, ui::rgba(*paint.fill));
        // Guides span the full row height, so those of neighbouring rows join into one unbroken
        // line.
        for (float x : g.guide_x)
            p.rect_filled(kit::Rect{{x, r.min.y}, {x + 1, r.max.y}}, 0, ui::rgba(paint.guide));
        if (row.entry.is_dir)
            centred_glyph(gui, p, row.expanded ? 0xE5CF : 0xE5CC, 16, g.chevron_center, ui::rgba(paint.chevron));
        const file_icons::SvgIcon icon = row.entry.is_dir ? file_icons::icon_for_folder(row.entry.name, row.expanded)
                                                          : file_icons::icon_for_file(row.entry.name);
        paint_icon(gui, p, icon, rect(g.icon), ui::rgba(paint.icon_tint));
        kit::widgets::paint_single_line_text(ui, g.name_x, g.chevron_center.y, row.entry.name, name_font,
                                             ui::rgba(paint.name), g.name_max_width);
        if (paint.dot) p.circle_filled(im(g.dot_center), 3, ui::rgba(*paint.dot));

        // The menu's id is derived from the row's id, so an open menu stays with its entry when
        // the rows shift.
        file_context_menu(gui, kit::region::id("files-row-menu", id), resp, menu, row.entry.path, row.entry.is_dir,
                          frame.action);
    }
    // Cleared after the loop because each row still has to compare against it. A release outside
    // the list clears it too, so an old press cannot pair with a later release.
    if (released) pressed = {};
    if (!in.payload) return 0;
    return auto_scroll_amount(box(in.clip), in.pointer, in.dt);
}

void paint_drag_ghost(kit::GuiContext& gui, kit::Painter& p, ImVec2 at, const TreeDragPayload& payload,
                      const Theme& theme, const ChromeColors& chrome) {
    const kit::TextStyle font{"proportional", 13};
    auto laid = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(payload.name, kit::text_style(font.family, font.size, ui::rgba(theme.text))));
    const float w = std::min(laid->size.x, 220.0f);
    // The 46 is 10 of padding, a 16 icon, a gap of 8 and 12 on the right, so the name starts at
    // 34. A name 100 wide gives a ghost of 146; the cap of 220 limits it to 266.
    const kit::Rect r{at, {at.x + 46 + w, at.y + kRowHeight}};
    // ImGui has no blur: a few expanding translucent rounded rects stand in.
    p.shadow(r, 7, 10, ImVec2(0, 3), ui::rgba(chrome.shadow));
    p.rect_filled(r, 7, ui::rgba(chrome.popup));
    p.rect_stroke(r, 7, 1, ui::rgba(chrome.border));
    const float cy = (r.min.y + r.max.y) / 2;
    const file_icons::SvgIcon icon =
        payload.is_dir ? file_icons::icon_for_folder(payload.name, false) : file_icons::icon_for_file(payload.name);
    paint_icon(gui, p, icon, kit::Rect{{r.min.x + 10, cy - 8}, {r.min.x + 26, cy + 8}}, kit::Rgba::opaque(255, 255, 255));
    kit::Ui ui(gui, p, r);
    kit::widgets::paint_single_line_text(ui, r.min.x + 34, cy, payload.name, font, ui::rgba(theme.text), w);
}

// Gives a half-open range that includes partly visible rows. With scroll 50, height 100 and rows
// of 20, first = floor(2.5) = 2 and last = ceil(7.5) = 8, so rows 2 to 7 are drawn; with a count
// of 6, last becomes 6.
RowRange visible_rows(float scroll, float height, float row_height, std::size_t count) {
    // Written as negations so that NaN is turned away along with zero and negative sizes, before
    // the divisions below.
    if (!(row_height > 0) || !(height > 0)) return {};
    // Clamped as floats: only a value within [0, count] becomes an index.
    const float n = static_cast<float>(count);
    const float top = std::max(0.0f, scroll);
    const float first = std::clamp(std::floor(top / row_height), 0.0f, n);
    // The lower bound is `first`, so the range cannot run backwards when the scroll offset lies
    // past the last row.
    const float last = std::clamp(std::ceil((top + height) / row_height), first, n);
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

void show_file_tree(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& body) {
    const Theme theme = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const kit::WidgetPalette pal = widget_palette(theme);
    if (!app.workspace) {
        no_folder_state(app, gui, p, body, pal, chrome);
        return;
    }
    const std::string root = app.workspace->root;
    const kit::menu::Style menu = tree_menu_style(pal);
    TreeFrame frame;
    const ImGuiIO& io = ImGui::GetIO();
    // With no valid mouse position there is no pointer at all, which turns off row targeting and
    // the drop handling below.
    const std::optional<Vec2> pointer =
        ImGui::IsMousePosValid(&io.MousePos) ? std::optional<Vec2>(vec(io.MousePos)) : std::nullopt;
    const bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);

    // A payload outlives its drag only until the frame after the release.
    std::optional<TreeDragPayload>& payload_slot = drag_payload(gui);
    // The release frame normally clears the slot further down; this catches a release that
    // happened while the tree was not being drawn.
    if (payload_slot && !io.MouseDown[0] && !released) payload_slot.reset();
    // The frame works from this copy, so storing a new drag or clearing the slot later on does not
    // change what the rest of the frame sees.
    const std::optional<TreeDragPayload> payload = payload_slot;

    const kit::Rect header{body.min, {body.max.x, body.min.y + kRowHeight}};
    {
        kit::RegionResponse hr = kit::region::interact(gui, kit::region::id("files-header"), header);
        kit::Ui ui(gui, p, header);
        kit::widgets::paint_single_line_text(ui, header.min.x + 8, (header.min.y + header.max.y) / 2,
                                             header_text(app.workspace->name), kit::TextStyle{"semibold", 11.5f},
                                             ui::rgba(theme.text_placeholder), header.width() - 16);
        folder_context_menu(gui, kit::region::id("files-header-menu"), hr, menu, root, frame.action);
    }

    // Nothing changes the cached rows until the requests are carried out at
    // the end, so the frame reads them in place rather than copying them.
    const std::vector<TreeRow>& rows = tree_rows(app);
    const std::optional<std::string> active = active_path(app);
    const std::unordered_set<std::string> unsaved = unsaved_set(app);

    const kit::Rect list{{body.min.x, header.max.y}, body.max};
    // A reference into the GUI's memory: changes to it persist to the next frame.
    float& scroll = gui.memory().get<float>(kit::region::id("files"));
    // A notch of the wheel scrolls three rows.
    scroll -= kit::take_wheel(gui, list).y * kRowHeight * 3;
    const float content = kRowHeight * static_cast<float>(rows.size());
    // Content of 500 in a list of 400 scrolls from 0 to 100; content shorter than the list stays
    // at 0. It is applied every frame, since collapsing a folder or resizing can leave the old
    // offset too large.
    const auto clamp_scroll = [&] { scroll = std::clamp(scroll, 0.0f, std::max(0.0f, content - list.height())); };
    clamp_scroll();

    TreeRowsInput in;
    in.rows = &rows;
    const RowRange shown = visible_rows(scroll, list.height(), kRowHeight, rows.size());
    in.first = shown.first;
    in.last = shown.last;
    in.row_width = list.width();
    in.top = list.min.y - scroll;
    in.left = list.min.x;
    in.clip = list;
    in.payload = payload;
    if (active) in.active_path = tree_key(*active);
    in.unsaved = &unsaved;
    in.pointer = pointer;
    in.colors = RowColors{chrome.hover,       chrome.selected,   theme.text,    theme.text_muted,
                          theme.icon_muted,   theme.indent_guide, theme.modified};
    in.dt = io.DeltaTime;
    std::optional<TreeDragPayload> drag_start;
    p.push_clip(list);
    {
        kit::Ui ui(gui, p, list, false);
        const float amount = file_tree_rows(ui, pal, in, frame, drag_start);
        if (amount != 0) {
            // A positive amount moves toward the top. The rows are already painted at the old
            // offset, so a repaint is requested; a pointer held still at the edge would otherwise
            // bring no further frame.
            scroll -= amount;
            clamp_scroll();
            gui.repaint().request();
        }
    }
    p.pop_clip();
    // Stored after the rows are drawn, so the ghost and drop feedback begin on the next frame.
    if (drag_start) payload_slot = drag_start;

    // The header is part of the drop area along with the list.
    const Box project_area = bounding(box(header), box(list));
    if (payload && pointer) {
        // Needs the row rectangles and hovered row that file_tree_rows has just put into `frame`,
        // so it must come after it.
        const DropState drop = drop_state(rows, frame, *payload, *pointer, project_area, root);
        if (drop.no_drop) gui.cursor().want(kit::CursorShape::NoDrop);
        // The foreground layer lets the ghost extend past the list's clip, and the offset keeps it
        // from covering the spot under the pointer.
        kit::Painter ghost = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
        paint_drag_ghost(gui, ghost, ImVec2(pointer->x + 14, pointer->y + 10), *payload, theme, chrome);
        if (drop.drop_target) {
            if (auto hl = highlight_box(rows, frame, *drop.drop_target, root, project_area)) {
                const Color accent = theme.text_accent;
                // Row rectangles were recorded unclipped, so a highlight built from them could
                // spill outside the project area.
                p.push_clip(rect(project_area));
                p.rect_filled(rect(*hl), 6, ui::rgba(theme::with_alpha(accent, 22)));
                p.rect_stroke(rect(*hl), 6, 1, ui::rgba(theme::with_alpha(accent, 150)));
                p.pop_clip();
            }
        }
        // Hovering a folder during a drag opens it through the same toggle request as a click. The
        // wait is tracked in app.tree_drag_hover, and the timed repaint provides a frame when it
        // is due even if the pointer does not move.
        const SpringOutcome spring = spring_open(app.tree_drag_hover, drop.spring_candidate, gui.time());
        if (spring.open) frame.toggle_request = drop.spring_candidate;
        if (spring.repaint_after) gui.repaint().request_after(*spring.repaint_after);
        if (drop.drop_target && released) {
            // The drop wins over a spring-open that falls due in the same frame, so the toggle
            // request is dropped.
            frame.action = tree_action::Move{payload->path, *drop.drop_target};
            frame.toggle_request.reset();
        }
    } else {
        // Without a drag or a pointer the hover state is forgotten, so the next drag starts its
        // wait afresh.
        app.tree_drag_hover.reset();
    }

    // The space under the last row belongs to the project folder.
    const float rows_bottom = in.top + content;
    // For a list from y = 100 to 400 with 180 of unscrolled rows, the rows end at 280 and the
    // lower 120 takes the folder menu. A strip of 4 points or less gets no region.
    if (list.max.y - std::max(rows_bottom, list.min.y) > 4) {
        const kit::Rect empty{{list.min.x, std::max(rows_bottom, list.min.y)}, list.max};
        kit::RegionResponse er = kit::region::interact(gui, kit::region::id("files-empty"), empty);
        folder_context_menu(gui, kit::region::id("files-empty-menu"), er, menu, root, frame.action);
    }
    // Comes after the drop check and runs whether or not there was a target, so releasing
    // elsewhere cancels the drag.
    if (released) payload_slot.reset();

    // Must stay last: carrying out the requests may change the cached rows that `rows` refers to.
    apply_tree_frame(app, std::move(frame));
}

}  // namespace nv::sidebar
