#pragma once

// The About dialog's body, and the update buttons it shows.

#include <optional>
#include <string>

#include "app/app.h"
#include "kit/context.h"
#include "kit/widgets.h"
#include "update/updater.h"

namespace nv::update {

// The line under the update switch and its colour.
enum class Tone : std::uint8_t { Placeholder, Muted, Success, Error };
struct StatusLine {
    std::string text;
    Tone tone;
    bool operator==(const StatusLine&) const = default;
};
// None while idle.
std::optional<StatusLine> status_line(const UpdateStatus& status);

// The labels of the update buttons, right to left: "Close", "Download"
// while an update is available, then "Restart to Update" when one is ready,
// else "Check for Updates".
std::vector<std::string> control_labels(const UpdateStatus& status);

// Draws those buttons into a row laid out right to left from `right`, and
// acts on a click.
void update_controls(App& app, kit::Ui& ui, const kit::WidgetPalette& pal, float right, const UpdateStatus& status,
                     bool& close);

}  // namespace nv::update

namespace nv::palette {

// The body, `width` wide, from `origin`; returns its height.
float about_body(App& app, kit::GuiContext& gui, kit::Painter& painter, ImVec2 origin, float width, bool& close);

}  // namespace nv::palette
