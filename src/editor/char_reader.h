#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/rope.h"

namespace nv {

// The characters of a text by offset, as a std::u32string_view gives them,
// over a rope or a contiguous array. Over a rope it keeps the chunk it last
// read decoded, so a scan either way costs one tree descent per chunk, not
// per character, and nothing is copied but that chunk. It points into the
// rope and is valid until the rope next changes.
class CharReader {
public:
    static constexpr std::uint64_t npos = ~std::uint64_t{0};

    CharReader() = default;
    explicit CharReader(const Rope& rope) : rope_(&rope), size_(rope.len_chars()) {}
    CharReader(std::u32string_view text) : size_(text.size()), hi_(text.size()), data_(text.data()) {}
    CharReader(const std::u32string& text) : CharReader(std::u32string_view(text)) {}
    CharReader(const char32_t* text) : CharReader(std::u32string_view(text)) {}
    CharReader(const CharReader& other) { *this = other; }
    CharReader& operator=(const CharReader& other);

    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The character at pos; U+0000 past the end.
    char32_t operator[](std::uint64_t pos) const {
        if (pos - lo_ < hi_ - lo_) [[likely]]
            return data_[pos - lo_];
        return load(pos);
    }
    // Characters [pos, pos + n), clamped to the text.
    std::u32string substr(std::uint64_t pos, std::uint64_t n = npos) const;
    // Whether the characters from pos on are s.
    bool matches(std::uint64_t pos, std::u32string_view s) const;
    // Characters [start, end) as UTF-8, clamped to the text.
    std::string to_utf8(std::uint64_t start, std::uint64_t end) const;

private:
    char32_t load(std::uint64_t pos) const;

    const Rope* rope_ = nullptr;
    std::uint64_t size_ = 0;
    // The characters [lo_, hi_) are at data_: the decoded chunk_ over a
    // rope, the whole text otherwise.
    mutable std::uint64_t lo_ = 0, hi_ = 0;
    mutable const char32_t* data_ = nullptr;
    mutable std::u32string chunk_;
};

}  // namespace nv
