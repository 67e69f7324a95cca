#pragma once

#include <cstdint>
#include <memory>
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

}  // namespace nv
