#pragma once

#include <cstdint>

namespace nv::kit {

// An sRGB colour whose colour channels are premultiplied by alpha, as the
// models and themes keep them.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    static constexpr Rgba opaque(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
    bool operator==(const Rgba&) const = default;
    bool transparent() const { return a == 0; }
};

// Dear ImGui wants straight alpha packed as IM_COL32; the painter converts.
uint32_t to_straight_u32(Rgba c);
// The straight channels (r, g, b, a) of a premultiplied colour.
Rgba unmultiply(Rgba c);

}  // namespace nv::kit
