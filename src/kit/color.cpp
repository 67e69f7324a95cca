#include "kit/color.h"

#include <algorithm>

namespace nv::kit {

Rgba unmultiply(Rgba c) {
    if (c.a == 0) return {};
    if (c.a == 255) return c;
    auto un = [&](uint8_t v) {
        return static_cast<uint8_t>(std::min(255, (v * 255 + c.a / 2) / c.a));
    };
    return {un(c.r), un(c.g), un(c.b), c.a};
}

uint32_t to_straight_u32(Rgba c) {
    Rgba s = unmultiply(c);
    // IM_COL32 layout: R in the low byte, A in the high byte.
    return static_cast<uint32_t>(s.r) | (static_cast<uint32_t>(s.g) << 8) | (static_cast<uint32_t>(s.b) << 16) |
           (static_cast<uint32_t>(s.a) << 24);
}

}  // namespace nv::kit
