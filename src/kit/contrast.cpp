/*
 * Linearises each sRGB channel, weighs the three into a luminance and picks white or black text
 * from the resulting ratio.
 */
#include "kit/contrast.h"

#include <algorithm>
#include <cmath>

namespace nv::kit {

namespace {

double relative_luminance(Rgba c) {
    auto lin = [](uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

}  // namespace

double contrast_ratio(Rgba a, Rgba b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgba label_on(Rgba fill) {
    const Rgba white = Rgba::opaque(255, 255, 255);
    // White on grey 118 reaches about 4.54 and stays; on grey 119 it reaches about 4.48, so black
    // is returned.
    return contrast_ratio(white, fill) >= 4.5 ? white : Rgba::opaque(0, 0, 0);
}

}  // namespace nv::kit
