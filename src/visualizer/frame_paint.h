#pragma once

// Painting of the diagram's call-stack column: each frame box with its
// shadow, header, rows, "returns" row and zones, and the connector from the
// box above with the values that travel along it during a transition.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "theme/chrome_colors.h"
#include "theme/theme.h"
#include "visualizer/box_anim.h"
#include "visualizer/diagram.h"
#include "visualizer/recording.h"
#include "visualizer/value_paint.h"
#include "visualizer/viz_text.h"

namespace nv::visualizer {

// A drawn value a tooltip can describe.
struct HoverRow {
    VizRect rect;
    VizRef value;
};

// 1 - (1 - clamp(x, 0, 1))^3.
float ease(float x);

// What the painters of one canvas frame share.
struct CanvasFrame {
    const DiagramText& text;
    const Theme& theme;
    const ChromeColors& colours;
    const VizRecording& recording;
    std::uint64_t step = 0;
    const Diagram& diagram;
    const Diagram* previous = nullptr;
    const BoxAnimMap& anim;
    double now = 0;
    // Transition progress, 1 when at rest.
    float t = 1;
    ImVec2 origin{0, 0};
    float z = 1;
    float charw = 8;
    std::vector<HoverRow>& hover_rows;
    std::vector<ArrowStart>& arrows;

    ImVec2 to_screen(float x, float y) const { return {origin.x + x * z, origin.y + y * z}; }
    VizRect to_screen(const VizRect& r) const {
        return {origin.x + r.x0 * z, origin.y + r.y0 * z, origin.x + r.x1 * z, origin.y + r.y1 * z};
    }
    // The diagram's box fill.
    Color base_fill() const;
    PaintContext paint(float opacity) const;
};

// The state a frame box's badge shows.
FrameState frame_state(const FrameBox& box, const VizStep& step);

void paint_frames(const CanvasFrame& frame);

}  // namespace nv::visualizer
