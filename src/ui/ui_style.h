#pragma once

// The GUI toolkit's style derived from the active theme, its chrome colours
// and the interface font size.

#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "theme/theme.h"
#include "ui/chrome_colors.h"
#include "kit/context.h"

namespace nv::app {

struct Shadow {
    ImVec2 offset;
    float blur;
    float spread;
};

// How an interactive widget looks in one state.
struct WidgetLook {
    nv::Color bg_strong;  // check boxes, sliders
    nv::Color bg_weak;    // buttons
    float stroke_width = 0;
    nv::Color stroke;     // outline
    float fg_width = 1;
    nv::Color fg;         // text and icons
    float rounding = 6;
    float expansion = 0;  // growth on interaction
};

enum class WidgetState : uint8_t { NonInteractive, Inactive, Hovered, Active, Open };
inline constexpr size_t kWidgetStates = 5;

// Style values Dear ImGui has no field for; the kit's widgets read them.
struct ExtraStyle {
    WidgetLook widgets[kWidgetStates];
    const WidgetLook& look(WidgetState s) const { return widgets[static_cast<size_t>(s)]; }
    nv::Color faint_bg, code_bg;
    float resize_corner_size = 10.0f;
    bool slider_handle_circle = true;
    bool slider_trailing_fill = true;
    bool indent_vertical_line = false;
    bool collapsing_header_frame = false;
    bool striped_grids = false;
    bool floating_scroll_bars = true;
    float scroll_reserved_width = 0.0f;
    float scroll_bg_opacity_rest = 0.0f, scroll_bg_opacity_active = 0.0f, scroll_bg_opacity_drag = 0.0f;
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
void restyle_ui_style(ImGuiStyle& style, ExtraStyle& extra, kit::TextStyles& texts, const Theme& theme,
                      const ChromeColors& chrome, float ui_font_size);

// The style in use by the current ImGui context, rebuilt from the theme.
void apply_theme_to_ui_styles(kit::GuiContext& gui, const Theme& theme, const ChromeColors& chrome,
                              float ui_font_size);

// The extra values of the last restyle.
const ExtraStyle& extra_style();

}  // namespace nv::app
