#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/image_cache.h"

struct ImDrawData;
struct ImFont;
struct ImFontAtlas;

namespace nv::kit {

// One font file known to the GUI: the embedded bytes (by reference to the
// program image) or an owned buffer read from disk.
struct FontData {
    std::span<const unsigned char> bytes;
    std::shared_ptr<std::vector<unsigned char>> owned;  // set for fonts read from disk
    int face_index = 0;
};

// The font files by name and the families as ordered fallback lists of names.
struct FontDefinitions {
    std::map<std::string, FontData> fonts;
    std::map<std::string, std::vector<std::string>> families;
};

inline constexpr std::string_view kProportional = "proportional";
inline constexpr std::string_view kMonospace = "monospace";
// Dear ImGui's own built-in font, the toolkit default at the end of the text
// families.
inline constexpr std::string_view kToolkitDefaultFont = "toolkit-default";

struct EmbeddedFont {
    std::string_view name;
    std::span<const unsigned char> bytes;
};
// The fonts carried inside the executable, in registration order.
std::span<const EmbeddedFont> embedded_fonts();

// The toolkit's starting definitions: its default font in both text families.
FontDefinitions default_font_definitions();
void add_static_font(FontDefinitions& defs, std::string name, std::span<const unsigned char> bytes);
std::vector<std::string> family_fonts(std::string first, const std::vector<std::string>& fallbacks);

// The per-user and system folders searched for a Nerd Font, in order.
std::vector<std::filesystem::path> nerd_font_folders(const std::optional<std::filesystem::path>& home);
// The chosen Nerd Font: the first "…nerdfontmono…" candidate, else the first
// candidate (a name holding "nerd" and "regular", ending ".ttf" or ".otf").
std::optional<std::filesystem::path> find_nerd_font(const std::vector<std::filesystem::path>& folders);

// Builds every family of the program from the embedded fonts and the optional
// Nerd Font in `nerd_folders`.
FontDefinitions program_font_definitions(const std::vector<std::filesystem::path>& nerd_folders);

// Fonts baked into one ImGui atlas per (family, pixel size), on demand. A size
// not yet baked is recorded and drawn with the nearest baked size of the
// family until the atlas is rebuilt between frames.
class FontBank {
public:
    explicit FontBank(FontDefinitions defs);
    ~FontBank();
    FontBank(const FontBank&) = delete;
    FontBank& operator=(const FontBank&) = delete;

    // The font for the family at the pixel size (rounded to a half pixel);
    // never null once anything is baked. Unknown families use proportional.
    ImFont* font(std::string_view family, float pixel_size);
    // As `font`, for sizes that follow a zoom: a size first asked for this
    // way leaves the atlas at a build when nothing asked for it since the
    // build before, so sweeping through zoom levels does not grow the atlas.
    // A size that `font` is asked for stays.
    ImFont* font_while_used(std::string_view family, float pixel_size);
    // The pixel size `font` bakes for a request of `pixel_size`.
    static float baked_pixel_size(float pixel_size);
    bool has_family(std::string_view family) const;
    const FontDefinitions& definitions() const { return defs_; }
    // Replaces the fonts and families; every baked size is baked again.
    void set_definitions(FontDefinitions defs);

    // Text families bake fixed ranges (Latin, Greek, Cyrillic, common
    // symbols); any other character a family's fonts hold is baked on
    // demand: asking for one that a font of the family has (and that is not
    // baked yet) schedules a rebuild. At most kMaxOnDemandGlyphs are added
    // this way, which bounds the atlas; beyond that characters fall back.
    void request_glyph(std::string_view family, char32_t c);
    // The characters baked on demand so far.
    std::size_t on_demand_glyphs() const { return extra_.size(); }
    // Bytes of the atlas's alpha texture after the last build.
    std::size_t atlas_bytes() const;

    // Rebuilds the atlas when a new size was asked for; true when it did (the
    // renderer must upload the texture again).
    bool rebuild_if_needed();
    bool needs_rebuild() const { return dirty_; }
    ImFontAtlas& atlas() { return *atlas_; }
    // Number of atlas builds so far.
    int builds() const { return builds_; }

    // Pictures carried inside the atlas, for renderers that can draw only
    // the atlas texture. Each is keyed by its image cache id and drawn
    // through a stand-in texture handle; placing one asks for a rebuild, and
    // until that build its draws stay invisible (see resolve_images).
    ImageTexture place_image(ImageId key, const DecodedImage& image);
    // Forgets the picture at the next build; draws already recorded with it
    // still resolve until then.
    void release_image(ImageTexture handle);
    static ImageTexture image_handle(ImageId key);
    struct AtlasPlacement {
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // the picture's UVs in the atlas
        int width = 0, height = 0;              // its pixels there (scaled down to fit)
    };
    // Where a placed picture sits after the last build; none before it.
    std::optional<AtlasPlacement> image_placement(ImageId key) const;
    // Rewrites draws made with a stand-in handle into draws of the atlas:
    // their UVs (0..1 over the picture) map into its rectangle, and pictures
    // not yet built are drawn fully transparent.
    void resolve_images(ImDrawData* data) const;

private:
    struct Key {
        std::string family;
        int half_px;
        auto operator<=>(const Key&) const = default;
    };
    Key key_of(std::string_view family, float pixel_size) const;
    ImFont* font_for(Key key);
    void build();
    struct AtlasImage {
        DecodedImage pixels;  // capped at kMaxAtlasImageSide on each side
        bool released = false;
        std::optional<AtlasPlacement> placed;
    };
    // Whether a font file maps a code point of the basic plane, per font
    // name, read once from its character map.
    const std::vector<bool>& coverage(const std::string& font_name);
    std::map<std::string, std::vector<bool>> coverage_;
    std::set<char32_t> extra_, refused_;
    std::vector<std::uint16_t> text_ranges_;
    std::map<ImageId, AtlasImage> images_;
    FontDefinitions defs_;
    std::unique_ptr<ImFontAtlas> atlas_;
    std::map<Key, ImFont*> baked_;
    std::vector<Key> wanted_;
    // Sizes asked for by `font_while_used` only, with the build count when
    // they were last asked for.
    std::map<Key, int> while_used_;
    bool dirty_ = true;
    int builds_ = 0;
};

// Pictures in the atlas are capped so the atlas stays within what every
// device can sample (4096 on a side is the least Vulkan guarantees): each one
// at most kMaxAtlasImageSide on a side, all of them together at most
// kAtlasImageArea pixels; bigger ones are scaled down to fit, keeping their
// aspect. The draws stretch them back to the size asked for.
inline constexpr std::uint32_t kMaxAtlasImageSide = 512;
inline constexpr std::uint64_t kAtlasImageArea = 1024 * 1024;

// Scales straight-alpha RGBA down by area averaging (weighted by alpha, so
// transparent pixels do not darken edges). Sizes must be at least 1.
DecodedImage scale_image_down(const DecodedImage& image, std::uint32_t width, std::uint32_t height);

// The picture scaled down, keeping its aspect, to at most `max_width` by
// `max_height` (0: no limit that way); none when it fits already.
std::optional<DecodedImage> fit_image(const DecodedImage& image, std::uint32_t max_width, std::uint32_t max_height);

inline constexpr std::size_t kMaxOnDemandGlyphs = 4096;

// Glyph ranges baked for text families (Latin, Greek, Cyrillic, punctuation,
// arrows, maths, box drawing …) and for the icon families (the icons in use).
const uint16_t* text_glyph_ranges();
const uint16_t* icon_glyph_ranges();

}  // namespace nv::kit
