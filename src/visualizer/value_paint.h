#pragma once

// The small painters the diagram is drawn from: a value slot (a coloured
// primitive, or a dot where a reference arrow leaves), the same slot with a
// short description of its object, a frame box's state badge, and the
// question and continuation zones at the bottom of a frame box. Sizes are
// points at zoom 1, multiplied by the paint context's zoom.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "racket/viz_step.h"
#include "theme/theme.h"
#include "visualizer/diagram.h"
#include "visualizer/explain.h"
#include "visualizer/recording.h"
#include "visualizer/viz_text.h"

namespace nv::visualizer {

struct PaintContext {
    const DiagramText& text;
    const Theme& theme;
    float z = 1.0f;
    // Multiplies every colour drawn (the fade of the box being drawn).
    float opacity = 1.0f;
    // For the zones: one monospace character, the box fill and dividers.
    float charw = 8.0f;
    Color base_fill;
    Color divider;
};

// Where one reference arrow leaves; the arrows are drawn after every box.
struct ArrowStart {
    std::optional<std::string> label;
    ImVec2 start{0, 0};
    std::uint64_t target = 0;
    float opacity = 1.0f;
    // Arrows from the active call's rows, the shown result and "returns".
    bool emphasis = false;
    // From a tree node's bottom edge to a child.
    bool downward = false;
};

// A primitive's shown text and colour.
ColouredText primitive_text(const Theme& theme, const VizPrimRef& prim);

// Paints the value at (x, y) by the anchor; returns its left edge.
float paint_value_box(const PaintContext& ctx, const VizRef& value, ImVec2 point, HAlign h,
                      std::vector<ArrowStart>& arrows, bool emphasis);
// The value right-aligned at x and centred on y, an object's description
// (at most 18 characters) to the left of its dot; returns the left edge.
float paint_value_described(const PaintContext& ctx, const VizRef& value, const VizRecording& recording,
                            std::uint64_t step, float x, float y, std::vector<ArrowStart>& arrows, bool emphasis);

// The state badge at the right end of a box's header, vertically centred
// on y; returns its left edge.
float draw_frame_header(const PaintContext& ctx, FrameState state, float right, Color state_colour, float y);

// The question zone between `top` and `bottom`: a "?" diamond, the question
// as code and the answer, which pops in as `pop` goes from 0 to 1.
void draw_question(const PaintContext& ctx, float top, float bottom, float left, float right,
                   const std::string& question, Answer answer, float pop);

// The incoming value's text and its arrival progress.
using Arriving = std::pair<std::string, float>;

// The "THEN" zone revealed from the left as `reveal` grows; returns the
// rectangle of the slot the awaited value lands in, when one was drawn.
std::optional<VizRect> draw_continuation(const PaintContext& ctx, const VizRect& zone, float label_x, float right,
                                         const std::vector<PendingSegment>& segments,
                                         const std::optional<Arriving>& arriving, float reveal);

}  // namespace nv::visualizer
