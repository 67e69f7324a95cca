/*
 * Converts between UTF-8 and UTF-32, checks UTF-8 and finds positions in it. The readers walk the
 * text with decode_one(), and all but valid(), which stops at the first error, step over bad bytes
 * by invalid_len(). That shared stepping keeps decoded lengths, character counts and byte offsets
 * in agreement.
 */
#include "util/utf8.h"

#include <cstring>

namespace nv::utf8 {
namespace {

// Length of the well-formed sequence starting at s[i], or 0 when the bytes
// there do not start one. Writes the decoded value to out.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t n;
    char32_t c;
    // Allowed range of the second byte, narrowed below for four lead bytes: after E0 and F0 it
    // refuses overlong forms, after ED surrogates, after F4 values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC starts with c = 2, becomes 0x82 and ends as
    // 0x20AC.
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) return 0;
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) return 0;
        // Only the second byte has a narrowed range.
        lo = 0x80;
        hi = 0xBF;
        c = (c << 6) | (b & 0x3F);
    }
    out = c;
    return n;
}

// Bytes of the maximal invalid subpart at s[i] (at least 1).
std::size_t invalid_len(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else return 1;
    std::size_t k = 1;
    for (; k < n && i + k < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) break;
        lo = 0x80;
        hi = 0xBF;
    }
    return k;
}

}  // namespace

std::size_t decode_to(std::string_view s, char32_t* out) {
    char32_t* o = out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        // ASCII skips the call to decode_one(). Every branch moves i by at least one byte, so the
        // loop ends and writes at most s.size() characters.
        if (bytes[i] < 0x80) {
            *o++ = bytes[i++];
            continue;
        }
        char32_t c;
        if (std::size_t n = decode_one(s, i, c)) {
            *o++ = c;
            i += n;
        } else {
            *o++ = U'\uFFFD';
            i += invalid_len(s, i);
        }
    }
    return static_cast<std::size_t>(o - out);
}

std::u32string decode(std::string_view s) {
    // At most one character per byte, so the room for s.size() is enough;
    // it is not zero-filled first.
    std::u32string out;
    // The count that decode_to() returns becomes the string's final length.
    out.resize_and_overwrite(s.size(), [&](char32_t* p, std::size_t) { return decode_to(s, p); });
    return out;
}

void append(std::string& out, char32_t c) {
    // Replaced before the length is chosen, so U+FFFD takes the three-byte branch.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 gives C3 (0xC0 | 3) and A9 (0x80 | 0x29).
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode(std::u32string_view chars) {
    std::string out;
    // A lower bound that is exact for ASCII; other characters may make the string grow.
    out.reserve(chars.size());
    for (char32_t c : chars) append(out, c);
    return out;
}

bool valid(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Runs of ASCII, eight bytes at a time: most source text is ASCII.
        while (i + 8 <= s.size()) {
            std::uint64_t word;
            // Copied rather than read through a cast pointer, as the text may start at any
            // alignment.
            std::memcpy(&word, s.data() + i, 8);
            // A set top bit in some byte means non-ASCII. The index stays at the start of this
            // word, and the code below steps up to that byte.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= s.size()) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t c;
        std::size_t n = decode_one(s, i, c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t count_chars(std::string_view s) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c;
        std::size_t n = decode_one(s, i, c);
        // A maximal invalid subpart counts as one, so the result equals the length of decode(s).
        i += n ? n : invalid_len(s, i);
        ++count;
    }
    return count;
}

std::size_t byte_offset(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // For "a" followed by a two-byte character, n = 1 gives 1 and n = 2 gives 3; a larger n stops
    // at s.size().
    while (n > 0 && i < s.size()) {
        char32_t c;
        std::size_t k = decode_one(s, i, c);
        i += k ? k : invalid_len(s, i);
        --n;
    }
    return i;
}

}  // namespace nv::utf8
