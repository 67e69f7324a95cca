/*
 * Checks how test results and printed pictures are prepared for display. Failure messages go
 * through a table of raw texts and their short forms. Pictures are encoded here, decoded into an
 * image cache and read back, including after the cache has dropped their pixels and when the data
 * is damaged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/test_messages.h"
#include "kit/image_codec.h"
#include "util/base64.h"

namespace nv {
namespace {

using racket_ui::decode_output_image;
using racket_ui::parse_rackunit_failure;

TEST(FailureMessage, RewritesMismatchesAndShortensTheRest) {
    const std::string seventy(70, 'x');
    // The leading é takes two bytes but counts as one character, so this text has 71. Past the
    // limit of 70 it is cut to 69 characters and the ellipsis, which makes 70 again.
    const std::string seventy_one = "é" + std::string(70, 'y');
    struct Case {
        std::string message, expected;
    };
    // Line breaks, tabs and repeated spaces shrink to one space, also inside values. Known
    // wordings become "got …, expected …"; other messages keep their text, less an introductory
    // line such as the check-error one.
    const std::vector<Case> cases = {
        {"Actual value 3 differs from 4, the expected value.", "got 3, expected 4"},
        {"Actual value 3 differs from 4, the expected value", "got 3, expected 4"},
        {"Actual value (list 1\n  2 3) differs\nfrom (list 1 2), the\texpected value.\n",
         "got (list 1 2 3), expected (list 1 2)"},
        {"Actual value 3.5 is not within 0.1 of expected value 3.", "got 3.5, expected 3 ± 0.1"},
        {"check-expect encountered the following error instead of the expected value, 2.\n"
         ":: Actual value 1 differs from 2, the expected value.",
         "got 1, expected 2"},
        {"check-error encountered an error\n:: car: contract violation\n  expected: pair?\n  given: 5",
         "car: contract violation expected: pair? given: 5"},
        {"  ragged   spacing\n\nhere  ", "ragged spacing here"},
        {seventy, seventy},
        {seventy_one, "é" + std::string(68, 'y') + "…"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_rackunit_failure(c.message), c.expected) << c.message;
}

std::string red_png_base64(std::uint32_t w, std::uint32_t h) {
    // Widening before multiplying keeps the byte count from wrapping in 32 bits. A pixel takes
    // four bytes, so 20 by 20 gives 1600.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 0);
    // Each step of 4 is one pixel: red and alpha become 255, while green and blue stay 0.
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 3] = 255;
    auto png = image_codec::encode(w, h, rgba);
    EXPECT_TRUE(png.has_value());
    return base64::encode(*png);
}

TEST(OutputImage, DecodesIntoTheCacheAtTheReportedSize) {
    ImageCache cache;
    const ImageData data{red_png_base64(20, 20), 20, 20};
    auto first = decode_output_image(cache, data, 1);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width, 20.0f);
    EXPECT_EQ(first->height, 20.0f);
    auto decoded = cache.image(first->image);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ((*decoded)->width, 20u);
    EXPECT_EQ((*decoded)->rgba[0], 255);
    // The same label again still makes a picture of its own.
    auto second = decode_output_image(cache, data, 1);
    ASSERT_TRUE(second.has_value());
    // Two separate entries, even for equal bytes and labels, mean that one printed picture never
    // stands in for another.
    EXPECT_NE(second->image, first->image);
    EXPECT_EQ(cache.size(), 2u);

    // Out of room, a printed picture gives up its pixels and is decoded
    // again from the bytes it came with.
    cache.next_frame();
    cache.set_budget(0);
    // Not held means only that the pixels are gone. The entry itself remains, so asking for the
    // image below still succeeds.
    EXPECT_FALSE(cache.held(first->image));
    auto again = cache.image(first->image);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ((*again)->width, 20u);
    EXPECT_EQ((*again)->rgba[0], 255);
}

TEST(OutputImage, DamagedDataGivesNothingAndLeavesNoEntry) {
    ImageCache cache;
    // The two inputs fail at different stages: the first is not valid base64, the second decodes
    // to four bytes that are no image.
    EXPECT_FALSE(decode_output_image(cache, ImageData{"not base64!", 1, 1}, 1));
    EXPECT_FALSE(decode_output_image(cache, ImageData{base64::encode(std::vector<std::uint8_t>{1, 2, 3, 4}), 1, 1}, 2));
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace nv
