#pragma once

// Grapheme clusters the atlas cannot draw. Dear ImGui draws one glyph per
// code point from its atlas and does no shaping, so a script whose marks
// reorder, join or change form (Devanagari) comes out as loose or missing
// glyphs. Such a cluster is shaped with HarfBuzz in a font that holds all
// its chars, rasterised with FreeType, and kept as a small texture.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/image_cache.h"
#include "platform/font_lookup.h"

namespace nv::kit {

// One shaped cluster as coverage: `alpha` is width x height, top row
// first. The pen starts at x 0 on the baseline; the bitmap's left edge is
// `left` right of it and its top `top` above the baseline.
struct ClusterBitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
    float left = 0, top = 0;
    float advance = 0;  // the pen's travel
};

class ClusterShaper {
public:
    using FindFont = std::function<std::optional<platform::FontFile>(std::u32string_view)>;
    // `find` names a font for chars no font loaded so far holds.
    explicit ClusterShaper(FindFont find = platform::font_file_covering);
    ~ClusterShaper();
    ClusterShaper(const ClusterShaper&) = delete;
    ClusterShaper& operator=(const ClusterShaper&) = delete;

    struct Glyph {
        std::uint32_t index = 0;  // the font's glyph number
        float x = 0, y = 0;       // its origin from the pen's start, y up
    };
    // The glyphs HarfBuzz gives the cluster, in drawing order, then the
    // pen's end as an entry with glyph 0; none when no font holds all its
    // chars.
    std::optional<std::vector<Glyph>> shape(std::u32string_view cluster, float pixel_size);
    std::optional<ClusterBitmap> render(std::u32string_view cluster, float pixel_size);
    // The glyph number of a char in the font chosen for `cluster`, 0 when
    // it has none (for tests that check the order shaping gives).
    std::uint32_t glyph_index(std::u32string_view cluster, char32_t c);
    int font_lookups() const { return lookups_; }
    // Asking fontconfig takes milliseconds: a screen of stray chars from
    // many blocks spreads its lookups over frames. Past the budget a
    // cluster needing one is not shaped and `deferred()` says so.
    void set_lookup_budget(int n) { budget_ = n; }
    bool deferred() const { return deferred_; }
    void clear_deferred() { deferred_ = false; }

private:
    struct Face;
    Face* face_for(std::u32string_view cluster);
    std::vector<Glyph> shape_in(Face* face, std::u32string_view cluster, float pixel_size);
    FindFont find_;
    std::vector<std::unique_ptr<Face>> faces_;
    // The font looked up per 128-char block of the cluster's first char
    // (null: none holds it), so a missing font is asked for once.
    std::map<char32_t, Face*> by_block_;
    void* library_ = nullptr;  // FT_Library
    int lookups_ = 0;
    int budget_ = 1 << 30;
    bool deferred_ = false;
};

// Textures of shaped clusters by (text, size), the least recently drawn
// dropped past `capacity`. A texture drawn in this frame or the last is
// never dropped: every draw recorded this frame stays valid, and a screen
// with more clusters than `capacity` does not shape them all again in
// every frame.
class ClusterTextures {
public:
    struct Entry {
        bool shaped = false;  // false: no font holds it; it is drawn the plain way
        ImageId image = 0;    // 0 for a cluster with no ink
        int width = 0, height = 0;
        float left = 0, top = 0, advance = 0;
    };
    ClusterTextures(ImageCache& images, std::unique_ptr<ClusterShaper> shaper, std::size_t capacity = 256);
    ~ClusterTextures();
    ClusterTextures(const ClusterTextures&) = delete;
    ClusterTextures& operator=(const ClusterTextures&) = delete;

    // The cluster's texture (white, to be tinted) and placement, made on
    // first use; `frame` is the GUI's frame number.
    const Entry& get(std::string_view cluster_utf8, float pixel_size, std::uint64_t frame);
    std::size_t size() const { return map_.size(); }

private:
    struct Key {
        std::string text;
        int half_px = 0;
        auto operator<=>(const Key&) const = default;
    };
    struct Slot {
        Entry entry;
        std::uint64_t frame = 0;
        std::list<Key>::iterator order;
    };
    void trim(std::uint64_t frame);
    ImageCache& images_;
    std::unique_ptr<ClusterShaper> shaper_;
    std::size_t capacity_;
    std::map<Key, Slot> map_;
    std::list<Key> order_;  // most recently drawn first
    std::uint64_t next_uri_ = 0;
    std::uint64_t budget_frame_ = ~std::uint64_t{0};
    static constexpr int kLookupsPerFrame = 2;
};

}  // namespace nv::kit
