/*
 * Checks how code text is split into coloured layout sections, how laid-out transcript text is
 * cached, and how picture characters become spaces as wide as their pictures. Expected colours are
 * read from the fixture's theme instead of being written as literals, so the tests follow the
 * default theme if its values change. Section tests flatten the job into text and colour pieces,
 * while the layout tests pass the fixture's GUI context, through which the cache is reached.
 * GoogleTest builds a new fixture per test, so the exact cache counts start from zero, but within
 * the cache test they depend on the order of the calls.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "editor/lexer.h"
#include "editor_view/highlight.h"
#include "theme/loader.h"
#include "util/utf8.h"

namespace nv::highlight {
namespace {

class HighlightTest : public ::testing::Test {
protected:
    // The font has to be in the atlas before the ImGui context is created on it. The destructor
    // body runs before the members are destroyed, so the context goes while gui_, which owns the
    // atlas, is still alive.
    HighlightTest() : gui_(kit::program_font_definitions({})) {
        gui_.fonts().font("monospace", 13.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
    }
    ~HighlightTest() override { ImGui::DestroyContext(ctx_); }

    struct Piece {
        std::string text;
        kit::Rgba color;
        kit::Rgba background;
    };
    // The substrings are copies, so the result stays valid when the job passed in is a temporary.
    // byte_end is exclusive, hence the subtraction for the length.
    static std::vector<Piece> pieces(const kit::LayoutJob& job) {
        std::vector<Piece> out;
        for (const auto& s : job.sections)
            out.push_back({job.text.substr(s.byte_start, s.byte_end - s.byte_start), s.format.color, s.format.background});
        return out;
    }
    static kit::Rgba rgba(Color c) { return kit::Rgba{c.r, c.g, c.b, c.a}; }
    // Lexes the whole snippet, not just the one token, because the style also depends on the
    // token's nesting depth. The index must be within the lexed tokens.
    Color token_color(std::string_view code, std::size_t token) {
        auto tokens = lexer::lex(utf8::decode(code));
        return theme_.style_for_token(tokens[token].highlight, tokens[token].depth).color;
    }

    kit::GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
    Theme theme_ = theme::find_theme({}, theme::kDefaultThemeName);
    Font font_;
};

TEST_F(HighlightTest, SevenSectionsForASum) {
    auto p = pieces(highlight_code("(+ 1 2)", theme_, font_, {}, kit::Rgba{}));
    // An assertion, not an expectation: the lines below index up to p[6] and must not run on a
    // shorter result.
    ASSERT_EQ(p.size(), 7u);
    const char* texts[] = {"(", "+", " ", "1", " ", "2", ")"};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(p[i].text, texts[i]);
    const kit::Rgba fg = rgba(theme_.editor_fg);
    EXPECT_EQ(p[2].color, fg);
    EXPECT_EQ(p[4].color, fg);
    EXPECT_EQ(p[0].color, rgba(theme_.rainbow[0])) << "the depth-0 bracket colour";
    EXPECT_EQ(p[6].color, p[0].color);
    EXPECT_EQ(p[3].color, rgba(theme_.syntax.number.color));
    EXPECT_EQ(p[5].color, p[3].color);
    EXPECT_EQ(p[1].color, rgba(token_color("(+ 1 2)", 1)));
    for (const auto& s : p) EXPECT_TRUE(s.background.transparent());
}

TEST_F(HighlightTest, EmptyRangesAndMismatch) {
    // Empty code still gives one section in the foreground colour, so sections[0] can be read
    // without a check.
    auto empty = highlight_code("", theme_, font_, {}, kit::Rgba{});
    ASSERT_EQ(empty.sections.size(), 1u);
    EXPECT_EQ(empty.sections[0].format.color, rgba(theme_.editor_fg));

    // A range inside a token splits it; only the inside gets the background;
    // a range past the end is clamped.
    const kit::Rgba bg = kit::Rgba::opaque(1, 2, 3);
    // Ranges are half-open offsets. {2, 4} covers "ef" and cuts "define" into three pieces of one
    // colour; {11, 99} starts at the closing bracket, the last of 12 characters, and is cut back
    // to 12.
    auto p = pieces(highlight_code("(define x 1)", theme_, font_, {{2, 4}, {11, 99}}, bg));
    std::vector<std::string> texts;
    for (auto& s : p) texts.push_back(s.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"(", "d", "ef", "ine", " ", "x", " ", "1", ")"}));
    EXPECT_EQ(p[1].color, p[2].color);
    EXPECT_EQ(p[2].color, p[3].color);
    EXPECT_EQ(p[2].background, bg);
    EXPECT_TRUE(p[1].background.transparent());
    EXPECT_TRUE(p[3].background.transparent());
    EXPECT_EQ(p[8].background, bg);

    // A closing bracket of the wrong kind takes the error colour instead of a rainbow colour.
    auto bad = pieces(highlight_code("(]", theme_, font_, {}, kit::Rgba{}));
    ASSERT_FALSE(bad.empty());
    EXPECT_EQ(bad.back().color, rgba(theme_.error));
}

TEST_F(HighlightTest, TranscriptCacheKeysAndResetAtSixtyFive) {
    // Fixes the pixel scale at 1, so that the keys computed below with a last argument of 1 match
    // those the galley calls store.
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(1, 1);
    const uint32_t id = transcript_cache_id();
    auto a = transcript_galley(gui_, "(+ 1 2)", theme_, font_, 300);
    auto b = transcript_galley(gui_, "(+ 1 2)", theme_, font_, 300);
    EXPECT_EQ(a.get(), b.get()) << "laid out once";
    Theme other = theme_;
    other.editor_fg = Color{1, 2, 3, 255};
    auto c = transcript_galley(gui_, "(+ 1 2)", other, font_, 300);
    EXPECT_NE(a.get(), c.get()) << "a theme change is a new key";
    // Computing a key stores nothing. Width, scale and font size are varied one at a time here
    // without adding to the count checked below.
    EXPECT_NE(transcript_key("x", theme_, font_, 300, 1), transcript_key("x", theme_, font_, 301, 1));
    EXPECT_NE(transcript_key("x", theme_, font_, 300, 1), transcript_key("x", theme_, font_, 300, 2));
    EXPECT_NE(transcript_key("x", theme_, font_, 300, 1), transcript_key("x", theme_, Font{"monospace", 14}, 300, 1));
    // Three galley calls, two entries: the repeated call was a hit and the changed theme a miss.
    EXPECT_EQ(galley_cache_size(gui_, id), 2u);

    // Adds 62 different texts, 2 to 63, to the two entries already there, which fills the cache to
    // exactly 64.
    for (int i = 2; i < 64; ++i) transcript_galley(gui_, std::to_string(i), theme_, font_, 300);
    EXPECT_EQ(galley_cache_size(gui_, id), 64u);
    const uint64_t first = transcript_key("(+ 1 2)", theme_, font_, 300, 1);
    EXPECT_NE(galley_cache_get(gui_, id, first), nullptr);
    // A full cache is cleared as a whole, not by dropping its oldest entry, so the new text ends
    // up alone.
    transcript_galley(gui_, "the 65th", theme_, font_, 300);
    EXPECT_EQ(galley_cache_size(gui_, id), 1u) << "emptied before the 65th is stored";
    EXPECT_EQ(galley_cache_get(gui_, id, first), nullptr);
}

TEST_F(HighlightTest, EachSnippetOneRowCut) {
    std::vector<std::string> snippets = {"(define (long-function-name argument-one argument-two) body)", "(f)", "(g)"};
    // The second argument is an upper limit on the snippets laid out: 2 leaves out "(g)", and 9
    // further down gives just the three that exist.
    auto g = highlight_each(snippets, 2, theme_, font_, 124, gui_);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0]->rows.size(), 1u);
    EXPECT_TRUE(g[0]->elided);
    // Of the width of 124, about 24 is kept back from the text; the extra half allows for
    // rounding.
    EXPECT_LE(g[0]->size.x, 100.5f);
    EXPECT_FALSE(g[1]->elided);
    EXPECT_EQ(highlight_each(snippets, 9, theme_, font_, 124, gui_).size(), 3u);
}

TEST_F(HighlightTest, ImagesBecomeSpacesOfTheirWidth) {
    const char32_t img = 0xF0000, tall = 0xF0001, wide = 0xF0002;
    std::map<char32_t, PngImage> images;
    // The pixel pointers can be null because the layout needs just the width and height.
    images[img] = PngImage{nullptr, nullptr, 100, 50};
    images[wide] = PngImage{nullptr, nullptr, 1000, 10};
    images[tall] = PngImage{nullptr, nullptr, 10, 1000};
    std::u32string text = U"a";
    text += img;
    text += U"b";
    text += wide;
    text += tall;
    kit::LayoutJob job = highlight_code(utf8::encode(text), theme_, font_, {}, kit::Rgba{});
    // Changes the job in place: a picture character becomes a space with its own letter spacing
    // and line height. The line height is 24, the given 20 plus 4.
    layout_job_galley(job, images, 20.0f);
    std::vector<float> spacing;
    for (const auto& s : job.sections)
        if (job.text.substr(s.byte_start, s.byte_end - s.byte_start) == " " && s.format.line_height > 0) {
            spacing.push_back(s.format.letter_spacing);
            EXPECT_FLOAT_EQ(s.format.line_height, 24.0f);
        }
    const float fs = font_.size;
    ASSERT_EQ(spacing.size(), 3u);
    // Letter spacing comes on top of the space's own advance, taken as 0.6 of the font size, so
    // that is subtracted. 100 x 50 scaled to a height of 20 is 40 wide, plus 4. The results follow
    // the text order: img, wide, tall.
    EXPECT_FLOAT_EQ(spacing[0], 40 + 4 - 0.6f * fs);
    // 1000 x 10 would be 2000 wide at that height and is capped at 160, eight times the height.
    EXPECT_FLOAT_EQ(spacing[1], 160 + 4 - 0.6f * fs);
    // 10 x 1000 would be 0.2 wide and is raised to 8, 0.4 of the height. With a large font the
    // space alone is wider than 12, so the spacing stops at zero.
    EXPECT_FLOAT_EQ(spacing[2], std::max(0.0f, 8 + 4 - 0.6f * fs));

    // Without picture characters the job must keep its text and section count; the copy is needed
    // because the call works on the job itself.
    kit::LayoutJob plain = highlight_code("(a)", theme_, font_, {}, kit::Rgba{});
    kit::LayoutJob before = plain;
    layout_job_galley(plain, images, 20.0f);
    EXPECT_EQ(plain.text, before.text);
    EXPECT_EQ(plain.sections.size(), before.sections.size());
}

}  // namespace
}  // namespace nv::highlight
