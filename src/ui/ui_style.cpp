/*
 * Turns the active theme, its chrome colours and one font size into every value the interface is
 * drawn with. A single pass fills three targets together: Dear ImGui's own style, the extra values
 * that style has no field for, and the kit's text styles. The pass runs on the current ImGui
 * context's style and on one file-wide extra record, which other code then reads through a const
 * accessor. An ImGui context must therefore be current when the theme is applied, and until the
 * first apply the extra record holds just its member defaults.
 */
#include "ui/ui_style.h"

namespace nv::app {

namespace {

// Shared by the whole process, not kept per ImGui context: applying a theme in one context changes
// what all readers see.
ExtraStyle g_extra;

// ImGui expects straight alpha in the range 0 to 1, so the colour is unmultiplied before scaling;
// a channel of 51 becomes 0.2.
ImVec4 v4(Color c) {
    auto s = c.unmultiplied();
    return ImVec4(s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f);
}

const ImVec4 kTransparent(0, 0, 0, 0);

}  // namespace

void restyle_ui_style(ImGuiStyle& style, ExtraStyle& extra, kit::TextStyles& texts, const Theme& t,
                      const ChromeColors& c, float size) {
    // Starting from defaults keeps repeated calls from accumulating, but it also discards any
    // style change made elsewhere, such as ScaleAllSizes.
    style = ImGuiStyle();
    // The stock palette overwrites all colour slots, so it has to come before the assignments
    // below; it supplies the slots they leave out.
    if (t.dark) ImGui::StyleColorsDark(&style);
    else ImGui::StyleColorsLight(&style);
    // The two Shadow members are not assigned below and keep their initializers from this reset.
    extra = ExtraStyle{};
    extra.dark = t.dark;
    ImVec4* col = style.Colors;

    // Visual settings.
    col[ImGuiCol_Text] = v4(t.text);
    col[ImGuiCol_TextDisabled] = v4(t.text_muted);
    col[ImGuiCol_WindowBg] = v4(c.window_fill);
    col[ImGuiCol_ChildBg] = kTransparent;
    col[ImGuiCol_PopupBg] = v4(c.popup);
    col[ImGuiCol_MenuBarBg] = v4(c.window_fill);
    col[ImGuiCol_Border] = v4(c.border);
    col[ImGuiCol_BorderShadow] = kTransparent;
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    extra.window_shadow_color = c.shadow;
    style.WindowRounding = 10.0f;
    style.PopupRounding = 10.0f;
    extra.menu_rounding = 10.0f;
    // Input fields sit 18% of the way from the editor fill to black in a dark theme, but 3% in a
    // light one.
    Color sunken = theme::lerp_color(c.editor_fill, Color::rgb(0, 0, 0), t.dark ? 0.18f : 0.03f);
    col[ImGuiCol_FrameBg] = v4(sunken);
    col[ImGuiCol_TableRowBgAlt] = v4(c.hover);
    extra.hyperlink = t.text_accent;
    extra.warning_text = t.warning;
    extra.error_text = t.error;
    col[ImGuiCol_TextSelectedBg] = v4(theme::with_alpha(t.text_accent, 90));
    extra.selection_stroke = t.text;
    extra.caret_color = t.cursor;
    extra.caret_width = 2.0f;
    style.TabRounding = 6.0f;
    col[ImGuiCol_ResizeGrip] = kTransparent;
    col[ImGuiCol_ResizeGripHovered] = v4(c.hover);
    col[ImGuiCol_ResizeGripActive] = v4(c.pressed);
    style.CircleTessellationMaxError = 0.30f;
    style.IndentSpacing = 18.0f;
    style.ChildBorderSize = 0.0f;
    style.FrameBorderSize = 0.0f;  // the frame of collapsing headers is off

    // Widget looks: not interactive / inactive / hovered / active / open.
    col[ImGuiCol_Separator] = v4(c.divider);
    // Same colour in all three states, so a separator does not light up when hovered or dragged.
    col[ImGuiCol_SeparatorHovered] = v4(c.divider);
    col[ImGuiCol_SeparatorActive] = v4(c.divider);
    col[ImGuiCol_Button] = kTransparent;
    col[ImGuiCol_ButtonHovered] = v4(c.hover);
    col[ImGuiCol_ButtonActive] = v4(c.pressed);
    col[ImGuiCol_FrameBgHovered] = v4(c.hover);
    col[ImGuiCol_FrameBgActive] = v4(c.pressed);
    col[ImGuiCol_SliderGrab] = v4(t.text_muted);
    col[ImGuiCol_SliderGrabActive] = v4(t.text);
    col[ImGuiCol_CheckMark] = v4(t.text);
    col[ImGuiCol_Header] = v4(c.selected);
    col[ImGuiCol_HeaderHovered] = v4(c.hover);
    col[ImGuiCol_HeaderActive] = v4(c.pressed);
    col[ImGuiCol_Tab] = kTransparent;
    col[ImGuiCol_TabHovered] = v4(c.hover);
    col[ImGuiCol_TabActive] = v4(c.selected);
    col[ImGuiCol_TitleBg] = v4(c.window_fill);
    col[ImGuiCol_TitleBgActive] = v4(c.window_fill);
    col[ImGuiCol_TitleBgCollapsed] = v4(c.window_fill);
    style.FrameRounding = 6.0f;
    style.GrabRounding = 6.0f;
    style.ChildRounding = 6.0f;

    // The same looks for the kit's own widgets, state by state.
    const Color clear{0, 0, 0, 0};
    // Indices follow the order of WidgetState, and the values are positional in WidgetLook's field
    // order; reordering either one silently changes these looks. This state alone has an outline.
    extra.widgets[0] = WidgetLook{c.editor_fill, c.editor_fill, 1.0f, c.divider, 1.0f, t.text, 6.0f, 0.0f};
    // At rest the weak background is clear, so buttons show no fill, matching ImGuiCol_Button
    // above, while check boxes and sliders keep a visible one.
    extra.widgets[1] = WidgetLook{c.hover, clear, 0.0f, clear, 1.0f, t.text_muted, 6.0f, 0.0f};
    extra.widgets[2] = WidgetLook{c.hover, c.hover, 0.0f, clear, 1.0f, t.text, 6.0f, 0.0f};
    extra.widgets[3] = WidgetLook{c.pressed, c.pressed, 0.0f, clear, 1.0f, t.text, 6.0f, 0.0f};
    extra.widgets[4] = WidgetLook{c.selected, c.selected, 0.0f, clear, 1.0f, t.text, 6.0f, 0.0f};
    extra.faint_bg = c.hover;
    extra.code_bg = c.hover;
    extra.resize_corner_size = 10.0f;
    extra.slider_handle_circle = true;
    extra.slider_trailing_fill = true;
    extra.indent_vertical_line = false;
    extra.collapsing_header_frame = false;
    extra.striped_grids = false;

    // Spacing and scroll bars.
    style.ItemSpacing = ImVec2(6, 4);
    style.FramePadding = ImVec2(10, 5);
    extra.min_widget_size = ImVec2(24, 26);
    style.WindowPadding = ImVec2(10, 10);
    extra.menu_margin = 6.0f;
    extra.checkbox_width = 16.0f;
    style.ItemInnerSpacing = ImVec2(6, 6);
    extra.combo_height = 320.0f;
    style.ScrollbarSize = 8.0f;
    style.GrabMinSize = 24.0f;
    style.ScrollbarRounding = 4.0f;
    extra.scroll_inner_margin = 2.0f;
    extra.scroll_outer_margin = 2.0f;
    extra.scroll_floating_rest_width = 3.0f;
    extra.floating_scroll_bars = true;
    extra.scroll_reserved_width = 0.0f;
    extra.scroll_bg_opacity_rest = extra.scroll_bg_opacity_active = extra.scroll_bg_opacity_drag = 0.0f;
    extra.handle_opacity_rest = 0.0f;
    extra.handle_opacity_active = 0.6f;
    extra.handle_opacity_drag = 1.0f;
    col[ImGuiCol_ScrollbarBg] = kTransparent;
    ImVec4 handle = v4(t.text_muted);
    // The theme's alpha is replaced by fixed values that repeat handle_opacity_active and
    // handle_opacity_drag; change both places together to keep ImGui's bars and the kit's alike.
    col[ImGuiCol_ScrollbarGrab] = ImVec4(handle.x, handle.y, handle.z, 0.6f);
    col[ImGuiCol_ScrollbarGrabHovered] = ImVec4(handle.x, handle.y, handle.z, 0.6f);
    col[ImGuiCol_ScrollbarGrabActive] = ImVec4(handle.x, handle.y, handle.z, 1.0f);

    // Interaction.
    extra.tooltip_delay = 0.35f;
    extra.tooltip_only_when_still = false;
    extra.selectable_labels = false;
    extra.animation_time = 0.12f;

    // Text styles.
    texts.small = {"proportional", size - 2.5f};
    texts.body = {"proportional", size};
    texts.button = {"proportional", size};
    texts.heading = {"semibold", size + 6.0f};
    texts.monospace = {"monospace", size};
}

void apply_theme_to_ui_styles(kit::GuiContext& gui, const Theme& theme, const ChromeColors& chrome, float size) {
    restyle_ui_style(ImGui::GetStyle(), g_extra, gui.text_styles(), theme, chrome, size);
}

// The reference stays valid across restyles, since the record is overwritten in place; a copied
// value goes stale at the next apply.
const ExtraStyle& extra_style() { return g_extra; }

}  // namespace nv::app
