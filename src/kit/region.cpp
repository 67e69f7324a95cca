/*
 * Turns ImGui's mouse state into hover, click and drag results for one region at a time. Regions
 * share two records in the GUI's memory: the capture, and the rectangles by id. A call to interact
 * notes its rectangle, drops a stale capture, tests hover, may take a press, then reports and ends
 * a drag, so each step relies on the capture left by those before.
 */
#include "kit/region.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace nv::kit::region {

namespace {

// Which region holds the primary button, kept in the per-id memory under an
// id no label hashes to in practice.
struct PointerCapture {
    // Zero means that no region holds the button.
    uint32_t id = 0;
    ImVec2 press{0, 0};
    bool dragging = false;
};
constexpr uint32_t kCaptureSlot = 0xFFFFFFFEu;

// Where each region was last drawn, in the same memory.
using DrawnRegions = std::unordered_map<uint32_t, Rect>;
constexpr uint32_t kDrawnSlot = 0xFFFFFFFDu;

}  // namespace

uint32_t id(std::string_view label, uint32_t salt) {
    ImGui::PushID(static_cast<int>(salt));
    ImGuiID out = ImGui::GetID(label.data(), label.data() + label.size());
    ImGui::PopID();
    return out;
}

void note_drawn(GuiContext& gui, uint32_t id, const Rect& rect) { gui.memory().get<DrawnRegions>(kDrawnSlot)[id] = rect; }

// Null for an id never noted. Entries are not removed here, so a region no longer drawn still
// gives its last rectangle.
const Rect* last_drawn(GuiContext& gui, uint32_t id) {
    const DrawnRegions* drawn = gui.memory().find<DrawnRegions>(kDrawnSlot);
    if (!drawn) return nullptr;
    auto it = drawn->find(id);
    return it == drawn->end() ? nullptr : &it->second;
}

RegionResponse interact(GuiContext& gui, uint32_t id, Rect rect) {
    const ImGuiIO& io = ImGui::GetIO();
    auto& cap = gui.memory().get<PointerCapture>(kCaptureSlot);
    RegionResponse r;
    r.id = id;
    r.rect = rect;
    note_drawn(gui, id, rect);
    r.pointer = io.MousePos;
    r.has_focus = gui.has_focus(id);
    r.lost_focus = gui.lost_focus(id);

    bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    // A capture whose region stopped asking (it was closed mid-drag) ends
    // with the button.
    if (cap.id != 0 && !io.MouseDown[0] && !released) cap = {};

    bool inside = ImGui::IsMousePosValid(&io.MousePos) && rect.contains(io.MousePos) && !gui.shielded(io.MousePos);
    r.hovered = inside && (cap.id == 0 || cap.id == id);

    if (r.hovered) {
        for (int b = 0; b < 3; ++b) r.clicked[b] = ImGui::IsMouseClicked(b);
        if (r.clicked[0]) {
            r.click_count = std::max(1, ImGui::GetMouseClickedCount(ImGuiMouseButton_Left));
            // Of overlapping regions, the first asked takes the press and the later ones stop
            // being hovered. Secondary and middle presses capture nothing.
            cap = PointerCapture{id, io.MousePos, false};
        }
    }

    if (cap.id == id) {
        if (!cap.dragging && io.MouseDown[0]) {
            float dx = io.MousePos.x - cap.press.x, dy = io.MousePos.y - cap.press.y;
            if (std::sqrt(dx * dx + dy * dy) >= io.MouseDragThreshold) {
                cap.dragging = true;
                r.drag_started = true;
            }
        }
        if (cap.dragging) {
            r.dragging = io.MouseDown[0];
            // The starting delta includes the motion held back by the threshold, so deltas add up
            // to drag_total. With a threshold of 6 and a press at (10,10), moving to (13,14) is 5
            // away and reports nothing; (16,18) starts the drag with delta (6,8).
            r.drag_delta = r.drag_started ? ImVec2(io.MousePos.x - cap.press.x, io.MousePos.y - cap.press.y)
                                          : io.MouseDelta;
            r.drag_total = ImVec2(io.MousePos.x - cap.press.x, io.MousePos.y - cap.press.y);
            if (released) r.drag_stopped = true;
        }
        if (released) cap = {};
    }
    return r;
}

}  // namespace nv::kit::region
