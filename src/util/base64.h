#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base64 with the standard alphabet and "=" padding (libsodium's ORIGINAL
// variant); anything else, including non-zero trailing bits, is refused.
namespace nv::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// Decodes into `out` (its storage is reused); false when the text is not
// Base64.
bool decode(std::string_view text, std::string& out);

std::optional<std::vector<std::uint8_t>> decode_bytes(std::string_view text);

}  // namespace nv::base64
