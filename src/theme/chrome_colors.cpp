/*
 * Derives the chrome palette from a theme by blending the editor background toward the text
 * colour, with separate strengths for dark and light themes.
 */
#include "theme/chrome_colors.h"

namespace nv {

ChromeColors ChromeColors::from_theme(const Theme& t) {
    const Color e = t.editor_bg;
    // A larger factor stands out more from the editor: a background channel of 30 and a text
    // channel of 230 at 0.055 give 41.
    auto mix = [&](float f) { return theme::lerp_color(e, t.text, f); };
    const Color black = Color::rgb(0, 0, 0);
    ChromeColors c;
    c.editor_fill = e;
    if (t.dark) {
        // The theme's own window colour wins; the darkened background is just the fallback.
        c.window_fill = t.window_bg ? *t.window_bg : theme::lerp_color(t.background, black, 0.38f);
        c.divider = mix(0.055f);
        c.hover = mix(0.075f);
        c.pressed = mix(0.12f);
        c.selected = mix(0.11f);
        c.border = mix(0.10f);
        c.popup = mix(0.045f);
        c.shadow = Color{0, 0, 0, 140};
        c.run_green = Color::rgb(0x5F, 0xD0, 0x6A);
    } else {
        c.window_fill = t.window_bg ? *t.window_bg : theme::lerp_color(t.background, black, 0.07f);
        c.divider = mix(0.09f);
        c.hover = mix(0.06f);
        c.pressed = mix(0.12f);
        c.selected = mix(0.09f);
        c.border = mix(0.14f);
        c.popup = Color::rgb(255, 255, 255);
        c.shadow = Color{0, 0, 0, 45};
        c.run_green = Color::rgb(0x1F, 0x9D, 0x3A);
    }
    return c;
}

}  // namespace nv
