/*
 * Checks the cleaner that turns JSON with comments and trailing commas into text a strict parser
 * accepts. One test compares the output byte by byte, and the other parses a cleaned theme and
 * compares its values with a strict equivalent.
 */
#include "theme/lenient_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nv {
namespace {

using theme::strip_trailing_commas;

TEST(StripTrailingCommas, Cases) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"({"a": 1,})", R"({"a": 1})"},
        {"[1, 2 ,\r\n\t ]", "[1, 2 \r\n\t ]"},
        {R"({"a": [1,], "b": {"c": 2,},})", R"({"a": [1], "b": {"c": 2}})"},
        {"[1,,]", "[1,]"},
        // Comments go; the line feed after a line comment stays.
        {"{// note\n\"a\": 1 /* x */}", "{\n\"a\": 1 }"},
        {"[1, /* gap */ ]", "[1  ]"},
        {"{\"a\": 1} // tail", "{\"a\": 1} "},
        {"{\"a\": 1} /* open", "{\"a\": 1} "},
        {"a/b", "a/b"},
        // String contents never change: comment markers, trailing commas and
        // escaped quotes inside strings are text.
        {R"({"$schema": "https://zed.dev/schema/themes/v0.2.0.json",})",
         R"({"$schema": "https://zed.dev/schema/themes/v0.2.0.json"})"},
        {R"(["a, ]", "b,}", "/* c */"])", R"(["a, ]", "b,}", "/* c */"])"},
        {R"(["q\", ]", 1,])", R"(["q\", ]", 1])"},
        {R"(["back\\", 1,])", R"(["back\\", 1])"},
        {"\xEF\xBB\xBF{\"a\":1,}", "\xEF\xBB\xBF{\"a\":1}"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strip_trailing_commas(c.in), c.out) << c.in;
    }
}

TEST(StripTrailingCommas, CleanedFileParsesLikeStrictOne) {
    const char* lenient = R"({
  // family
  "name": "X", /* inline */
  "themes": [
    {"name": "A", "style": {"background": "#102030", "players": [{"cursor": "#fff",},],},},
  ],
})";
    const char* strict =
        R"({"name": "X", "themes": [{"name": "A", "style": {"background": "#102030", "players": [{"cursor": "#fff"}]}}]})";
    // With exceptions turned off, a parse failure yields a discarded value, which the next check
    // reports before the comparison.
    auto cleaned = nlohmann::json::parse(strip_trailing_commas(lenient), nullptr, false);
    ASSERT_FALSE(cleaned.is_discarded());
    EXPECT_EQ(cleaned, nlohmann::json::parse(strict));
}

}  // namespace
}  // namespace nv
