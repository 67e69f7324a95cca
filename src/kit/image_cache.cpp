#include "kit/image_cache.h"

#include <fmt/format.h>

namespace nv {

namespace {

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
    for (auto& [id, e] : entries_) drop_texture(e);
    upload_ = std::move(upload);
    release_ = std::move(release);
}

void ImageCache::drop_texture(Entry& e) {
    if (e.texture && release_) release_(e.texture);
    e.texture = nullptr;
}

Result<ImageId> ImageCache::add(std::string_view uri, std::vector<std::uint8_t> bytes) {
    constexpr std::string_view scheme = "bytes://";
    if (!uri.starts_with(scheme) || uri.size() == scheme.size())
        return fail(fmt::format("Not an image URI: \"{}\"", uri));
    if (auto it = by_uri_.find(std::string(uri)); it != by_uri_.end()) {
        auto& old = entries_.at(it->second);
        if (old.bytes == bytes) return it->second;
        drop_texture(old);
        entries_.erase(it->second);
        by_uri_.erase(it);
    }
    const ImageId id = next_id_++;
    const bool vector = image_codec::is_svg(bytes);
    entries_.emplace(id, Entry{std::string(uri), std::move(bytes), vector, 0, 0, std::nullopt, nullptr});
    by_uri_.emplace(std::string(uri), id);
    return id;
}

Result<ImageId> ImageCache::add_decoded(std::string_view uri, DecodedImage pixels) {
    auto id = add(uri, {});
    if (!id) return id;
    Entry& e = entries_.at(*id);
    drop_texture(e);
    e.decoded = Result<DecodedImage>(std::move(pixels));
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
    by_uri_.erase(it->second.uri);
    entries_.erase(it);
}

Result<const DecodedImage*> ImageCache::image(ImageId id, std::uint32_t width, std::uint32_t height) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return fail(fmt::format("No image with id {}", id));
    Entry& e = it->second;
    // Only vector images depend on the size asked for; raster ones decode once.
    const bool resized = e.vector && width && height && (width != e.width || height != e.height);
    if (!e.decoded || resized) {
        drop_texture(e);
        e.decoded = image_codec::decode(e.bytes, width, height);
        e.width = width;
        e.height = height;
    }
    if (!e.decoded->has_value()) return fail(e.decoded->error());
    return &**e.decoded;
}

Result<ImageTexture> ImageCache::texture(ImageId id, std::uint32_t width, std::uint32_t height) {
    auto img = image(id, width, height);
    if (!img) return fail(img.error());
    Entry& e = entries_.at(id);
    if (!e.texture) {
        if (!upload_) return fail("No renderer to upload images to");
        e.texture = upload_(id, **img);
        if (!e.texture) return fail(fmt::format("Could not make a texture for \"{}\"", e.uri));
    }
    return e.texture;
}

}  // namespace nv
