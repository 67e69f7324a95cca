#pragma once

// Scrolling of the editor view: the wheel with its axis lock, the one-shot
// requests (Vim scrolls, scroll_to_line with force_recentre, keeping the
// caret visible), clamping of both offsets, and the range of visible lines.

#include <cstdint>

#include "kit/region.h"

namespace nv {
class EditorView;
struct EditorOptions;
namespace kit {
class GuiContext;
}

namespace view {

// Points scrolled per unit of the toolkit's wheel delta (one notch).
inline constexpr float kWheelPoints = 40.0f;
// Wheel steps further apart than this start a new gesture.
inline constexpr double kWheelGestureGap = 0.25;

// wheel_axis values.
inline constexpr std::uint8_t kAxisVertical = 0, kAxisHorizontal = 1, kAxisUndecided = 2;

// The axis of one wheel step (dx, dy in points) given the lock so far and
// the time since the previous step: a new gesture decides afresh (sideways
// only when |dx| > 1.5 |dy|); a locked axis switches only for a step three
// times stronger on the other axis.
std::uint8_t wheel_axis_for(std::uint8_t axis, double seconds_since_last, float dx, float dy);

struct VisibleLines {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

struct ScrollInput {
    // Height of the content: lines x row height in Code views, the wrapped
    // height in Repl views.
    float content_height = 0;
    // How far the text can scroll sideways (0 in Repl views).
    float horizontal_limit = 0;
    // One of the view's scroll bars is being dragged: the wheel is ignored.
    bool scrollbar_dragged = false;
};

// The scrolling step of one frame: the wheel (when the pointer is over the
// text area `area`), vim_scroll, scroll_to_line (skipping the caret rule in
// that frame) or ensure_caret_visible, then clamping. Returns the visible
// lines. Consumes the wheel events it applies.
VisibleLines scroll_viewport(EditorView& view, kit::GuiContext& gui, const EditorOptions& options,
                             const kit::RegionResponse& area, const ScrollInput& input);

// The largest scroll y: a Code view scrolls until three rows remain at the
// top (extra = max(visible - 3 rows, 0)); a Repl view to its content's end.
float max_scroll_y(float visible_height, float content_height, float row_height, bool code);

// The lines painted for a scroll y in a Code view.
VisibleLines visible_code_lines(float scroll_y, float visible_height, float row_height,
                                std::uint64_t line_count);

}  // namespace view
}  // namespace nv
