/*
 * Turns the updater's state into a status line and a row of buttons, and draws both at the foot of
 * the About dialog, below the logo, version and update switch. about_body takes one copy of the
 * status per frame and gives it to status_line and update_controls alike, so the text and the
 * buttons agree. Clicks leave through app.run_command, the platform opener or the caller's close
 * flag.
 */
#include "ui/about.h"

#include <fmt/format.h>
#include <imgui.h>

#include "editor_view/chrome_style.h"
#include "platform/opener.h"
#include "ui/brand.h"
#include "ui/chrome_colors.h"
#include "ui/settings_view.h"
#include "app/update_note.h"
#include "update/store.h"
#include "util/version.h"

namespace nv::update {

// The final else takes whatever alternative is left and reads its message. An alternative added to
// UpdateStatus without a branch here therefore shows as an error, or fails to compile when it has
// no message member.
std::optional<StatusLine> status_line(const UpdateStatus& status) {
    return std::visit(
        [](const auto& s) -> std::optional<StatusLine> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Idle>) return std::nullopt;
            else if constexpr (std::is_same_v<S, Checking>) return StatusLine{"Checking for updates\u2026", Tone::Placeholder};
            else if constexpr (std::is_same_v<S, UpToDate>) return StatusLine{"Norvalen is up to date.", Tone::Placeholder};
            else if constexpr (std::is_same_v<S, Available>)
                return StatusLine{fmt::format("{} is available. {}", s.version, updater::note_sentence(s.note)), Tone::Muted};
            else if constexpr (std::is_same_v<S, Downloading>)
                return StatusLine{fmt::format("Downloading {}\u2026", s.version), Tone::Placeholder};
            else if constexpr (std::is_same_v<S, Ready>)
                return StatusLine{fmt::format("{} is ready. It installs when you quit.", s.version), Tone::Success};
            else return StatusLine{s.message, Tone::Error};
        },
        status);
}

// update_controls picks the action by comparing these strings, so a label reworded here must be
// reworded there too. A label it doesn't recognise runs the update check.
std::vector<std::string> control_labels(const UpdateStatus& status) {
    std::vector<std::string> out{"Close"};
    if (std::holds_alternative<Available>(status)) out.push_back("Download");
    out.push_back(std::holds_alternative<Ready>(status) ? "Restart to Update" : "Check for Updates");
    return out;
}

// close is set to true here but never to false, so the caller must initialise it.
void update_controls(App& app, kit::Ui& ui, const kit::WidgetPalette& pal, float right, const UpdateStatus& status,
                     bool& close) {
    float x = right;
    // Read once, so the buttons share a top edge wherever show leaves the cursor.
    const float y = ui.cursor.y;
    for (const std::string& label : control_labels(status)) {
        kit::widgets::AccentButton b = kit::widgets::accent_button(pal, label);
        if (label != "Close") b.fill = pal.hover;
        const ImVec2 size = b.size(ui.gui);
        // x is the right edge of the free space. With right at 400 and a first button 60 wide,
        // that button starts at 340 and the next one ends at 332, after the gap of 8.
        x -= size.x;
        ui.cursor = {x, y};
        const bool clicked = b.show(ui).primary_clicked();
        // Done before the click test, so the spacing is the same whether or not a button was
        // clicked.
        x -= 8;
        if (!clicked) continue;
        if (label == "Close") {
            close = true;
        } else if (label == "Download") {
            (void)platform::open_with_default(std::string(kDownloadPage));
        } else if (label == "Restart to Update") {
            close = true;
            app.run_command(Command::RestartToUpdate);
        } else {
            app.run_command(Command::CheckForUpdates);
        }
    }
}

}  // namespace nv::update

namespace nv::palette {

// y walks down from the origin as each block adds its height and gap, so painting and measuring
// are one pass. The result is 246 without a status line and 274 with one.
float about_body(App& app, kit::GuiContext& gui, kit::Painter& p, ImVec2 origin, float width, bool& close) {
    const Theme& th = app.theme;
    const kit::Rgba text = ui::rgba(th.text), muted = ui::rgba(th.text_muted), ph = ui::rgba(th.text_placeholder);
    float y = origin.y;
    const float x = origin.x;
    p.text({x, y}, "About", kit::TextFormat{"semibold", 17.0f, text});
    y += 24 + 8;
    // A height of 52 at the drawing's proportions (94.53 by 145.79) gives a width of about 33.7,
    // hence the box of 33.8. It ends just short of x + 35, clear of the text at x + 48.
    brand::paint_logo(gui, p, {{x + 1.1f, y}, {x + 1.1f + 33.8f, y + 52}}, th.dark);
    p.text({x + 48, y + 6}, "Norvalen", kit::TextFormat{"semibold", 18.0f, text});
    p.text({x + 48, y + 30}, fmt::format("Version {}", kVersion), kit::TextFormat{"proportional", 14.0f, muted});
    y += 52 + 10;
    p.text({x, y}, "A native IDE for Racket, fast from the first keystroke.", kit::TextFormat{"proportional", 14.0f, muted});
    p.text({x, y + 18}, "Uses Racket's own stepper, check-syntax and debugger.", kit::TextFormat{"proportional", 14.0f, muted});
    y += 36 + 14;
    p.line({x, y}, {x + width, y}, 1, ui::rgba(th.border));
    y += 6;
    p.text({x, y}, "Automatic updates", kit::TextFormat{"medium", 14.0f, text});
    p.text({x, y + 18}, "Download new versions in the background and", kit::TextFormat{"proportional", 12.5f, ph});
    p.text({x, y + 34}, "install them when you quit.", kit::TextFormat{"proportional", 12.5f, ph});
    kit::Ui sw(gui, p, {{x + width - 36, y + 12}, {x + width, y + 32}}, true);
    // The switch works on a local value. The setting is written and a save scheduled only when the
    // call returns true, so an untouched frame schedules nothing.
    bool on = app.settings.check_for_updates;
    if (settings_view::toggle_switch(sw, th, on)) {
        app.settings.check_for_updates = on;
        app.schedule_settings_save();
    }
    y += 52 + 10;
    const update::UpdateStatus status = app.updater.shared().status_copy();
    if (auto line = update::status_line(status)) {
        // Placeholder has no test of its own: it is the colour kept when none of the three below
        // applies.
        kit::Rgba c = ph;
        if (line->tone == update::Tone::Muted) c = muted;
        if (line->tone == update::Tone::Success) c = ui::rgba(th.success);
        if (line->tone == update::Tone::Error) c = ui::rgba(th.error);
        p.text({x, y}, line->text, kit::TextFormat{"proportional", 12.5f, c});
        // Added only when a line was drawn, so the button row moves up by 28 while the updater is
        // idle.
        y += 18 + 10;
    }
    kit::Ui row(gui, p, {{x, y}, {x + width, y + 34}}, true);
    update::update_controls(app, row, widget_palette(th), x + width, status, close);
    return y + 34 - origin.y;
}

}  // namespace nv::palette
