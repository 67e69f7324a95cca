#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nv::utf8 {

// Decodes UTF-8; every invalid sequence becomes U+FFFD (one per maximal
// invalid subpart, as the Unicode standard recommends).
std::u32string decode(std::string_view text);
// The same into `out`, which has room for text.size() characters (one per
// byte at most); returns the number written.
std::size_t decode_to(std::string_view text, char32_t* out);

// Encodes scalar values; surrogates and values past U+10FFFF become U+FFFD.
std::string encode(std::u32string_view chars);
void append(std::string& out, char32_t c);

// True when the whole text is well-formed UTF-8.
bool valid(std::string_view text);

// Number of scalar values in well-formed UTF-8 (invalid bytes count one each).
std::size_t count_chars(std::string_view text);

// Byte offset of the n-th scalar value (or text.size() past the end).
std::size_t byte_offset(std::string_view text, std::size_t n);

}  // namespace nv::utf8
