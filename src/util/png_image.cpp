/*
 * Turns PNG bytes into a PngImage after checking only their length and three signature letters,
 * reading the size from fixed offsets.
 */
#include "util/png_image.h"

#include "util/base64.h"

namespace nv {

namespace {

std::uint32_t read_be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           std::uint32_t(b[at + 3]);
}

}  // namespace

std::optional<PngImage> png_image_from_bytes(std::vector<std::uint8_t> bytes) {
    if (bytes.size() < 24 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G') return std::nullopt;
    PngImage img;
    img.width = read_be32(bytes, 16);
    img.height = read_be32(bytes, 20);
    // Encoded before the next line moves the bytes away; in the other order the text would come
    // from a moved-from vector.
    img.base64 = std::make_shared<const std::string>(base64::encode(bytes));
    img.png = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return img;
}

}  // namespace nv
