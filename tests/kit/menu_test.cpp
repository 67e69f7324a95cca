/*
 * Checks where menu boxes are placed, then drives menus and tooltips through simulated frames with
 * no real window. A test passes a pointer state to `frame()`, which feeds it to ImGui, advances
 * the clock, runs the widget code between NewFrame and EndFrame, and then clears the events and
 * steps the GuiContext. Whether a menu is open is asked of that context by menu id and carries
 * over between frames, so a gesture has to be played in order: hover, press, release. The
 * placement test needs none of this, as it works on plain rectangles.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL_keycode.h>

#include <functional>

#include "kit/context.h"
#include "kit/menu.h"
#include "kit/region.h"

namespace nv::kit {
namespace {

TEST(MenuPlacementTest, StaysInsideTheWindow) {
    const Rect screen{{0, 0}, {800, 600}};
    const ImVec2 size(200, 150);
    // Below the button when it fits, aligned to its left edge.
    Rect r = menu::place_below(Rect{{100, 10}, {160, 40}}, size, screen);
    // The menu keeps a gap of 4 from its button: the button ends at y 40, so the menu starts at
    // 44.
    EXPECT_FLOAT_EQ(r.min.x, 100);
    EXPECT_FLOAT_EQ(r.min.y, 44);
    // Above it near the bottom edge; pushed left at the right edge.
    r = menu::place_below(Rect{{700, 500}, {760, 530}}, size, screen);
    // Below would end at 530 + 4 + 150 = 684, past 600, so the menu's bottom goes to 500 - 4 =
    // 496. Aligned left it would reach 700 + 200 = 900, so its right edge is held at 800.
    EXPECT_FLOAT_EQ(r.max.y, 496);
    EXPECT_FLOAT_EQ(r.max.x, 800);
    // A submenu opens to the right, or to the left when the right is full.
    r = menu::place_beside(Rect{{100, 100}, {300, 128}}, size, screen);
    // The same gap of 4 applies sideways: 300 + 4 = 304. In the next case 700 + 4 + 200 = 904
    // exceeds 800, so the submenu ends at 500 - 4 = 496 instead.
    EXPECT_FLOAT_EQ(r.min.x, 304);
    r = menu::place_beside(Rect{{500, 100}, {700, 128}}, size, screen);
    EXPECT_FLOAT_EQ(r.max.x, 496);
    // A context menu at the pointer moves back inside.
    r = menu::place_at(ImVec2(790, 590), size, screen);
    EXPECT_FLOAT_EQ(r.max.x, 800);
    EXPECT_FLOAT_EQ(r.max.y, 600);
    // Larger than the window: the top-left corner stays visible.
    r = menu::place_at(ImVec2(50, 50), ImVec2(900, 700), screen);
    // At 900 by 700 the box cannot fit in 800 by 600, so the overflow falls at the right and
    // bottom.
    EXPECT_FLOAT_EQ(r.min.x, 0);
    EXPECT_FLOAT_EQ(r.min.y, 0);
}

// A headless ImGui context; each frame sets the pointer and runs `body`.
class MenuTest : public ::testing::Test {
protected:
    // The order matters: both fonts are requested before the atlas is built, and the atlas is
    // built before the ImGui context that shares it runs a frame. The tests address items by
    // index: 0 and 1 are plain, 2 is the separator, 3 is disabled and 4 has two children.
    MenuTest() : gui_(program_font_definitions({})) {
        gui_.fonts().font("proportional", 14.0f);
        gui_.fonts().font("icons", 16.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        io.FontDefault = gui_.fonts().font("proportional", 14.0f);
        model_ = {
            item("Open", "Ctrl+O"),
            item("Save", "Ctrl+S"),
            menu::Item::separator_line(),
            item("Disabled"),
            item("Recent"),
        };
        model_[3].enabled = false;
        model_[4].children = {item("one.rkt"), item("two.rkt")};
    }
    // The context uses the atlas held by `gui_`, so it is destroyed here, before the members are.
    ~MenuTest() override { ImGui::DestroyContext(ctx_); }

    static menu::Item item(std::string label, std::string shortcut = "") {
        menu::Item i;
        i.label = std::move(label);
        i.shortcut = std::move(shortcut);
        return i;
    }

    // Runs one frame with at most one button down. Events pushed before the call are visible to
    // `body` but are cleared before the call returns, so a test has to inspect them inside `body`.
    // The clock moves 1/60 s per call; tests add to `time_` beforehand to simulate a longer wait.
    void frame(ImVec2 pos, bool down, const std::function<void()>& body, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        for (int b = 0; b < 3; ++b) io.MouseDown[b] = false;
        io.MouseDown[button] = down;
        time_ += 1.0 / 60;
        gui_.set_time(time_);
        ImGui::NewFrame();
        gui_.apply_focus_request();
        body();
        ImGui::EndFrame();
        gui_.events().clear();
        gui_.next_frame();
    }

    // One frame of a button with its menu; returns the choice.
    std::optional<menu::Choice> button_frame(ImVec2 pos, bool down) {
        std::optional<menu::Choice> out;
        // The button's response is computed first because `menu_button` takes it as input for the
        // same frame.
        frame(pos, down, [&] {
            button_ = region::interact(gui_, kButton, kButtonRect);
            out = menu::menu_button(gui_, kMenu, button_, model_, style_);
        });
        return out;
    }
    // Plays hover, press and release at one point. The leading frame with the button up makes the
    // press a fresh one even after an earlier click. A choice may be reported on the press or on
    // the release, so both results are kept; an empty result means nothing was chosen.
    std::optional<menu::Choice> click(ImVec2 pos) {
        button_frame(pos, false);
        auto a = button_frame(pos, true);
        auto b = button_frame(pos, false);
        return a ? a : b;
    }
    // Centre of row `i` of the top-level menu hanging from the button.
    ImVec2 row(size_t i) {
        // Recomputes the box with the library's own placement and measuring, so the tests hold no
        // pixel positions. The screen given here has to match the DisplaySize set in the
        // constructor. For row 1 the centre is the box top plus the padding plus one and a half
        // row heights.
        Rect box = menu::place_below(kButtonRect, menu::measure(gui_.fonts(), model_, style_), {{0, 0}, {800, 600}});
        float y = box.min.y + style_.padding;
        for (size_t k = 0; k < i; ++k) y += model_[k].separator ? style_.separator_height : style_.row_height;
        float h = model_[i].separator ? style_.separator_height : style_.row_height;
        return ImVec2(box.min.x + 40, y + h / 2);
    }

    static constexpr uint32_t kButton = 7, kMenu = 8;
    const Rect kButtonRect{{20, 20}, {80, 44}};
    GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
    menu::Model model_;
    menu::Style style_;
    RegionResponse button_;
    double time_ = 1.0;
};

TEST_F(MenuTest, ButtonOpensChoosesAndCloses) {
    const ImVec2 on_button(50, 30);
    EXPECT_FALSE(click(on_button));
    ASSERT_TRUE(menu::is_open(gui_, kMenu));
    // A choice is the path of indices through the model, so a top-level item gives a single
    // number.
    EXPECT_EQ(click(row(1)), (menu::Choice{1}));
    EXPECT_FALSE(menu::is_open(gui_, kMenu)) << "a choice closes the menu";

    // The button closes an open menu again; a press elsewhere closes it.
    click(on_button);
    click(on_button);
    EXPECT_FALSE(menu::is_open(gui_, kMenu));
    click(on_button);
    EXPECT_FALSE(click(ImVec2(700, 500)));
    EXPECT_FALSE(menu::is_open(gui_, kMenu));
}

TEST_F(MenuTest, SeparatorsAndDisabledItemsAreNotChosen) {
    click(ImVec2(50, 30));
    EXPECT_FALSE(click(row(2)));
    EXPECT_FALSE(click(row(3)));
    EXPECT_TRUE(menu::is_open(gui_, kMenu)) << "a press inside the menu keeps it open";
    // Escape closes it and is taken from the frame's input.
    gui_.events().push(KeyEvent{SDLK_ESCAPE, {}, true, false});
    bool consumed = false;
    frame(row(0), false, [&] {
        menu::menu_button(gui_, kMenu, region::interact(gui_, kButton, kButtonRect), model_, style_);
        consumed = gui_.events().consumed(0);
    });
    EXPECT_TRUE(consumed);
    EXPECT_FALSE(menu::is_open(gui_, kMenu));
}

TEST_F(MenuTest, HoveringOpensTheSubmenuAndItsItemIsChosen) {
    click(ImVec2(50, 30));
    // The pointer rests on the parent row with no button down, so hovering alone has to open the
    // submenu.
    button_frame(row(4), false);
    button_frame(row(4), false);
    Rect box = menu::place_below(kButtonRect, menu::measure(gui_.fonts(), model_, style_), {{0, 0}, {800, 600}});
    // Rebuilds the parent row's rectangle, inset by the padding on both sides and half a row
    // height above and below its centre, because the submenu is placed beside the row and not
    // beside the whole box.
    Rect r4{{box.min.x + style_.padding, row(4).y - style_.row_height / 2},
            {box.max.x - style_.padding, row(4).y + style_.row_height / 2}};
    Rect sub = menu::place_beside(r4, menu::measure(gui_.fonts(), model_[4].children, style_), {{0, 0}, {800, 600}});
    ImVec2 second(sub.min.x + 40, sub.min.y + style_.padding + style_.row_height * 1.5f);
    // Moving along into the submenu keeps it open.
    button_frame(ImVec2(sub.min.x + 40, sub.min.y + style_.padding + style_.row_height / 2), false);
    // The path names the parent row first, then the child: item 4, then its second entry.
    EXPECT_EQ(click(second), (menu::Choice{4, 1}));
    EXPECT_FALSE(menu::is_open(gui_, kMenu));
}

TEST_F(MenuTest, ContextMenuAtThePointerShieldsWhatIsBelow) {
    const Rect target{{0, 0}, {800, 600}};
    const Rect beneath{{300, 200}, {500, 400}};
    // Region 99 is asked before the menu in each frame, so it can be denied the pointer only
    // through what earlier frames left behind. `under` receives its response for checking.
    auto run = [&](ImVec2 pos, bool down, int button, RegionResponse* under = nullptr) {
        std::optional<menu::Choice> out;
        frame(pos, down, [&] {
            RegionResponse b = region::interact(gui_, 99, beneath);
            if (under) *under = b;
            auto t = region::interact(gui_, 98, target);
            out = menu::context_menu(gui_, kMenu, t, model_, style_);
        }, button);
        return out;
    };
    run(ImVec2(310, 210), false, 1);
    run(ImVec2(310, 210), true, 1);
    run(ImVec2(310, 210), false, 1);
    ASSERT_TRUE(menu::is_open(gui_, kMenu));
    // The menu's first row lies over the other region: the pointer is the menu's.
    RegionResponse under;
    // The menu's top-left corner is the pointer position of the right click, (310, 210), so this
    // point is 20 in from its left edge and at the middle of row 0. It also lies inside `beneath`.
    ImVec2 first(330, 210 + style_.padding + style_.row_height / 2);
    run(first, false, 0, &under);
    EXPECT_FALSE(under.hovered);
    run(first, true, 0, &under);
    EXPECT_FALSE(under.clicked[0]);
    EXPECT_FALSE(menu::is_open(gui_, kMenu)) << "the first item was chosen";
}

TEST_F(MenuTest, TooltipAfterTheDelayAndNotAfterAPress) {
    const Rect target{{100, 100}, {200, 140}};
    // Tells whether the tooltip was drawn by comparing the foreground list's vertex count just
    // before and just after the call.
    auto drawn = [&](ImVec2 pos, bool down) {
        int before = 0, after = 0;
        frame(pos, down, [&] {
            before = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
            menu::tooltip(gui_, region::interact(gui_, 5, target), "Run the program", style_);
            after = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
        });
        return after > before;
    };
    EXPECT_FALSE(drawn(ImVec2(150, 120), false));
    EXPECT_LT(gui_.repaint().deadline(), RepaintSignal::Clock::time_point::max()) << "a repaint is due at the delay";
    // The clock also gains 1/60 s per frame, so this check comes about 0.22 s after the first
    // hover and the next about 0.43 s after it. The delay has to fall between the two.
    time_ += 0.2;
    EXPECT_FALSE(drawn(ImVec2(150, 120), false));
    time_ += 0.2;
    EXPECT_TRUE(drawn(ImVec2(152, 121), false)) << "shows while the pointer moves too";
    EXPECT_FALSE(drawn(ImVec2(152, 121), true)) << "a press hides it";
    // After a press, even a full second of resting does not bring the tooltip back while the
    // pointer stays on the target.
    time_ += 1.0;
    EXPECT_FALSE(drawn(ImVec2(152, 121), false));
    EXPECT_FALSE(drawn(ImVec2(400, 400), false));
    EXPECT_FALSE(drawn(ImVec2(150, 120), false)) << "leaving starts the wait again";
}


// A row's tooltip shows after the delay of resting on that row; moving to
// another row starts the wait again.
TEST_F(MenuTest, RowTooltipsWaitPerRow) {
    model_[0].tooltip = "~/src/open";
    model_[1].tooltip = "~/src/save";
    click(ImVec2(50, 30));
    ASSERT_TRUE(menu::is_open(gui_, kMenu));
    // Returns the total vertex count, not a difference: one call draws both the menu and its
    // tooltip, so a tooltip shows only as a count above that of the menu alone.
    auto tip_drawn = [&](ImVec2 pos) {
        int before = 0, after = 0;
        frame(pos, false, [&] {
            button_ = region::interact(gui_, kButton, kButtonRect);
            before = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
            menu::menu_button(gui_, kMenu, button_, model_, style_);
            after = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
        });
        return after;
    };
    // This first frame on row 0 starts its wait and gives the baseline without a tooltip.
    const int plain = tip_drawn(row(0));
    time_ += 0.5;
    EXPECT_GT(tip_drawn(row(0)), plain) << "shown after the delay";
    const int on_save = tip_drawn(row(1));
    EXPECT_LE(on_save, plain) << "the next row waits afresh";
    time_ += 0.5;
    EXPECT_GT(tip_drawn(row(1)), on_save);
    EXPECT_LE(tip_drawn(row(0)), plain) << "back on the first row, it waits again";
}

}  // namespace
}  // namespace nv::kit
