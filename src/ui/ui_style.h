#pragma once

// The GUI toolkit's style derived from the active theme, its chrome colours
// and the interface font size.

#include <imgui.h>

#include "theme/theme.h"
#include "ui/chrome_colors.h"
#include "ui/kit/context.h"

namespace nv::app {

struct Shadow {
    ImVec2 offset;
    float blur;
    float spread;
};

// Style values Dear ImGui has no field for; the kit's widgets read them.
struct ExtraStyle {
    bool dark = true;
    nv::Color window_shadow_color, hyperlink, warning_text, error_text;
    Shadow window_shadow{{0, 10}, 32, 0}, popup_shadow{{0, 8}, 24, 0};
    float menu_rounding = 10.0f;
    float menu_margin = 6.0f;
    ImVec2 min_widget_size{24, 26};
    float checkbox_width = 16.0f;
    float combo_height = 320.0f;
    float scroll_floating_rest_width = 3.0f;
    float scroll_outer_margin = 2.0f, scroll_inner_margin = 2.0f;
    float handle_opacity_rest = 0.0f, handle_opacity_active = 0.6f, handle_opacity_drag = 1.0f;
    float tooltip_delay = 0.35f;
    bool tooltip_only_when_still = false;
    bool selectable_labels = false;
    float animation_time = 0.12f;
    float caret_width = 2.0f;
    nv::Color caret_color, selection_stroke;
};

// Sets every styled value in `style`, `extra` and `texts`.
void restyle_ui_style(ImGuiStyle& style, ExtraStyle& extra, ui::TextStyles& texts, const Theme& theme,
                      const ChromeColors& chrome, float ui_font_size);

// The style in use by the current ImGui context, rebuilt from the theme.
void apply_theme_to_ui_styles(ui::GuiContext& gui, const Theme& theme, const ChromeColors& chrome,
                              float ui_font_size);

// The extra values of the last restyle.
const ExtraStyle& extra_style();

}  // namespace nv::app
