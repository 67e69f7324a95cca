#include "kit/cluster_shaper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <numeric>

#include "platform/fd.h"
#include "platform/font_lookup.h"

namespace nv::kit {
namespace {

// The installed Devanagari font (fonts-lohit-deva); the tests that need it
// skip without one.
std::optional<platform::FontFile> devanagari() { return platform::font_file_covering(U"\u0928"); }

TEST(ClusterShaper, ShapingReordersAndInksADevanagariCluster) {
    if (!devanagari()) GTEST_SKIP() << "no Devanagari font installed";
    ClusterShaper shaper;
    // "कि": the vowel sign i is typed after the consonant but drawn before
    // it. Drawing chars in order, as the atlas does, puts it after.
    const std::u32string ki = U"\u0915\u093F";
    auto glyphs = shaper.shape(ki, 14.0f);
    ASSERT_TRUE(glyphs);
    ASSERT_EQ(glyphs->size(), 3u);  // two glyphs and the pen's end
    // (The font may pick a wider or narrower form of the sign.)
    EXPECT_NE((*glyphs)[0].index, shaper.glyph_index(ki, U'\u0915'));
    EXPECT_EQ((*glyphs)[1].index, shaper.glyph_index(ki, U'\u0915'));
    EXPECT_LT((*glyphs)[0].x, (*glyphs)[1].x);

    // Each cell cluster of "नमस्ते" comes out as ink about one cell of a
    // 14-pixel grid wide, standing on the baseline.
    for (const std::u32string& cluster : {std::u32string(U"\u0928"), std::u32string(U"\u092E"),
                                          std::u32string(U"\u0938\u094D"), std::u32string(U"\u0924\u0947")}) {
        auto bm = shaper.render(cluster, 14.0f);
        ASSERT_TRUE(bm);
        ASSERT_GT(bm->width, 0);
        ASSERT_GT(bm->height, 0);
        EXPECT_EQ(bm->alpha.size(), static_cast<std::size_t>(bm->width * bm->height));
        EXPECT_GT(std::accumulate(bm->alpha.begin(), bm->alpha.end(), 0), 255 * 4);
        EXPECT_GT(bm->advance, 3.0f);
        EXPECT_LT(bm->advance, 20.0f);
        EXPECT_GT(bm->top, 3.0f);
        EXPECT_LT(bm->top, 20.0f);
    }
    EXPECT_EQ(shaper.font_lookups(), 1);  // one font for the whole block
}

TEST(ClusterShaper, NoFontHoldingTheClusterShapesNothing) {
    int asked = 0;
    ClusterShaper none([&](std::u32string_view) {
        ++asked;
        return std::optional<platform::FontFile>();
    });
    EXPECT_FALSE(none.render(U"\u0928", 14.0f));
    EXPECT_FALSE(none.render(U"\u092E", 14.0f));  // same block: not asked again
    EXPECT_EQ(asked, 1);

    // A font that lacks the chars, or a file that is no font, is not used.
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "/etc/hostname"}) {
        ClusterShaper wrong([&](std::u32string_view) { return std::optional(platform::FontFile{path, 0}); });
        EXPECT_FALSE(wrong.render(U"\u0928", 14.0f)) << path;
    }
}

// A font path that is a FIFO is refused at once; FreeType's own open of it
// would wait for a writer in the middle of a frame.
TEST(ClusterShaper, AFontPathThatIsNoFileIsRefusedWithoutWaiting) {
    char tmpl[] = "/tmp/nv-font-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string fifo = std::string(tmpl) + "/font.ttf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ClusterShaper shaper([&](std::u32string_view) { return std::optional(platform::FontFile{fifo, 0}); });
    auto pending = std::async(std::launch::async, [&] { return shaper.render(U"\u0928", 14.0f).has_value(); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        platform::Fd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        ADD_FAILURE() << "the font's FIFO was waited on";
    }
    EXPECT_FALSE(pending.get());
    std::filesystem::remove_all(tmpl);
}

// Uploads counted, textures as numbers.
struct CountingImages {
    int uploads = 0, releases = 0;
    ImageCache cache{[this](const DecodedImage&) { return reinterpret_cast<ImageTexture>(static_cast<std::uintptr_t>(++uploads)); },
                     [this](ImageTexture) { ++releases; }};
};

TEST(ClusterTextures, OneTexturePerClusterAndRecentOnesStay) {
    if (!devanagari()) GTEST_SKIP() << "no Devanagari font installed";
    CountingImages images;
    ClusterTextures textures(images.cache, std::make_unique<ClusterShaper>(), 2);
    const auto& na = textures.get("\u0928", 14.0f, 1);
    ASSERT_TRUE(na.shaped);
    ASSERT_NE(na.image, 0u);
    const ImageId na_id = na.image;
    ASSERT_TRUE(images.cache.texture(na_id));
    const DecodedImage* px = *images.cache.image(na_id);
    EXPECT_EQ(px->width, static_cast<std::uint32_t>(na.width));
    EXPECT_EQ(px->rgba[0], 255);  // white, tinted when drawn
    EXPECT_EQ(textures.get("\u0928", 14.0f, 1).image, na_id);
    EXPECT_NE(textures.get("\u0928", 20.0f, 1).image, na_id);  // each size its own

    // Over capacity, but everything was drawn in this frame or the last:
    // nothing goes, so no draw of the frame loses its texture.
    textures.get("\u092E", 14.0f, 2);
    EXPECT_EQ(textures.size(), 3u);
    // Later, the least recently drawn go first.
    textures.get("\u0928", 14.0f, 5);
    textures.get("\u0924\u0947", 14.0f, 5);
    EXPECT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures.get("\u0928", 14.0f, 5).image, na_id);
    EXPECT_FALSE(images.cache.image(na_id + 1));  // the 20-pixel one was dropped
}

TEST(ClusterTextures, UnshapedClustersAreRememberedAndLookupsSpreadOverFrames) {
    CountingImages images;
    int asked = 0;
    auto shaper = std::make_unique<ClusterShaper>([&](std::u32string_view) {
        ++asked;
        return std::optional<platform::FontFile>();
    });
    ClusterTextures textures(images.cache, std::move(shaper));
    // Chars of five blocks in one frame: two lookups, the rest wait.
    const char* stray[] = {"\u0928", "\u0995", "\u0B95", "\u0C95", "\u0D15"};
    for (const char* c : stray) EXPECT_FALSE(textures.get(c, 14.0f, 1).shaped);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(textures.size(), 2u);
    for (const char* c : stray) textures.get(c, 14.0f, 2);
    for (const char* c : stray) textures.get(c, 14.0f, 3);
    EXPECT_EQ(asked, 5);
    for (const char* c : stray) textures.get(c, 14.0f, 4);
    EXPECT_EQ(asked, 5);  // each answer is kept
    EXPECT_EQ(images.uploads, 0);
}

}  // namespace
}  // namespace nv::kit
