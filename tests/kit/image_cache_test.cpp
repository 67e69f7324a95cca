#include "kit/image_cache.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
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

// A renderer whose textures keep the pixels they were made from, so a
// texture made again can be checked against the picture.
struct PixelRenderer {
    std::map<std::uintptr_t, Bytes> live;
    std::uintptr_t next = 0;
    int uploads = 0;
    ImageUpload upload() {
        return [this](const DecodedImage& img) {
            ++uploads;
            live[++next] = img.rgba;
            return reinterpret_cast<ImageTexture>(next);
        };
    }
    ImageRelease release() {
        return [this](ImageTexture t) { live.erase(reinterpret_cast<std::uintptr_t>(t)); };
    }
    bool holds(ImageTexture t) const { return live.contains(reinterpret_cast<std::uintptr_t>(t)); }
};

TEST(ImageCache, BudgetDropsWhatIsOffScreenAndMakesItAgain) {
    PixelRenderer gpu;
    ImageCache cache(gpu.upload(), gpu.release());
    const std::uint64_t one = kPixels.size();  // a 3 x 2 picture's texture
    cache.set_budget(3 * one);
    std::vector<ImageId> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(*cache.add(fmt::format("bytes://p{}", i), png_of(3, 2, kPixels)));

    // Scrolled through, two pictures on screen a frame: never more held
    // than the budget, and the pictures long out of view hold nothing.
    for (std::size_t f = 0; f + 1 < ids.size(); ++f) {
        for (std::size_t k : {f, f + 1}) {
            auto t = cache.texture(ids[k]);
            ASSERT_TRUE(t) << t.error();
            EXPECT_EQ(gpu.live.at(reinterpret_cast<std::uintptr_t>(*t)), kPixels);
        }
        EXPECT_LE(cache.held_bytes(), 3 * one) << "frame " << f;
        cache.next_frame();
    }
    EXPECT_EQ(gpu.live.size(), 3u);
    EXPECT_FALSE(cache.held(ids[0]));
    EXPECT_TRUE(cache.held(ids[11]));
    EXPECT_EQ(gpu.uploads, 12);

    // Scrolled back: made again from the bytes, with the same pixels.
    auto again = cache.texture(ids[0]);
    ASSERT_TRUE(again);
    EXPECT_EQ(gpu.uploads, 13);
    EXPECT_EQ(gpu.live.at(reinterpret_cast<std::uintptr_t>(*again)), kPixels);
    auto pixels = cache.image(ids[0]);  // the pixels too, decoded again
    ASSERT_TRUE(pixels);
    EXPECT_EQ((*pixels)->rgba, kPixels);
    cache.next_frame();

    // Six pictures on screen in one frame, twice the budget: all of them
    // stay for the frame; the next frame's new picture makes room.
    std::vector<ImageTexture> shown;
    for (int k = 0; k < 6; ++k) shown.push_back(*cache.texture(ids[k]));
    for (ImageTexture t : shown) EXPECT_TRUE(gpu.holds(t));
    EXPECT_GT(cache.held_bytes(), 3 * one);
    cache.next_frame();
    ASSERT_TRUE(cache.texture(ids[11]));
    EXPECT_LE(cache.held_bytes(), 3 * one);
    EXPECT_TRUE(cache.held(ids[11]));
    EXPECT_TRUE(cache.held(ids[5]));  // the most recently drawn go last
    EXPECT_FALSE(cache.held(ids[0]));
}

TEST(ImageCache, PixelsGivenWithTheirBytesArePartOfTheBudget) {
    PixelRenderer gpu;
    ImageCache cache(gpu.upload(), gpu.release());
    const std::uint64_t one = kPixels.size();
    cache.set_budget(2 * one);
    // Pictures arriving in one frame, not yet drawn: the oldest make room.
    std::vector<ImageId> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(*cache.add(fmt::format("bytes://arrived{}", i), png_of(3, 2, kPixels),
                                 DecodedImage{3, 2, kPixels}, image_codec::kMaxDecodedBytes));
        EXPECT_LE(cache.held_bytes(), 2 * one);
    }
    EXPECT_FALSE(cache.held(ids[0]));
    EXPECT_TRUE(cache.held(ids[4]));
    ASSERT_TRUE(cache.texture(ids[0]));  // from its bytes
    EXPECT_EQ(gpu.live.begin()->second, kPixels);

    // Pixels with no bytes behind them stay; only their texture can go.
    cache.next_frame();
    const ImageId made = *cache.add_decoded("bytes://made", DecodedImage{3, 2, kPixels});
    ASSERT_TRUE(cache.texture(made));
    cache.next_frame();
    for (int i = 1; i < 5; ++i) ASSERT_TRUE(cache.texture(ids[i]));
    EXPECT_TRUE(cache.held(made));
    auto pixels = cache.image(made);
    ASSERT_TRUE(pixels);
    EXPECT_EQ((*pixels)->rgba, kPixels);

    // A smaller budget takes effect at once; removing frees what was held.
    cache.next_frame();
    cache.set_budget(0);
    EXPECT_EQ(cache.held_bytes(), one);  // the made pixels
    cache.remove(made);
    EXPECT_EQ(cache.held_bytes(), 0u);
    EXPECT_TRUE(gpu.live.empty());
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
