/*
 * Keeps images by URI and id, decodes their bytes when pixels or a texture are asked for, and
 * holds the decoded pixels and textures within a byte budget. A request through `texture` goes
 * through `image` for pixels, then to the renderer's upload callback. Every change to an entry's
 * pixels or texture must be followed by `account`, which keeps the shared total that `trim`
 * compares with the budget. Source bytes are not counted.
 */
#include "kit/image_cache.h"

#include <fmt/format.h>

#include <algorithm>

namespace nv {

namespace {

// An empty callback stays empty, because `texture` tests for a missing renderer; a lambda wrapped
// around it would pass that test and throw when called.
KeyedImageUpload keyed(ImageUpload upload) {
    if (!upload) return {};
    return [u = std::move(upload)](ImageId, const DecodedImage& img) { return u(img); };
}

}  // namespace

ImageCache::ImageCache(ImageUpload upload, ImageRelease release)
    : upload_(keyed(std::move(upload))), release_(std::move(release)) {}

ImageCache::~ImageCache() {
    for (auto& [id, e] : entries_) drop_texture(e);
}

void ImageCache::set_renderer(ImageUpload upload, ImageRelease release) {
    set_keyed_renderer(keyed(std::move(upload)), std::move(release));
}

void ImageCache::set_keyed_renderer(KeyedImageUpload upload, ImageRelease release) {
    // Textures go back through the old release callback, so this must come before the callbacks
    // are replaced.
    for (auto& [id, e] : entries_) drop_texture(e);
    upload_ = std::move(upload);
    release_ = std::move(release);
}

void ImageCache::set_budget(std::uint64_t bytes) {
    budget_ = bytes;
    trim();
}

bool ImageCache::held(ImageId id) const {
    auto it = entries_.find(id);
    return it != entries_.end() && it->second.charged > 0;
}

void ImageCache::drop_texture(Entry& e) {
    if (e.texture && release_) release_(e.texture);
    e.texture = nullptr;
    e.texture_bytes = 0;
    account(e);
}

// Swaps the entry's old charge for its present one, so calling it twice is harmless. A failed
// decode counts as no pixels.
void ImageCache::account(Entry& e) {
    const std::uint64_t pixels = e.decoded && e.decoded->has_value() ? (*e.decoded)->rgba.size() : 0;
    const std::uint64_t now = pixels + e.texture_bytes;
    held_ = held_ - e.charged + now;
    e.charged = now;
}

void ImageCache::touch(Entry& e) {
    e.drawn_in = frame_ + 1;
    e.last_use = ++uses_;
}

// Frees the least recently used entries until the total fits. `keep` and entries touched in the
// current frame are passed over, so the total can stay above the budget.
void ImageCache::trim(ImageId keep) {
    if (held_ <= budget_) return;
    std::vector<std::pair<std::uint64_t, ImageId>> victims;  // (last use, id): oldest first
    for (const auto& [id, e] : entries_)
        if (id != keep && e.drawn_in != frame_ + 1 && (e.texture || (e.remade && e.charged > 0)))
            victims.emplace_back(e.last_use, id);
    std::sort(victims.begin(), victims.end());
    for (const auto& [use, id] : victims) {
        if (held_ <= budget_) break;
        Entry& e = entries_.at(id);
        drop_texture(e);
        // Pixels go only where they can be decoded again from the bytes.
        if (e.remade && e.decoded && e.decoded->has_value()) {
            e.decoded.reset();
            account(e);
        }
    }
}

Result<ImageId> ImageCache::add(std::string_view uri, std::vector<std::uint8_t> bytes,
                                std::uint64_t max_decoded_bytes) {
    constexpr std::string_view scheme = "bytes://";
    if (!uri.starts_with(scheme) || uri.size() == scheme.size())
        return fail(fmt::format("Not an image URI: \"{}\"", uri));
    if (auto it = by_uri_.find(std::string(uri)); it != by_uri_.end()) {
        auto& old = entries_.at(it->second);
        // The same bytes keep the id and its decoded state; other bytes get a new id, and the old
        // one stops resolving.
        if (old.bytes == bytes) return it->second;
        remove(it->second);
    }
    const ImageId id = next_id_++;
    Entry e;
    e.uri = std::string(uri);
    // Must read the bytes before the next line moves them away.
    e.vector = image_codec::is_svg(bytes);
    e.bytes = std::move(bytes);
    e.max_decoded = max_decoded_bytes;
    entries_.emplace(id, std::move(e));
    by_uri_.emplace(std::string(uri), id);
    return id;
}

Result<ImageId> ImageCache::add(std::string_view uri, std::vector<std::uint8_t> bytes, DecodedImage pixels,
                                std::uint64_t max_decoded_bytes) {
    auto id = add(uri, std::move(bytes), max_decoded_bytes);
    if (!id) return id;
    Entry& e = entries_.at(*id);
    if (!e.decoded && !e.texture) {
        e.decoded = Result<DecodedImage>(std::move(pixels));
        account(e);
        trim(*id);
    }
    return id;
}

Result<ImageId> ImageCache::add_decoded(std::string_view uri, DecodedImage pixels) {
    auto id = add(uri, {});
    if (!id) return id;
    Entry& e = entries_.at(*id);
    // The id may be an existing one whose texture still shows the previous pixels.
    drop_texture(e);
    e.remade = false;
    e.decoded = Result<DecodedImage>(std::move(pixels));
    account(e);
    trim(*id);
    return id;
}

std::optional<ImageId> ImageCache::find(std::string_view uri) const {
    auto it = by_uri_.find(std::string(uri));
    if (it == by_uri_.end()) return std::nullopt;
    return it->second;
}

void ImageCache::remove(ImageId id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    drop_texture(it->second);
    // The texture's share is already off the total; this takes off the pixels.
    held_ -= it->second.charged;
    by_uri_.erase(it->second.uri);
    entries_.erase(it);
}

namespace {

// A vector image asked for at another size than it was drawn at.
bool resized(bool vector, std::uint32_t had_w, std::uint32_t had_h, std::uint32_t w, std::uint32_t h) {
    // A zero side means no particular size: a vector drawn at 32x32 is redrawn for 64x64 but kept
    // for 0x0.
    return vector && w && h && (w != had_w || h != had_h);
}

}  // namespace

// The pointer refers to the cache's own pixels, so a later `texture`, trim or removal can end it.
// A failed decode is stored too and not retried at the same size.
Result<const DecodedImage*> ImageCache::image(ImageId id, std::uint32_t width, std::uint32_t height) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return fail(fmt::format("No image with id {}", id));
    Entry& e = it->second;
    touch(e);
    // Only vector images depend on the size asked for; raster ones decode once.
    const bool stale = resized(e.vector, e.width, e.height, width, height);
    if (stale) drop_texture(e);
    if (!e.decoded || stale) {
        e.decoded = image_codec::decode(e.bytes, width, height, e.max_decoded);
        e.width = width;
        e.height = height;
        account(e);
        trim(id);
    }
    if (!e.decoded->has_value()) return fail(e.decoded->error());
    return &**e.decoded;
}

Result<ImageTexture> ImageCache::texture(ImageId id, std::uint32_t width, std::uint32_t height) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return fail(fmt::format("No image with id {}", id));
    Entry& e = it->second;
    if (e.texture && !resized(e.vector, e.width, e.height, width, height)) {
        touch(e);
        return e.texture;
    }
    auto img = image(id, width, height);
    if (!img) return fail(img.error());
    if (!upload_) return fail("No renderer to upload images to");
    e.texture = upload_(id, **img);
    if (!e.texture) return fail(fmt::format("Could not make a texture for \"{}\"", e.uri));
    e.texture_bytes = (*img)->rgba.size();
    // The texture has the pixels now; what has bytes is decoded again when
    // its pixels are asked for.
    if (e.remade) e.decoded.reset();
    // For a 64x64 RGBA image, `image` charged 16384 bytes; the texture now takes over that charge
    // if the pixels were dropped, otherwise both count, 32768.
    account(e);
    trim(id);
    return e.texture;
}

}  // namespace nv
