#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nv {

// An image embedded in a text: its PNG bytes and their Base64 text, shared
// between copies, and its size in pixels.
struct PngImage {
    std::shared_ptr<const std::vector<std::uint8_t>> png;
    std::shared_ptr<const std::string> base64;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A picture from PNG bytes: at least 24 bytes whose bytes 1 to 3 are "PNG";
// the size is read big-endian at offsets 16 and 20. No chunk is validated.
std::optional<PngImage> png_image_from_bytes(std::vector<std::uint8_t> bytes);

}  // namespace nv
