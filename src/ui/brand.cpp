/*
 * Supplies the embedded logo in two ways. paint_logo registers the drawings with the GUI's image
 * cache and asks it for a texture at framebuffer resolution, while window_icon decodes the bytes
 * directly and needs no cache. Both paths find their bytes through image_bytes.
 */
#include "ui/brand.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "embedded/brand_assets.h"

namespace nv::brand {

namespace {

// A view of the same memory, not a copy.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string_view logo_uri(bool dark) { return dark ? kLogoUri : kLogoLightUri; }

std::optional<std::string_view> image_bytes(std::string_view uri) {
    constexpr std::string_view kPrefix = "bytes://brand/";
    if (!uri.starts_with(kPrefix)) return std::nullopt;
    // Embedded files are looked up by what follows the prefix, here "quillmere-logo.svg".
    const auto* f = brand_assets::find_embedded(uri.substr(kPrefix.size()));
    if (!f) return std::nullopt;
    return f->bytes;
}

Status register_images(ImageCache& cache) {
    for (std::string_view uri : {kLogoUri, kLogoLightUri}) {
        // Skipping known URIs lets paint_logo call this on every paint.
        if (cache.find(uri)) continue;
        auto bytes = image_bytes(uri);
        if (!bytes) return fail("missing brand image " + std::string(uri));
        auto b = bytes_of(*bytes);
        if (auto id = cache.add(uri, std::vector<std::uint8_t>(b.begin(), b.end())); !id) return fail(id.error());
    }
    return {};
}

Result<DecodedImage> window_icon(std::uint32_t size) {
    auto bytes = image_bytes(kLogoUri);
    if (!bytes || size == 0) return fail("missing brand image");
    auto h = size;
    // The drawing is taller than wide, so the height fills the square. For 64 the width is 41.5
    // less a trace, rounded to 41, and at least 1 for tiny sizes.
    auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(size * kLogoWidth / kLogoHeight)));
    auto drawn = image_codec::decode(bytes_of(*bytes), w, h);
    if (!drawn) return fail(drawn.error());
    DecodedImage icon;
    icon.width = icon.height = size;
    // Zero bytes are transparent pixels, which remain on both sides of the drawing.
    icon.rgba.assign(static_cast<size_t>(size) * size * 4, 0);
    // With 41 of 64 columns used, 11 stay free on the left and 12 on the right. The min calls keep
    // the copy inside the icon if the decoded image is larger than asked for.
    std::uint32_t x0 = (size - std::min(size, drawn->width)) / 2;
    for (std::uint32_t y = 0; y < std::min(size, drawn->height); ++y)
        std::copy_n(&drawn->rgba[static_cast<size_t>(y) * drawn->width * 4], std::min(size, drawn->width) * 4,
                    &icon.rgba[(static_cast<size_t>(y) * size + x0) * 4]);
    return icon;
}

void paint_logo(kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, bool dark) {
    ImageCache& cache = gui.images();
    if (!register_images(cache)) return;
    auto id = cache.find(logo_uri(dark));
    if (!id) return;
    // Converts layout units to pixels: a height of 52 at scale 2 is rasterised at 104. A scale of
    // zero counts as 1.
    float scale = ImGui::GetIO().DisplayFramebufferScale.y > 0 ? ImGui::GetIO().DisplayFramebufferScale.y : 1.0f;
    auto w = static_cast<std::uint32_t>(std::lround(rect.width() * scale));
    auto h = static_cast<std::uint32_t>(std::lround(rect.height() * scale));
    auto tex = cache.texture(*id, w, h);
    if (!tex || !*tex) return;
    painter.image(static_cast<ImTextureID>(*tex), rect);
}

}  // namespace nv::brand
