#include "kit/image_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixture.h"

namespace nv {
namespace {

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
