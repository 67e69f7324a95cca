#pragma once

// The commands that only change what the window shows: the docks, the
// place of the Interactions panel, the zoom of the active document and new
// terminal tabs. The App operations (toggle_panel, zoom_document,
// new_terminal) are declared in app.h and defined in zoom_dock.cpp; the
// decisions they make are here, free of the App.

#include <optional>
#include <string>
#include <string_view>

#include "config/layout.h"

namespace nv {

enum class ZoomMode : std::uint8_t { Step, Reset };

namespace zoom_dock {

inline constexpr float kMinZoom = 0.5f;
inline constexpr float kMaxZoom = 2.5f;
inline constexpr float kZoomStep = 0.1f;

// The zoom after a step: rounded to a tenth (halves away from zero) and
// kept within 0.5 … 2.5. Reset gives 1.
float next_zoom(float current, ZoomMode mode, float step);
// Whether a zoom is close enough to 1 to need no remembered entry.
bool is_unzoomed(float zoom);

// Hide-or-reveal: the panel the user sees closes its dock; otherwise the
// panel is shown, appended to the left dock when no dock holds it.
void toggle_panel(Layout& layout, const PanelItem& item);

// The dock numbered as the panels number them: 0 left, 1 right, 2 bottom
// (anything else counts as bottom).
DockSide dock_side(int dock);

// Where a new terminal starts: the project folder, else the folder of the
// active document's file, else the home folder, else "/".
std::string terminal_folder(const std::optional<std::string>& project_root,
                            const std::optional<std::string>& document_path,
                            const std::optional<std::string>& home);

// "Could not start terminal: {error}".
std::string terminal_failed_notice(std::string_view error);

}  // namespace zoom_dock
}  // namespace nv
