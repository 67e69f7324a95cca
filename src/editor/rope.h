#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nv {

// A text held as a balanced tree (a treap) of UTF-8 chunks. Every node keeps
// the character, byte and line-break counts of its subtree, so positions,
// lines and edits cost time logarithmic in the text size.
//
// Line breaks: "\n", "\r\n" (one break), a lone "\r", U+000B, U+000C, U+0085,
// U+2028 and U+2029. Chunks never split a "\r\n", which keeps the counts of
// the chunks additive.
class Rope {
public:
    Rope();
    explicit Rope(std::string_view text);
    Rope(const Rope& other);
    Rope& operator=(const Rope& other);
    Rope(Rope&& other) noexcept;
    Rope& operator=(Rope&& other) noexcept;
    ~Rope();

    std::uint64_t len_chars() const;
    std::uint64_t len_bytes() const;
    std::uint64_t len_breaks() const;
    std::uint64_t len_lines() const { return len_breaks() + 1; }

    // The character at pos, none past the end.
    std::optional<char32_t> char_at(std::uint64_t pos) const;
    // Number of line breaks that end at or before min(pos, len_chars).
    std::uint64_t char_to_line(std::uint64_t pos) const;
    // Offset of the first character of the line; len_chars past the last line.
    std::uint64_t line_to_char(std::uint64_t line) const;

    // Offsets are clamped to the text. Invalid UTF-8 is stored with U+FFFD.
    void insert(std::uint64_t pos, std::string_view text);
    void remove(std::uint64_t start, std::uint64_t end);

    std::string slice(std::uint64_t start, std::uint64_t end) const;
    std::u32string slice_chars(std::uint64_t start, std::uint64_t end) const;
    std::string to_string() const;
    std::u32string to_chars() const;

    // The chunk holding character pos (the last chunk when pos is the end)
    // and the offset of its first character; an empty chunk for an empty text.
    struct Chunk {
        std::uint64_t start = 0;
        std::string_view text;
    };
    Chunk chunk_at(std::uint64_t pos) const;

    // Visits the chunks in text order.
    void for_each_chunk(const std::function<void(std::string_view)>& visit) const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
    std::uint64_t seed_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace nv
