/*
 * Pins down how version strings are parsed and ranked, and how feed and receipt JSON is read and
 * written. Inputs sit in tables or literals and go straight to the parsing functions, so no disk,
 * network or shared state is involved and the tests can run in any order. Refusals are matched on
 * part of the error text, which makes that wording something the parsers have to keep.
 */
#include <gtest/gtest.h>

#include "update/feed.h"
#include "update/semver.h"

namespace nv::update {
namespace {

// A single lower-case v may lead, but blanks, leading zeros and empty identifiers are refused. The
// two long numbers mark the range: 18446744073709551615 is the largest 64-bit unsigned value and
// passes, while one more must be refused rather than wrap to 0.
TEST(SemVer, ParsesOnlyStrictVersions) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"1.2.3", true},          {"v1.2.3", true},         {"1.0.0-beta.16", true},   {"1.2.3+build.5", true},
        {"1.2.3-rc.1+b-2", true}, {"0.0.0", true},          {"18446744073709551615.0.0", true},
        {"V1.2.3", false},        {"1.2", false},           {"01.2.3", false},         {"1.02.3", false},
        {"1.2.3 ", false},        {" 1.2.3", false},        {"", false},               {"1.2.3-", false},
        {"1.2.3-01", false},      {"1.2.3-a..b", false},    {"1.2.3+", false},         {"1.2.4+/../../x", false},
        {"1.2.4-a/b", false},     {"1.2.3.4", false},       {"18446744073709551616.0.0", false},
        {"vv1.2.3", false},       {"1.2.3-é", false},       {"-1.2.3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text).has_value(), c.ok) << c.text;
}

// Numeric identifiers rank as numbers, so beta.16 beats beta.2 although "16" sorts before "2" as
// text, and they rank below words. Build metadata doesn't count, so 1.2.3+build.5 and 1.2.3 are
// newer in neither direction. If either side doesn't parse, the answer is false.
TEST(SemVer, Precedence) {
    const struct {
        const char *a, *b;
        bool newer;
    } cases[] = {
        {"1.0.0-beta.16", "1.0.0-beta.2", true},   {"1.0.0", "1.0.0-beta.16", true},
        {"1.0.0-beta.1", "1.0.0-beta", true},      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},
        {"1.2.3+build.5", "1.2.3", false},         {"1.2.3", "1.2.3+build.5", false},
        {"1.2.3", "1.2.3", false},                 {"v2.0.0", "1.9.9", true},
        {"1.10.0", "1.9.0", true},                 {"1.0.0-1", "1.0.0-alpha", false},
        {"1.0.0-alpha", "1.0.0-1", true},          {"1.0.0-beta.11", "1.0.0-beta.2", true},
        {"01.2.3", "1.0.0", false},                {"2.0.0", "V1.0.0", false},
        {"1.0.0-rc.1", "1.0.0-beta.11", true},     {"", "1.0.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

constexpr const char* kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(FeedReading, ObjectAndArrayForms) {
    // The unknown keys `extra` and `more` sit at two levels and must be skipped whatever they
    // hold, as must the blank after the last brace.
    auto feed = read_feed(std::string(R"({"version":"v1.2.3","extra":{"x":[1,2]},"downloads":{"linux-x86_64":)") +
                          R"({"url":"https://e/a.zip","sha256":")" + kSha + R"(","signature":"c2ln","more":null}}} )");
    ASSERT_TRUE(feed) << feed.error();
    EXPECT_EQ(feed->version, "v1.2.3");
    ASSERT_EQ(feed->downloads.count("linux-x86_64"), 1u);
    EXPECT_EQ(feed->downloads["linux-x86_64"], (Asset{"https://e/a.zip", kSha, "c2ln"}));

    // In the array form fields go by position, and the asset's signature may be left out, which
    // reads as an empty string.
    auto arr = read_feed(std::string(R"(["1.0.0", {"k": ["https://x", ")") + kSha + R"("]}])");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(arr->version, "1.0.0");
    EXPECT_EQ(arr->downloads["k"], (Asset{"https://x", kSha, ""}));

    auto bare = read_feed(R"({"version":"1.0.0"})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->downloads.empty());
}

// The signature may be absent but not null, and a second document after the first is an error. A
// one-element asset is refused with a message that counts all 3 fields, though two are enough.
TEST(FeedReading, Errors) {
    const struct {
        const char* text;
        const char* message;  // a part of the error text
    } cases[] = {
        {R"({"downloads":{}})", "missing field `version`"},
        {R"({"version":"1.0.0","version":"1.0.1"})", "duplicate key \"version\""},
        {R"({"version":"1.0.0"} {"version":"1.0.0"})", "line 1"},
        {R"({"version":1})", "invalid type: integer, expected a string"},
        {R"({"version":"1.0.0","downloads":[]})", "expected a map"},
        {R"({"version":"1.0.0","downloads":{"k":{"url":"u"}}})", "missing field `sha256`"},
        {R"({"version":"1.0.0","downloads":{"k":{"url":"u","sha256":"s","signature":null}}})",
         "invalid type: null, expected a string"},
        {R"("1.0.0")", "invalid type: string, expected struct Feed"},
        {R"([])", "invalid length 0, expected struct Feed with 2 elements"},
        {R"(["1.0.0", {}, 3])", "invalid length 3, expected struct Feed with 2 elements"},
        {R"(["1.0.0", {"k": ["u"]}])", "invalid length 1, expected struct Asset with 3 elements"},
        {R"({"version":"1.0.0",})", "line 1"},
    };
    for (const auto& c : cases) {
        auto feed = read_feed(c.text);
        ASSERT_FALSE(feed) << c.text;
        EXPECT_NE(feed.error().find(c.message), std::string::npos) << c.text << " gave " << feed.error();
    }
}

TEST(ReceiptJson, GoldenAndRoundTrip) {
    // The hex escape ends before é only because é is not a hex digit; a letter from a to f there
    // would be absorbed into it.
    Receipt r{"v1.2.3", {"https://e/a b.zip", kSha, "s\"ig\\\n\x01é"}};
    const std::string golden = std::string(R"({"version":"v1.2.3","asset":{"url":"https://e/a b.zip","sha256":")") +
                               kSha + R"(","signature":"s\"ig\\\n\u0001é"}})";
    EXPECT_EQ(r.to_json(), golden);
    auto back = read_receipt(r.to_json());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, r);

    auto trailing = read_receipt(r.to_json() + "\n{}");
    ASSERT_FALSE(trailing);
    EXPECT_NE(trailing.error().find("line 2"), std::string::npos) << trailing.error();
    auto arr = read_receipt(std::string(R"(["1.0.0", ["https://x", ")") + kSha + R"(", "c2ln"]])");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(arr->asset.signature, "c2ln");
    // Unlike a feed's downloads, a receipt's asset is required, in the object form and the array
    // form alike.
    EXPECT_FALSE(read_receipt(R"({"version":"1.0.0"})"));
    EXPECT_FALSE(read_receipt(R"(["1.0.0"])"));
}

}  // namespace
}  // namespace nv::update
