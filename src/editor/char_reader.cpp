/*
 * Single reads go through operator[], which falls to load only for a position outside [lo_, hi_).
 * load decodes the chunk around it and moves that window, so even const reads change the cached
 * fields. Range reads leave the cache alone and go straight to the rope, or to data_ when there is
 * none.
 */
#include "editor/char_reader.h"

#include <algorithm>

#include "util/utf8.h"

namespace nv {

CharReader& CharReader::operator=(const CharReader& other) {
    if (this == &other) return *this;
    rope_ = other.rope_;
    size_ = other.size_;
    chunk_.clear();
    if (rope_) {
        // The other's chunk stays its own; this one loads when first read.
        lo_ = hi_ = 0;
        // Copying data_ would leave it pointing into the other reader's chunk_; the empty window
        // sends the first read to load.
        data_ = nullptr;
    } else {
        lo_ = other.lo_, hi_ = other.hi_, data_ = other.data_;
    }
    return *this;
}

char32_t CharReader::load(std::uint64_t pos) const {
    if (!rope_ || pos >= size_) return 0;
    const Rope::Chunk chunk = rope_->chunk_at(pos);
    chunk_ = utf8::decode(chunk.text);
    lo_ = chunk.start;
    hi_ = chunk.start + chunk_.size();
    data_ = chunk_.data();
    return pos - lo_ < hi_ - lo_ ? data_[pos - lo_] : 0;
}

std::u32string CharReader::substr(std::uint64_t pos, std::uint64_t n) const {
    pos = std::min(pos, size_);
    // Comparing with what is left keeps pos + n from overflowing: size 10, pos 7 and n = npos give
    // end 10.
    const std::uint64_t end = size_ - pos < n ? size_ : pos + n;
    if (rope_) return rope_->slice_chars(pos, end);
    return std::u32string(data_ + pos, data_ + end);
}

bool CharReader::matches(std::uint64_t pos, std::u32string_view s) const {
    if (pos > size_ || size_ - pos < s.size()) return false;
    for (std::size_t k = 0; k < s.size(); ++k)
        if ((*this)[pos + k] != s[k]) return false;
    return true;
}

std::string CharReader::to_utf8(std::uint64_t start, std::uint64_t end) const {
    end = std::min(end, size_);
    start = std::min(start, end);
    if (rope_) return rope_->slice(start, end);
    return utf8::encode(std::u32string_view(data_ + start, end - start));
}

}  // namespace nv
