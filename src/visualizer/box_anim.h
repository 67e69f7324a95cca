#pragma once

// Boxes glide from where they were drawn to their place in a new layout,
// and new boxes fade in, both over 0.35 s with a cubic ease-out. The map is
// rebuilt at each layout change, so a box that leaves the diagram loses its
// record and fades in again when it comes back.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "visualizer/diagram.h"

namespace nv::visualizer {

inline constexpr double kBoxAnimSeconds = 0.35;

// (kind, id): kind 1 is a frame box by its key, kind 0 an object by its id.
struct AnimKey {
    std::uint64_t kind = 0;
    std::uint64_t id = 0;
    bool operator==(const AnimKey&) const = default;
};

struct AnimKeyHash {
    std::size_t operator()(const AnimKey& k) const noexcept {
        return std::hash<std::uint64_t>{}(k.id * 2 + (k.kind & 1));
    }
};

struct BoxAnim {
    VizRect from;
    VizRect to;
    double started = 0;
    double first_seen = 0;
};

using BoxAnimMap = std::unordered_map<AnimKey, BoxAnim, AnimKeyHash>;

// 1 - (1 - t)^3 with t clamped to [0, 1].
float ease_out(float t);
VizRect anim_rect(const BoxAnim& anim, double now);

// Records the box's new place in `next`, moving on from where `previous`
// has it drawn now.
void animate_box(const BoxAnimMap& previous, double now, BoxAnimMap& next, std::uint64_t kind, std::uint64_t id,
                 VizRect rect);
// Where to draw the box now, and its opacity; the fallback at full opacity
// for a box the map does not know.
std::pair<VizRect, float> animate_box_fade(const BoxAnimMap& map, double now, AnimKey key, VizRect fallback);
// True while some box is still moving or fading in.
bool animating(const BoxAnimMap& map, double now);

}  // namespace nv::visualizer
