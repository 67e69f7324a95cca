/*
 * Drives the widgets through whole ImGui frames with no window and judges them by the responses
 * they return and by the colours and positions of the vertices they leave behind. The fixture owns
 * the fonts, the palette, the ImGui context and a clock that each simulated frame moves forward.
 * State such as the last mouse button carries over from one frame to the next within a test, so
 * clicks are played as a released frame followed by a pressed one. The close mark and line editing
 * tests need no frame: they call their functions on plain values.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL_keycode.h>

#include <cmath>
#include <functional>

#include "kit/context.h"
#include "kit/line_edit.h"
#include "kit/widgets.h"

namespace nv::kit {
namespace {

// Each role has a colour of its own, so finding a colour among the vertices tells which palette
// entry a widget chose.
constexpr Rgba kHover = Rgba::opaque(1, 1, 1), kPressed = Rgba::opaque(2, 2, 2), kSelected = Rgba::opaque(3, 3, 3);
constexpr Rgba kText = Rgba::opaque(200, 200, 200), kIcon = Rgba::opaque(120, 120, 120),
               kMuted = Rgba::opaque(90, 90, 90), kGiven = Rgba::opaque(250, 10, 10);

class WidgetsTest : public ::testing::Test {
protected:
    // Four families at eight sizes, 32 fonts in all, are requested before the atlas is built, and
    // the atlas is built before the ImGui context that shares it. A frame begun on an unbuilt
    // atlas would fail ImGui's own checks.
    WidgetsTest() : gui_(program_font_definitions({})) {
        for (const char* f : {"proportional", "medium", "icons", "semibold"})
            for (float s : {11.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 40.0f}) gui_.fonts().font(f, s);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60;
        // Keeps ImGui from reading or writing a settings file, which would let one run affect
        // another.
        io.IniFilename = nullptr;
        pal_.hover = kHover;
        pal_.pressed = kPressed;
        pal_.selected = kSelected;
        pal_.text = kText;
        pal_.icon = kIcon;
        pal_.text_muted = kMuted;
        pal_.text_placeholder = Rgba::opaque(60, 60, 60);
    }
    // Runs before the members are destroyed, so the context goes while the atlas it borrows from
    // gui_ still exists.
    ~WidgetsTest() override { ImGui::DestroyContext(ctx_); }

    // One frame with the pointer at `pos` (button `button` held when down);
    // `body` draws into a row from (10, 10). Returns the foreground vertices.
    std::vector<ImDrawVert> frame(ImVec2 pos, bool down, const std::function<void(Ui&)>& body, int button = 0,
                                  std::vector<InputEvent> events = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        // All three buttons are released first, so a button held in the previous frame doesn't
        // stay down when this one uses another.
        for (int b = 0; b < 3; ++b) io.MouseDown[b] = false;
        io.MouseDown[button] = down;
        time_ += 1.0 / 60;
        gui_.set_time(time_);
        ImGui::NewFrame();
        gui_.apply_focus_request();
        // Events go in after the focus request is applied and before the body runs, so the widgets
        // see them in this same frame; they are cleared at the end and can't reach the next one.
        for (auto& e : events) gui_.events().push(std::move(e));
        Painter painter(ImGui::GetForegroundDrawList(), &gui_.fonts());
        Ui ui(gui_, painter, Rect{{10, 10}, {790, 590}});
        body(ui);
        ImGui::Render();
        // The vertices are copied because ImGui's draw data is only valid until the next NewFrame,
        // and tests compare the results of several frames.
        std::vector<ImDrawVert> out;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            out.insert(out.end(), data->CmdLists[i]->VtxBuffer.begin(), data->CmdLists[i]->VtxBuffer.end());
        gui_.events().clear();
        gui_.next_frame();
        return out;
    }
    // Compares the full colour with its alpha, so a blended or faded shade of the same colour
    // doesn't count.
    static bool has(const std::vector<ImDrawVert>& vs, Rgba c) {
        for (const ImDrawVert& v : vs)
            if (v.col == to_straight_u32(c)) return true;
        return false;
    }
    // Measures with the program's own layout at the body size, so the width tests can state just
    // the fixed space around the text and don't depend on the font's metrics.
    float label_width(std::string_view text, std::string_view family) {
        TextFormat f;
        f.family = std::string(family);
        f.size = gui_.text_styles().body.size;
        return gui_.labels().get(gui_.fonts(), LayoutJob::simple(text, f))->size.x;
    }

    GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
    WidgetPalette pal_;
    double time_ = 1.0;
};

TEST_F(WidgetsTest, ButtonAndTabWidthsFollowTheirParts) {
    const float lw = label_width("Run", "medium");
    struct Case {
        bool glyph, drop;
        float extra;
    };
    // The parts add up: 20 around the text, 22 more for a glyph and 16 more for the drop mark, so
    // both together give 20 + 22 + 16 = 58.
    for (Case c : {Case{false, false, 20}, Case{true, false, 42}, Case{false, true, 36}, Case{true, true, 58}}) {
        Rect r;
        frame(ImVec2(-1, -1), false, [&](Ui& ui) {
            std::optional<widgets::Glyph> g;
            if (c.glyph) g = widgets::Glyph{glyph(0xE037), kText};
            r = widgets::toolbar_button(ui, pal_, g, "Run", c.drop, false).rect;
        });
        EXPECT_FLOAT_EQ(r.width(), lw + c.extra) << c.glyph << c.drop;
        EXPECT_FLOAT_EQ(r.height(), 30);
    }
    const float tw = label_width("main.rkt", "proportional");
    struct Tab {
        bool modified, closable;
        float extra;
    };
    // A plain tab adds 44. Being modified or closable adds 22 for the close area, and being both
    // still adds 22 only once, since the dot and the cross share that area.
    for (Tab t : {Tab{false, false, 44}, Tab{true, false, 66}, Tab{false, true, 66}, Tab{true, true, 66}}) {
        widgets::TabButtonResult res;
        frame(ImVec2(-1, -1), false, [&](Ui& ui) {
            res = widgets::tab_button(ui, pal_, {}, "main.rkt", false, t.modified, t.closable, false);
        });
        EXPECT_FLOAT_EQ(res.response.rect.width(), tw + t.extra) << t.modified << t.closable;
        EXPECT_FLOAT_EQ(res.response.rect.height(), 32);
    }
}

TEST_F(WidgetsTest, CloseAreaShowsCrossOrDot) {
    using widgets::CloseMark;
    using widgets::close_mark;
    // closable, modified, active, tab hovered, area hovered
    EXPECT_EQ(close_mark(true, true, false, false, false), CloseMark::Dot);
    // Hovering the tab turns the dot of a modified tab into a cross, so it can be closed without
    // hiding its state at rest.
    EXPECT_EQ(close_mark(true, true, false, true, false), CloseMark::Cross);
    EXPECT_EQ(close_mark(true, false, true, false, false), CloseMark::Cross);
    // Being active brings out the cross only on an unmodified tab; here the dot wins until the
    // pointer arrives.
    EXPECT_EQ(close_mark(true, true, true, false, false), CloseMark::Dot);
    EXPECT_EQ(close_mark(true, false, false, false, false), CloseMark::Nothing);
    // A tab that can't be closed keeps its dot while hovered, and loses it only when the pointer
    // is on the close area itself, as the next case shows.
    EXPECT_EQ(close_mark(false, true, false, true, false), CloseMark::Dot);
    EXPECT_EQ(close_mark(false, true, false, true, true), CloseMark::Nothing);
    EXPECT_EQ(close_mark(false, false, true, true, false), CloseMark::Nothing);
}

TEST_F(WidgetsTest, IconButtonKeepsAGivenColour) {
    // The button is 24 wide and starts at (10, 10), so (22, 22) is its centre and (400, 400) is
    // well clear of it.
    const ImVec2 on(22, 22), off(400, 400);
    auto draw = [&](ImVec2 at, std::optional<Rgba> color, bool selected) {
        return frame(at, false, [&](Ui& ui) {
            widgets::icon_button(ui, pal_, glyph(0xE5CD), "", 24, 16, color, selected);
        });
    };
    EXPECT_TRUE(has(draw(off, std::nullopt, false), kIcon));
    auto hovered = draw(on, std::nullopt, false);
    EXPECT_TRUE(has(hovered, kText));
    EXPECT_TRUE(has(hovered, kHover));
    EXPECT_TRUE(has(draw(off, std::nullopt, true), kSelected));
    // A given colour must survive both states that could replace it: hovered, then selected.
    for (auto vs : {draw(on, kGiven, false), draw(off, kGiven, true)}) {
        EXPECT_TRUE(has(vs, kGiven));
        EXPECT_FALSE(has(vs, kText));
        EXPECT_FALSE(has(vs, kIcon));
    }
}

TEST_F(WidgetsTest, MiddleClickAndCrossCloseATab) {
    auto tab = [&](ImVec2 at, bool down, int button) {
        widgets::TabButtonResult res;
        frame(at, down, [&](Ui& ui) {
            res = widgets::tab_button(ui, pal_, {}, "main.rkt", false, true, true, false);
        }, button);
        return res;
    };
    const float lw = label_width("main.rkt", "proportional");
    // The row starts at 10 and a tab is 32 high, so y = 26 is its middle. The cross lies past the
    // label: 32 before the text, the text, a gap of 6, then 9 to the centre of the mark.
    const ImVec2 label(10 + 40, 26), cross(10 + 32 + lw + 6 + 9, 26);
    // The released frame makes the following press a fresh one; ImGui reports a click only when a
    // button goes from up to down.
    tab(label, false, 0);
    auto plain = tab(label, true, 0);
    EXPECT_TRUE(plain.clicked);
    EXPECT_FALSE(plain.close);
    tab(label, false, 0);
    tab(label, false, 2);
    auto middle = tab(label, true, 2);
    EXPECT_TRUE(middle.close);
    EXPECT_FALSE(middle.clicked);
    tab(label, false, 2);
    tab(cross, false, 0);
    auto x = tab(cross, true, 0);
    EXPECT_TRUE(x.close);
    EXPECT_FALSE(x.clicked);
}

TEST_F(WidgetsTest, SingleLineTextIsCutToItsWidth) {
    float w = 0;
    frame(ImVec2(-1, -1), false, [&](Ui& ui) {
        w = widgets::paint_single_line_text(ui, 10, 20, "a rather long problem message that will not fit",
                                            TextStyle{"proportional", 13.5f}, kText, 80);
    });
    // The upper bound shows that the text was cut, the lower one that most of the room was still
    // used and the text not simply dropped.
    EXPECT_LE(w, 80);
    EXPECT_GT(w, 40);
    frame(ImVec2(-1, -1), false, [&](Ui& ui) {
        w = widgets::paint_single_line_text(ui, 10, 20, "short", TextStyle{"proportional", 13.5f}, kText, 800);
    });
    EXPECT_LT(w, 60);
}

TEST_F(WidgetsTest, EmptyStateLiftsForALongDescription) {
    // The title's vertices centre on the available rectangle's centre (300)
    // plus 6 without a description.
    auto title_top = [&](std::string_view desc, float width) {
        auto vs = frame(ImVec2(-1, -1), false, [&](Ui& ui) {
            ui.available = Rect{{0, 0}, {width, 600}};
            widgets::empty_state(ui, pal_, glyph(0xE2C7), "No folder", desc);
        });
        float top = 1e9f;
        // Only the title's colour is counted, so the smallest y is the top of the title, whatever
        // the glyph and description do.
        for (const ImDrawVert& v : vs)
            if (v.col == to_straight_u32(kMuted)) top = std::min(top, v.pos.y);
        return top;
    };
    const float plain = title_top("", 400);
    EXPECT_NEAR(plain, 306 - 9, 8) << "the title centres 6 below the middle";
    const float lifted = title_top("Open a folder to see its files here, with every file and folder in it listed.",
                                   160);
    EXPECT_LT(lifted, plain - 20) << "three rows of description lift the title";
}

TEST_F(WidgetsTest, EmptyStateCentresItsHintUnderTheTitle) {
    // One short row and two wrapped ones: each centres on the middle (200).
    for (std::string_view desc : {std::string_view("Run the program to see its problems"),
                                  std::string_view("Problems of the last run and of Check Syntax show here, "
                                                   "with the line they are on.")}) {
        auto vs = frame(ImVec2(-1, -1), false, [&](Ui& ui) {
            ui.available = Rect{{0, 0}, {400, 600}};
            widgets::empty_state(ui, pal_, glyph(0xE2C7), "No problems", desc);
        });
        float lo = 1e9f, hi = -1e9f;
        // The description is picked out by the placeholder colour; the midpoint of its outermost
        // vertices is its horizontal centre.
        for (const ImDrawVert& v : vs)
            if (v.col == to_straight_u32(pal_.text_placeholder)) {
                lo = std::min(lo, v.pos.x);
                hi = std::max(hi, v.pos.x);
            }
        ASSERT_LT(lo, hi) << desc;
        EXPECT_NEAR((lo + hi) / 2, 200, 3) << desc;
    }
}

TEST(LineEditTest, EditsCaretAndSelection) {
    LineEditState s;
    std::string text = "abc";
    bool changed = false;
    auto key = [](int k, bool shift = false, bool ctrl = false) {
        KeyEvent e;
        e.key = k;
        e.mods.shift = shift;
        // Both flags are set together, so the shortcut works whichever of them the editor reads.
        e.mods.ctrl = e.mods.command = ctrl;
        return InputEvent(e);
    };
    // Caret and anchor at the same place mean no selection. Left moves both from 3 to 2, so the X
    // lands between b and c and leaves the caret at 3.
    s.caret = s.anchor = 3;
    line_edit_apply(s, text, key(SDLK_LEFT), changed);
    line_edit_apply(s, text, TextEvent{"X"}, changed);
    EXPECT_EQ(text, "abXc");
    // Shift+Home moves the caret to 0 and leaves the anchor at 3, which selects "abX"; the typed
    // letter then replaces the selection.
    line_edit_apply(s, text, key(SDLK_HOME, true), changed);
    line_edit_apply(s, text, TextEvent{"é"}, changed);
    EXPECT_EQ(text, "éc");
    // The accented letter takes two bytes in UTF-8, and one Backspace must remove both or the text
    // is left invalid.
    line_edit_apply(s, text, key(SDLK_BACKSPACE), changed);
    EXPECT_EQ(text, "c");
    line_edit_apply(s, text, PasteEvent{"one\ntwo"}, changed);
    EXPECT_EQ(text, "onec") << "a paste keeps its first line";
    line_edit_apply(s, text, key(SDLK_a, false, true), changed);
    line_edit_apply(s, text, key(SDLK_DELETE), changed);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(changed);
}


TEST_F(WidgetsTest, ItalicTextSlantsByWholePixelsInUprightBands) {
    const auto text_quads = [&](bool italic) {
        // Neither modified nor closable, so no close mark adds vertices to those of the label.
        auto v = frame({0, 0}, false,
                       [&](Ui& ui) { widgets::tab_button(ui, pal_, {}, "Untitled", true, false, false, italic); });
        std::erase_if(v, [](const ImDrawVert& x) { return x.col != IM_COL32(200, 200, 200, 255); });
        return v;
    };
    const std::vector<ImDrawVert> upright = text_quads(false), italic = text_quads(true);
    ASSERT_EQ(upright.size(), 8u * 4) << "one quad per glyph";
    ASSERT_GT(italic.size(), upright.size()) << "tall glyphs are cut into bands";
    float top_shift = 0;
    // Four vertices make a quad, starting at the top left and going clockwise: 0 and 1 share the
    // top edge, 0 and 3 the left one.
    for (std::size_t q = 0; q + 3 < italic.size(); q += 4) {
        const ImDrawVert* v = &italic[q];
        // Axis-aligned: no resampling across columns.
        EXPECT_EQ(v[0].pos.y, v[1].pos.y);
        EXPECT_EQ(v[0].pos.x, v[3].pos.x);
        // Shifted from some upright glyph's left edge by a whole pixel.
        float best = 1e9f;
        // Bands are matched to upright glyphs by the left edge of their texture area. The last
        // match wins, so the first t of "Untitled" is measured from the second; that is enough for
        // the whole-pixel check.
        for (std::size_t u = 0; u < upright.size(); u += 4) {
            const float d = v[0].pos.x - upright[u].pos.x;
            if (v[0].uv.x == upright[u].uv.x) best = d;
        }
        ASSERT_LT(best, 1e8f);
        EXPECT_EQ(best, std::round(best));
        // The first quad belongs to the U, which occurs once, so this shift is measured from its
        // own upright glyph.
        if (q == 0) top_shift = best;
    }
    EXPECT_GT(top_shift, 0) << "the top leans right";
}
}  // namespace
}  // namespace nv::kit
