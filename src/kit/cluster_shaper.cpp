/*
 * Turns a grapheme cluster into a small white texture with its placement. ClusterTextures::get
 * answers from its cache; on a miss ClusterShaper::render finds a face through face_for, shapes
 * the cluster with HarfBuzz and merges the FreeType bitmaps of its glyphs into one. Loaded faces
 * are kept until the shaper goes, which keeps the plain pointers in by_block_ valid. Font lookups
 * draw on a budget that get renews per frame, and a cluster that runs out of it is left uncached
 * for a later try.
 */
#include "kit/cluster_shaper.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/fs.h"
#include "util/utf8.h"

namespace nv::kit {

namespace {

// FreeType's reads of a font file, through the descriptor the platform
// opened. A count of 0 is a seek, which answers 0 when it lands in the file.
unsigned long read_font_bytes(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    if (count == 0) return offset <= stream->size ? 0 : 1;
    const int fd = static_cast<int>(stream->descriptor.value);
    unsigned long done = 0;
    while (done < count) {
        // pread may return less than asked, so the loop goes on until the count is met. End of
        // file or an error stops it, and FreeType takes the short count as a failed read.
        const ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<unsigned long>(n);
    }
    return done;
}

}  // namespace

struct ClusterShaper::Face {
    // The font file is opened by the platform, so a path that is no regular
    // file (a FIFO would make FreeType's own open wait) is refused at once.
    platform::Fd file;
    // FreeType keeps a pointer to this record for as long as the face is open, so a Face must not
    // move in memory; faces_ holds each one through a unique_ptr.
    FT_StreamRec stream{};
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    int half_px = 0;  // the size the face is set to

    bool open(FT_Library library, const platform::FontFile& font_file) {
        auto opened = platform::open_regular_file(font_file.path, platform::Links::follow);
        if (!opened) return false;
        struct stat st {};
        if (::fstat(opened->get(), &st) != 0) return false;
        file = std::move(*opened);
        stream.descriptor.value = file.get();
        stream.size = static_cast<unsigned long>(st.st_size);
        stream.read = read_font_bytes;
        FT_Open_Args args{};
        args.flags = FT_OPEN_STREAM;
        args.stream = &stream;
        return FT_Open_Face(library, &args, font_file.face_index, &face) == 0;
    }
    // Runs before the members are destroyed, so the descriptor is still open while FreeType closes
    // the face. The HarfBuzz font has a reference of its own to the face and gives it up first.
    ~Face() {
        if (font) hb_font_destroy(font);
        if (face) FT_Done_Face(face);
    }
    // Glyph 0 is the font's missing glyph, so one such char rules the face out.
    bool holds(std::u32string_view chars) const {
        return std::all_of(chars.begin(), chars.end(), [&](char32_t c) { return FT_Get_Char_Index(face, c) != 0; });
    }
    void set_size(float pixel_size) {
        // Sizes go in half pixels from 1 to 256 px: 14.3 becomes 29 halves, which is 14.5 px.
        const int half = std::clamp(static_cast<int>(std::lround(pixel_size * 2.0f)), 2, 512);
        if (half == half_px) return;
        half_px = half;
        // Sized as the atlas sizes its fonts: the ascender to descender
        // span is the pixel size, not the em.
        FT_Size_RequestRec req{};
        req.type = FT_SIZE_REQUEST_TYPE_CELL;
        // FreeType counts in 1/64 pixel, so half a pixel is 32 units: 14 px is 28 * 32 = 896.
        req.height = static_cast<FT_Long>(half) * 32;
        FT_Request_Size(face, &req);
        // HarfBuzz keeps the scale it took from the face; without this call it would go on placing
        // glyphs for the old size.
        hb_ft_font_changed(font);
    }
};

ClusterShaper::ClusterShaper(FindFont find) : find_(std::move(find)) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) == 0) library_ = lib;
}

ClusterShaper::~ClusterShaper() {
    // The faces must go first: FT_Done_FreeType frees the faces still open in the library, and
    // members would otherwise be destroyed only after this body.
    faces_.clear();
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

ClusterShaper::Face* ClusterShaper::face_for(std::u32string_view cluster) {
    if (!library_ || cluster.empty()) return nullptr;
    char32_t first = cluster[0];
    // The first char outside ASCII picks the block, so a cluster that starts with an ASCII base is
    // filed under its mark's script. U+0915 >> 7 is 0x12, the block from U+0900 to U+097F.
    for (char32_t c : cluster)
        if (c >= 0x80) {
            first = c;
            break;
        }
    const char32_t block = first >> 7;
    if (auto it = by_block_.find(block); it != by_block_.end()) {
        // A null entry is final for this shaper: later clusters of the block are refused without
        // another lookup.
        if (!it->second) return nullptr;
        if (it->second->holds(cluster)) return it->second;
    }
    for (auto& f : faces_)
        if (f->holds(cluster)) return by_block_.emplace(block, f.get()).first->second;
    // Nothing is recorded for the block here, since a null entry would turn a delay into a lasting
    // refusal.
    if (budget_ <= 0) {
        deferred_ = true;
        return nullptr;
    }
    --budget_;
    ++lookups_;
    std::optional<platform::FontFile> file = find_ ? find_(cluster) : std::nullopt;
    Face* made = nullptr;
    if (file) {
        auto face = std::make_unique<Face>();
        if (face->open(static_cast<FT_Library>(library_), *file)) {
            face->font = hb_ft_font_create_referenced(face->face);
            // The HarfBuzz font has to exist by now, because set_size tells it of the change.
            face->set_size(14.0f);
            if (face->font && face->holds(cluster)) {
                made = face.get();
                faces_.push_back(std::move(face));
            }
        }
    }
    // The block may already have a face that lacks this cluster. A newly found font takes its
    // place, while a failed lookup leaves it for the clusters it does hold.
    auto [it, fresh] = by_block_.emplace(block, made);
    if (!fresh && made) it->second = made;
    return made;
}

std::optional<std::vector<ClusterShaper::Glyph>> ClusterShaper::shape(std::u32string_view cluster, float pixel_size) {
    Face* f = face_for(cluster);
    if (!f) return std::nullopt;
    return shape_in(f, cluster, pixel_size);
}

std::vector<ClusterShaper::Glyph> ClusterShaper::shape_in(Face* f, std::u32string_view cluster, float pixel_size) {
    // One face serves all sizes, so the size is set before each shaping; render also relies on it
    // when it loads the glyphs afterwards.
    f->set_size(pixel_size);
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(cluster.data()), static_cast<int>(cluster.size()),
                        0, static_cast<int>(cluster.size()));
    // Fills in the script, direction and language from the text. hb_shape needs a direction, and
    // the script decides which shaping rules apply.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(f->font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    std::vector<Glyph> out;
    float pen = 0;
    for (unsigned i = 0; i < n; ++i) {
        // After shaping, codepoint holds a glyph number, not a char. Positions are in 1/64 pixel,
        // and the offset shifts this glyph without moving the pen; an advance of 640 moves the pen
        // by 10.
        out.push_back({info[i].codepoint, pen + static_cast<float>(pos[i].x_offset) / 64.0f,
                       static_cast<float>(pos[i].y_offset) / 64.0f});
        pen += static_cast<float>(pos[i].x_advance) / 64.0f;
    }
    // The pen's end travels as one more, glyphless entry.
    out.push_back({0, pen, 0});
    hb_buffer_destroy(buf);
    return out;
}

std::uint32_t ClusterShaper::glyph_index(std::u32string_view cluster, char32_t c) {
    Face* f = face_for(cluster);
    return f ? FT_Get_Char_Index(f->face, c) : 0;
}

std::optional<ClusterBitmap> ClusterShaper::render(std::u32string_view cluster, float pixel_size) {
    Face* f = face_for(cluster);
    if (!f) return std::nullopt;
    auto glyphs = shape_in(f, cluster, pixel_size);
    ClusterBitmap out;
    // shape_in ends its list with the pen's end, so back() is valid even without glyphs. The entry
    // is removed so that it is not drawn as glyph 0.
    out.advance = glyphs.back().x;
    glyphs.pop_back();

    struct Ink {
        // The box of one glyph in whole pixels from the pen's start, with top measured upwards
        // from the baseline.
        int x = 0, top = 0, w = 0, h = 0;
        std::vector<std::uint8_t> alpha;
    };
    std::vector<Ink> inks;
    for (const Glyph& g : glyphs) {
        // A glyph that cannot be loaded or rendered is left out and the others are still drawn.
        // Each load overwrites the face's single glyph slot, which is why the pixels are copied
        // into the Ink.
        if (FT_Load_Glyph(f->face, g.index, FT_LOAD_DEFAULT) != 0) continue;
        if (FT_Render_Glyph(f->face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bm = f->face->glyph->bitmap;
        if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
        Ink ink;
        ink.x = static_cast<int>(std::lround(g.x)) + f->face->glyph->bitmap_left;
        ink.top = static_cast<int>(std::lround(g.y)) + f->face->glyph->bitmap_top;
        ink.w = static_cast<int>(bm.width);
        ink.h = static_cast<int>(bm.rows);
        ink.alpha.resize(static_cast<std::size_t>(ink.w) * static_cast<std::size_t>(ink.h));
        for (int y = 0; y < ink.h; ++y) {
            // The pitch is the step between rows and can exceed the width. A negative one means
            // the rows are stored bottom first, so they are taken from the far end and alpha comes
            // out top row first.
            const unsigned char* row = bm.pitch >= 0 ? bm.buffer + y * bm.pitch
                                                     : bm.buffer + (ink.h - 1 - y) * -bm.pitch;
            std::copy(row, row + ink.w, ink.alpha.begin() + static_cast<std::ptrdiff_t>(y) * ink.w);
        }
        inks.push_back(std::move(ink));
    }
    if (inks.empty()) return out;  // blank: nothing to draw, the advance still holds
    // The union of all boxes, with y upwards. A box at x 0, top 10, 8 x 10 and one at x 5, top 14,
    // 6 x 3 give left 0, right 11, top 14, bottom 0: a bitmap of 11 x 14 in which the first box
    // starts at row 4.
    int left = inks[0].x, right = inks[0].x + inks[0].w, top = inks[0].top, bottom = inks[0].top - inks[0].h;
    for (const Ink& i : inks) {
        left = std::min(left, i.x);
        right = std::max(right, i.x + i.w);
        top = std::max(top, i.top);
        bottom = std::min(bottom, i.top - i.h);
    }
    out.width = right - left;
    out.height = top - bottom;
    out.left = static_cast<float>(left);
    out.top = static_cast<float>(top);
    out.alpha.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
    for (const Ink& i : inks)
        for (int y = 0; y < i.h; ++y)
            for (int x = 0; x < i.w; ++x) {
                std::uint8_t& d = out.alpha[static_cast<std::size_t>((top - i.top + y) * out.width + (i.x - left + x))];
                // Where glyphs overlap the stronger coverage wins; a plain sum could run past 255.
                d = std::max(d, i.alpha[static_cast<std::size_t>(y * i.w + x)]);
            }
    return out;
}

ClusterTextures::ClusterTextures(ImageCache& images, std::unique_ptr<ClusterShaper> shaper, std::size_t capacity)
    : images_(images), shaper_(std::move(shaper)), capacity_(std::max<std::size_t>(1, capacity)) {}

// Hands the textures back to the image cache, which must therefore outlive this object.
ClusterTextures::~ClusterTextures() {
    for (auto& [key, slot] : map_)
        if (slot.entry.image) images_.remove(slot.entry.image);
}

const ClusterTextures::Entry& ClusterTextures::get(std::string_view cluster_utf8, float pixel_size,
                                                   std::uint64_t frame) {
    // Rounded and clamped as in Face::set_size, so sizes that render alike share an entry: 14.0
    // and 14.2 both become 28.
    Key key{std::string(cluster_utf8), std::clamp(static_cast<int>(std::lround(pixel_size * 2.0f)), 2, 512)};
    if (auto it = map_.find(key); it != map_.end()) {
        // splice moves the list node without invalidating iterators, so the slot's stored position
        // stays good.
        order_.splice(order_.begin(), order_, it->second.order);
        it->second.frame = frame;
        return it->second.entry;
    }
    // The first miss of a frame renews the budget, and all later misses of that frame share it.
    // Hits do not touch it.
    if (frame != budget_frame_) {
        budget_frame_ = frame;
        shaper_->set_lookup_budget(kLookupsPerFrame);
    }
    Entry entry;
    // The flag stays set once raised, so it is cleared here to speak for this cluster alone.
    shaper_->clear_deferred();
    auto bm = shaper_->render(utf8::decode(cluster_utf8), static_cast<float>(key.half_px) / 2.0f);
    if (shaper_->deferred()) {
        // Tried again in a later frame.
        static const Entry unshaped;
        return unshaped;
    }
    // Without a font the entry is still stored, with shaped false, so the cluster is not tried
    // again while it stays cached.
    if (bm) {
        entry.shaped = true;
        entry.width = bm->width;
        entry.height = bm->height;
        entry.left = bm->left;
        entry.top = bm->top;
        entry.advance = bm->advance;
        if (bm->width > 0 && bm->height > 0) {
            DecodedImage img;
            img.width = static_cast<std::uint32_t>(bm->width);
            img.height = static_cast<std::uint32_t>(bm->height);
            // All channels start at 255 and the coverage then replaces alpha, which leaves white
            // pixels that take on the tint.
            img.rgba.resize(bm->alpha.size() * 4, 255);
            for (std::size_t i = 0; i < bm->alpha.size(); ++i) img.rgba[i * 4 + 3] = bm->alpha[i];
            // The running number gives a cluster made again after being dropped a name not used
            // before. If adding fails, image stays 0.
            if (auto id = images_.add_decoded(fmt::format("bytes://shaped-cluster/{}", next_uri_++), std::move(img)))
                entry.image = *id;
        }
    }
    // Goes into the list first, because the slot stores the iterator to this new front node.
    order_.push_front(key);
    auto [it, _] = map_.emplace(std::move(key), Slot{entry, frame, order_.begin()});
    // The new slot carries the current frame, so trim stops before reaching it and the iterator
    // returned from stays valid.
    trim(frame);
    return it->second.entry;
}

void ClusterTextures::trim(std::uint64_t frame) {
    while (map_.size() > capacity_) {
        auto it = map_.find(order_.back());
        // In frame 10 an entry last drawn in frame 9 stays and one from frame 8 goes. Adding to
        // the stored frame, not subtracting from the current one, avoids wrapping below zero in
        // frame 0. The cache may thus stay above its capacity for a while.
        if (it->second.frame + 1 >= frame) return;  // drawn lately, as is everything newer
        if (it->second.entry.image) images_.remove(it->second.entry.image);
        map_.erase(it);
        order_.pop_back();
    }
}

}  // namespace nv::kit
