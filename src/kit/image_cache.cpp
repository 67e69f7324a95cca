#include "kit/image_cache.h"

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>
#include <stb_image.h>
#include <webp/decode.h>

#include <cmath>
#include <limits>

namespace nv {
namespace image_cache {
namespace {

Status check_size(std::uint64_t width, std::uint64_t height) {
    // 64-bit product: two 32-bit sides cannot overflow it.
    if (width == 0 || height == 0) return fail("Image has no pixels");
    if (width > std::uint64_t(std::numeric_limits<int>::max()) ||
        height > std::uint64_t(std::numeric_limits<int>::max()) || width * height > kMaxDecodedBytes / 4)
        return fail(fmt::format("Image too large to decode: {}x{} pixels", width, height));
    return {};
}

bool starts_with(std::span<const std::uint8_t> b, std::string_view s) {
    return b.size() >= s.size() && std::string_view(reinterpret_cast<const char*>(b.data()), s.size()) == s;
}

}  // namespace

bool is_svg(std::span<const std::uint8_t> bytes) {
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4096));
    const auto first = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    return first != std::string_view::npos && head[first] == '<' && head.find("<svg") != std::string_view::npos;
}

namespace {

Result<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes) {
    int w = 0, h = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return fail("Damaged WebP image");
    if (auto ok = check_size(std::uint64_t(w), std::uint64_t(h)); !ok) return fail(ok.error());
    std::unique_ptr<std::uint8_t, void (*)(void*)> px(WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h), WebPFree);
    if (!px) return fail("Damaged WebP image");
    DecodedImage img{std::uint32_t(w), std::uint32_t(h), {}};
    img.rgba.assign(px.get(), px.get() + std::size_t(w) * std::size_t(h) * 4);
    return img;
}

Result<DecodedImage> decode_stb(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) return fail("Image file too large");
    const int len = int(bytes.size());
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp))
        return fail(fmt::format("Unreadable image: {}", stbi_failure_reason() ? stbi_failure_reason() : "unknown"));
    if (auto ok = check_size(std::uint64_t(w), std::uint64_t(h)); !ok) return fail(ok.error());
    std::unique_ptr<stbi_uc, void (*)(void*)> px(stbi_load_from_memory(bytes.data(), len, &w, &h, &comp, 4),
                                                stbi_image_free);
    if (!px)
        return fail(fmt::format("Damaged image: {}", stbi_failure_reason() ? stbi_failure_reason() : "unknown"));
    DecodedImage img{std::uint32_t(w), std::uint32_t(h), {}};
    img.rgba.assign(px.get(), px.get() + std::size_t(w) * std::size_t(h) * 4);
    return img;
}

Result<DecodedImage> decode_svg(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, void (*)(void*)> svg(rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error),
                                                    g_object_unref);
    if (!svg) {
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail("Damaged SVG image: " + why);
    }
    if (width == 0 || height == 0) {
        double w = 0, h = 0;
        if (!rsvg_handle_get_intrinsic_size_in_pixels(svg.get(), &w, &h) || !(w >= 1 && h >= 1))
            return fail("SVG image has no size of its own; give one");
        if (w > double(std::numeric_limits<std::uint32_t>::max()) || h > double(std::numeric_limits<std::uint32_t>::max()))
            return fail(fmt::format("Image too large to decode: {}x{} pixels", w, h));
        width = std::uint32_t(std::ceil(w));
        height = std::uint32_t(std::ceil(h));
    }
    if (auto ok = check_size(width, height); !ok) return fail(ok.error());

    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)), cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("Out of memory rendering SVG image");
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(surface.get()), cairo_destroy);
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    if (!rsvg_handle_render_document(svg.get(), cr.get(), &viewport, &error)) {
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail("Damaged SVG image: " + why);
    }
    cairo_surface_flush(surface.get());

    // Cairo holds premultiplied native-endian ARGB; textures want straight RGBA.
    DecodedImage img{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
            std::uint8_t* out = &img.rgba[(std::size_t(y) * width + x) * 4];
            auto straight = [a](std::uint32_t c) { return std::uint8_t(a ? (c * 255 + a / 2) / a : 0); };
            out[0] = straight((p >> 16) & 0xFF);
            out[1] = straight((p >> 8) & 0xFF);
            out[2] = straight(p & 0xFF);
            out[3] = std::uint8_t(a);
        }
    }
    return img;
}

}  // namespace

Result<DecodedImage> decode(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    if (bytes.empty()) return fail("Empty image");
    if (starts_with(bytes, "RIFF") && bytes.size() >= 12 && starts_with(bytes.subspan(8), "WEBP"))
        return decode_webp(bytes);
    if (is_svg(bytes)) return decode_svg(bytes, width, height);
    return decode_stb(bytes);
}

}  // namespace image_cache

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
    const bool vector = image_cache::is_svg(bytes);
    entries_.emplace(id, Entry{std::string(uri), std::move(bytes), vector, 0, 0, std::nullopt, nullptr});
    by_uri_.emplace(std::string(uri), id);
    return id;
}

std::optional<ImageId> ImageCache::find(std::string_view uri) const {
    auto it = by_uri_.find(std::string(uri));
    if (it == by_uri_.end()) return std::nullopt;
    return it->second;
}

Result<const DecodedImage*> ImageCache::image(ImageId id, std::uint32_t width, std::uint32_t height) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return fail(fmt::format("No image with id {}", id));
    Entry& e = it->second;
    // Only vector images depend on the size asked for; raster ones decode once.
    const bool resized = e.vector && width && height && (width != e.width || height != e.height);
    if (!e.decoded || resized) {
        drop_texture(e);
        e.decoded = image_cache::decode(e.bytes, width, height);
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
