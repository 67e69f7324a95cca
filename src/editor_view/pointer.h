#pragma once

// Pointer input on the editor's text area: a press places the caret (Cmd
// asks for the definition, Alt adds a caret, Shift extends), a double click
// selects a bracketed form or a word, a triple click the line, and a drag
// extends the selection, by words after a double click, scrolling while the
// pointer is above or below the text.

#include <cstdint>
#include <optional>

#include "kit/region.h"

namespace nv {
class EditorView;
struct EditorOptions;
namespace kit {
class GuiContext;
}

namespace view {

struct PointerOutcome {
    // The step ran (the pointer was not over a scroll bar strip).
    bool ran = false;
    // A double or triple click was handled: the context menu is not
    // attached in this frame.
    bool multi_click = false;
};

// The pointer step of one frame over the text area, whose interaction
// result is `area` (the response of the region registered under the view's
// id). Skipped, with ran false, when the pointer lies at or below
// text_bottom or at or right of area_right - 12 (the scroll bars), unless a
// drag that began on the text is under way: that one keeps selecting and
// scrolling outside the text, and its release still ends it. Needs the
// frame's geometry (text_origin, row_height, char_width, scroll) set.
PointerOutcome handle_pointer(EditorView& view, kit::GuiContext& gui, const EditorOptions& options,
                              const kit::RegionResponse& area);

// A caret offset that a sticky-header row asked to jump to; taken by the
// next pointer step (the selection becomes that caret, its line scrolled to).
void request_header_jump(kit::GuiContext& gui, std::uint32_t view_id, std::uint64_t offset);

// The scroll change of one frame of drag auto-scroll with the pointer at y:
// up by half the distance above the text area (at most 60), down by half the
// distance below it, 0 inside.
float drag_autoscroll(float y, float area_top, float text_bottom);

}  // namespace view
}  // namespace nv
