/*
 * Turns encoded pictures into straight RGBA pixels and RGBA pixels back into picture files,
 * leaving the format work to libwebp, librsvg with cairo, and stb. decode picks a path from the
 * leading bytes; each path finds the picture's size, passes it through check_size and only then
 * lets pixels be allocated. Library objects sit in unique_ptrs with their matching free function,
 * so early failure returns release them too, and the pixels end up in the DecodedImage's own
 * vector. encode goes the other way, with stb handing its output to append_to.
 */
#include "kit/image_codec.h"

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

namespace nv::image_codec {
namespace {

Status check_size(std::uint64_t width, std::uint64_t height, std::uint64_t max_decoded_bytes) {
    // 64-bit product: two 32-bit sides cannot overflow it.
    if (width == 0 || height == 0) return fail("Image has no pixels");
    // The cap counts bytes and an RGBA pixel takes 4, hence the division: the default 268435456
    // bytes allow 67108864 pixels, so 8192x8192 passes and 8193x8192 fails. Holding each side
    // within int also lets decode_svg cast it for cairo unchanged.
    if (width > std::uint64_t(std::numeric_limits<int>::max()) ||
        height > std::uint64_t(std::numeric_limits<int>::max()) || width * height > max_decoded_bytes / 4)
        return fail(fmt::format("Image too large to decode: {}x{} pixels", width, height));
    return {};
}

bool starts_with(std::span<const std::uint8_t> b, std::string_view s) {
    // The length test comes first, so the view never reaches past the end of the bytes.
    return b.size() >= s.size() && std::string_view(reinterpret_cast<const char*>(b.data()), s.size()) == s;
}

bool is_webp(std::span<const std::uint8_t> bytes) {
    // A 4-byte length lies between the two tags, so the second starts at byte 8 and 12 bytes are
    // needed before subspan(8) may be compared.
    return bytes.size() >= 12 && starts_with(bytes, "RIFF") && starts_with(bytes.subspan(8), "WEBP");
}

Result<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes, std::uint64_t max_decoded_bytes) {
    int w = 0, h = 0;
    // Reads only the header, so a picture over the cap is turned away before WebPDecodeRGBA
    // allocates its pixels.
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return fail("Damaged WebP image");
    if (auto ok = check_size(std::uint64_t(w), std::uint64_t(h), max_decoded_bytes); !ok) return fail(ok.error());
    std::unique_ptr<std::uint8_t, void (*)(void*)> px(WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h), WebPFree);
    if (!px) return fail("Damaged WebP image");
    DecodedImage img{std::uint32_t(w), std::uint32_t(h), {}};
    img.rgba.assign(px.get(), px.get() + std::size_t(w) * std::size_t(h) * 4);
    return img;
}

Result<DecodedImage> decode_stb(std::span<const std::uint8_t> bytes, std::uint64_t max_decoded_bytes) {
    // stb takes the length as an int; a longer file would not survive the cast below.
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) return fail("Image file too large");
    const int len = int(bytes.size());
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp))
        return fail(fmt::format("Unreadable image: {}", stbi_failure_reason() ? stbi_failure_reason() : "unknown"));
    if (auto ok = check_size(std::uint64_t(w), std::uint64_t(h), max_decoded_bytes); !ok) return fail(ok.error());
    // The final 4 asks for four channels whatever the file holds, while comp still reports the
    // file's own count. The copy below relies on it: a grey 10x10 picture yields 400 bytes.
    std::unique_ptr<stbi_uc, void (*)(void*)> px(stbi_load_from_memory(bytes.data(), len, &w, &h, &comp, 4),
                                                stbi_image_free);
    if (!px)
        return fail(fmt::format("Damaged image: {}", stbi_failure_reason() ? stbi_failure_reason() : "unknown"));
    DecodedImage img{std::uint32_t(w), std::uint32_t(h), {}};
    img.rgba.assign(px.get(), px.get() + std::size_t(w) * std::size_t(h) * 4);
    return img;
}

Result<DecodedImage> decode_svg(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                std::uint64_t max_decoded_bytes) {
    // Must be null when passed in. On failure the caller owns the error, so its message is copied
    // before it is freed.
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, void (*)(void*)> svg(rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error),
                                                    g_object_unref);
    if (!svg) {
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail("Damaged SVG image: " + why);
    }
    // One zero side discards both: 300x0 renders at the document's own size, not 300 wide.
    // Fractions round up, so 100.2x50 becomes 101x50.
    if (width == 0 || height == 0) {
        double w = 0, h = 0;
        // Written as a negated test so that a NaN size fails too.
        if (!rsvg_handle_get_intrinsic_size_in_pixels(svg.get(), &w, &h) || !(w >= 1 && h >= 1))
            return fail("SVG image has no size of its own; give one");
        // Converting a double beyond the uint32 range is undefined, so this comes before the
        // casts; check_size then applies the real cap.
        if (w > double(std::numeric_limits<std::uint32_t>::max()) || h > double(std::numeric_limits<std::uint32_t>::max()))
            return fail(fmt::format("Image too large to decode: {}x{} pixels", w, h));
        width = std::uint32_t(std::ceil(w));
        height = std::uint32_t(std::ceil(h));
    }
    if (auto ok = check_size(width, height, max_decoded_bytes); !ok) return fail(ok.error());

    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)), cairo_surface_destroy);
    // cairo_image_surface_create never returns null; a failure shows only in the surface's status.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("Out of memory rendering SVG image");
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(surface.get()), cairo_destroy);
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    if (!rsvg_handle_render_document(svg.get(), cr.get(), &viewport, &error)) {
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail("Damaged SVG image: " + why);
    }
    // Completes any drawing cairo still holds back before the pixels are read directly.
    cairo_surface_flush(surface.get());

    // Cairo holds premultiplied native-endian ARGB; textures want straight RGBA.
    DecodedImage img{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows start stride bytes apart, a distance cairo chooses, so it is not assumed to be
        // width * 4.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
            std::uint8_t* out = &img.rgba[(std::size_t(y) * width + x) * 4];
            // Undoes the premultiplication, with a / 2 rounding to nearest: alpha 128 and a stored
            // 64 give (64 * 255 + 64) / 128 = 128. A premultiplied channel is at most its alpha,
            // so the result stays within 255. Alpha 0 would divide by zero and gives 0.
            auto straight = [a](std::uint32_t c) { return std::uint8_t(a ? (c * 255 + a / 2) / a : 0); };
            out[0] = straight((p >> 16) & 0xFF);
            out[1] = straight((p >> 8) & 0xFF);
            out[2] = straight(p & 0xFF);
            out[3] = std::uint8_t(a);
        }
    }
    return img;
}

// stb may call this many times for one picture; appending in call order builds the file. ctx is
// the vector that encode passes.
void append_to(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

}  // namespace

bool is_svg(std::span<const std::uint8_t> bytes) {
    // Only the first 4096 bytes are searched, so an svg tag after a longer prologue is not found
    // and decode goes on to stb. The tag need not come first, which lets an XML declaration
    // precede it.
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4096));
    const auto first = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    return first != std::string_view::npos && head[first] == '<' && head.find("<svg") != std::string_view::npos;
}

Result<DecodedImage> decode(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                            std::uint64_t max_decoded_bytes) {
    // The order below matters: stb is the fallback for whatever is neither WebP nor SVG, and it
    // reports what it cannot read.
    if (bytes.empty()) return fail("Empty image");
    if (is_webp(bytes)) return decode_webp(bytes, max_decoded_bytes);
    if (is_svg(bytes)) return decode_svg(bytes, width, height, max_decoded_bytes);
    return decode_stb(bytes, max_decoded_bytes);
}

Result<std::vector<std::uint8_t>> encode(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                                         Format format) {
    const std::uint64_t stride = std::uint64_t(width) * 4;
    if (width == 0 || height == 0) return fail("Image has no pixels");
    // stb takes the sides and stride as int. The widest row accepted is 536870911 pixels, or
    // 2147483644 bytes. These bounds also keep stride * height within 64 bits.
    if (stride > std::uint64_t(std::numeric_limits<int>::max()) ||
        height > std::uint32_t(std::numeric_limits<int>::max()))
        return fail(fmt::format("Image too large to encode: {}x{} pixels", width, height));
    // stb is given no buffer length and reads as much as the sides imply, so a mismatch has to be
    // caught here.
    if (rgba.size() != stride * height)
        return fail(fmt::format("{} bytes are no {}x{} RGBA image", rgba.size(), width, height));
    std::vector<std::uint8_t> out;
    const int w = int(width), h = int(height);
    int ok = 0;
    switch (format) {
        case Format::Png: ok = stbi_write_png_to_func(append_to, &out, w, h, 4, rgba.data(), int(stride)); break;
        case Format::Bmp: ok = stbi_write_bmp_to_func(append_to, &out, w, h, 4, rgba.data()); break;
        case Format::Tga: ok = stbi_write_tga_to_func(append_to, &out, w, h, 4, rgba.data()); break;
        case Format::Jpeg: ok = stbi_write_jpg_to_func(append_to, &out, w, h, 4, rgba.data(), 95); break;
    }
    // ok is still 0 when the format matches no case. Bytes written before a failure are dropped
    // with out.
    if (!ok) return fail("Could not encode the image");
    return out;
}

}  // namespace nv::image_codec
