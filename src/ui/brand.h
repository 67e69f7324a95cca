#pragma once

// The program's mark: two SVG drawings of the same shape (one for dark and
// one for light themes) carried inside the executable, shown on the welcome
// screen through the image cache and rasterised for the window icon.

#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/context.h"
#include "kit/image_cache.h"
#include "kit/painter.h"
#include "util/result.h"

namespace nv::brand {

inline constexpr std::string_view kLogoUri = "bytes://brand/quillmere-logo.svg";
inline constexpr std::string_view kLogoLightUri = "bytes://brand/quillmere-logo-light.svg";
// Units of the drawings' view box.
inline constexpr float kLogoWidth = 94.53f, kLogoHeight = 145.79f;

std::string_view logo_uri(bool dark);
// The bytes of an embedded brand file by URI; none for another URI.
std::optional<std::string_view> image_bytes(std::string_view uri);
// Registers both drawings with `cache` under their URIs.
Status register_images(ImageCache& cache);

// The window icon: the dark drawing centred on a transparent square of
// `size` pixels, straight RGBA.
Result<DecodedImage> window_icon(std::uint32_t size = 64);

// Paints the logo into `rect` through the GUI's image cache, rasterised at
// the rectangle's pixel size; nothing when the renderer makes no textures.
void paint_logo(kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, bool dark);

}  // namespace nv::brand
