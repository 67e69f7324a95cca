#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "kit/context.h"
#include "kit/painter.h"

namespace nv::kit {

// What a custom widget's rectangle received from the pointer this frame.
struct RegionResponse {
    uint32_t id = 0;
    Rect rect;
    ImVec2 pointer{0, 0};
    bool hovered = false;
    // The button went down over the region this frame (0 primary, 1
    // secondary, 2 middle).
    bool clicked[3] = {false, false, false};
    // Successive primary clicks at this press: 1 single, 2 double, 3 triple.
    int click_count = 0;
    bool drag_started = false;
    bool dragging = false;      // held past the drag threshold, including the start frame
    bool drag_stopped = false;  // released this frame after dragging
    ImVec2 drag_delta{0, 0};    // pointer motion this frame while dragging
    ImVec2 drag_total{0, 0};    // pointer offset from the press while dragging
    bool has_focus = false;
    bool lost_focus = false;

    bool primary_clicked() const { return clicked[0]; }
    bool secondary_clicked() const { return clicked[1]; }
    bool middle_clicked() const { return clicked[2]; }
    bool double_clicked() const { return clicked[0] && click_count == 2; }
    bool triple_clicked() const { return clicked[0] && click_count >= 3; }
};

namespace region {

// The id of a region under the current ImGui id stack; the salt tells apart
// regions that share a label (rows of a list).
uint32_t id(std::string_view label, uint32_t salt = 0);

// Reads the pointer for the region `id` covering `rect`. A primary press over
// the region captures the pointer for it until release, so a drag that leaves
// the rectangle keeps reporting to the region that began it, and no other
// region counts as hovered meanwhile. The pointer over a popup drawn in the
// last frame (GuiContext::shield) counts as outside every region.
RegionResponse interact(GuiContext& gui, uint32_t id, Rect rect);

// Where the region `id` was last drawn, for scripts that click it by id.
// `interact` notes every region; a widget drawn under another id notes its
// own area under the id a script knows it by.
void note_drawn(GuiContext& gui, uint32_t id, const Rect& rect);
const Rect* last_drawn(GuiContext& gui, uint32_t id);

}  // namespace region

}  // namespace nv::kit
