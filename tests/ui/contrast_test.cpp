// Labels and controls stay readable in every built-in theme: accent button
// labels at 4.5:1 against their fill, a switch that is off at 3:1 against
// the dialog behind it.

#include <gtest/gtest.h>

#include "kit/contrast.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "theme/loader.h"
#include "ui/settings_view.h"
#include "editor_view/chrome_style.h"
#include "ui/chrome_colors.h"

namespace nv {
namespace {

ThemeList builtin_themes() {
    ThemeList list;
    for (std::string_view file : theme::builtin_theme_files())
        if (auto text = theme::builtin_theme_text(file)) theme::parse_theme_family(list, *text);
    return list;
}

TEST(Contrast, AccentLabelsAndSwitchesInEveryBuiltInTheme) {
    const ThemeList themes = builtin_themes();
    // Files without text are skipped while the list is built, so an empty list would let the loop
    // below pass without a single check; the count rules that out.
    ASSERT_GE(themes.size(), 8u);
    for (const ThemeEntry& entry : themes) {
        const Theme& theme = entry.theme;
        const kit::WidgetPalette pal = widget_palette(theme);
        for (const kit::widgets::AccentButton& b :
             {kit::widgets::accent_button(pal, "OK"), kit::widgets::AccentButton{"Cancel", pal.hover}})
            EXPECT_GE(kit::contrast_ratio(kit::label_on(b.fill), b.fill), 4.5) << theme.name << ": " << b.label;
        // The popup colour may be translucent, and a ratio needs the colour seen on screen, so it
        // is laid over the editor background first.
        const kit::Rgba dialog = ui::rgba(theme::opaque_over(ChromeColors::from_theme(theme).popup, theme.editor_bg));
        EXPECT_GE(kit::contrast_ratio(ui::rgba(settings_view::switch_off_color(theme)), dialog), 3.0) << theme.name;
    }
}

TEST(Contrast, RatioAndLabelChoice) {
    const kit::Rgba white = kit::Rgba::opaque(255, 255, 255), black = kit::Rgba::opaque(0, 0, 0);
    // 21 is (1 + 0.05) / (0 + 0.05), the largest ratio there is; swapping the two colours must not
    // change it.
    EXPECT_NEAR(kit::contrast_ratio(white, black), 21.0, 1e-9);
    EXPECT_NEAR(kit::contrast_ratio(black, white), 21.0, 1e-9);
    EXPECT_NEAR(kit::contrast_ratio(white, kit::Rgba::opaque(0x61, 0xAF, 0xEF)), 2.4, 0.05);
    EXPECT_EQ(kit::label_on(kit::Rgba::opaque(0x61, 0xAF, 0xEF)), black);
    // White is chosen as soon as it reaches 4.5:1, even where black would contrast more: on grey
    // 118 white has about 4.54 and black 4.62, and on grey 119 white drops to 4.48, so black is
    // taken.
    EXPECT_EQ(kit::label_on(kit::Rgba::opaque(0x1F, 0x6F, 0xEB)), white);
    // Just either side of the 4.5:1 line for white.
    EXPECT_EQ(kit::label_on(kit::Rgba::opaque(118, 118, 118)), white);
    EXPECT_EQ(kit::label_on(kit::Rgba::opaque(119, 119, 119)), black);
}

}  // namespace
}  // namespace nv
