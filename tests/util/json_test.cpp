/*
 * These tests fix the strict JSON dialect that json::parse reads, the exact text that the writers
 * produce, and the small helpers for escaping, floats and variant names. Many expectations compare
 * whole strings, so a change in spacing, key order or number format shows up here. Parsed values
 * also serve as input for the writer and variant tests, which therefore rely on the reader.
 */
#include "util/json.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

TEST(JsonRead, IsStrictAndHonoursItsLimits) {
    // Among the refused texts, \xC3 opens a two-byte character that \x28 cannot continue, and
    // 1e400 is too large for a double.
    const std::pair<std::string, bool> cases[] = {
        {" {\"a\": [1, 2.5, true, null, \"x\"]} \n", true},
        {"{\"a\": 1,}", false},
        {"[1] // c", false},
        {"/* c */ 1", false},
        {"1 2", false},
        {"\xEF\xBB\xBF{}", false},
        {"\"\xC3\x28\"", false},
        {"1e400", false},
        {"", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(json::parse(text).has_value(), ok) << text;

    json::ReadLimits small;
    // The text below has six bytes.
    small.max_bytes = 4;
    EXPECT_FALSE(json::parse("[1, 2]", small));
    json::ReadLimits shallow;
    // The limit is inclusive: three nested arrays pass, four do not.
    shallow.max_depth = 3;
    EXPECT_TRUE(json::parse("[[[1]]]", shallow));
    EXPECT_FALSE(json::parse("[[[[1]]]]", shallow));
    // Very deep input fails cleanly instead of exhausting the stack.
    EXPECT_FALSE(json::parse(std::string(100000, '[') + std::string(100000, ']')));

    // nlohmann alone stops at a NUL byte as at the end of the text.
    using namespace std::string_literals;
    // The s suffix keeps the bytes after \0; a plain literal would end there when turned into a
    // string.
    for (const std::string& text : {"1\0x"s, "true\0"s, "{\"a\": 1}\0}"s, "\"a\0b\""s}) {
        auto nul = json::parse(text);
        ASSERT_FALSE(nul) << text;
        EXPECT_NE(nul.error().find("NUL"), std::string::npos) << nul.error();
    }
    EXPECT_EQ(json::parse("[\n 1,\0]"s).error(), "parse error at line 2, column 4: invalid character NUL");
    // The error quotes what was read, cut inside a character: the text is
    // still UTF-8.
    EXPECT_TRUE(utf8::valid(json::parse("tru\xE2\x82\xAC").error()));

    auto e = json::parse("{\n  \"a\": 1,,\n}");
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().find("line 2, column"), std::string::npos) << e.error();
}

TEST(JsonRead, DuplicateKeysAreRejectedOrTakeTheLastValue) {
    const char* text = R"({"a": 1, "b": {"c": 1, "c": [2]}, "a": 3})";
    auto strict = json::parse(text);
    ASSERT_FALSE(strict);
    // The inner "c" is named because its repeat is read before the second "a".
    EXPECT_NE(strict.error().find("duplicate key \"c\""), std::string::npos) << strict.error();
    json::ReadLimits lenient;
    lenient.duplicates = json::Duplicates::last_wins;
    auto last = json::parse(text, lenient);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, json::parse(R"({"a": 3, "b": {"c": [2]}})").value());
}

TEST(JsonWrite, SortedTwoSpaceFormWithoutFinalLineBreak) {
    auto v = json::parse(R"({"b": [], "a": {"z": 1.50, "y": "é\n", "x": {}}, "c": [16.0, 0.1, 7]})").value();
    // 1.50 loses its spare zero, 16.0 stays a float, 7 stays an integer, and empty containers
    // remain on one line.
    EXPECT_EQ(json::write_pretty(v),
              "{\n  \"a\": {\n    \"x\": {},\n    \"y\": \"é\\n\",\n    \"z\": 1.5\n  },\n  \"b\": [],\n"
              "  \"c\": [\n    16.0,\n    0.1,\n    7\n  ]\n}");
    // Byte order, not locale order: upper case before lower, UTF-8 last.
    auto keys = json::parse(R"({"é": 1, "b": 1, "B": 1, "_": 1})").value();
    // The leading bytes are 0x42, 0x5f, 0x62 and 0xc3.
    EXPECT_EQ(keys.dump(), R"({"B":1,"_":1,"b":1,"é":1})");
}

TEST(JsonHelpers, FloatTextsEscapesAndVariants) {
    const std::pair<float, const char*> floats[] = {
        {16.0f, "16.0"}, {1.6f, "1.6"}, {0.1f, "0.1"}, {-3.5f, "-3.5"}, {1e20f, "1e+20"}, {13.1f, "13.1"},
    };
    for (const auto& [f, text] : floats) {
        EXPECT_EQ(json::float32_text(f), text);
        // A plain widening of 0.1f would print as 0.10000000149011612, so the double has to be
        // chosen to give the short text.
        EXPECT_EQ(json::Value(json::float32_as_double(f)).dump(), text);
    }
    EXPECT_EQ(json::pointer_escape("a/b~c"), "a~1b~0c");
    // "~" has to be escaped as well, or a key "~1" would read back as "/".
    EXPECT_EQ(json::pointer_escape("~1"), "~01");
    // The byte \xFF is not UTF-8 and becomes U+FFFD, written as EF BF BD.
    EXPECT_EQ(json::quote("a\"\\\x01\xFF"), "\"a\\\"\\\\\\u0001\xEF\xBF\xBD\"");

    EXPECT_EQ(json::strip_trailing_commas("{\"a\": [1, 2 ,\n ] ,}"), "{\"a\": [1, 2 \n ] }");
    // Commas inside strings stay, and an escaped quote does not end the string.
    EXPECT_EQ(json::strip_trailing_commas(R"({"s": "x,}", "t": "\",]"})"), R"({"s": "x,}", "t": "\",]"})");
    EXPECT_EQ(json::strip_trailing_commas("[1, // c\n]"), "[1, // c\n]");

    EXPECT_EQ(json::unit_variant_name(json::Value("bar")).value(), "bar");
    EXPECT_EQ(json::unit_variant_name(json::parse(R"({"block": null})").value()).value(), "block");
    // Only a string or an object with a single null member names a variant.
    for (const char* bad : {R"({"block": 1})", "{}", R"({"a": null, "b": null})", "2", "null"})
        EXPECT_FALSE(json::unit_variant_name(json::parse(bad).value())) << bad;
}

}  // namespace
}  // namespace nv
