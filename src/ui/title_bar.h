#pragma once

// The title bar's pure decisions: which glyph each dock toggle shows, the
// Run/Stop state, and the band left for the project tabs.

#include <array>
#include <optional>
#include <string>

#include "app/app.h"
#include "kit/painter.h"

namespace nv::chrome {

inline constexpr float kTitleBarEdge = 10.0f, kTitleBarEdgeFullScreen = 4.0f;
inline constexpr float kProjectTabsMinWidth = 60.0f;

struct DockToggle {
    char32_t glyph;
    std::string tooltip;  // after the shortcut rewrite
    Command command;
    bool open = false;  // its dock is open (shown by the glyph alone)
};
// The three toggles in the order they are added, rightmost first.
std::array<DockToggle, 3> dock_toggles(const Layout& layout);

struct RunButtonState {
    bool stop = false;
    char32_t glyph;
    std::string tooltip;
    Command command;
};
// Stop while the active document's program runs.
RunButtonState run_button_state(bool active_document_running);

// Left edges in the right group of the bar (right to left): the three dock
// toggles (30 wide, 2 apart), the separator's 1-wide cell, Run/Stop (32
// wide) and the right edge of the language chip, 8 apart.
inline constexpr float kDockToggleSide = 30.0f, kRunButtonSide = 32.0f, kTitleBarGap = 8.0f;
struct RightGroup {
    std::array<float, 3> toggles{};
    float separator = 0, run = 0, chip_right = 0;
};
RightGroup right_group(const kit::Rect& inner);

// The band between the left group's next item position + 6 and the right
// group's left edge − 16; none when 60 or narrower.
std::optional<kit::Rect> project_tab_band(const kit::Rect& bar, float left_group_end, float right_group_start);

// The inner rectangle of the bar: 10 in from both sides (4 on the left in
// full screen).
kit::Rect title_bar_inner(const kit::Rect& bar, bool fullscreen);

}  // namespace nv::chrome
