#include <gtest/gtest.h>

#include <webp/encode.h>

#include "app/images.h"
#include "kit/image_codec.h"
#include "util/utf8.h"

namespace nv {
namespace {

using Bytes = std::vector<std::uint8_t>;

DecodedImage pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    DecodedImage img{w, h, {}};
    for (std::uint32_t i = 0; i < w * h * 4; ++i) img.rgba.push_back(std::uint8_t(seed + i * 7));
    for (std::uint32_t i = 3; i < w * h * 4; i += 4) img.rgba[i] = 255;  // opaque, so formats without alpha agree
    return img;
}

PngImage png(std::uint8_t seed) { return *images::from_rgba(pattern(2, 2, seed)); }

Bytes bmp_of(const DecodedImage& img) { return *image_codec::encode(img.width, img.height, img.rgba, image_codec::Format::Bmp); }

// Decodes a PNG back into RGBA pixels.
Bytes pixels_of(const PngImage& img) { return image_codec::decode(*img.png)->rgba; }

std::string chars(std::u32string_view s) { return utf8::encode(s); }

TEST(ImagesTest, PngHeaderIsReadWithoutValidation) {
    Bytes b(23, 0);
    b[1] = 'P', b[2] = 'N', b[3] = 'G';
    EXPECT_FALSE(images::from_png_bytes(b));
    b.push_back(0);
    b[0] = 'x';  // byte 0 is not examined
    b[16] = 0x01, b[17] = 0x02, b[18] = 0x03, b[19] = 0x04;
    b[23] = 0x09;
    auto img = images::from_png_bytes(b);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 0x01020304u);
    EXPECT_EQ(img->height, 9u);
    EXPECT_EQ(*img->png, b);
    EXPECT_EQ(img->base64->size(), 32u);
    EXPECT_EQ(img->base64->substr(0, 8), "eFBORwAA");
    b[3] = 'X';
    EXPECT_FALSE(images::from_png_bytes(b));
    // Copies share the buffers.
    PngImage copy = *img;
    EXPECT_EQ(copy.png.get(), img->png.get());
}

TEST(ImagesTest, PictureFilesAreKeptOrDecodedIntoRgbaPngs) {
    const DecodedImage src = pattern(3, 2, 40);
    const PngImage encoded = *images::from_rgba(src);
    EXPECT_EQ(encoded.width, 3u);
    EXPECT_EQ(encoded.height, 2u);
    EXPECT_EQ(pixels_of(encoded), src.rgba);

    // A PNG file is kept byte for byte.
    auto same = images::from_image_bytes(*encoded.png);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same->png, *encoded.png);

    // BMP, GIF and WebP become fresh RGBA PNGs of the same size and pixels.
    auto from_bmp = images::from_image_bytes(bmp_of(src));
    ASSERT_TRUE(from_bmp);
    EXPECT_EQ(from_bmp->width, 3u);
    EXPECT_EQ(pixels_of(*from_bmp), src.rgba);

    const Bytes gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0, 0, 0, 0, 0,
                    ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    auto from_gif = images::from_image_bytes(gif);
    ASSERT_TRUE(from_gif);
    EXPECT_EQ((*from_gif->png)[25], 6);  // IHDR colour type RGBA
    EXPECT_EQ(pixels_of(*from_gif), (Bytes{0xff, 0, 0, 0xff}));

    std::uint8_t* webp = nullptr;
    const std::size_t webp_size =
        WebPEncodeLosslessRGBA(src.rgba.data(), int(src.width), int(src.height), int(src.width * 4), &webp);
    ASSERT_GT(webp_size, 0u);
    auto from_webp = images::from_image_bytes(Bytes(webp, webp + webp_size));
    WebPFree(webp);
    ASSERT_TRUE(from_webp);
    EXPECT_EQ(pixels_of(*from_webp), src.rgba);

    // Not pictures, or too large to decode: the header's size is refused
    // before any pixels are allocated.
    const std::string text = "(define x 1)\n";
    EXPECT_FALSE(images::from_image_bytes(Bytes(text.begin(), text.end())));
    EXPECT_FALSE(images::from_image_bytes({}));
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"/>)";
    EXPECT_FALSE(images::from_image_bytes(Bytes(svg.begin(), svg.end())));
    Bytes huge = bmp_of(pattern(1, 1, 0));
    for (std::size_t at : {18u, 22u}) huge[at] = 0x20, huge[at + 1] = 0x4e, huge[at + 2] = 0, huge[at + 3] = 0;  // 20000
    EXPECT_FALSE(images::from_image_bytes(huge));
    EXPECT_FALSE(images::from_rgba({2, 2, Bytes(15, 0)}));
    EXPECT_FALSE(images::from_rgba({0, 0, {}}));
}

TEST(ImagesTest, NextFreeCharacterFillsGapsAndRefusesWhenFull) {
    ImageMap map;
    EXPECT_EQ(images::next_free_image_char(map, png(1)), U'\U000F0000');
    map.emplace(U'\U000F0002', png(2));
    EXPECT_EQ(images::next_free_image_char(map, png(3)), U'\U000F0001');
    EXPECT_EQ(images::next_free_image_char(map, png(4)), U'\U000F0003');
    map.emplace(U'a', png(5));  // characters outside the range do not count
    EXPECT_EQ(images::next_free_image_char(map, png(6)), U'\U000F0004');

    ImageMap full;
    const PngImage p = png(7);
    for (char32_t c = images::kFirstImageChar; c <= images::kLastImageChar; ++c) full.emplace_hint(full.end(), c, p);
    EXPECT_FALSE(images::next_free_image_char(full, p));
    EXPECT_EQ(full.size(), 65534u);
}

TEST(ImagesTest, CopyAndPasteRenumberOnlyWhereTaken) {
    constexpr char32_t a = 0xF0000, b = 0xF0001, stray = 0xF0100;
    auto doc_a = std::make_unique<ImageMap>(ImageMap{{a, png(10)}, {b, png(11)}});
    const std::string copied = chars(std::u32string{U'(', a, U' ', b, U' ', a, U' ', stray, U')'});

    images::replace_image_table(*doc_a, copied);
    images::replace_image_table(*doc_a, "no pictures");  // leaves the table alone
    EXPECT_EQ(images::image_table().size(), 2u);

    // Back into the source: byte for byte the same, nothing added.
    EXPECT_EQ(images::remap_image_chars(*doc_a, copied), copied);
    EXPECT_EQ(doc_a->size(), 2u);
    const auto* shared = doc_a->at(a).png.get();
    doc_a.reset();  // the source closes; the table keeps the pictures

    // B already uses `a` for another picture and holds an equal copy of `b`'s.
    ImageMap doc_b{{a, png(20)}, {b, PngImage{std::make_shared<const Bytes>(*png(11).png), nullptr, 2, 2}}};
    auto pasted = images::remap_image_chars(doc_b, copied);
    ASSERT_TRUE(pasted);
    constexpr char32_t fresh = 0xF0002;
    EXPECT_EQ(*pasted, chars(std::u32string{U'(', fresh, U' ', b, U' ', fresh, U' ', stray, U')'}));
    EXPECT_EQ(doc_b.size(), 3u);
    EXPECT_EQ(doc_b.at(fresh).png.get(), shared);  // shared, not copied
    EXPECT_FALSE(doc_b.contains(stray));

    // An empty document keeps the characters as they are.
    ImageMap doc_c;
    EXPECT_EQ(images::remap_image_chars(doc_c, copied), copied);
    EXPECT_EQ(doc_c.size(), 2u);

    // No room for a renumbered picture: refused, the map untouched.
    ImageMap full;
    const PngImage other = png(30);
    for (char32_t c = images::kFirstImageChar; c <= images::kLastImageChar; ++c) full.emplace_hint(full.end(), c, other);
    EXPECT_FALSE(images::remap_image_chars(full, copied));
    EXPECT_EQ(full.at(a).png.get(), other.png.get());
    EXPECT_EQ(images::remap_image_chars(full, "plain"), "plain");
}

TEST(ImagesTest, ImagesObjectOrdersKeysAsText) {
    const PngImage lo = png(60), hi = png(61);
    ImageMap map{{images::kFirstImageChar, lo}, {images::kLastImageChar, hi}};
    EXPECT_EQ(images::images_object(map, "plain"), json::Value::object());
    const std::string text = chars(std::u32string{images::kFirstImageChar, U'a', images::kLastImageChar,
                                                  images::kFirstImageChar});
    const json::Value obj = images::images_object(map, text);
    // Seven digits before six: "1048573" < "983040" as text.
    std::vector<std::string> keys;
    for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"1048573", "983040"}));
    EXPECT_EQ(obj.dump(), "{\"1048573\":\"" + *hi.base64 + "\",\"983040\":\"" + *lo.base64 + "\"}");
    // The same order when the text holds the last image character first.
    const std::string reversed = chars(std::u32string{images::kLastImageChar, images::kFirstImageChar});
    EXPECT_EQ(images::images_object(map, reversed).dump(), obj.dump());
}

TEST(ImagesTest, ImagesObjectsRoundTripAndSkipMalformedEntries) {
    const PngImage p = png(50);
    ImageMap map{{0xF0000, p}, {0xF0005, png(51)}};
    const std::string text = chars(std::u32string{0xF0000, U'x', 0xF0000, 0xF0009});
    const json::Value obj = images::images_object(map, text);
    EXPECT_EQ(obj, (json::Value{{"983040", *p.base64}}));

    json::Value in = obj;
    in["+983041"] = *p.base64;
    in["98304x"] = *p.base64;
    in["55296"] = *p.base64;  // a surrogate is no character
    in["4294967296"] = *p.base64;
    in["983042"] = "not base64!";
    in["983043"] = "aGVsbG8=";  // valid Base64, not a PNG
    in["983044"] = 7;
    ImageMap filled{{0xF0007, p}};
    images::fill_image_map(filled, in);
    ASSERT_EQ(filled.size(), 2u);
    EXPECT_EQ(*filled.at(0xF0000).png, *p.png);
    EXPECT_EQ(*filled.at(0xF0001).base64, *p.base64);
    EXPECT_EQ(images::image_map_from(in).size(), 2u);
    EXPECT_TRUE(images::image_map_from(json::Value::array()).empty());
}

}  // namespace
}  // namespace nv
