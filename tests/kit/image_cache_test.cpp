#include "kit/image_cache.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <string>
#include <vector>

namespace nv {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes png_of(int w, int h, const Bytes& rgba) {
    Bytes out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<Bytes*>(ctx);
            o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

const Bytes kPixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
const std::string kRedSvg =
    R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="4" height="2" viewBox="0 0 4 2">)"
    R"(<rect width="4" height="2" fill="#ff0000"/></svg>)";

TEST(ImageCacheDecode, PngKeepsEveryPixel) {
    auto img = image_cache::decode(png_of(3, 2, kPixels));
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->height, 2u);
    EXPECT_EQ(img->rgba, kPixels);
}

TEST(ImageCacheDecode, LosslessWebpKeepsEveryPixel) {
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(kPixels.data(), 3, 2, 3 * 4, &out);
    ASSERT_GT(size, 0u);
    const Bytes webp(out, out + size);
    WebPFree(out);
    auto img = image_cache::decode(webp);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->height, 2u);
    // Lossless WebP may drop the colour of fully transparent pixels.
    for (std::size_t i = 0; i < kPixels.size(); i += 4) {
        if (kPixels[i + 3] == 0) continue;
        EXPECT_EQ(Bytes(img->rgba.begin() + long(i), img->rgba.begin() + long(i) + 4),
                  Bytes(kPixels.begin() + long(i), kPixels.begin() + long(i) + 4));
    }
}

TEST(ImageCacheDecode, SvgAtOwnSizeAndAtRequestedSize) {
    for (auto [w, h, ew, eh] : {std::tuple{0u, 0u, 4u, 2u}, {16u, 8u, 16u, 8u}}) {
        auto img = image_cache::decode(bytes_of(kRedSvg), w, h);
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(img->width, ew);
        EXPECT_EQ(img->height, eh);
        ASSERT_EQ(img->rgba.size(), std::size_t(ew) * eh * 4);
        // Centre pixel: opaque red, straight alpha.
        const std::size_t at = (std::size_t(eh / 2) * ew + ew / 2) * 4;
        EXPECT_EQ((Bytes{img->rgba[at], img->rgba[at + 1], img->rgba[at + 2], img->rgba[at + 3]}),
                  (Bytes{255, 0, 0, 255}));
    }
}

TEST(ImageCacheDecode, OversizeIsRefusedFromTheHeader) {
    // A valid PNG whose header claims 9000 x 9000 pixels (324 MB decoded).
    Bytes huge = png_of(3, 2, kPixels);
    for (int i : {16, 20}) {
        huge[i] = 0x00;
        huge[i + 1] = 0x00;
        huge[i + 2] = 0x23;
        huge[i + 3] = 0x28;
    }
    auto png = image_cache::decode(huge);
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error(), "Image too large to decode: 9000x9000 pixels");

    auto svg = image_cache::decode(bytes_of(kRedSvg), 100000, 100000);
    ASSERT_FALSE(svg);
    EXPECT_EQ(svg.error(), "Image too large to decode: 100000x100000 pixels");
}

TEST(ImageCacheDecode, DamagedInputIsAnError) {
    Bytes truncated = png_of(3, 2, kPixels);
    truncated.resize(40);
    const Bytes cases[] = {
        {},
        truncated,
        bytes_of("not an image at all"),
        bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect"),
        bytes_of("RIFF\x10\0\0\0WEBPVP8 garbage"),
    };
    for (const auto& c : cases) {
        auto img = image_cache::decode(c);
        EXPECT_FALSE(img);
        if (!img) {
            EXPECT_FALSE(img.error().empty());
        }
    }
}

struct FakeRenderer {
    int uploads = 0;
    std::vector<ImageTexture> released;
    std::vector<std::uint32_t> widths;
    ImageUpload upload() {
        return [this](const DecodedImage& img) {
            widths.push_back(img.width);
            return reinterpret_cast<ImageTexture>(std::uintptr_t(++uploads));
        };
    }
    ImageRelease release() {
        return [this](ImageTexture t) { released.push_back(t); };
    }
};

TEST(ImageCache, IdsAreUniqueAndStable) {
    ImageCache cache;
    auto a = cache.add("bytes://a.png", png_of(3, 2, kPixels));
    auto b = cache.add("bytes://b.svg", bytes_of(kRedSvg));
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(cache.find("bytes://a.png"), *a);
    EXPECT_EQ(cache.add("bytes://a.png", png_of(3, 2, kPixels)), *a);  // same bytes, same id
    auto a2 = cache.add("bytes://a.png", bytes_of(kRedSvg));           // new bytes, new id
    ASSERT_TRUE(a2);
    EXPECT_NE(*a2, *a);
    EXPECT_NE(*a2, *b);
    EXPECT_FALSE(cache.image(*a));  // the replaced image is gone
    EXPECT_FALSE(cache.find("bytes://missing"));

    for (std::string_view bad : {"", "bytes://", "file:///etc/passwd", "a.png"}) {
        auto r = cache.add(bad, {1, 2, 3});
        ASSERT_FALSE(r) << bad;
        EXPECT_NE(r.error().find("Not an image URI"), std::string::npos);
    }
}

TEST(ImageCache, UploadsOnceAndReleasesWhatItUploaded) {
    FakeRenderer gpu;
    {
        ImageCache cache(gpu.upload(), gpu.release());
        const ImageId png = *cache.add("bytes://p", png_of(3, 2, kPixels));
        auto t1 = cache.texture(png);
        ASSERT_TRUE(t1) << t1.error();
        EXPECT_EQ(cache.texture(png), *t1);
        EXPECT_EQ(cache.texture(png, 50, 50), *t1);  // raster images ignore the size
        EXPECT_EQ(gpu.uploads, 1);

        const ImageId svg = *cache.add("bytes://s", bytes_of(kRedSvg));
        auto s1 = cache.texture(svg, 8, 4);
        ASSERT_TRUE(s1);
        auto s2 = cache.texture(svg, 16, 8);  // vector image re-rendered at the new size
        ASSERT_TRUE(s2);
        EXPECT_NE(*s1, *s2);
        EXPECT_EQ(gpu.widths, (std::vector<std::uint32_t>{3, 8, 16}));
        EXPECT_EQ(gpu.released, std::vector<ImageTexture>{*s1});

        const ImageId bad = *cache.add("bytes://bad", bytes_of("garbage"));
        EXPECT_FALSE(cache.texture(bad));
        EXPECT_FALSE(cache.texture(bad));
        EXPECT_EQ(gpu.uploads, 3);  // nothing uploaded for a damaged image
    }
    EXPECT_EQ(gpu.released.size(), 3u);  // the cache frees its textures when it goes
}

TEST(ImageCache, WithoutRendererDecodingStillWorks) {
    ImageCache cache;
    const ImageId id = *cache.add("bytes://p", png_of(3, 2, kPixels));
    auto img = cache.image(id);
    ASSERT_TRUE(img);
    EXPECT_EQ((*img)->rgba, kPixels);
    EXPECT_FALSE(cache.texture(id));
}

}  // namespace
}  // namespace nv
