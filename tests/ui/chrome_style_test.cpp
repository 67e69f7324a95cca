/*
 * Derives chrome colours and an ImGui style from small hand-made themes and checks blends, sizes
 * and widget looks by state. A Theme goes through ChromeColors::from_theme first;
 * app::restyle_ui_style then takes the theme, those colours and a base font size, and fills the
 * three style structs it is handed. A changed theme therefore goes through from_theme again before
 * the next restyle.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "theme/loader.h"
#include "ui/chrome_colors.h"
#include "ui/ui_style.h"

namespace nv {
namespace {

// Fields not set here keep Theme's defaults; the scaled window_fill check counts on window_bg
// being one of them. editor_bg and text are greys, so one channel is enough to work out a blend.
Theme dark_theme() {
    Theme t;
    t.dark = true;
    t.background = Color::rgb(0x28, 0x2C, 0x34);
    t.editor_bg = Color::rgb(0x20, 0x20, 0x20);
    t.text = Color::rgb(0xE0, 0xE0, 0xE0);
    t.text_accent = Color::rgb(0x40, 0x80, 0xFF);
    return t;
}

TEST(ChromeColorsTest, DarkAndLightTables) {
    Theme t = dark_theme();
    ChromeColors c = ChromeColors::from_theme(t);
    EXPECT_EQ(c.window_fill, Color::rgb(0x19, 0x1B, 0x20));  // #282C34 × 0.62
    EXPECT_EQ(c.editor_fill, t.editor_bg);
    // Blends run from the editor background toward the text. The expected values share lerp_color
    // as a helper, and the literal #333333 check below ties it to a number worked out by hand.
    auto mix = [&](float f) { return theme::lerp_color(t.editor_bg, t.text, f); };
    EXPECT_EQ(c.divider, mix(0.055f));
    EXPECT_EQ(c.hover, mix(0.075f));
    EXPECT_EQ(c.pressed, mix(0.12f));
    EXPECT_EQ(c.selected, mix(0.11f));
    EXPECT_EQ(c.border, mix(0.10f));
    EXPECT_EQ(c.popup, mix(0.045f));
    EXPECT_EQ(c.shadow, (Color{0, 0, 0, 140}));
    EXPECT_EQ(c.run_green, Color::rgb(0x5F, 0xD0, 0x6A));
    // mix(0.1) of #202020 toward #E0E0E0 is #333333 (32 + 192 × 0.1).
    EXPECT_EQ(c.border, Color::rgb(0x33, 0x33, 0x33));

    // An explicit window_bg is taken as it is, without the 0.62 factor.
    t.window_bg = Color::rgb(1, 2, 3);
    EXPECT_EQ(ChromeColors::from_theme(t).window_fill, Color::rgb(1, 2, 3));

    Theme l = dark_theme();
    l.dark = false;
    l.background = Color::rgb(200, 200, 200);
    ChromeColors lc = ChromeColors::from_theme(l);
    EXPECT_EQ(lc.window_fill, theme::lerp_color(l.background, Color::rgb(0, 0, 0), 0.07f));
    EXPECT_EQ(lc.selected, lc.divider);
    EXPECT_EQ(lc.border, theme::lerp_color(l.editor_bg, l.text, 0.14f));
    EXPECT_EQ(lc.popup, Color::rgb(255, 255, 255));
    EXPECT_EQ(lc.shadow, (Color{0, 0, 0, 45}));
    EXPECT_EQ(lc.run_green, Color::rgb(0x1F, 0x9D, 0x3A));
}

TEST(UiStyleTest, SizesSpacingAndSunkenFields) {
    ImGuiStyle style;
    app::ExtraStyle extra;
    kit::TextStyles texts;
    Theme t = dark_theme();
    ChromeColors c = ChromeColors::from_theme(t);
    app::restyle_ui_style(style, extra, texts, t, c, 14.0f);
    EXPECT_FLOAT_EQ(texts.small.size, 11.5f);
    EXPECT_FLOAT_EQ(texts.body.size, 14.0f);
    EXPECT_FLOAT_EQ(texts.button.size, 14.0f);
    EXPECT_FLOAT_EQ(texts.heading.size, 20.0f);
    EXPECT_EQ(texts.heading.family, "semibold");
    EXPECT_EQ(texts.monospace.family, "monospace");
    EXPECT_FLOAT_EQ(texts.monospace.size, 14.0f);
    EXPECT_EQ(style.ItemSpacing.x, 6);
    EXPECT_EQ(style.ItemSpacing.y, 4);
    EXPECT_EQ(style.FramePadding.x, 10);
    EXPECT_EQ(style.FramePadding.y, 5);
    EXPECT_EQ(style.WindowRounding, 10);
    EXPECT_EQ(style.FrameRounding, 6);
    EXPECT_EQ(style.ScrollbarSize, 8);
    EXPECT_EQ(style.GrabMinSize, 24);
    EXPECT_FLOAT_EQ(extra.tooltip_delay, 0.35f);
    EXPECT_FALSE(extra.selectable_labels);
    EXPECT_EQ(extra.min_widget_size.y, 26);

    // ImGui keeps channels as floats from 0 to 1. Adding 0.5 before the cast rounds to the nearest
    // byte; a plain cast could turn 31.9999 into 31.
    auto channel = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
    Color dark_sunken = theme::lerp_color(t.editor_bg, Color::rgb(0, 0, 0), 0.18f);
    EXPECT_EQ(channel(style.Colors[ImGuiCol_FrameBg].x), dark_sunken.r);
    EXPECT_EQ(channel(style.Colors[ImGuiCol_Text].x), t.text.r);
    EXPECT_EQ(channel(style.Colors[ImGuiCol_WindowBg].x), c.window_fill.r);

    // A light theme starts from the light look and darkens fields by 3 %.
    t.dark = false;
    // The same structs are passed in again, so values left from the dark call must be overwritten.
    // With editor_bg still #202020, the field fill goes from 32 × 0.82, about 26, to 32 × 0.97,
    // about 31.
    app::restyle_ui_style(style, extra, texts, t, ChromeColors::from_theme(t), 16.0f);
    Color light_sunken = theme::lerp_color(t.editor_bg, Color::rgb(0, 0, 0), 0.03f);
    EXPECT_EQ(channel(style.Colors[ImGuiCol_FrameBg].x), light_sunken.r);
    EXPECT_FALSE(extra.dark);
    // Small text sits 2.5 points below the base, not at a fixed ratio: 14 gives 11.5 and 16 gives
    // 13.5.
    EXPECT_FLOAT_EQ(texts.small.size, 13.5f);
}

TEST(UiStyleTest, WidgetLooksByState) {
    ImGuiStyle style;
    app::ExtraStyle extra;
    kit::TextStyles texts;
    Theme t = dark_theme();
    // Set before the two calls that read the theme. The grey differs from text, so a resting label
    // in the wrong colour fails.
    t.text_muted = Color::rgb(0x90, 0x90, 0x90);
    ChromeColors c = ChromeColors::from_theme(t);
    app::restyle_ui_style(style, extra, texts, t, c, 14.0f);
    using S = app::WidgetState;
    const Color clear{0, 0, 0, 0};
    EXPECT_EQ(extra.look(S::NonInteractive).bg_weak, c.editor_fill);
    EXPECT_EQ(extra.look(S::NonInteractive).stroke, c.divider);
    EXPECT_FLOAT_EQ(extra.look(S::NonInteractive).stroke_width, 1);
    EXPECT_EQ(extra.look(S::Inactive).bg_strong, c.hover);
    EXPECT_EQ(extra.look(S::Inactive).bg_weak, clear) << "buttons at rest have no fill";
    EXPECT_EQ(extra.look(S::Inactive).fg, t.text_muted);
    EXPECT_EQ(extra.look(S::Hovered).bg_weak, c.hover);
    EXPECT_EQ(extra.look(S::Active).bg_weak, c.pressed);
    EXPECT_EQ(extra.look(S::Open).bg_strong, c.selected);
    // Entry 0 is left out because the loop expects no stroke, while NonInteractive has a width of
    // 1 above. Running to kWidgetStates brings a newly added state under the same checks.
    for (size_t i = 1; i < app::kWidgetStates; ++i) {
        EXPECT_FLOAT_EQ(extra.widgets[i].stroke_width, 0) << i;
        EXPECT_FLOAT_EQ(extra.widgets[i].rounding, 6) << i;
        EXPECT_FLOAT_EQ(extra.widgets[i].expansion, 0) << i;
    }
    EXPECT_EQ(extra.code_bg, c.hover);
    EXPECT_FALSE(extra.indent_vertical_line);
    EXPECT_FALSE(extra.striped_grids);
    EXPECT_TRUE(extra.floating_scroll_bars);
    EXPECT_FLOAT_EQ(extra.resize_corner_size, 10);
}

}  // namespace
}  // namespace nv
