/*
 * Builds, places, draws and hit-tests popup menus in one pass per frame, and draws hover tooltips.
 * Open state sits in the per-id memory, while the caller hands over the item tree on each call.
 * menu_button, context_menu and open_at set that state, and show does the rest: it turns the
 * stored path of submenu rows into boxes, finds the row under the pointer, updates the path, then
 * paints. The same row rectangles serve painting and hit testing, and measure must reserve the
 * widths that paint_level uses. show has to run on each frame in which the menu is to be visible.
 */
#include "kit/menu.h"

#include <SDL_keycode.h>
#include <imgui.h>

#include <algorithm>

#include "kit/icons.h"
#include "util/utf8.h"

namespace nv::kit::menu {

namespace {

// Opening and closing both replace the whole struct, so no submenu path survives into the next
// opening. at_point decides whether show places the menu from point or from anchor.
struct MenuState {
    bool open = false;
    bool at_point = false;
    Rect anchor;          // the button a menu hangs from
    ImVec2 point{0, 0};   // where a context menu opened
    uint64_t opened_frame = 0;
    // A path of n entries means n + 1 levels: {2, 0} is the top menu, the submenu of its row 2,
    // and the submenu of row 0 in that one.
    std::vector<size_t> path;  // the open submenus, by row index per level
    uint32_t tip_row = 0;      // the row whose tooltip is timing or shown
};

// A negative since means the target is not being hovered. suppressed lasts until the hover ends,
// when tooltip resets both fields.
struct TooltipState {
    double since = -1;
    bool suppressed = false;
};

// Larger than any real row index, so comparing it with one never matches.
constexpr size_t kNone = static_cast<size_t>(-1);
constexpr float kImageSide = 16.0f;
// The icon column is reserved in every row, with or without an icon, so that the labels line up.
// measure and paint_level share it.
constexpr float kIconColumn = 26.0f, kShortcutGap = 24.0f, kArrowColumn = 18.0f;

MenuState& state(GuiContext& gui, uint32_t id) { return gui.memory().get<MenuState>(id); }

Rect screen_rect() { return Rect{{0, 0}, ImGui::GetIO().DisplaySize}; }

// The lower bound is applied last, so something too large for the range starts at lo and runs over
// at hi. With a range of 0 to 800, size 200 at 700 moves to 600, while size 900 ends at 0.
float clamp_into(float pos, float size, float lo, float hi) {
    if (pos + size > hi) pos = hi - size;
    return std::max(pos, lo);
}

// A size of 0 falls back to the style's, which lets an item's label_size and shortcut_size be
// passed straight in.
TextFormat text_format(const Style& s, Rgba color, float size = 0) {
    TextFormat f;
    f.family = s.family;
    f.size = size > 0 ? size : s.text_size;
    f.color = color;
    return f;
}

std::string glyph(char32_t c) {
    std::string out;
    utf8::append(out, c);
    return out;
}

float row_height(const Item& item, const Style& s) { return item.separator ? s.separator_height : s.row_height; }

// The rows of one menu level placed in `box`.
std::vector<Rect> rows_of(const Model& model, const Rect& box, const Style& s) {
    // Rows touch without gaps and keep the model's indexes, separators included. With the default
    // style and a box at y 0, an item, a separator and an item span 6 to 34, 34 to 43 and 43 to
    // 71.
    std::vector<Rect> rows;
    float y = box.min.y + s.padding;
    for (const Item& item : model) {
        float h = row_height(item, s);
        rows.push_back(Rect{{box.min.x + s.padding, y}, {box.max.x - s.padding, y + h}});
        y += h;
    }
    return rows;
}

// Needs rows to come from rows_of on the same model, since both are read with one index. hot and
// open_child are row indexes or kNone.
void paint_level(GuiContext& gui, Painter& p, const Model& model, const Rect& box, const std::vector<Rect>& rows,
                 size_t hot, size_t open_child, const Style& s) {
    p.shadow(box, s.rounding, 24.0f, ImVec2(0, 8), s.shadow);
    p.rect_filled(box, s.rounding, s.fill);
    p.rect_stroke(box, s.rounding, 1.0f, s.border);
    FontBank& fonts = gui.fonts();
    for (size_t i = 0; i < model.size(); ++i) {
        const Item& item = model[i];
        const Rect& r = rows[i];
        float cy = (r.min.y + r.max.y) * 0.5f;
        if (item.separator) {
            p.line(ImVec2(r.min.x + 4, cy), ImVec2(r.max.x - 4, cy), 1.0f, s.border);
            continue;
        }
        // The selected fill wins over the hover fill. The row whose submenu is open stays lit
        // after the pointer has moved on into that submenu.
        if (item.selected) p.rect_filled(r, 6.0f, s.selected);
        else if (item.enabled && (hot == i || open_child == i)) p.rect_filled(r, 6.0f, s.hover);
        Rgba color = item.label_placeholder ? s.placeholder : item.enabled ? s.text : s.muted;
        // A check mark takes the icon column from both the icon and the image.
        char32_t icon = item.checked ? icons::kCheck : item.icon;
        if (item.image && !item.checked) {
            const ImVec2 at(r.min.x + (kIconColumn - kImageSide) * 0.5f, cy - kImageSide * 0.5f);
            p.image(item.image, Rect{at, {at.x + kImageSide, at.y + kImageSide}});
        } else if (icon) {
            TextFormat f = text_format(s, item.checked ? s.text : s.muted);
            f.family = "icons";
            f.size = s.text_size + 2;
            auto g = layout(fonts, LayoutJob::simple(glyph(icon), f));
            p.galley(ImVec2(r.min.x + (kIconColumn - g->size.x) * 0.5f, cy - g->size.y * 0.5f), *g);
        }
        auto label = layout(fonts, LayoutJob::simple(item.label, text_format(s, color, item.label_size)));
        p.galley(ImVec2(r.min.x + kIconColumn, cy - label->size.y * 0.5f), *label);
        // A row with children shows the chevron in place of its shortcut; measure skips that
        // shortcut as well.
        if (!item.children.empty()) {
            TextFormat f = text_format(s, s.muted);
            f.family = "icons";
            f.size = s.text_size + 2;
            auto g = layout(fonts, LayoutJob::simple(glyph(icons::kChevronRight), f));
            p.galley(ImVec2(r.max.x - 4 - g->size.x, cy - g->size.y * 0.5f), *g);
        } else if (!item.shortcut.empty()) {
            auto sc = layout(fonts, LayoutJob::simple(
                                        item.shortcut, text_format(s, item.shortcut_placeholder ? s.placeholder : s.muted,
                                                                   item.shortcut_size)));
            p.galley(ImVec2(r.max.x - 8 - sc->size.x, cy - sc->size.y * 0.5f), *sc);
        }
    }
}

}  // namespace

// The menu flips above only if it fits there in full; otherwise it stays below and is clamped,
// possibly over the anchor. With a screen 600 high, an anchor from 560 to 590 and a menu 200 high,
// below would end at 794, so y becomes 560 - 4 - 200 = 356.
Rect place_below(const Rect& anchor, ImVec2 size, const Rect& screen) {
    float y = anchor.max.y + 4.0f;
    if (y + size.y > screen.max.y && anchor.min.y - 4.0f - size.y >= screen.min.y) y = anchor.min.y - 4.0f - size.y;
    float x = clamp_into(anchor.min.x, size.x, screen.min.x, screen.max.x);
    y = clamp_into(y, size.y, screen.min.y, screen.max.y);
    return Rect{{x, y}, {x + size.x, y + size.y}};
}

Rect place_beside(const Rect& row, ImVec2 size, const Rect& screen) {
    float x = row.max.x + 4.0f;
    if (x + size.x > screen.max.x && row.min.x - 4.0f - size.x >= screen.min.x) x = row.min.x - 4.0f - size.x;
    x = clamp_into(x, size.x, screen.min.x, screen.max.x);
    // The 6 equals the default padding, so the submenu's first row lines up with the parent row.
    float y = clamp_into(row.min.y - 6.0f, size.y, screen.min.y, screen.max.y);
    return Rect{{x, y}, {x + size.x, y + size.y}};
}

Rect place_at(ImVec2 point, ImVec2 size, const Rect& screen) {
    float x = clamp_into(point.x, size.x, screen.min.x, screen.max.x);
    float y = clamp_into(point.y, size.y, screen.min.y, screen.max.y);
    return Rect{{x, y}, {x + size.x, y + size.y}};
}

// Adds the widest label to the widest shortcut even when they are in different rows, so the two
// columns cannot collide. A label of 100 and a shortcut of 40 give 26 + 100 + 24 + 40 + 8 = 198,
// and 210 with the default padding on both sides. Separators add height only.
ImVec2 measure(FontBank& fonts, const Model& model, const Style& s) {
    float label_w = 0, shortcut_w = 0, h = 0;
    bool arrow = false;
    for (const Item& item : model) {
        h += row_height(item, s);
        if (item.separator) continue;
        label_w = std::max(
            label_w, layout(fonts, LayoutJob::simple(item.label, text_format(s, s.text, item.label_size)))->size.x);
        if (!item.children.empty()) arrow = true;
        else if (!item.shortcut.empty())
            shortcut_w = std::max(
                shortcut_w,
                layout(fonts, LayoutJob::simple(item.shortcut, text_format(s, s.text, item.shortcut_size)))->size.x);
    }
    float w = kIconColumn + label_w + (shortcut_w > 0 ? kShortcutGap + shortcut_w + 8 : 12) + (arrow ? kArrowColumn : 0);
    return ImVec2(std::max(s.min_width, w + 2 * s.padding), h + 2 * s.padding);
}

bool is_open(GuiContext& gui, uint32_t id) {
    auto* st = gui.memory().find<MenuState>(id);
    return st && st->open;
}

// Overwrites the state in place, so a MenuState reference held by the caller sees the reset too.
void close(GuiContext& gui, uint32_t id) {
    if (auto* st = gui.memory().find<MenuState>(id)) *st = MenuState{};
}

void open_at(GuiContext& gui, uint32_t id, ImVec2 point) {
    MenuState& st = state(gui, id);
    st = MenuState{};
    st.open = true;
    st.at_point = true;
    st.point = point;
    // show compares this with the current frame, so the press that opened the menu does not count
    // as a press outside it.
    st.opened_frame = gui.frame();
    gui.repaint().request();
}

// The levels are built from the path as the previous call left it. A submenu opened by hovering is
// therefore first drawn by the next call.
std::optional<Choice> show(GuiContext& gui, uint32_t id, const Model& model, const Style& style) {
    MenuState& st = state(gui, id);
    if (!st.open || model.empty()) return std::nullopt;
    // Closes the whole menu, not just the deepest submenu. An empty model returns before this and
    // leaves the key for others.
    if (gui.events().consume_key(SDLK_ESCAPE, Modifiers{})) {
        close(gui, id);
        return std::nullopt;
    }
    const Rect screen = screen_rect();
    FontBank& fonts = gui.fonts();

    // Every open level: its model, box and rows.
    struct Level {
        // Points into the caller's model, which must stay unchanged during the call.
        const Model* model;
        Rect box;
        std::vector<Rect> rows;
    };
    std::vector<Level> levels;
    ImVec2 size = measure(fonts, model, style);
    Rect box = st.at_point ? place_at(st.point, size, screen) : place_below(st.anchor, size, screen);
    levels.push_back({&model, box, rows_of(model, box, style)});
    for (size_t depth = 0; depth < st.path.size(); ++depth) {
        // Valid only until the push_back below, which may move the vector's storage.
        const Level& parent = levels.back();
        size_t row = st.path[depth];
        // The model may differ from the last frame's, so a stored row can be gone, disabled or
        // without children. The path is cut there, which also drops the levels beneath it.
        if (row >= parent.model->size() || (*parent.model)[row].children.empty() || !(*parent.model)[row].enabled) {
            st.path.resize(depth);
            break;
        }
        const Model& child = (*parent.model)[row].children;
        Rect cbox = place_beside(parent.rows[row], measure(fonts, child, style), screen);
        levels.push_back({&child, cbox, rows_of(child, cbox, style)});
    }

    // The first level's rows by place (separators count), for scripts that
    // click an item.
    for (size_t r = 0; r < levels[0].rows.size(); ++r)
        region::note_drawn(gui, region::id("menu-item", static_cast<uint32_t>(r)), levels[0].rows[r]);

    // The pointer belongs to the deepest level it is over.
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 pos = io.MousePos;
    const bool valid = ImGui::IsMousePosValid(&pos);
    std::optional<size_t> over_level, over_row;
    // Goes from the deepest level up, because deeper boxes are painted later and may overlap their
    // parents. Over a box's padding only over_level is set, so a press there neither chooses nor
    // closes.
    for (size_t l = levels.size(); valid && l-- > 0;) {
        if (!levels[l].box.contains(pos)) continue;
        over_level = l;
        for (size_t r = 0; r < levels[l].rows.size(); ++r)
            if (levels[l].rows[r].contains(pos)) over_row = r;
        break;
    }
    // Hovering a row opens its submenu, or closes deeper ones.
    if (over_level && over_row) {
        const Item& item = (*levels[*over_level].model)[*over_row];
        // This only ever shortens the path, since each level beyond the first has its entry there.
        // With path {1, 3}, hovering row 2 of the top level leaves {}, then {2} if that row has an
        // enabled submenu.
        st.path.resize(*over_level);
        if (!item.children.empty() && item.enabled) st.path.push_back(*over_row);
    }

    std::optional<Choice> chosen;
    const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                         ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && over_level && over_row) {
        const Item& item = (*levels[*over_level].model)[*over_row];
        // A left press on a disabled row, a separator or a submenu's parent leaves the menu open
        // with no choice made.
        if (item.choosable()) {
            // The path entries above the pointer's level lead to the row: path {2} and row 3 of
            // level 1 give the choice {2, 3}.
            chosen = Choice(st.path.begin(), st.path.begin() + static_cast<std::ptrdiff_t>(*over_level));
            chosen->push_back(*over_row);
        }
    } else if (pressed && !over_level && st.opened_frame != gui.frame() &&
               (st.at_point || !st.anchor.contains(pos))) {
        // Presses on the anchor don't get here, as menu_button does the toggling; closing on one
        // could let the same click open the menu again.
        close(gui, id);
        return std::nullopt;
    }

    Painter p = Painter::for_layer(Layer::Foreground, &fonts);
    for (size_t l = 0; l < levels.size(); ++l) {
        size_t hot = over_level == l && over_row ? *over_row : kNone;
        size_t child = l < st.path.size() ? st.path[l] : kNone;
        paint_level(gui, p, *levels[l].model, levels[l].box, levels[l].rows, hot, child, style);
        gui.shield(levels[l].box.min, levels[l].box.max);
    }
    if (over_level) gui.cursor().want(CursorShape::Default);
    // A row's tooltip, timed per row like any region's; leaving the row
    // starts the next one's delay afresh.
    uint32_t tip_row = 0;
    if (over_level && over_row && !(*levels[*over_level].model)[*over_row].tooltip.empty())
        tip_row = id ^ static_cast<uint32_t>((*over_level + 1) * 0x9E3779B1u + *over_row);
    if (st.tip_row && st.tip_row != tip_row) {
        RegionResponse left;
        left.id = st.tip_row;
        tooltip(gui, left, {}, style);
    }
    st.tip_row = tip_row;
    if (tip_row) {
        RegionResponse row;
        row.id = tip_row;
        row.rect = levels[*over_level].rows[*over_row];
        row.pointer = pos;
        row.hovered = true;
        tooltip(gui, row, (*levels[*over_level].model)[*over_row].tooltip, style);
    }
    // Waits until after painting, so the menu is still drawn on the frame of the choice. chosen
    // holds its own copy of the path, which this clears.
    if (chosen) close(gui, id);
    return chosen;
}

std::optional<Choice> menu_button(GuiContext& gui, uint32_t id, const RegionResponse& button, const Model& model,
                                  const Style& style) {
    if (button.primary_clicked()) {
        MenuState& st = state(gui, id);
        if (st.open) {
            close(gui, id);
        } else {
            st = MenuState{};
            st.open = true;
            st.anchor = button.rect;
            st.opened_frame = gui.frame();
            gui.repaint().request();
        }
    }
    // Refreshed while the menu is open, so the menu follows a button that moves.
    if (is_open(gui, id)) state(gui, id).anchor = button.rect;
    return show(gui, id, model, style);
}

std::optional<Choice> context_menu(GuiContext& gui, uint32_t id, const RegionResponse& target, const Model& model,
                                   const Style& style) {
    // A secondary click while the menu is open starts it afresh at the new point; opened_frame
    // then keeps show from closing it.
    if (target.secondary_clicked()) open_at(gui, id, target.pointer);
    return show(gui, id, model, style);
}

// Must also be called while the target is not hovered, because that call is what resets the delay
// and the suppression.
void tooltip(GuiContext& gui, const RegionResponse& target, std::string_view text, const Style& style) {
    TooltipState& st = gui.memory().get<TooltipState>(region::id("tooltip", target.id));
    if (!target.hovered) {
        st = TooltipState{};
        return;
    }
    const double now = gui.time();
    if (st.since < 0) st.since = now;
    if (target.clicked[0] || target.clicked[1] || target.clicked[2]) st.suppressed = true;
    if (st.suppressed || text.empty()) return;
    // With a delay of 0.35 s and 0.1 s of hovering, the wait is 0.25 s.
    const double wait = style.tooltip_delay - (now - st.since);
    if (wait > 0) {
        // Shows on time while the pointer rests, without further input.
        gui.repaint().request_after(wait);
        return;
    }
    FontBank& fonts = gui.fonts();
    auto g = layout(fonts, LayoutJob::simple(text, text_format(style, style.text), style.tooltip_width));
    // The 16 and 12 are twice the text offset of 8 and 6 used below, which leaves equal margins on
    // opposite sides.
    ImVec2 size(g->size.x + 16, g->size.y + 12);
    Rect box = place_at(ImVec2(target.pointer.x + 12, target.pointer.y + 18), size, screen_rect());
    Painter p = Painter::for_layer(Layer::Foreground, &fonts);
    p.shadow(box, 6.0f, 16.0f, ImVec2(0, 4), style.shadow);
    p.rect_filled(box, 6.0f, style.fill);
    p.rect_stroke(box, 6.0f, 1.0f, style.border);
    p.galley(ImVec2(box.min.x + 8, box.min.y + 6), *g);
}

}  // namespace nv::kit::menu
