#pragma once

// Contrast of colours as the accessibility guidelines measure it, and the
// label colour that stays readable on a given fill.

#include "kit/color.h"

namespace nv::kit {

// The contrast ratio of two opaque colours, from 1 to 21.
double contrast_ratio(Rgba a, Rgba b);
// The colour of text on `fill`: white while it keeps 4.5:1, else black (one
// of the two always does).
Rgba label_on(Rgba fill);

}  // namespace nv::kit
