/*
 * Checks the What's New page from its text up to its drawn vertices. Tables of expected results
 * cover parse_blocks, which splits release notes into blocks, and inline_runs, which splits a text
 * into styled runs; the stored releases must sort newest first. The page tests then draw ImGui
 * frames in memory and read back the vertices and link positions. Fonts have to be in the atlas
 * before anything is measured, so two of those tests spend a first frame or pass on it.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <functional>
#include <map>

#include "ui/chrome_colors.h"

#include "theme/loader.h"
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
    // A number opens a list item only as a whole: 007 gives 7, while 1.5 is no such number and its
    // line joins the item before it. It must fit 32 bits: 4294967295 is taken, one more leaves the
    // line a paragraph. A marker needs a space after it, so "-word" and "##nospace" are plain
    // text. Three hashes give the same kind as two.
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
    // Markup left open differs by kind: an open ** makes the rest bold, while a lone backtick or
    // an unfinished link stays as typed. Code spans and link texts keep their ** untouched. In "[a
    // [b](t)" the inner bracket starts the link and the outer one remains text; an empty code span
    // gives no run at all.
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
    // Sixteen betas, newest first, so index 7 holds beta 16 - 7 = 9. Compared as text, 9 would
    // sort above 16 and lead the list.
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

    // Clamped at both ends: 100 is raised to 200, 2000 is cut to 680, and 564 in between gives
    // 500, which is 64 less. The top margin is held between 28 and 64 in the same way.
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

namespace nv::whats_new {
namespace {

class WhatsNewPage : public ::testing::Test {
protected:
    // The font is asked for and built before the context is made, since the context takes its
    // atlas from gui_.
    WhatsNewPage() : gui_(kit::program_font_definitions({})) {
        gui_.fonts().font("proportional", 14.5f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGui::GetIO().DisplaySize = ImVec2(1000, 700);
        ImGui::GetIO().IniFilename = nullptr;
    }
    // The context goes while gui_, a member, still holds the atlas it points to.
    ~WhatsNewPage() override { ImGui::DestroyContext(ctx_); }

    // `inspect` sees the page's draw list before the frame ends.
    PageOutput frame(float scroll, ImVec2 pointer = {-1, -1}, bool down = false,
                     const std::function<void(const ImDrawList&)>& inspect = {}) {
        // The atlas may not change between NewFrame and EndFrame, so a rebuild happens here.
        // Labels laid out for the old atlas are dropped with it.
        if (gui_.fonts().rebuild_if_needed()) gui_.labels().clear();
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 700));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        kit::Painter p(ImGui::GetWindowDrawList(), &gui_.fonts());
        PageInput in;
        in.area = area_;
        in.column = column_width(area_.width());
        in.scroll = scroll;
        in.theme = &theme_;
        in.border = kBorder;
        in.running_version = kVersion;
        PageOutput out = show_page(gui_, p, in);
        if (inspect) inspect(*ImGui::GetWindowDrawList());
        ImGui::End();
        ImGui::EndFrame();
        gui_.next_frame();
        return out;
    }

    kit::GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
    Theme theme_ = theme::find_theme({}, theme::kDefaultThemeName);
    kit::Rect area_{{20, 50}, {980, 690}};
    static constexpr Color kBorder = Color::rgb(1, 2, 3);
};

// Between releases one rule, one pixel row high, across the column.
TEST_F(WhatsNewPage, SeparatorsAreOnePixelRow) {
    frame(0);  // the fonts are baked
    std::map<float, std::pair<float, float>> rows;  // y: x extent
    const ImU32 border = IM_COL32(1, 2, 3, 255);
    frame(0, {-1, -1}, false, [&](const ImDrawList& list) {
        for (const ImDrawVert& v : list.VtxBuffer) {
            // Alpha is masked off, so a vertex of a faded edge would count as well and give an
            // extra row.
            if ((v.col & 0x00FFFFFF) != (border & 0x00FFFFFF)) continue;
            // The first vertex at a height starts its extent and later ones widen it. A rule from
            // y 120 to 121 leaves two rows, which is why the count has to be even and the loop
            // below goes in twos; the map keeps them ordered by y.
            auto [it, fresh] = rows.try_emplace(v.pos.y, v.pos.x, v.pos.x);
            it->second = {std::min(it->second.first, v.pos.x), std::max(it->second.second, v.pos.x)};
        }
    });
    const float column = column_width(area_.width());
    ASSERT_GE(rows.size(), 2u) << "no separator drawn";
    ASSERT_EQ(rows.size() % 2, 0u);
    for (auto it = rows.begin(); it != rows.end(); std::advance(it, 2)) {
        const auto next = std::next(it);
        EXPECT_EQ(it->first, std::floor(it->first)) << "a rule between pixel rows";
        EXPECT_EQ(next->first - it->first, 1.0f) << "at " << it->first;
        EXPECT_EQ(it->second, next->second) << "the two edges differ in length at " << it->first;
        EXPECT_FLOAT_EQ(it->second.second - it->second.first, std::round(column)) << "at " << it->first;
    }
}

// A code span's glyphs stand on the same baseline as the text around it.
TEST_F(WhatsNewPage, CodeSpansSitOnTheTextBaseline) {
    const Color text = Color::rgb(10, 20, 30), code = Color::rgb(40, 50, 60);
    for (int pass = 0; pass < 2; ++pass) {  // the first asks for the fonts
        const kit::TextFormat cf = code_span_format(gui_.fonts(), "proportional", 14.5f, 23.0f, code, Color{});
        kit::TextFormat tf;
        tf.family = "proportional";
        tf.size = 14.5f;
        tf.line_height = 23.0f;
        tf.color = ui::rgba(text);
        kit::LayoutJob job;
        job.append("x", tf);
        job.append("x", cf);
        gui_.fonts().rebuild_if_needed();
        ImGui::NewFrame();
        ImDrawList* list = ImGui::GetForegroundDrawList();
        kit::Painter p(list, &gui_.fonts());
        p.galley({100, 200}, *kit::layout(gui_.fonts(), std::move(job)));
        // Each glyph's baseline from its quad and the font's own metrics.
        std::map<ImU32, float> baselines;
        // Each glyph is a quad of four vertices, the first of them its top left corner.
        for (int i = 0; i + 3 < list->VtxBuffer.Size; i += 4) {
            const ImDrawVert& v = list->VtxBuffer[i];
            const bool is_code = v.col == kit::to_straight_u32(ui::rgba(code));
            const kit::TextFormat& f = is_code ? cf : tf;
            const ImFont* font = gui_.fonts().font(f.family, f.size);
            ASSERT_NE(font, nullptr);
            const float scale = f.size / font->FontSize;
            const ImFontGlyph* g = font->FindGlyph('x');
            // Y0 is the glyph's top and Ascent the baseline, both measured down from the line's
            // top at the baked size. With a quad top of 207, Ascent 12, Y0 5 and scale 1 the
            // baseline is 214. Keyed by colour, so text and code get one entry each.
            baselines[v.col] = v.pos.y + (font->Ascent - g->Y0) * scale;
        }
        ImGui::EndFrame();
        if (pass == 0) continue;
        ASSERT_EQ(baselines.size(), 2u);
        EXPECT_NEAR(baselines.begin()->second, std::next(baselines.begin())->second, 0.01f);
    }
}

TEST_F(WhatsNewPage, ALinkUnderThePointerOpensOnClick) {
    PageOutput first = frame(0);
    EXPECT_GT(first.content_height, area_.height());
    ASSERT_FALSE(first.links.empty());
    // Scroll the link into the middle of the page, then click on it.
    const float scroll = first.links[0].first_char.y - (area_.min.y + 300);
    PageOutput scrolled = frame(scroll);
    ASSERT_FALSE(scrolled.links.empty());
    const ImVec2 at(scrolled.links[0].first_char.x + 3, scrolled.links[0].first_char.y + 10);
    // The button is still up here, so the next frame is a fresh press and not a held button.
    EXPECT_TRUE(frame(scroll, at).over_link);
    PageOutput clicked = frame(scroll, at, true);
    ASSERT_TRUE(clicked.open_url);
    EXPECT_EQ(*clicked.open_url, "https://norvalen.ovrel.dev/issues");
    frame(scroll, at);
    // Just left of the link's text is plain text.
    EXPECT_FALSE(frame(scroll, ImVec2(at.x - 12, at.y)).over_link);
    // Outside the page area nothing is a link, even over the same text.
    area_.max.y = at.y - 1;
    // The area now ends one pixel above the pointer, and its width is unchanged, so the text lies
    // where it did.
    EXPECT_FALSE(frame(scroll, at, true).open_url);
}

}  // namespace
}  // namespace nv::whats_new
