/*
 * Paints the theme preview's fact card and its sum-of-squares sample into a real Dear ImGui frame
 * and judges them by the vertices that come out. The fixture gives the rainbow, punctuation,
 * indent guide and caret colours values of their own, so a colour found among the vertices tells
 * which element was painted. Each paint runs one whole frame and copies the vertices of its
 * command lists; the tests then ask for a colour, at times only within the y range of one text
 * line.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "editor_view/theme_preview.h"
#include "frame_fixture.h"
#include "theme/loader.h"

namespace nv::theme {
namespace {

using nv::testing::Box;
using nv::testing::Drawn;

class PreviewTest : public ::testing::Test {
protected:
    PreviewTest() : gui_(kit::program_font_definitions({})) {
        // The sizes are asked for before the rebuild, so that their glyphs are in the atlas when
        // the ImGui context is created on it. The editor test paints at 17 and 16.
        for (float s : {10.5f, 16.0f, 17.0f}) gui_.fonts().font("monospace", s);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGui::GetIO().DisplaySize = ImVec2(800, 600);
        // Without a file name ImGui neither loads nor saves window settings, so no earlier run
        // affects the layout.
        ImGui::GetIO().IniFilename = nullptr;
        theme_.rainbow = {R0, R1, R2};
        theme_.syntax.punctuation.color = kPunct;
        theme_.indent_guide = kGuide;
        theme_.cursor = kCursor;
    }
    // The context uses the atlas that gui_ owns. This body runs before the members are destroyed,
    // so the context goes first.
    ~PreviewTest() override { ImGui::DestroyContext(ctx_); }

    template <class F>
    Drawn draw(F&& paint) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("preview", nullptr, ImGuiWindowFlags_NoDecoration);
        kit::Painter p(ImGui::GetWindowDrawList(), &gui_.fonts());
        paint(p);
        ImGui::End();
        ImGui::Render();
        Drawn out;
        const ImDrawData* d = ImGui::GetDrawData();
        for (int l = 0; l < d->CmdListsCount; ++l)
            for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) out.vertices.push_back(v);
        return out;
    }
    kit::Rect sum_squares(const Settings& s, float size, Drawn* drawn) {
        kit::Rect got;
        *drawn = draw([&](kit::Painter& p) {
            kit::Ui ui(gui_, p, kit::Rect{{20, 20}, {620, 580}}, false);
            got = paint_preview_sum_squares(ui, theme_, s, size);
        });
        return got;
    }
    static kit::Rgba rgba(Color c) { return kit::Rgba{c.r, c.g, c.b, c.a}; }

    static constexpr Color R0{200, 10, 10, 255}, R1{10, 200, 10, 255}, R2{10, 10, 200, 255};
    static constexpr Color kPunct{90, 91, 92, 255}, kGuide{60, 61, 62, 255}, kCursor{250, 2, 250, 255};
    kit::GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
    Theme theme_ = find_theme({}, kDefaultThemeName);
};

TEST_F(PreviewTest, FactCardCyclesRainbowColours) {
    const kit::Rect card{{10, 10}, {210, 90}};
    theme_.rainbow = {R0};
    Drawn one = draw([&](kit::Painter& p) { paint_preview_fact(p, gui_.fonts(), card, theme_); });
    EXPECT_TRUE(one.has(rgba(R0)));
    EXPECT_TRUE(one.has(rgba(theme_.editor_bg)));
    theme_.rainbow = {R0, R1};
    Drawn two = draw([&](kit::Painter& p) { paint_preview_fact(p, gui_.fonts(), card, theme_); });
    // Line 2 (y 35 .. 50) has R(1) and R(2), which is the first colour again.
    EXPECT_GT(two.of(rgba(R0), 35, 50).vertices, 0);
    EXPECT_GT(two.of(rgba(R1), 35, 50).vertices, 0);
    EXPECT_EQ(two.of(rgba(R2)).vertices, 0);
}

TEST_F(PreviewTest, EditorPreviewBracketsGuidesAndCaret) {
    Settings s;
    s.indent_style = IndentStyle::Lines;
    s.rainbow_indent_guides = false;
    // Caret widths are clamped: 0.5 is drawn 1 point wide, and the 12 set further down is drawn 8
    // wide.
    s.cursor_width = 0.5f;
    Drawn d;
    // 24 is capped at 17. Four lines of 27 points plus 12 above and 12 below give the height of
    // 132; at size 16 the lines are 26 points, giving 128.
    const float size = preview_font_size(24.0f);
    EXPECT_FLOAT_EQ(size, 17.0f);
    kit::Rect r = sum_squares(s, size, &d);
    EXPECT_FLOAT_EQ(r.height(), 132.0f) << "4 x 27 + 24";
    EXPECT_TRUE(d.has(rgba(kGuide)));
    // The anti-aliased fill's solid vertices sit half a point inside.
    EXPECT_NEAR(d.of(rgba(kCursor)).width() + 1.0f, 1.0f, 0.01f);
    // The first bracket of line 0 and the last of line 3 are both R(0).
    const float top = r.min.y + 12, h = 27;
    EXPECT_GT(d.of(rgba(R0), top, top + h).vertices, 0);
    Box last_line = d.of(rgba(R0), top + 3 * h, top + 4 * h);
    EXPECT_GT(last_line.vertices, 0);

    // Rainbow off: brackets and bands in punctuation.
    s.rainbow_brackets = false;
    s.indent_style = IndentStyle::Highlights;
    s.cursor_width = 12;
    s.cursor_color = "not a colour";
    kit::Rect r2 = sum_squares(s, 16, &d);
    EXPECT_FALSE(d.has(rgba(R0)));
    EXPECT_FALSE(d.has(rgba(R1)));
    EXPECT_TRUE(d.has(rgba(kPunct)));
    EXPECT_TRUE(d.has(rgba(with_alpha(kPunct, theme_.dark ? 40 : 46))));
    EXPECT_NEAR(d.of(rgba(kCursor)).width() + 1.0f, 8.0f, 0.01f) << "an unparsable colour falls back to the theme's";
    EXPECT_FLOAT_EQ(r2.height(), 4 * 26 + 24.0f);

    // Rainbow guides with rainbow brackets off: punctuation at alpha 110.
    s.indent_style = IndentStyle::Lines;
    s.rainbow_indent_guides = true;
    sum_squares(s, 16, &d);
    EXPECT_TRUE(d.has(rgba(with_alpha(kPunct, 110))));
    EXPECT_FALSE(d.has(rgba(kGuide)));
}

}  // namespace
}  // namespace nv::theme
