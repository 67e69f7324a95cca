#pragma once

// Small pictures the image tests decode: a 3 x 2 RGBA pattern with every
// alpha from opaque to clear, as a PNG, and a 4 x 2 red SVG drawing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/image_codec.h"

namespace nv {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes kPixels = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,   255, 0,
                              10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 120};
inline const std::string kRedSvg =
    R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="4" height="2" viewBox="0 0 4 2">)"
    R"(<rect width="4" height="2" fill="#ff0000"/></svg>)";

inline Bytes png_of(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
    return *image_codec::encode(w, h, rgba, image_codec::Format::Png);
}

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace nv
