/*
 * Checks colour parsing and arithmetic down to the exact stored byte. Text is parsed into colours
 * whose channels are already multiplied by alpha, and the mixing functions are then compared with
 * results worked out in that form. The parser also supplies most inputs for the arithmetic cases,
 * so a parsing fault shows up there too.
 */
#include "theme/color.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

using theme::lerp_color;
using theme::opaque_over;
using theme::parse_hex_color;
using theme::with_alpha;

constexpr Color kHalfRed{0x80, 0x00, 0x00, 0x80};  // stored bytes

TEST(ParseHexColor, AcceptedForms) {
    struct Case {
        const char* text;
        Color want;
    };
    const Case cases[] = {
        {"#abc", {0xAA, 0xBB, 0xCC, 255}},
        {"#ABCDEF", {0xAB, 0xCD, 0xEF, 255}},
        {" #ABCDEF\n", {0xAB, 0xCD, 0xEF, 255}},
        {"\xC2\xA0#abcdef\xE3\x80\x80", {0xAB, 0xCD, 0xEF, 255}},  // Unicode spaces trim
        {"#12345678", {0x08, 0x18, 0x28, 0x78}},
        {"#ff000000", {0, 0, 0, 0}},
        {"#ff000080", kHalfRed},
        {"#FFFFFFFF", {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        auto got = parse_hex_color(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

TEST(ParseHexColor, RejectedForms) {
    // Length is counted in bytes: the three accented letters fill six bytes after the hash, so
    // only the digit check can refuse them.
    for (const char* text : {"", "ABCDEF", "#", "#abcd", "#abcde", "#ghijkl", "#abcdef0",
                             "#abcdef012", "##abcdef", "#ab cd", "#\xC3\xA9\xC3\xA9\xC3\xA9",
                             "#abc\xC3\xA9", " # abc"}) {
        EXPECT_FALSE(parse_hex_color(text).has_value()) << '"' << text << '"';
    }
}

TEST(ParseHexColor, ListKeepsValidInOrder) {
    std::vector<std::string> texts{"#111", "nope", "#222222", "", "#33333380"};
    auto got = theme::parse_hex_colors(texts);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], Color::rgb(0x11, 0x11, 0x11));
    EXPECT_EQ(got[1], Color::rgb(0x22, 0x22, 0x22));
    EXPECT_EQ(got[2].a, 0x80);
}

TEST(ColorFunctions, ByteExactCases) {
    auto hex = [](const char* t) { return *parse_hex_color(t); };
    EXPECT_EQ(lerp_color(hex("#1E2127"), hex("#ABB2BF"), 0.12f), hex("#2F3239"));
    EXPECT_EQ(lerp_color(hex("#000000"), hex("#FFFFFF"), 0.5f), Color::rgb(128, 128, 128));
    // Blending works on unmultiplied channels: red goes from 255 to 127.5, alpha from 128 to 192,
    // and 127.5 * 192 / 255 stores 0x60. Averaging the stored bytes would give 0x40.
    EXPECT_EQ(lerp_color(kHalfRed, hex("#0000FF"), 0.5f), (Color{0x60, 0x00, 0x60, 192}));
    EXPECT_EQ(lerp_color(hex("#123456"), hex("#ABCDEF"), 0.0f), hex("#123456"));
    EXPECT_EQ(lerp_color(hex("#123456"), hex("#ABCDEF"), 1.0f), hex("#ABCDEF"));
    EXPECT_EQ(lerp_color(Color{}, Color{}, 0.5f), Color{});

    EXPECT_EQ(with_alpha(hex("#61AFEF"), 70), (Color{0x1B, 0x30, 0x42, 70}));
    EXPECT_EQ(with_alpha(hex("#61AFEF"), 0), Color{});
    // The new alpha replaces the old one instead of scaling it, so full red comes back from the
    // stored 0x80.
    EXPECT_EQ(with_alpha(kHalfRed, 255), hex("#FF0000"));

    // Red is 128 + 30 * 127 / 255, about 143 or 0x8F.
    EXPECT_EQ(opaque_over(kHalfRed, hex("#1E2127")), hex("#8F1013"));
    EXPECT_EQ(opaque_over(Color{}, hex("#1E2127")), hex("#1E2127"));
    EXPECT_EQ(opaque_over(hex("#445566"), hex("#1E2127")), hex("#445566"));
}

TEST(ColorFunctions, UnmultipliedRoundTrip) {
    // Every stored byte of a premultiplied colour comes back as its channel
    // within rounding, and alpha 0 / 255 pass through untouched.
    for (int a = 1; a < 255; a += 7) {
        for (int c = 0; c < 256; c += 5) {
            Color p = Color::from_unmultiplied(static_cast<std::uint8_t>(c), 0, 0,
                                               static_cast<std::uint8_t>(a));
            EXPECT_LE(p.r, a);
            Color::Channels u = p.unmultiplied();
            // One stored step is worth 255 / a channel units, so faint colours lose more: the
            // bound is 32 at alpha 8 and 2 at alpha 253.
            EXPECT_LE(std::abs(int(u.r) - c), 255 / a + 1) << "a=" << a << " c=" << c;
        }
    }
    EXPECT_EQ(Color::from_unmultiplied(9, 9, 9, 0), Color{});
}

}  // namespace
}  // namespace nv
