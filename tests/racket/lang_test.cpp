/*
 * Checks the language ids and the teaching settings as data: JSON goes in through `deserialize`,
 * and four writers turn the settings back into JSON. Reading is strict about kinds and spellings
 * but lenient about what is absent, which takes its default. The settings for a language come from
 * `for_language`, and the tests change single fields from there to see which writer carries them.
 */
#include "racket/lang.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

// Takes the parse result without checking it, so the text must be valid JSON. A refusal seen below
// then comes from `deserialize` and not from the parser.
json::Value doc(std::string_view text) { return json::parse(text).value(); }

TEST(Language, IdsMatchExactly) {
    EXPECT_EQ(language::from_id("sdp"), Language::SdpVanilla);
    EXPECT_EQ(language::from_id("pretty-big"), Language::PrettyBig);
    EXPECT_EQ(language::from_id("sdp-vanilla"), std::nullopt);
    EXPECT_EQ(language::from_id("Beginner"), std::nullopt);
    // Relies on `PrettyBig` being the last enumerator and on values without gaps; a language added
    // behind it would escape this round trip.
    for (int i = 0; i <= static_cast<int>(Language::PrettyBig); ++i)
        EXPECT_EQ(language::from_id(language::id(static_cast<Language>(i))), static_cast<Language>(i));
}

TEST(TeachingSettings, ReadsObjectsAndArrays) {
    EXPECT_EQ(TeachingSettings::deserialize(doc("{}")).value(), TeachingSettings{});
    EXPECT_EQ(TeachingSettings::deserialize(doc("[]")).value(), TeachingSettings{});
    // `{"write": null}` is the object spelling of a plain style name, and the unknown key `level`
    // is ignored.
    auto t = TeachingSettings::deserialize(doc(R"x({"printing_style": {"write": null}, "level": 3,
        "fraction_style": "mixed-fraction-e", "writing_style": "datum", "teachpacks": ["(lib \"a\")"],
        "case_sensitive": false})x"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->printing_style, PrintingStyle::Write);
    EXPECT_EQ(t->fraction_style, FractionStyle::MixedFractionE);
    EXPECT_EQ(t->writing_style, WritingStyle::Datum);
    EXPECT_EQ(t->teachpacks, std::vector<std::string>{"(lib \"a\")"});
    EXPECT_FALSE(t->case_sensitive);
    // The array form goes by position with `case_sensitive` first.
    EXPECT_FALSE(TeachingSettings::deserialize(doc("[false]")).value().case_sensitive);

    // Style names are case-sensitive and their object form takes only null. A null value does not
    // count as an absent key.
    const char* bad[] = {
        R"({"printing_style": "Write"})", R"({"printing_style": {"write": 1}})", R"({"case_sensitive": null})",
        R"({"case_sensitive": "true"})",  R"({"tracing": 1})",                   R"({"teachpacks": [1]})",
        R"({"teachpacks": null})",        R"({"annotations": 2})",               "[1,2,3,4,5,6,7,8,9,10,11]",
        "null",                           "\"x\"",
    };
    for (const char* text : bad) EXPECT_FALSE(TeachingSettings::deserialize(doc(text))) << text;
}

TEST(TeachingSettings, WritesTenKeysInOrderAndReadsBack) {
    TeachingSettings t = TeachingSettings::for_language(Language::SdpAdvanced);
    EXPECT_FALSE(t.case_sensitive);
    EXPECT_EQ(t.printing_style, PrintingStyle::Write);
    EXPECT_EQ(t.writing_style, WritingStyle::Datum);
    EXPECT_TRUE(TeachingSettings::for_language(Language::Advanced).show_sharing);
    EXPECT_EQ(TeachingSettings::for_language(Language::Beginner), TeachingSettings{});

    t.teachpacks = {"a", "b"};
    EXPECT_EQ(t.serialize().dump(),
              R"({"case_sensitive":false,"printing_style":"write","fraction_style":"repeating-decimal",)"
              R"("show_sharing":false,"insert_newlines":true,"annotations":"none","tracing":false,)"
              R"("teachpacks":["a","b"],"true_false_empty_as_ids":false,"writing_style":"datum"})");
    EXPECT_EQ(TeachingSettings::deserialize(t.to_json_value()).value(), t);
    // Same content as `serialize`, but here `annotations` comes before `case_sensitive`, so
    // compare values and not dumped texts.
    EXPECT_TRUE(t.to_json_value().dump().starts_with(R"({"annotations":"none","case_sensitive":false,)"));
}

TEST(TeachingSettings, RefusesTextsThatWouldBreakTheHeader) {
    // A teachpack must be exactly one datum: `a b` is two, the empty text none, and `(a))` has a
    // parenthesis left over. One bad entry refuses the whole settings.
    const char* bad[] = {
        R"x({"annotations": "a\nb"})x",     R"x({"teachpacks": ["(lib \"a\"\n)"]})x",
        R"x({"teachpacks": ["a b"]})x",      R"x({"teachpacks": ["(lib \"a\""]})x",
        R"x({"teachpacks": [""]})x",         R"x({"teachpacks": ["x", "(a))"]})x",
    };
    for (const char* text : bad) EXPECT_FALSE(TeachingSettings::deserialize(doc(text))) << text;
    // A string datum may hold an escaped line feed, and annotations spaces.
    auto ok = TeachingSettings::deserialize(doc(R"x({"teachpacks": ["(lib \"a\\nb\")", " x"],
                                                   "annotations": "a b"})x"));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->teachpacks[0], "(lib \"a\\nb\")");
}

TEST(TeachingSettings, BackendObjects) {
    TeachingSettings t;
    t.teachpacks = {"a"};
    t.tracing = true;
    // `teachpacks`, `tracing` and `annotations` are left out, although two of them were set above.
    EXPECT_EQ(t.stepper_json(), doc(R"({"case_sensitive": true, "printing_style": "constructor",
        "fraction_style": "repeating-decimal", "show_sharing": false, "insert_newlines": true,
        "true_false_empty_as_ids": false, "writing_style": "explicit"})"));
    auto sdp = TeachingSettings::for_language(Language::SdpVanilla).teaching_json(Language::SdpVanilla);
    // The level is the settings id `sdp`, while `lang::level_id` calls the same language
    // `sdp-vanilla`.
    EXPECT_EQ(sdp["level"], "sdp");
    EXPECT_EQ(sdp["printing_style"], "write");
    EXPECT_EQ(sdp["case_sensitive"], false);
    EXPECT_EQ(sdp.size(), 8u);
    EXPECT_EQ(TeachingSettings{}.teaching_json(Language::IntermediateLambda)["level"], "intermediate-lambda");
}

}  // namespace
}  // namespace nv
