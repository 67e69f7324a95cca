/*
 * Computes where boxes are drawn during a layout change, and how opaque they are. Nothing here
 * keeps a clock: callers pass the same time base for now at each call, and positions follow from
 * the stored start times.
 */
#include "visualizer/box_anim.h"

#include <algorithm>

namespace nv::visualizer {

float ease_out(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    const float u = 1.0f - t;
    return 1.0f - u * u * u;
}

VizRect anim_rect(const BoxAnim& a, double now) {
    // Halfway through, t = 0.5 gives e = 0.875, so an edge going from 0 to 100 is at 87.5.
    const float e = ease_out(static_cast<float>((now - a.started) / kBoxAnimSeconds));
    return {a.from.x0 + e * (a.to.x0 - a.from.x0), a.from.y0 + e * (a.to.y0 - a.from.y0),
            a.from.x1 + e * (a.to.x1 - a.from.x1), a.from.y1 + e * (a.to.y1 - a.from.y1)};
}

void animate_box(const BoxAnimMap& previous, double now, BoxAnimMap& next, std::uint64_t kind, std::uint64_t id,
                 VizRect rect) {
    const AnimKey key{kind, id};
    auto it = previous.find(key);
    // Starting from the rectangle drawn now avoids a jump when a glide is interrupted. Keeping
    // first_seen stops a known box from fading in again.
    if (it != previous.end()) next.insert_or_assign(key, BoxAnim{anim_rect(it->second, now), rect, now, it->second.first_seen});
    else next.insert_or_assign(key, BoxAnim{rect, rect, now, now});
}

std::pair<VizRect, float> animate_box_fade(const BoxAnimMap& map, double now, AnimKey key, VizRect fallback) {
    auto it = map.find(key);
    if (it == map.end()) return {fallback, 1.0f};
    // Opacity rises linearly, without the easing used for the position.
    const double fade = std::clamp((now - it->second.first_seen) / kBoxAnimSeconds, 0.0, 1.0);
    return {anim_rect(it->second, now), static_cast<float>(fade)};
}

bool animating(const BoxAnimMap& map, double now) {
    return std::any_of(map.begin(), map.end(), [&](const auto& e) {
        return e.second.started > now - kBoxAnimSeconds || e.second.first_seen > now - kBoxAnimSeconds;
    });
}

}  // namespace nv::visualizer
