/*
 * Lays out, hit-tests and paints one frame of the shared widgets. A typical call measures its
 * label as a galley, takes a rectangle with Ui::allocate, asks region::interact about the pointer
 * there, then paints in colours picked from that answer and returns it. Interaction precedes
 * painting so that hover and press show at once, and it also runs for clipped widgets so that
 * later ids do not shift. Calls share the Ui's cursor, remaining area and id counter, so their
 * order decides both position and identity.
 */
#include "kit/widgets.h"


#include "kit/contrast.h"

#include <algorithm>
#include <cmath>

#include "kit/text_style.h"
#include "util/utf8.h"

namespace nv::kit {

namespace {

// The colour is part of the format, so a label that changes colour on hover is requested as a
// different galley rather than tinted while painting.
std::shared_ptr<const Galley> one_line(GuiContext& gui, std::string_view text, const TextFormat& f) {
    return gui.labels().get(gui.fonts(), LayoutJob::simple(text, f));
}

ImVec2 centre(const Rect& r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); }

void centred(Painter& p, const Galley& g, ImVec2 c) {
    p.galley(ImVec2(c.x - g.size.x * 0.5f, c.y - g.size.y * 0.5f), g);
}

// Left edge at x, vertically centred on y.
void left_centred(Painter& p, const Galley& g, float x, float y) { p.galley(ImVec2(x, y - g.size.y * 0.5f), g); }

// Reads the held state of the left button, so it stays true while the button is down over the
// region. It picks the pressed fill only; clicks come from the response.
bool pointer_down_on(const RegionResponse& r) { return r.hovered && ImGui::GetIO().MouseDown[0]; }

float body_size(GuiContext& gui) { return gui.text_styles().body.size; }

}  // namespace

// In a row with row_height set, the widget is centred on it: height 30 in a row of 40 starts 5
// below the cursor. One taller than the row sticks out equally above and below.
Rect Ui::allocate(ImVec2 size) {
    Rect r;
    if (horizontal) {
        const float top = row_height > 0 ? cursor.y + (row_height - size.y) * 0.5f : cursor.y;
        r = Rect{{cursor.x, top}, {cursor.x + size.x, top + size.y}};
        cursor.x += size.x + spacing;
        // The cursor may run past the end of the area, but available.min stops at available.max,
        // so the remaining width never turns negative.
        available.min.x = std::min(cursor.x, available.max.x);
    } else {
        r = Rect{cursor, {cursor.x + size.x, cursor.y + size.y}};
        cursor.y += size.y + spacing;
        available.min.y = std::min(cursor.y, available.max.y);
    }
    return r;
}

// Moves only the cursor; available.min catches up at the next allocate, which derives it from the
// cursor.
void Ui::space(float points) {
    if (horizontal) cursor.x += points;
    else cursor.y += points;
}

// Ids depend on how many were taken before, so a widget left out for a frame shifts the ids after
// it. With id_base 2 the first id is made from 15839; 7919 widgets fit before the numbers of
// id_base 3 begin. Two Uis with the same id_base would produce the same ids.
uint32_t Ui::next_id() { return region::id("kit-widget", id_base * 7919u + ++counter); }

// The comparisons are strict: a rectangle that merely touches the edge of the clip does not count
// as visible.
bool Ui::visible(const Rect& r) const {
    const ImDrawList* l = painter.list();
    const ImVec2 a = l->GetClipRectMin(), b = l->GetClipRectMax();
    return r.max.x > a.x && r.max.y > a.y && r.min.x < b.x && r.min.y < b.y;
}

// The old alpha is divided out before the new one is applied, otherwise the colour would be
// darkened twice. A straight channel of 200 at alpha 120 becomes 200 * 120 / 255, rounded to 94.
Rgba with_alpha(Rgba c, uint8_t alpha) {
    Rgba s = unmultiply(c);
    auto m = [alpha](uint8_t v) { return static_cast<uint8_t>(std::lround(v * alpha / 255.0)); };
    return Rgba{m(s.r), m(s.g), m(s.b), alpha};
}

std::string glyph(char32_t code_point) {
    std::string s;
    utf8::append(s, code_point);
    return s;
}

namespace widgets {

// Must match the offsets toolbar_button paints at: 10 before the content, 22 for a glyph and its
// gap, 16 for the arrow, 10 at the end. A label of 50 with both gives 108.
float toolbar_button_width(float label_width, bool glyph, bool drop_down) {
    return label_width + (glyph ? 32.0f : 10.0f) + (drop_down ? 16.0f : 0.0f) + 10.0f;
}

// The label starts at 32, after the icon, and a close area adds 22. A label of 60 takes 104
// without one and 126 with one. tab_button paints by the same offsets.
float tab_button_width(float label_width, bool modified, bool closable) {
    return label_width + 32 + 6 + (modified || closable ? 22.0f : 0.0f) + 6;
}

// On a closable tab the cross replaces the dot as soon as the tab is hovered. Unhovered, an active
// tab shows the cross only while unmodified, so unsaved changes stay visible as a dot.
CloseMark close_mark(bool closable, bool modified, bool active, bool tab_hovered, bool area_hovered) {
    if (closable) {
        if (tab_hovered || (active && !modified) || area_hovered) return CloseMark::Cross;
        return modified ? CloseMark::Dot : CloseMark::Nothing;
    }
    return modified && !area_hovered ? CloseMark::Dot : CloseMark::Nothing;
}

RegionResponse icon_button(Ui& ui, const WidgetPalette& pal, std::string_view glyph, std::string_view tooltip,
                           float side, float glyph_size, std::optional<Rgba> glyph_color, bool selected) {
    const Rect r = ui.allocate(ImVec2(side, side));
    RegionResponse resp = region::interact(ui.gui, ui.next_id(), r);
    if (ui.visible(r)) {
        // A default colour is transparent and paints nothing. Pressed beats selected, which beats
        // hover, so a selected button still reacts to a press.
        Rgba fill{};
        if (pointer_down_on(resp)) fill = pal.pressed;
        else if (selected) fill = pal.selected;
        else if (resp.hovered) fill = pal.hover;
        if (!fill.transparent()) ui.painter.rect_filled(r, 6, fill);
        const Rgba color = glyph_color ? *glyph_color : (resp.hovered || selected) ? pal.text : pal.icon;
        centred(ui.painter, *one_line(ui.gui, glyph, text_style("icons", glyph_size, color)), centre(r));
    }
    if (resp.hovered) ui.gui.cursor().want(CursorShape::Hand);
    if (!tooltip.empty()) menu::tooltip(ui.gui, resp, tooltip, pal.menu);
    return resp;
}

RegionResponse toolbar_button(Ui& ui, const WidgetPalette& pal, const std::optional<Glyph>& glyph,
                              std::string_view label, bool drop_down, bool outlined) {
    // Laid out before allocating, because the button's width follows from the label's.
    auto text = one_line(ui.gui, label, text_style("medium", body_size(ui.gui), pal.text));
    const float w = toolbar_button_width(text->size.x, glyph.has_value(), drop_down);
    const Rect r = ui.allocate(ImVec2(w, 30));
    RegionResponse resp = region::interact(ui.gui, ui.next_id(), r);
    if (ui.visible(r)) {
        Painter& p = ui.painter;
        if (pointer_down_on(resp)) p.rect_filled(r, 8, pal.pressed);
        else if (resp.hovered) p.rect_filled(r, 8, pal.hover);
        else if (outlined) p.rect_filled(r, 8, with_alpha(pal.hover, 120));
        if (outlined) p.rect_stroke(r, 8, 1, pal.divider);
        const float cy = centre(r).y;
        // x walks along the content: a glyph is centred in a 16-wide box and then moves x by 22,
        // leaving a gap of 6 before the label.
        float x = r.min.x + 10;
        if (glyph) {
            centred(p, *one_line(ui.gui, glyph->text, text_style("icons-filled", 17, glyph->color)), ImVec2(x + 8, cy));
            x += 22;
        }
        left_centred(p, *text, x, cy);
        if (drop_down)
            centred(p, *one_line(ui.gui, kit::glyph(0xE5CF), text_style("icons", 18, pal.text_muted)),
                    ImVec2(x + text->size.x + 10, cy));
    }
    if (resp.hovered) ui.gui.cursor().want(CursorShape::Hand);
    return resp;
}

TabButtonResult tab_button(Ui& ui, const WidgetPalette& pal, const TabIcon& icon, std::string_view label,
                           bool active, bool modified, bool closable, bool italic) {
    auto text = one_line(ui.gui, label,
                         text_style(active ? "medium" : "proportional", body_size(ui.gui),
                                active ? pal.text : pal.text_muted, italic));
    const bool has_close = modified || closable;
    const Rect r = ui.allocate(ImVec2(tab_button_width(text->size.x, modified, closable), 32));
    // The tab takes one id from the counter and the close area derives its own from it, so a close
    // area appearing or vanishing does not renumber the tabs after it.
    const uint32_t id = ui.next_id();
    const float cy = centre(r).y;
    Painter& p = ui.painter;
    // The close area is asked first, so that a press on it is its own.
    std::optional<Rect> area;
    RegionResponse close;
    if (has_close) {
        const float left = r.min.x + 32 + text->size.x + 6;
        Rect a{{left, cy - 9}, {left + 18, cy + 9}};
        const ImDrawList* l = p.list();
        // Limits the hit area horizontally to the visible part of the tab strip. Outside the clip
        // it collapses to zero width instead of inverting: with the clip ending at 200, an area
        // from 210 to 228 becomes 210 to 210.
        a.min.x = std::max(a.min.x, l->GetClipRectMin().x);
        a.max.x = std::max(std::min(a.max.x, l->GetClipRectMax().x), a.min.x);
        area = a;
        close = region::interact(ui.gui, region::id("close", id), a);
    }
    TabButtonResult out;
    out.response = region::interact(ui.gui, id, r);
    const RegionResponse& resp = out.response;
    out.clicked = resp.primary_clicked();
    out.close = resp.middle_clicked();
    // A close request and a click are never reported together; closing wins, so the caller does
    // not activate a tab it is about to close.
    if (out.close) out.clicked = false;
    if (close.primary_clicked()) {
        out.close = true;
        out.clicked = false;
    }
    // The close area is a region of its own, so its hover is added here to keep the tab's hover
    // look while the pointer is on it.
    const bool tab_hovered = resp.hovered || close.hovered;

    if (ui.visible(r)) {
        if (active) p.rect_filled(r, 8, pal.selected);
        else if (tab_hovered) p.rect_filled(r, 8, pal.hover);
        // The icon's 16-wide box spans 10 to 26 from the left edge. A glyph takes precedence over
        // an image, and with neither the space stays empty, so labels line up.
        const ImVec2 ic(r.min.x + 10 + 8, cy);
        if (icon.glyph) centred(p, *one_line(ui.gui, icon.glyph->text, text_style("icons", 17, icon.glyph->color)), ic);
        else if (icon.image) p.image(icon.image, Rect{{ic.x - 8, ic.y - 8}, {ic.x + 8, ic.y + 8}});
        left_centred(p, *text, r.min.x + 32, cy);
    }
    if (area) {
        // The mark is centred on the clipped area, so it shifts along with a partly hidden tab.
        switch (close_mark(closable, modified, active, tab_hovered, close.hovered)) {
            case CloseMark::Cross:
                if (close.hovered) p.rect_filled(*area, 4, pal.pressed);
                centred(p, *one_line(ui.gui, glyph(0xE5CD), text_style("icons", 15, close.hovered ? pal.text : pal.text_muted)),
                        centre(*area));
                break;
            case CloseMark::Dot: p.circle_filled(centre(*area), 4, pal.text_muted); break;
            case CloseMark::Nothing: break;
        }
        if (close.hovered) ui.gui.cursor().want(CursorShape::Hand);
    }
    return out;
}

// The id comes from the caller rather than the counter, so focus does not depend on how many
// widgets precede the field.
LineEditResponse search_field(Ui& ui, const WidgetPalette& pal, std::string& text, std::string_view hint,
                              uint32_t id, float width) {
    const Rect r = ui.allocate(ImVec2(width, 30));
    Painter& p = ui.painter;
    p.rect_filled(r, 8, pal.hover);
    // Focus is read before line_edit runs below, so the border shows the focus as it stood before
    // that call.
    p.rect_stroke(r, 8, 1, ui.gui.has_focus(id) ? with_alpha(pal.border_focused, 200) : pal.divider);
    centred(p, *one_line(ui.gui, glyph(0xEF7A), text_style("icons", 17, pal.text_placeholder)),
            ImVec2(r.min.x + 16, r.min.y + 15));
    LineEditStyle style;
    style.text = text_style(kProportional, body_size(ui.gui), pal.text);
    style.placeholder = pal.text_placeholder;
    style.caret = pal.cursor;
    style.selection = pal.selection;
    // Leaves 28 for the magnifier and 8 at the right: a field 200 wide gives 164 for text. The max
    // keeps the width at zero when the field is narrower than 36.
    const Rect child{{r.min.x + 28, r.min.y}, {std::max(r.min.x + 28, r.max.x - 8), r.max.y}};
    return line_edit(ui.gui, p, id, child, text, hint, style);
}

void empty_state(Ui& ui, const WidgetPalette& pal, std::string_view glyph, std::string_view title,
                 std::string_view description) {
    const Rect a = ui.available;
    const ImVec2 c = centre(a);
    std::shared_ptr<const Galley> desc;
    float lift = 0;
    // Rows are centred within the wrap width, which the galley's size (its
    // widest row) does not show: the box is placed by that width.
    const float wrap = std::max(a.width() - 40, 80.0f);
    if (!description.empty()) {
        LayoutJob job = LayoutJob::simple(description, text_style(kProportional, 13, pal.text_placeholder), wrap);
        job.align = Align::Center;
        desc = ui.gui.labels().get(ui.gui.fonts(), std::move(job));
        // Height beyond 17 raises the whole block, making room for more rows below: a description
        // 51 high moves glyph, title and text up by 34.
        lift = std::max(desc->size.y - 17, 0.0f);
    }
    const float base = c.y - lift;
    Painter& p = ui.painter;
    centred(p, *one_line(ui.gui, glyph, text_style("icons", 40, with_alpha(pal.text_muted, 110))), ImVec2(c.x, base - 34));
    centred(p, *one_line(ui.gui, title, text_style("medium", 15, pal.text_muted)), ImVec2(c.x, base + 6));
    if (desc) p.galley(ImVec2(c.x - wrap * 0.5f, base + 20), *desc);
}

float paint_single_line_text(Ui& ui, float x, float y, std::string_view text, const TextStyle& font, Rgba color,
                             float max_width) {
    LayoutJob job = LayoutJob::simple(text, text_style(font.family, font.size, color), std::max(0.0f, max_width));
    job.max_rows = 1;
    // Lets the cut fall inside a word, so a long name without spaces still fills the width.
    job.break_anywhere = true;
    auto g = ui.gui.labels().get(ui.gui.fonts(), std::move(job));
    ui.painter.galley(ImVec2(x, y - g->size.y * 0.5f), *g);
    return g->size.x;
}

ImVec2 AccentButton::size(GuiContext& gui) const {
    // White is arbitrary here, as only the size is used. Family and point size must match those in
    // show, or the label would not fit its button.
    auto g = one_line(gui, label, text_style("medium", 13.5f, Rgba::opaque(255, 255, 255)));
    return ImVec2(g->size.x + 28, 32);
}

RegionResponse AccentButton::show(Ui& ui) const {
    const Rect r = ui.allocate(size(ui.gui));
    RegionResponse resp = region::interact(ui.gui, ui.next_id(), r);
    if (ui.visible(r)) {
        ui.painter.rect_filled(r, 7, fill);
        centred(ui.painter, *one_line(ui.gui, label, text_style("medium", 13.5f, label_on(fill))), centre(r));
    }
    if (resp.hovered) ui.gui.cursor().want(CursorShape::Hand);
    return resp;
}

AccentButton accent_button(const WidgetPalette& pal, std::string_view label) {
    return AccentButton{std::string(label), pal.text_accent};
}

// Reports a click even on the row already selected; the caller owns the selection and passes it in
// again next frame.
bool radio_row(Ui& ui, const WidgetPalette& pal, bool selected, std::string_view label) {
    auto text = one_line(ui.gui, label, text_style(kProportional, 14, pal.text));
    const Rect r = ui.allocate(ImVec2(text->size.x + 30, 26));
    RegionResponse resp = region::interact(ui.gui, ui.next_id(), r);
    const float cy = centre(r).y;
    Painter& p = ui.painter;
    const ImVec2 ring(r.min.x + 9, cy);
    if (selected) {
        p.circle_stroke(ring, 7, 1.5f, pal.text_accent);
        p.circle_filled(ring, 4, pal.text_accent);
    } else {
        p.circle_stroke(ring, 7, 1.5f, resp.hovered ? pal.text_muted : pal.text_placeholder);
    }
    left_centred(p, *text, r.min.x + 26, cy);
    if (resp.hovered) ui.gui.cursor().want(CursorShape::Hand);
    return resp.primary_clicked();
}

// Takes no id, so adding or removing a label leaves the ids of other widgets alone. The Ui's own
// spacing comes on top of the 8 above and 2 below.
void section_label(Ui& ui, Rgba color, std::string_view text) {
    ui.space(8);
    auto g = one_line(ui.gui, text, text_style("semibold", 11, color));
    const Rect r = ui.allocate(g->size);
    ui.painter.galley(r.min, *g);
    ui.space(2);
}

}  // namespace widgets
}  // namespace nv::kit
