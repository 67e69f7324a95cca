/*
 * Turns named fonts and their fallback families into one ImGui atlas, which also holds small
 * pictures. Callers ask for a family and size, a character or a picture. Each request that needs
 * new atlas content only records it and sets a dirty flag, and `rebuild_if_needed` later does all
 * the work in one `build`. Until then a new size is drawn with the nearest baked font. Pictures
 * travel through draw lists as odd-valued handles, so `resolve_images` has to run on the finished
 * draw data, after the build that placed them, to point those commands at the atlas.
 */
#include "kit/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/fs.h"

extern "C" {
// Declares two C symbols for a font: its first byte and the position just past its last. The
// length comes from their difference, so both must belong to the same block.
#define NV_EMBEDDED(name) extern const unsigned char nv_embedded_##name[], nv_embedded_##name##_end[];
NV_EMBEDDED(inter)
NV_EMBEDDED(inter_medium)
NV_EMBEDDED(inter_semibold)
NV_EMBEDDED(fira)
NV_EMBEDDED(fira_medium)
NV_EMBEDDED(fira_bold)
NV_EMBEDDED(symbols)
NV_EMBEDDED(symbols_filled)
#undef NV_EMBEDDED
}

namespace nv::kit {

namespace {

std::span<const unsigned char> span_of(const unsigned char* b, const unsigned char* e) {
    return {b, static_cast<size_t>(e - b)};
}

// Changes only A to Z and leaves other bytes alone, so UTF-8 sequences in a file name survive and
// the locale plays no part.
std::string ascii_lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A font file FreeType cannot open would make the whole atlas build fail.
bool freetype_can_open(std::span<const unsigned char> bytes) {
    // A library instance of its own keeps this check independent of the atlas's builder. It is
    // released on every path after it was created.
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return false;
    FT_Face face = nullptr;
    bool ok = FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0;
    // `face` stays null when opening failed, and an opened face has to go before the library that
    // owns it.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ok;
}

// A position past the end appends, so a family with fewer entries than expected still takes the
// font.
void insert_at(std::vector<std::string>& list, size_t pos, std::string name) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(pos, list.size())), std::move(name));
}

}  // namespace

// The table is static and its spans point at data linked into the program, so the result stays
// valid for the whole run.
std::span<const EmbeddedFont> embedded_fonts() {
    static const EmbeddedFont fonts[] = {
        {"inter", span_of(nv_embedded_inter, nv_embedded_inter_end)},
        {"inter-medium", span_of(nv_embedded_inter_medium, nv_embedded_inter_medium_end)},
        {"inter-semibold", span_of(nv_embedded_inter_semibold, nv_embedded_inter_semibold_end)},
        {"fira", span_of(nv_embedded_fira, nv_embedded_fira_end)},
        {"fira-medium", span_of(nv_embedded_fira_medium, nv_embedded_fira_medium_end)},
        {"fira-bold", span_of(nv_embedded_fira_bold, nv_embedded_fira_bold_end)},
        {"symbols", span_of(nv_embedded_symbols, nv_embedded_symbols_end)},
        {"symbols-filled", span_of(nv_embedded_symbols_filled, nv_embedded_symbols_filled_end)},
    };
    return fonts;
}

// Both families start with the toolkit's own font alone. Its FontData has no bytes: `build` and
// `coverage` recognise it by name and never hand it to FreeType.
FontDefinitions default_font_definitions() {
    FontDefinitions defs;
    defs.fonts[std::string(kToolkitDefaultFont)] = FontData{};
    defs.families[std::string(kProportional)] = {std::string(kToolkitDefaultFont)};
    defs.families[std::string(kMonospace)] = {std::string(kToolkitDefaultFont)};
    return defs;
}

// The null owner means nobody keeps `bytes` alive here, so they must outlive every atlas built
// from these definitions. A font already held under the name is replaced.
void add_static_font(FontDefinitions& defs, std::string name, std::span<const unsigned char> bytes) {
    defs.fonts[std::move(name)] = FontData{bytes, nullptr, 0};
}

// Order is priority: a character is drawn from the first font in the list that has it, so "fira"
// comes before the fallbacks.
std::vector<std::string> family_fonts(std::string first, const std::vector<std::string>& fallbacks) {
    std::vector<std::string> out{std::move(first), "fira"};
    out.insert(out.end(), fallbacks.begin(), fallbacks.end());
    return out;
}

std::vector<std::filesystem::path> nerd_font_folders(const std::optional<std::filesystem::path>& home) {
    std::vector<std::filesystem::path> folders{"/Library/Fonts"};
    if (home) {
        // Inserted in front, because `find_nerd_font` keeps the first match among equals: the
        // user's fonts win over the system's, and .local/share/fonts comes last.
        folders.insert(folders.begin(), *home / "Library/Fonts");
        folders.push_back(*home / ".local/share/fonts");
    }
    return folders;
}

// Looks at the entries directly in each folder, not in subfolders. The first candidate is kept
// until a "nerdfontmono" one turns up, which then stays. For example, FooNerdFont-Regular.ttf in
// the first folder gives way to FooNerdFontMono-Regular.ttf in the second, but not the other way
// round.
std::optional<std::filesystem::path> find_nerd_font(const std::vector<std::filesystem::path>& folders) {
    std::optional<std::filesystem::path> choice;
    bool choice_preferred = false;
    for (const auto& folder : folders) {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec), end;
        // A folder that is missing or cannot be read is skipped, and the search goes on with the
        // next.
        if (ec) continue;
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            // Only ASCII letters occur in the words looked for, so ASCII
            // lower-casing decides exactly as full lower-casing would.
            std::string name = ascii_lower(it->path().filename().string());
            bool candidate = name.find("nerd") != std::string::npos &&
                             (ends_with(name, ".ttf") || ends_with(name, ".otf")) &&
                             name.find("regular") != std::string::npos;
            if (!candidate) continue;
            bool preferred = name.find("nerdfontmono") != std::string::npos;
            if (!choice || (preferred && !choice_preferred)) {
                // The path keeps the file name's own spelling. The lower-cased copy serves for
                // matching and might not open on a case-sensitive file system.
                choice = folder / it->path().filename();
                choice_preferred = preferred;
            }
        }
    }
    return choice;
}

// Each step may rely on the one before: fonts are registered first, then the two base families are
// extended, and the weights are derived from the finished proportional list.
FontDefinitions program_font_definitions(const std::vector<std::filesystem::path>& nerd_folders) {
    FontDefinitions defs = default_font_definitions();
    for (const auto& f : embedded_fonts()) add_static_font(defs, std::string(f.name), f.bytes);

    if (auto path = find_nerd_font(nerd_folders)) {
        // The chosen entry may be a folder, a FIFO or unreadable: then no
        // "nerd".
        if (auto bytes = platform::read_file(path->string()); bytes && !bytes->empty()) {
            // The span in FontData views this buffer, and the shared pointer stored beside it
            // keeps the buffer alive in every copy of the definitions.
            auto buf = std::make_shared<std::vector<unsigned char>>(bytes->begin(), bytes->end());
            if (freetype_can_open(*buf)) defs.fonts["nerd"] = FontData{std::span<const unsigned char>(*buf), buf, 0};
        }
    }
    bool nerd = defs.fonts.contains("nerd");

    // With the default definitions the proportional list becomes inter, fira, toolkit font, and
    // the monospace one fira, inter, nerd (if found), toolkit font.
    auto& prop = defs.families[std::string(kProportional)];
    insert_at(prop, 0, "inter");
    insert_at(prop, 1, "fira");
    auto& mono = defs.families[std::string(kMonospace)];
    insert_at(mono, 0, "fira");
    insert_at(mono, 1, "inter");
    if (nerd) insert_at(mono, 2, "nerd");

    // What follows the two fonts just inserted. `family_fonts` adds "fira" again itself, so
    // "medium" becomes inter-medium, fira, toolkit font.
    std::vector<std::string> f(prop.begin() + 2, prop.end());
    defs.families["medium"] = family_fonts("inter-medium", f);
    defs.families["semibold"] = family_fonts("inter-semibold", f);
    defs.families["mono-medium"] = {"fira-medium", "inter"};
    defs.families["monospace-bold"] = {"fira-bold", "fira", "inter"};
    if (nerd) defs.families["monospace-bold"].push_back("nerd");
    defs.families["icons"] = {"symbols"};
    defs.families["icons-filled"] = {"symbols-filled"};
    return defs;
}

// Pairs of first and last code point, both included, ended by a zero. `request_glyph` and `build`
// walk the list two entries at a time until that zero.
const uint16_t* text_glyph_ranges() {
    static const ImWchar ranges[] = {
        0x0020, 0x024F,  // Latin
        0x0300, 0x036F,  // combining marks (a terminal cell's "e" + U+0301)
        0x0370, 0x03FF,  // Greek
        0x0400, 0x04FF,  // Cyrillic
        0x2000, 0x206F,  // punctuation
        0x20A0, 0x20CF,  // currency
        0x2100, 0x214F,  // letter-like symbols
        0x2190, 0x21FF,  // arrows
        0x2200, 0x22FF,  // mathematical operators
        0x2300, 0x23FF,  // technical (⌘ ⌥ ⌫)
        0x2500, 0x25FF,  // box drawing, blocks, shapes
        0x2600, 0x27BF,  // symbols, dingbats
        0xFFFD, 0xFFFD,  // replacement character
        0,
    };
    return ranges;
}

const uint16_t* icon_glyph_ranges() {
    // The icon fonts hold only the code points the program draws, so the
    // whole private-use area bakes exactly those.
    // The private-use area, U+E000..U+F8FF, written in decimal: the icon
    // scan of the sources takes hex values in it for icons.
    static const ImWchar ranges[] = {57344, 63743, 0};
    return ranges;
}

// Nothing is baked here; the atlas stays empty until the first `build`. Light hinting fits glyphs
// to the pixel grid vertically and leaves their horizontal shape alone.
FontBank::FontBank(FontDefinitions defs) : defs_(std::move(defs)), atlas_(std::make_unique<ImFontAtlas>()) {
    atlas_->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas_->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
}

FontBank::~FontBank() = default;

bool FontBank::has_family(std::string_view family) const { return defs_.families.contains(std::string(family)); }

namespace {

// Sizes are counted in half pixels so that nearly equal ones share a baked font: 13.3 gives 26.6,
// rounded to 27, which is 13.5 pixels. The clamp keeps sizes between 1 and 256 pixels.
int half_pixels(float pixel_size) { return std::clamp(static_cast<int>(std::lround(pixel_size * 2.0f)), 2, 512); }

}  // namespace

float FontBank::baked_pixel_size(float pixel_size) { return static_cast<float>(half_pixels(pixel_size)) / 2.0f; }

// An unknown family becomes the proportional one here, so its requests share that family's baked
// fonts instead of adding entries `build` could not look up.
FontBank::Key FontBank::key_of(std::string_view family, float pixel_size) const {
    return Key{std::string(has_family(family) ? family : kProportional), half_pixels(pixel_size)};
}

// For sizes that come and go, such as those of a zoom. Each use stamps the key with the current
// build number, and `build` drops keys whose stamp is older.
ImFont* FontBank::font_while_used(std::string_view family, float pixel_size) {
    Key key = key_of(family, pixel_size);
    if (auto it = while_used_.find(key); it != while_used_.end())
        it->second = builds_;
    else if (!baked_.contains(key) && std::find(wanted_.begin(), wanted_.end(), key) == wanted_.end())
        while_used_.emplace(key, builds_);
    return font_for(std::move(key));
}

ImFont* FontBank::font(std::string_view family, float pixel_size) {
    Key key = key_of(family, pixel_size);
    // Asking through `font` makes the size permanent: without a stamp, `build` has no ground to
    // drop it.
    if (!while_used_.empty()) while_used_.erase(key);
    return font_for(std::move(key));
}

ImFont* FontBank::font_for(Key key) {
    const std::string& fam = key.family;
    const int half_px = key.half_px;
    if (auto it = baked_.find(key); it != baked_.end()) return it->second;
    if (std::find(wanted_.begin(), wanted_.end(), key) == wanted_.end()) {
        wanted_.push_back(key);
        dirty_ = true;
    }
    // Until the rebuild: the nearest baked size of the family, else anything.
    ImFont* best = nullptr;
    int best_d = 1 << 30;
    for (auto& [k, f] : baked_) {
        // Half-pixel sizes differ by at most 510, so the fixed distance for another family ranks
        // it behind every size of the right one.
        int d = k.family == fam ? std::abs(k.half_px - half_px) : (1 << 20);
        if (d < best_d) best_d = d, best = f;
    }
    return best;
}

void FontBank::set_definitions(FontDefinitions defs) {
    defs_ = std::move(defs);
    // `build` looks families up with `at`, which throws for a missing name, so wanted sizes of
    // families that are gone have to leave first.
    std::erase_if(wanted_, [&](const Key& k) { return !defs_.families.contains(k.family); });
    dirty_ = true;
}

// Tells which of the first 65,536 code points a font maps to a glyph. The map is filled on the
// first call for a name and kept. It stays all false for an unknown font or one FreeType cannot
// open.
const std::vector<bool>& FontBank::coverage(const std::string& font_name) {
    auto [it, added] = coverage_.try_emplace(font_name);
    if (!added) return it->second;
    std::vector<bool>& map = it->second;
    map.assign(0x10000, false);
    auto fit = defs_.fonts.find(font_name);
    if (fit == defs_.fonts.end()) return map;
    if (font_name == kToolkitDefaultFont) {
        for (char32_t c = 0x20; c <= 0xFF; ++c) map[c] = true;  // the built-in font's Latin-1
        return map;
    }
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return map;
    FT_Face face = nullptr;
    const auto& bytes = fit->second.bytes;
    if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), fit->second.face_index, &face) == 0) {
        FT_UInt index = 0;
        // FreeType signals the end of the character map with glyph index 0, not with a character
        // code, so the loop tests `index`.
        for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
            if (c < 0x10000) map[c] = true;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return map;
}

// Adds a character outside the fixed ranges to the next build, if a font of the family has it.
// Both outcomes are remembered, so asking for the same character every frame costs only set
// lookups and starts no further rebuild.
void FontBank::request_glyph(std::string_view family, char32_t c) {
    // ImGui's glyph index is 16 bits wide; icon families hold exactly the
    // icons in use.
    if (c > 0xFFFF || family.starts_with("icons") || extra_.contains(c) || refused_.contains(c)) return;
    auto fam = defs_.families.find(std::string(has_family(family) ? family : kProportional));
    if (fam == defs_.families.end()) return;
    bool held = false;
    // The early return above keeps `c` within the 65,536 entries of the map. Once a font is found,
    // the remaining ones are not opened.
    for (const std::string& name : fam->second) held = held || coverage(name)[c];
    // Baked already (some other font of the family wins) or nowhere to be had.
    const ImWchar* base = text_glyph_ranges();
    bool in_base = false;
    for (int i = 0; base[i]; i += 2) in_base = in_base || (c >= base[i] && c <= base[i + 1]);
    if (!held || in_base || extra_.size() >= kMaxOnDemandGlyphs) {
        refused_.insert(c);
        return;
    }
    extra_.insert(c);
    dirty_ = true;
}

// Counts one byte per texel, the size of the alpha texture; an RGBA copy takes four times as much.
std::size_t FontBank::atlas_bytes() const {
    return static_cast<std::size_t>(std::max(atlas_->TexWidth, 0)) * static_cast<std::size_t>(std::max(atlas_->TexHeight, 0));
}

// True means that earlier ImFont pointers are dead and the texture has to be uploaded again. ImGui
// locks the atlas during a frame, so call this between frames.
bool FontBank::rebuild_if_needed() {
    if (!dirty_) return false;
    build();
    return true;
}

void FontBank::build() {
    // Clearing destroys every ImFont, so the pointers in `baked_` have to go with it.
    atlas_->Clear();
    baked_.clear();
    // Zoom sizes nothing drew since the last build go.
    std::erase_if(wanted_, [&](const Key& k) {
        // With `builds_` at 3, a size drawn since the last build carries 3 and stays. If nothing
        // draws it after this build, it still carries 3 when the count is 4, and the next build
        // drops it. The stamps are cleaned up only afterwards, because this test reads them.
        auto it = while_used_.find(k);
        return it != while_used_.end() && it->second < builds_;
    });
    std::erase_if(while_used_, [&](const auto& kv) { return kv.second < builds_; });
    // The fixed ranges with the characters asked for since, as ranges.
    text_ranges_.clear();
    for (const ImWchar* r = text_glyph_ranges(); *r; r += 2) text_ranges_.insert(text_ranges_.end(), {r[0], r[1]});
    // A single character becomes a range that starts and ends with it.
    for (char32_t c : extra_) text_ranges_.insert(text_ranges_.end(), {static_cast<ImWchar>(c), static_cast<ImWchar>(c)});
    // ImGui keeps the pointer to these ranges until the atlas is built, so the vector must be
    // complete, terminator included, before the fonts are added and stay unchanged until then.
    text_ranges_.push_back(0);
    // With no size asked for, the proportional family at 14 pixels is baked, so the atlas has a
    // font to build from.
    if (wanted_.empty()) wanted_.push_back({std::string(kProportional), 28});
    for (const Key& key : wanted_) {
        const auto& names = defs_.families.at(key.family);
        bool icons = key.family.starts_with("icons");
        ImFont* first = nullptr;
        for (size_t i = 0; i < names.size(); ++i) {
            auto fit = defs_.fonts.find(names[i]);
            if (fit == defs_.fonts.end()) continue;
            ImFontConfig cfg;
            // The first font found creates the ImFont, and the later ones merge into it, filling
            // in only characters it still lacks. This is what makes the family's order a priority.
            cfg.MergeMode = first != nullptr;
            // The bytes belong to the definitions or the program; the atlas would otherwise free
            // them when cleared.
            cfg.FontDataOwnedByAtlas = false;
            cfg.SizePixels = static_cast<float>(key.half_px) / 2.0f;
            cfg.OversampleH = 1;
            cfg.PixelSnapH = false;
            cfg.GlyphRanges = icons ? icon_glyph_ranges() : text_ranges_.data();
            ImFont* f = nullptr;
            if (names[i] == kToolkitDefaultFont) {
                f = atlas_->AddFontDefault(&cfg);
            } else {
                const FontData& data = fit->second;
                f = atlas_->AddFontFromMemoryTTF(const_cast<unsigned char*>(data.bytes.data()),
                                                 static_cast<int>(data.bytes.size()), cfg.SizePixels, &cfg,
                                                 cfg.GlyphRanges);
            }
            if (!first) first = f;
        }
        // Null when none of the family's fonts is defined, and `font_for` then returns null for
        // this key.
        baked_[key] = first;
    }

    // Pictures go in as custom rectangles, in id order, within the budget;
    // released ones leave the atlas now.
    std::erase_if(images_, [](const auto& kv) { return kv.second.released; });
    struct Pending {
        AtlasImage* image;
        DecodedImage fitted;  // empty when the picture fits as it is
        int rect;
    };
    // The entries point into `images_`, which must not gain or lose pictures until the copying
    // below is done.
    std::vector<Pending> pending;
    std::uint64_t used = 0;
    for (auto& [key, img] : images_) {
        img.placed.reset();
        const std::uint64_t area = std::uint64_t(img.pixels.width) * img.pixels.height;
        // Cannot wrap below zero: a picture is either no larger than what is left or scaled to fit
        // into it.
        const std::uint64_t left = kAtlasImageArea - used;
        Pending p{&img, {}, -1};
        std::uint32_t w = img.pixels.width, h = img.pixels.height;
        if (area > left) {
            // Area grows with the square of the side, hence the root. With 1,000,000 pixels left,
            // a 2000 by 1000 picture gets the factor 0.7071 and becomes 1414 by 707, which is
            // 999,698 pixels.
            const double f = std::sqrt(double(left) / double(area));
            w = std::uint32_t(std::floor(w * f));
            h = std::uint32_t(std::floor(h * f));
            if (w == 0 || h == 0) continue;  // no room: stays invisible
            p.fitted = scale_image_down(img.pixels, w, h);
        }
        used += std::uint64_t(w) * h;
        // One pixel of border repeating the edge keeps filtering from
        // blending in whatever is packed next to the picture.
        p.rect = atlas_->AddCustomRectRegular(int(w) + 2, int(h) + 2);
        pending.push_back(std::move(p));
    }
    // Custom rectangles are packed without the glyphs' share of the width, so
    // the atlas is made wide enough for any picture (4096 is within every
    // device's limit); without pictures the toolkit picks the width.
    atlas_->TexDesiredWidth = pending.empty() ? 0 : 4096;

    // Packs and draws everything added so far. Only now do the custom rectangles have positions,
    // so the pictures are copied in afterwards.
    atlas_->Build();

    if (!pending.empty()) {
        // The RGBA copy is made from the built alpha once; renderers upload
        // this same buffer.
        unsigned char* tex = nullptr;
        int tw = 0, th = 0;
        atlas_->GetTexDataAsRGBA32(&tex, &tw, &th);
        for (Pending& p : pending) {
            const ImFontAtlasCustomRect* r = atlas_->GetCustomRectByIndex(p.rect);
            // A picture whose rectangle found no place keeps an empty placement, and
            // `resolve_images` makes it invisible.
            if (!tex || !r || !r->IsPacked() || r->X + r->Width > tw || r->Y + r->Height > th) continue;
            const DecodedImage& src = p.fitted.rgba.empty() ? p.image->pixels : p.fitted;
            const std::uint32_t w = src.width, h = src.height;
            for (std::uint32_t y = 0; y < h + 2; ++y) {
                // Output rows 0 and 1 both read source row 0, and rows h and h + 1 both read row h
                // - 1, which gives the top and bottom border.
                const std::uint8_t* row = &src.rgba[std::size_t(std::clamp(y, 1u, h) - 1) * w * 4];
                unsigned char* out = tex + (std::size_t(r->Y + y) * std::size_t(tw) + r->X) * 4;
                // The first pixel once more as the left border, then the whole row, then the last
                // pixel once more on the right.
                std::copy_n(row, 4, out);
                std::copy_n(row, std::size_t(w) * 4, out + 4);
                std::copy_n(row + std::size_t(w - 1) * 4, 4, out + std::size_t(w + 1) * 4);
            }
            const ImVec2 s = atlas_->TexUvScale;
            // The texture coordinates leave the border out: they start one pixel inside the
            // rectangle and span exactly w by h pixels.
            p.image->placed = AtlasPlacement{(r->X + 1) * s.x,     (r->Y + 1) * s.y,     (r->X + 1 + w) * s.x,
                                             (r->Y + 1 + h) * s.y, int(w), int(h)};
        }
    }
    dirty_ = false;
    // Counted up last, so uses recorded from here on are newer than this build.
    ++builds_;
}

ImageTexture FontBank::image_handle(ImageId key) {
    // Odd values: real texture handles are aligned pointers.
    return reinterpret_cast<ImageTexture>((std::uintptr_t(key) << 1) | 1);
}

// Stores the pixels, scaled down if a side is too long, and returns the handle at once, though the
// picture appears only after the next build. Null comes back for key 0, an empty picture, or a
// buffer that does not hold exactly four bytes per pixel.
ImageTexture FontBank::place_image(ImageId key, const DecodedImage& image) {
    if (key == 0 || image.width == 0 || image.height == 0 ||
        image.rgba.size() != std::size_t(image.width) * image.height * 4)
        return nullptr;
    AtlasImage& slot = images_[key];
    // A replaced picture keeps drawing from its old place until the rebuild.
    slot.released = false;
    auto fitted = fit_image(image, kMaxAtlasImageSide, kMaxAtlasImageSide);
    slot.pixels = fitted ? std::move(*fitted) : image;
    dirty_ = true;
    return image_handle(key);
}

void FontBank::release_image(ImageTexture handle) {
    const auto v = reinterpret_cast<std::uintptr_t>(handle);
    // Null and real texture pointers are even, so they are ignored here.
    if (!(v & 1)) return;
    // Only marks the picture. Its place stays valid for draw lists already recorded, and the next
    // build, whatever causes it, removes it. Placing the same key before then revives it.
    if (auto it = images_.find(v >> 1); it != images_.end()) it->second.released = true;
}

std::optional<FontBank::AtlasPlacement> FontBank::image_placement(ImageId key) const {
    auto it = images_.find(key);
    if (it == images_.end()) return std::nullopt;
    return it->second.placed;
}

// Rewrites texture coordinates from the picture's own 0 to 1 range to its place in the atlas.
// Commands with callbacks, other textures or unknown handles stay as they are.
void FontBank::resolve_images(ImDrawData* data) const {
    if (!data || images_.empty()) return;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        ImDrawList* list = data->CmdLists[n];
        // Vertices may be shared by several indices: map each one once.
        std::vector<bool> done(static_cast<std::size_t>(list->VtxBuffer.Size), false);
        for (ImDrawCmd& cmd : list->CmdBuffer) {
            const auto v = reinterpret_cast<std::uintptr_t>(cmd.TextureId);
            if (cmd.UserCallback || !(v & 1) || cmd.TextureId == atlas_->TexID) continue;
            auto it = images_.find(v >> 1);
            if (it == images_.end()) continue;
            const std::optional<AtlasPlacement>& p = it->second.placed;
            for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount && i < unsigned(list->IdxBuffer.Size); ++i) {
                const std::size_t vi = std::size_t(cmd.VtxOffset) + list->IdxBuffer[int(i)];
                // Mapping is not repeatable: a second pass would squeeze the coordinates into the
                // picture's place once more, so a vertex already done is skipped, even across
                // commands of the list.
                if (vi >= done.size() || done[vi]) continue;
                done[vi] = true;
                ImDrawVert& vert = list->VtxBuffer[int(vi)];
                if (p) {
                    vert.uv.x = p->u0 + vert.uv.x * (p->u1 - p->u0);
                    vert.uv.y = p->v0 + vert.uv.y * (p->v1 - p->v0);
                } else {
                    // Without a place there is nothing to show, and the unmapped coordinates would
                    // draw glyphs from the atlas. Zero alpha hides the picture.
                    vert.col &= ~IM_COL32_A_MASK;
                }
            }
            cmd.TextureId = atlas_->TexID;
        }
    }
}

// Averages the block of source pixels under each output pixel. The source must have pixels, with
// four bytes for each.
DecodedImage scale_image_down(const DecodedImage& src, std::uint32_t width, std::uint32_t height) {
    DecodedImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint64_t sy0 = std::uint64_t(y) * src.height / height;
        // Blocks meet without gap or overlap: from 5 rows to 2, the first takes rows 0 and 1, the
        // second rows 2 to 4. Each has at least one row, so the division by `count` is never by
        // zero.
        const std::uint64_t sy1 = std::max(sy0 + 1, std::uint64_t(y + 1) * src.height / height);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint64_t sx0 = std::uint64_t(x) * src.width / width;
            const std::uint64_t sx1 = std::max(sx0 + 1, std::uint64_t(x + 1) * src.width / width);
            double rgb[3] = {0, 0, 0}, alpha = 0;
            for (std::uint64_t sy = sy0; sy < std::min<std::uint64_t>(sy1, src.height); ++sy)
                for (std::uint64_t sx = sx0; sx < std::min<std::uint64_t>(sx1, src.width); ++sx) {
                    const std::uint8_t* s = &src.rgba[(sy * src.width + sx) * 4];
                    // Colours are weighted by alpha so that transparent pixels do not darken
                    // edges. Opaque red beside a fully transparent black pixel gives pure red at
                    // alpha 128, not dark red.
                    for (int c = 0; c < 3; ++c) rgb[c] += double(s[c]) * s[3];
                    alpha += s[3];
                }
            const double count = double(sy1 - sy0) * double(sx1 - sx0);
            std::uint8_t* d = &out.rgba[(std::size_t(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) d[c] = alpha > 0 ? std::uint8_t(std::lround(rgb[c] / alpha)) : 0;
            d[3] = std::uint8_t(std::lround(alpha / count));
        }
    }
    return out;
}

// Returns a copy scaled to fit both limits with its proportions kept, or nothing when the picture
// is empty or already fits. A limit of 0 means none for that side.
std::optional<DecodedImage> fit_image(const DecodedImage& image, std::uint32_t max_width, std::uint32_t max_height) {
    const double fw = max_width && image.width > max_width ? double(max_width) / image.width : 1.0;
    const double fh = max_height && image.height > max_height ? double(max_height) / image.height : 1.0;
    const double f = std::min(fw, fh);
    if (f >= 1.0 || image.width == 0 || image.height == 0) return std::nullopt;
    // Flooring can reach zero on thin pictures: 4096 by 16 fitted into 64 by 64 has the factor
    // 1/64 and a height of 0.25, which is raised to 1.
    return scale_image_down(image, std::max<std::uint32_t>(1, std::uint32_t(std::floor(image.width * f))),
                            std::max<std::uint32_t>(1, std::uint32_t(std::floor(image.height * f))));
}

}  // namespace nv::kit
