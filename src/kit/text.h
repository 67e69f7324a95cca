#pragma once

#include <imgui.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/color.h"

namespace nv::kit {

class FontBank;

struct TextFormat {
    std::string family = "proportional";
    float size = 14.0f;
    Rgba color = Rgba::opaque(255, 255, 255);
    bool italics = false;                 // drawn by skewing the glyph quads
    Rgba background{};                    // transparent: none
    bool underline = false;
    float letter_spacing = 0.0f;
    float line_height = 0.0f;             // 0: the font's own
    bool align_bottom = false;            // sit on the row's bottom instead of its top
};

enum class Align : uint8_t { Left, Center, Right };

struct LayoutSection {
    size_t byte_start = 0;
    size_t byte_end = 0;
    TextFormat format;
};

// What to lay out: UTF-8 text in formatted sections, a wrap width and a row
// limit (the last kept row then ends with "…").
struct LayoutJob {
    std::string text;
    std::vector<LayoutSection> sections;
    float wrap_width = std::numeric_limits<float>::infinity();
    size_t max_rows = std::numeric_limits<size_t>::max();
    Align align = Align::Left;
    float tab_spaces = 4.0f;  // a tab advances to the next multiple of this many spaces
    bool break_anywhere = false;

    void append(std::string_view text, TextFormat format);
    static LayoutJob simple(std::string_view text, TextFormat format,
                            float wrap_width = std::numeric_limits<float>::infinity());
    uint64_t hash() const;
};

struct PlacedGlyph {
    char32_t codepoint;   // what is drawn (U+2026 for the elision mark)
    float x;              // left edge relative to the row
    float advance;
    uint32_t section;
    bool elision = false;
};

struct GalleyRow {
    float y = 0.0f;                // top relative to the galley
    float height = 0.0f;
    float ascent = 0.0f;
    float width = 0.0f;
    float x_offset = 0.0f;         // from the alignment
    size_t char_begin = 0;         // index of the row's first character in the text
    size_t char_end = 0;           // one past its last (a newline counts, not drawn)
    std::vector<PlacedGlyph> glyphs;
    std::vector<float> char_x;     // x of every character of the row plus its end
};

// The immutable result of a layout job.
struct Galley {
    LayoutJob job;
    std::vector<GalleyRow> rows;
    ImVec2 size{0, 0};
    size_t char_count = 0;
    bool elided = false;

    // x of the character at `index` (index == char_count: after the last), in
    // galley coordinates, with its row.
    ImVec2 char_position(size_t index) const;
    // Caret rectangle (min, max) before character `index`.
    std::pair<ImVec2, ImVec2> caret_rect(size_t index) const;
    // The character index nearest to a point (for clicks).
    size_t index_at(ImVec2 point) const;
};

std::shared_ptr<const Galley> layout(FontBank& fonts, LayoutJob job);

// Galleys by job hash, one cache per purpose, with its own cap. Entries not
// used during a frame are dropped first when the cap is reached.
class GalleyCache {
public:
    explicit GalleyCache(size_t cap) : cap_(cap) {}
    std::shared_ptr<const Galley> get(FontBank& fonts, LayoutJob job);
    void end_frame();
    void clear() { map_.clear(); }
    size_t size() const { return map_.size(); }

private:
    struct Entry {
        std::shared_ptr<const Galley> galley;
        uint64_t last_used;
    };
    size_t cap_;
    uint64_t frame_ = 0;
    std::unordered_map<uint64_t, Entry> map_;
};

}  // namespace nv::kit
