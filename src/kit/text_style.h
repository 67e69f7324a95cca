#pragma once

#include <string>
#include <string_view>

#include "kit/text.h"

namespace nv::kit {

// A format of one family, size and colour, upright or in italics, the rest
// as the defaults.
inline TextFormat text_style(std::string_view family, float size, Rgba color, bool italics = false) {
    TextFormat f;
    f.family = std::string(family);
    f.size = size;
    f.color = color;
    f.italics = italics;
    return f;
}

}  // namespace nv::kit
