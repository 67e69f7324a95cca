#pragma once

// Painting of the diagram's heap objects (pairs, vectors, boxes, hashes,
// structs, pictures, tree nodes and other values) and of the reference
// arrows that lead to them, which run beneath every box.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kit/context.h"
#include "visualizer/canvas.h"
#include "visualizer/frame_paint.h"

namespace nv::visualizer {

// Whether an object was made or changed at the step, by its history.
enum class ObjectChange : unsigned char { none, created, changed };
ObjectChange object_change(const VizRecording& recording, std::uint64_t id, std::uint64_t step);

// Where an arrow ends on its target's rectangle and the direction it
// enters it in.
struct ArrowEnd {
    ImVec2 point;
    ImVec2 direction;
};
ArrowEnd arrow_end(const ArrowStart& arrow, const VizRect& target);

struct ObjectPaintInput {
    const CanvasIo& io;
    // Whether the pointer may hover objects, and the object it hovers: a
    // row's object on entry, then the last object box under the pointer.
    bool hover_pointer = false;
    std::optional<std::uint64_t>& hovered;
    PictureCache& pictures;
    ImageCache& images;
};

// Paints the objects in diagram order, each followed by its ring, filling
// `screen_rects`.
void paint_objects(const CanvasFrame& frame, const ObjectPaintInput& input,
                   std::unordered_map<std::uint64_t, VizRect>& screen_rects);
// Draws every arrow whose target was drawn onto `list` (the arrow slot).
void paint_arrows(const CanvasFrame& frame, ImDrawList* list,
                  const std::unordered_map<std::uint64_t, VizRect>& screen_rects);

}  // namespace nv::visualizer
