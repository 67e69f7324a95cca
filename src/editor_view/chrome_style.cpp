/*
 * Derives the colours of widgets, menus and floating panels from one theme. Each call builds
 * ChromeColors afresh and takes surface colours from it, while text and focus colours come
 * straight from the theme. widget_palette embeds menu_style's result, so menus drawn through
 * either agree.
 */
#include "editor_view/chrome_style.h"

#include <algorithm>
#include <cmath>

#include "editor_view/editor_view.h"

namespace nv {

kit::menu::Style menu_style(const Theme& t) {
    const ChromeColors c = ChromeColors::from_theme(t);
    kit::menu::Style s;
    s.fill = rgba_of(c.popup);
    s.border = rgba_of(c.border);
    s.hover = rgba_of(c.hover);
    s.selected = rgba_of(c.selected);
    s.text = rgba_of(t.text);
    s.muted = rgba_of(t.text_muted);
    s.placeholder = rgba_of(t.text_placeholder);
    s.shadow = rgba_of(c.shadow);
    return s;
}

kit::WidgetPalette widget_palette(const Theme& t) {
    const ChromeColors c = ChromeColors::from_theme(t);
    kit::WidgetPalette p;
    p.hover = rgba_of(c.hover);
    p.pressed = rgba_of(c.pressed);
    p.selected = rgba_of(c.selected);
    p.divider = rgba_of(c.divider);
    p.popup = rgba_of(c.popup);
    p.border = rgba_of(c.border);
    p.text = rgba_of(t.text);
    p.icon = rgba_of(t.icon);
    p.text_muted = rgba_of(t.text_muted);
    p.text_placeholder = rgba_of(t.text_placeholder);
    p.text_accent = rgba_of(t.text_accent);
    p.border_focused = rgba_of(t.border_focused);
    p.cursor = rgba_of(t.cursor);
    p.selection = rgba_of(t.selection);
    p.menu = menu_style(t);
    return p;
}

float panel_shadow_rounding(float width, float height) {
    // A 300 by 40 panel is capped at 12, while one 9 high gives 4.5, rounded to 5. The lower bound
    // turns a negative size into 0.
    return std::round(std::clamp(std::min(width, height) / 2, 0.0f, 12.0f));
}

void paint_panel(kit::Painter& painter, const Theme& theme, const kit::Rect& r, kit::Rgba outline) {
    const ChromeColors c = ChromeColors::from_theme(theme);
    // Painted back to front: the fill covers the shadow's middle and the outline goes on top.
    painter.shadow(r, panel_shadow_rounding(r.width(), r.height()), 18, ImVec2(0, 6),
                   kit::Rgba{0, 0, 0, static_cast<std::uint8_t>(theme.dark ? 110 : 40)});
    painter.rect_filled(r, 12, rgba_of(c.popup));
    painter.rect_stroke(r, 12, 1, outline);
}

}  // namespace nv
