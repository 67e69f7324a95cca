/*
 * Embedded drawings are fetched by URI, checked to be SVG and rasterised to an exact pixel size,
 * and a built window icon is judged by the alpha of its pixels. The finished icon is also written
 * as a PNG under the build directory, so that directory has to be writable. The second test puts
 * both logos into one image cache and then registers them again, so ids handed out earlier must
 * still hold.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/image_codec.h"
#include "kit/shell.h"
#include "ui/brand.h"

namespace nv {
namespace {

// Both drawings are embedded under their URIs and rasterise at the welcome
// screen's logo box; the window icon is the mark centred on a clear square.
TEST(BrandTest, LogosAndWindowIcon) {
    for (bool dark : {true, false}) {
        auto bytes = brand::image_bytes(brand::logo_uri(dark));
        ASSERT_TRUE(bytes) << brand::logo_uri(dark);
        // The span borrows the storage behind bytes, which must stay alive until decoding is done.
        std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
        ASSERT_TRUE(image_codec::is_svg(b));
        auto img = image_codec::decode(b, 39, 60);
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(img->width, 39u);
        EXPECT_EQ(img->height, 60u);
    }
    EXPECT_FALSE(brand::image_bytes("bytes://brand/other.svg"));
    EXPECT_FALSE(brand::image_bytes("bytes://material/quillmere-logo.svg"));

    auto icon = brand::window_icon(64);
    ASSERT_TRUE(icon) << icon.error();
    ASSERT_EQ(icon->width, 64u);
    ASSERT_EQ(icon->height, 64u);
    // Pixels are four bytes each, row by row, with alpha last: (0, 32) reads index (32 * 64 + 0) *
    // 4 + 3 = 8195.
    auto alpha = [&](int x, int y) { return icon->rgba[(static_cast<size_t>(y) * 64 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 32), 0) << "the narrower mark leaves the sides clear";
    EXPECT_EQ(alpha(63, 32), 0);
    int opaque = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) opaque += alpha(x, y) > 200;
    // 400 of 4096 pixels is just under a tenth.
    EXPECT_GT(opaque, 400) << "the mark covers a good part of the icon";

    // Kept for looking at.
    std::filesystem::create_directories(std::string(NV_BINARY_DIR) + "/screenshots");
    kit::CapturedFrame f{64, 64, icon->rgba};
    EXPECT_TRUE(kit::write_png(std::string(NV_BINARY_DIR) + "/screenshots/window-icon.png", f));
}

TEST(BrandTest, RegistersBothLogosOnce) {
    ImageCache cache;
    ASSERT_TRUE(brand::register_images(cache));
    auto dark = cache.find(brand::kLogoUri), light = cache.find(brand::kLogoLightUri);
    ASSERT_TRUE(dark && light);
    EXPECT_NE(*dark, *light);
    ASSERT_TRUE(brand::register_images(cache));
    EXPECT_EQ(cache.find(brand::kLogoUri), dark) << "registering again keeps the ids";
    auto img = cache.image(*dark, 78, 120);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ((*img)->width, 78u);
}

}  // namespace
}  // namespace nv
