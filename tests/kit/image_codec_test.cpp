/*
 * Checks image_codec by decoding small pictures to RGBA bytes and comparing size and pixels, and
 * by encoding pixels and reading them back. The PNG input comes from the codec's own encoder, so
 * those tests cover both directions at once, while the WebP input is made by libwebp itself.
 * Failures come back as a result holding a message instead of a picture, which is why each result
 * is tested before it is read.
 */
#include "kit/image_codec.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <string>
#include <tuple>
#include <vector>

#include "image_fixture.h"

namespace nv {
namespace {

// The pattern holds a fully clear pixel that is still blue (0, 0, 255, 0), so a detour through
// premultiplied alpha would lose its colour and fail here.
TEST(ImageCodec, PngKeepsEveryPixel) {
    auto img = image_codec::decode(png_of(3, 2, kPixels));
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->height, 2u);
    EXPECT_EQ(img->rgba, kPixels);
}

TEST(ImageCodec, LosslessWebpKeepsEveryPixel) {
    std::uint8_t* out = nullptr;
    // The stride is 3 * 4 = 12 bytes a row, and a size of 0 means the encoder failed.
    const std::size_t size = WebPEncodeLosslessRGBA(kPixels.data(), 3, 2, 3 * 4, &out);
    ASSERT_GT(size, 0u);
    // Copied out because the buffer belongs to libwebp and is freed on the next line.
    const Bytes webp(out, out + size);
    WebPFree(out);
    auto img = image_codec::decode(webp);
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

TEST(ImageCodec, SvgAtOwnSizeAndAtRequestedSize) {
    // Each row is the requested size, then the expected one; a request of 0 x 0 means the
    // drawing's own 4 x 2.
    for (auto [w, h, ew, eh] : {std::tuple{0u, 0u, 4u, 2u}, {16u, 8u, 16u, 8u}}) {
        auto img = image_codec::decode(bytes_of(kRedSvg), w, h);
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

TEST(ImageCodec, OversizeIsRefusedFromTheHeader) {
    // A valid PNG whose header claims 9000 x 9000 pixels (324 MB decoded).
    Bytes huge = png_of(3, 2, kPixels);
    // A PNG stores its width at byte 16 and its height at byte 20, high byte first: 0x2328 is
    // 9000.
    for (int i : {16, 20}) {
        huge[i] = 0x00;
        huge[i + 1] = 0x00;
        huge[i + 2] = 0x23;
        huge[i + 3] = 0x28;
    }
    auto png = image_codec::decode(huge);
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error(), "Image too large to decode: 9000x9000 pixels");

    // A drawing has no fixed pixel count, so here the requested size is what gets measured.
    auto svg = image_codec::decode(bytes_of(kRedSvg), 100000, 100000);
    ASSERT_FALSE(svg);
    EXPECT_EQ(svg.error(), "Image too large to decode: 100000x100000 pixels");

    // The caller's cap counts RGBA bytes: 3 x 2 pixels are 24.
    EXPECT_TRUE(image_codec::decode(png_of(3, 2, kPixels), 0, 0, 24));
    EXPECT_FALSE(image_codec::decode(png_of(3, 2, kPixels), 0, 0, 23));
    // The cap holds for drawings too: 4 x 2 pixels need 32 bytes, one more than allowed.
    EXPECT_FALSE(image_codec::decode(bytes_of(kRedSvg), 0, 0, 31));
}

TEST(ImageCodec, DamagedInputIsAnError) {
    Bytes truncated = png_of(3, 2, kPixels);
    // The signature and header chunk take 8 + 25 = 33 bytes, so the size is still readable but the
    // pixel data is cut off.
    truncated.resize(40);
    const Bytes cases[] = {
        {},
        truncated,
        bytes_of("not an image at all"),
        bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect"),
        bytes_of("RIFF\x10\0\0\0WEBPVP8 garbage"),
    };
    for (const auto& c : cases) {
        auto img = image_codec::decode(c);
        EXPECT_FALSE(img);
        // EXPECT_FALSE does not end the test, so the message is read only when there is one.
        if (!img) {
            EXPECT_FALSE(img.error().empty());
        }
    }
}

TEST(ImageCodec, EncodedPicturesDecodeToTheirPixels) {
    // Opaque, so the formats that keep no alpha agree.
    Bytes opaque = kPixels;
    for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    using F = image_codec::Format;
    // The tuples refer to the pixel arrays without copying them. JPEG changes pixel values, so
    // only its size is compared.
    const std::tuple<F, const Bytes&, bool> cases[] = {
        {F::Png, kPixels, true}, {F::Tga, kPixels, true}, {F::Bmp, opaque, true}, {F::Jpeg, opaque, false}};
    for (const auto& [format, pixels, lossless] : cases) {
        auto bytes = image_codec::encode(3, 2, pixels, format);
        ASSERT_TRUE(bytes) << bytes.error();
        auto img = image_codec::decode(*bytes);
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(img->width, 3u);
        EXPECT_EQ(img->height, 2u);
        if (lossless) {
            EXPECT_EQ(img->rgba, pixels) << int(format);
        }
    }
}

TEST(ImageCodec, EncodingRefusesPixelsThatAreNoPicture) {
    // 2 x 2 pixels need 16 bytes, so 15 and 17 miss on either side. An empty buffer does match 0 x
    // 0 but is still no picture. A width of 2^30 needs 2^32 bytes, more than 32 bits can count.
    const std::tuple<std::uint32_t, std::uint32_t, Bytes> cases[] = {
        {2, 2, Bytes(15, 0)}, {2, 2, Bytes(17, 0)}, {0, 0, {}}, {0, 4, {}}, {1u << 30, 1, Bytes(4, 0)}};
    for (const auto& [w, h, pixels] : cases) {
        auto bytes = image_codec::encode(w, h, pixels);
        ASSERT_FALSE(bytes) << w << "x" << h;
        EXPECT_FALSE(bytes.error().empty());
    }
}

}  // namespace
}  // namespace nv
