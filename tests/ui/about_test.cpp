#include <gtest/gtest.h>

#include "ui/about.h"
#include "ui/palette_ui.h"
#include "ui/status_bar.h"
#include "update/store.h"

namespace nv::update {
namespace {

TEST(AboutTest, StatusLines) {
    EXPECT_FALSE(status_line(Idle{}));
    EXPECT_EQ(status_line(Checking{}), (StatusLine{"Checking for updates\u2026", Tone::Placeholder}));
    EXPECT_EQ(status_line(UpToDate{}), (StatusLine{"Norvalen is up to date.", Tone::Placeholder}));
    EXPECT_EQ(status_line(Available{"1.1.0", "Download it by hand."}),
              (StatusLine{"1.1.0 is available. Download it by hand.", Tone::Muted}));
    // A note without its full stop gets one, as in the notice.
    EXPECT_EQ(status_line(Available{"1.1.0", "Faster checks"}),
              (StatusLine{"1.1.0 is available. Faster checks.", Tone::Muted}));
    EXPECT_EQ(status_line(Downloading{"1.1.0"}), (StatusLine{"Downloading 1.1.0\u2026", Tone::Placeholder}));
    EXPECT_EQ(status_line(Ready{"1.1.0"}), (StatusLine{"1.1.0 is ready. It installs when you quit.", Tone::Success}));
    EXPECT_EQ(status_line(Failed{"no network"}), (StatusLine{"no network", Tone::Error}));
}

// About's download link and the status bar's update button open one page.
TEST(AboutTest, OneDownloadPageForAboutAndTheStatusBar) {
    EXPECT_EQ(status::download_page(), std::string(update::kDownloadPage));
}

TEST(AboutTest, ControlLabels) {
    using L = std::vector<std::string>;
    EXPECT_EQ(control_labels(Idle{}), (L{"Close", "Check for Updates"}));
    EXPECT_EQ(control_labels(Available{"1", "n"}), (L{"Close", "Download", "Check for Updates"}));
    EXPECT_EQ(control_labels(Ready{"1"}), (L{"Close", "Restart to Update"}));
}

TEST(PaletteListTest, WrapAndScroll) {
    // With 30 rows, Up from row 0 goes to the last and shows rows 18 to 29.
    const std::size_t up = ui::palette_step(0, 30, false);
    EXPECT_EQ(up, 29u);
    EXPECT_EQ(ui::palette_first_row(up, 30), 18u);
    EXPECT_EQ(ui::palette_step(29, 30, true), 0u);
    EXPECT_EQ(ui::palette_first_row(0, 30), 0u);
    EXPECT_EQ(ui::palette_first_row(5, 8), 0u);
    EXPECT_EQ(ui::palette_step(0, 0, true), 0u);
}

// The label of an empty list fills the space the card keeps for it: 12
// below the field, 6 left under it.
TEST(PaletteListTest, EmptyLabelSitsInItsSpace) {
    const ui::PaletteBody body = ui::palette_body(100, 0, 17);
    EXPECT_FLOAT_EQ(body.label_top, 112);
    EXPECT_FLOAT_EQ(100 + body.height - (body.label_top + 17), 6);
    EXPECT_FLOAT_EQ(ui::palette_body(100, 3, 0).height, 6 + 3 * 34);
    EXPECT_FLOAT_EQ(ui::palette_body(100, 0, 0).height, 0);
}

}  // namespace
}  // namespace nv::update
