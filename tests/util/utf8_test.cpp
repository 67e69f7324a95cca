/*
 * Compares encoding, decoding, validation and character counting with fixed byte strings, first on
 * well-formed text, then on malformed bytes, where decoding and counting must agree on how many
 * characters result.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

TEST(Utf8, RoundTripsEveryPlane) {
    std::u32string chars = U"a\u00e9\u20ac\U0001F600\U000F0000";
    std::string bytes = utf8::encode(chars);
    EXPECT_EQ(bytes, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF3\xB0\x80\x80");
    EXPECT_EQ(utf8::decode(bytes), chars);
    EXPECT_TRUE(utf8::valid(bytes));
    EXPECT_EQ(utf8::count_chars(bytes), 5u);
    // Characters 0 and 1 take one and two bytes, so character 2 starts at byte 3.
    EXPECT_EQ(utf8::byte_offset(bytes, 2), 3u);
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::u32string chars;
    };
    // One literal is split before its b, which the hex escape would otherwise take in as another
    // digit.
    const Case cases[] = {
        {"\xFF", U"\uFFFD"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},        // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xE2\x82", U"\uFFFD"},              // truncated: one maximal subpart
        {"a\xE2\x82" "b", U"a\uFFFDb"},
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::decode(c.bytes), c.chars);
        EXPECT_FALSE(utf8::valid(c.bytes));
        EXPECT_EQ(utf8::count_chars(c.bytes), c.chars.size());
    }
}

}  // namespace
}  // namespace nv
