#include <gtest/gtest.h>

#include "ui/whats_new.h"
#include "util/version.h"

namespace nv::whats_new {
namespace {

using K = Block::Kind;

TEST(WhatsNewParse, LineRules) {
    struct Case {
        const char* notes;
        std::vector<Block> blocks;
    };
    const Case cases[] = {
        {"## Two\n### Three\n# One", {{K::Heading2, {}, "Two"}, {K::Heading2, {}, "Three"}, {K::Heading1, {}, "One"}}},
        {"-word\n\n- item\n* star", {{K::Paragraph, {}, "-word"}, {K::ListItem, {}, "item"}, {K::ListItem, {}, "star"}}},
        {"12. Step\n007. Step\n1.5. Step", {{K::ListItem, 12u, "Step"}, {K::ListItem, 7u, "Step 1.5. Step"}}},
        {"4294967296. Big", {{K::Paragraph, {}, "4294967296. Big"}}},
        {"+3. Plus\n4294967295. Max", {{K::ListItem, 3u, "Plus"}, {K::ListItem, 4294967295u, "Max"}}},
        // A plain line continues a paragraph or a list item, not a heading.
        {"- item\nmore\n## Head\nnext\n\nnew", {{K::ListItem, {}, "item more"}, {K::Heading2, {}, "Head"},
                                                 {K::Paragraph, {}, "next"}, {K::Paragraph, {}, "new"}}},
        {"  padded  \r\nline\r\n", {{K::Paragraph, {}, "padded line"}}},
        {"", {}},
        {"##nospace", {{K::Paragraph, {}, "##nospace"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_blocks(c.notes), c.blocks) << c.notes;
}

TEST(WhatsNewParse, InlineMarkup) {
    using R = Run::Kind;
    struct Case {
        const char* text;
        std::vector<whats_new::Run> runs;
    };
    const Case cases[] = {
        {"plain", {{R::Plain, "plain", false, ""}}},
        {"a **b** c", {{R::Plain, "a ", false, ""}, {R::Plain, "b", true, ""}, {R::Plain, " c", false, ""}}},
        {"**open", {{R::Plain, "open", true, ""}}},
        {"x `a**b` y", {{R::Plain, "x ", false, ""}, {R::Code, "a**b", false, ""}, {R::Plain, " y", false, ""}}},
        {"lone ` tick", {{R::Plain, "lone ` tick", false, ""}}},
        {"``", {}},
        {"see [the **docs**](https://x/y) now",
         {{R::Plain, "see ", false, ""}, {R::Link, "the **docs**", false, "https://x/y"}, {R::Plain, " now", false, ""}}},
        {"[a [b](t)", {{R::Plain, "[a ", false, ""}, {R::Link, "b", false, "t"}}},
        {"[no link", {{R::Plain, "[no link", false, ""}}},
        {"[x](unclosed", {{R::Plain, "[x](unclosed", false, ""}}},
    };
    for (const Case& c : cases) EXPECT_EQ(inline_runs(c.text), c.runs) << c.text;
}

TEST(WhatsNew, VersionsOrderAndGeometry) {
    EXPECT_EQ(version_label("1.0.0-beta.16"), "1.0.0 beta 16");
    EXPECT_EQ(version_label("2.1.3"), "2.1.3");
    EXPECT_EQ(version_label("1.0.0-rc.1.2"), "1.0.0 rc 1 2");

    auto order = sorted(releases());
    ASSERT_EQ(order.size(), 16u);
    EXPECT_EQ(order.front().version, "1.0.0-beta.16");
    EXPECT_EQ(order[7].version, "1.0.0-beta.9") << "pre-release numbers compare as numbers";
    EXPECT_EQ(order.back().version, "1.0.0-beta.1");
    EXPECT_EQ(order.front().version, std::string_view(kVersion)) << "the running release carries the badge";

    // Equal versions keep their stored order.
    Release same[] = {{"1.0.0", "first"}, {"2.0.0", "newer"}, {"1.0.0", "second"}};
    auto s = sorted(same);
    EXPECT_EQ(s[0].notes, "newer");
    EXPECT_EQ(s[1].notes, "first");
    EXPECT_EQ(s[2].notes, "second");

    EXPECT_FLOAT_EQ(column_width(100), 200.0f);
    EXPECT_FLOAT_EQ(column_width(2000), 680.0f);
    EXPECT_FLOAT_EQ(column_width(564), 500.0f);
    EXPECT_FLOAT_EQ(top_margin(100), 28.0f);
    EXPECT_FLOAT_EQ(top_margin(2000), 64.0f);
    EXPECT_FLOAT_EQ(top_margin(500), 40.0f);
}

TEST(WhatsNew, NotesUseTheSubsetAsDescribed) {
    // Each record parses into blocks; the first and last hold their sections.
    auto order = sorted(releases());
    auto newest = parse_blocks(order.front().notes);
    EXPECT_EQ(newest.size(), 6u);
    for (const Block& b : newest) EXPECT_EQ(b.kind, K::ListItem);
    auto first = parse_blocks(order.back().notes);
    int headings = 0;
    for (const Block& b : first) headings += b.kind == K::Heading2;
    EXPECT_EQ(headings, 3);
}

}  // namespace
}  // namespace nv::whats_new
