#pragma once

// The program's one picture codec: PNG, JPEG, GIF, BMP, WebP and SVG decoded
// to straight RGBA with the decoded size checked before any pixel is
// allocated, and RGBA encoded as PNG (or BMP, TGA, JPEG for screenshots).

#include <cstdint>
#include <span>
#include <vector>

#include "util/result.h"

namespace nv {

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4, straight alpha
};

namespace image_codec {

// Largest decoded image accepted unless the caller gives its own cap.
inline constexpr std::uint64_t kMaxDecodedBytes = 256ull << 20;

bool is_svg(std::span<const std::uint8_t> bytes);
// Decodes PNG, JPEG, GIF, BMP, WebP or SVG. SVG is rendered at width x
// height, or at its own size when either is 0; raster images ignore the
// size. Pictures whose RGBA pixels would exceed `max_decoded_bytes` fail.
Result<DecodedImage> decode(std::span<const std::uint8_t> bytes, std::uint32_t width = 0, std::uint32_t height = 0,
                            std::uint64_t max_decoded_bytes = kMaxDecodedBytes);

enum class Format : std::uint8_t { Png, Bmp, Tga, Jpeg };
// Encodes `width` x `height` RGBA pixels, top row first; `rgba` must hold
// exactly width * height * 4 bytes. JPEG drops alpha (quality 95).
Result<std::vector<std::uint8_t>> encode(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                                         Format format = Format::Png);

}  // namespace image_codec
}  // namespace nv
