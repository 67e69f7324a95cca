/*
 * Wraps libsodium's Base64 calls, with one template decoding into either a string or a byte
 * vector.
 */
#include "util/base64.h"

#include <sodium.h>

namespace nv::base64 {
namespace {

template <class Buffer>
bool decode_to(std::string_view text, Buffer& out) {
    // Room for three bytes per whole group of four chars plus a partial group: 44 chars give 36
    // bytes, and len then cuts that to the 32 decoded. After a failure the buffer keeps this size
    // and its contents mean nothing.
    out.resize(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.resize(len);
    return true;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating zero
    return out;
}

bool decode(std::string_view text, std::string& out) { return decode_to(text, out); }

std::optional<std::vector<std::uint8_t>> decode_bytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    if (!decode_to(text, out)) return std::nullopt;
    return out;
}

}  // namespace nv::base64
