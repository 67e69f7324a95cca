// Synthetic input: the frame's event list gets everything at once, ImGui gets
// one transition per key and button per frame, so that a click made of a
// press and a release in one step is seen as a click by region::interact.

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <SDL.h>
#include <SDL_keyboard.h>
#include <SDL_keycode.h>

#include "kit/context.h"
#include "kit/input.h"
#include "kit/region.h"

namespace nv::kit {
namespace {

class SyntheticInputTest : public ::testing::Test {
protected:
    // Key codes map to scan codes through SDL's keymap, which SDL's video
    // layer sets up; the dummy driver needs no display.
    static void SetUpTestSuite() {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    SyntheticInputTest() : gui_(program_font_definitions({})) {
        gui_.fonts().font("proportional", 14.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(400, 300);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
    }
    ~SyntheticInputTest() override { ImGui::DestroyContext(ctx_); }

    // One frame as the shell runs it: what the platform back-end would set
    // (no real pointer), the feed, then the frame with one region asked.
    // Returns whether the feed still holds events.
    bool frame(RegionResponse* response = nullptr) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        for (bool& b : io.MouseDown) b = false;
        const bool held = gui_.events().synthetic().apply(io);
        ImGui::NewFrame();
        RegionResponse r = region::interact(gui_, 7, Rect{{10, 10}, {110, 60}});
        if (response) *response = r;
        ImGui::EndFrame();
        gui_.events().clear();
        return held;
    }

    GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
};

TEST_F(SyntheticInputTest, APressAndReleaseInOneStepMakeAClickOverTwoFrames) {
    auto& ev = gui_.events();
    ev.push_synthetic(PointerMoveEvent{{50, 30}});
    ev.push_synthetic(PointerButtonEvent{{50, 30}, 0, true, 1, {}});
    ev.push_synthetic(PointerButtonEvent{{50, 30}, 0, false, 1, {}});
    // The frame's own list has all three at once.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<PointerButtonEvent>(ev.at(2)));

    RegionResponse r;
    EXPECT_TRUE(frame(&r));  // the release waits for the next frame
    EXPECT_TRUE(r.hovered);
    EXPECT_TRUE(r.primary_clicked());
    EXPECT_FALSE(frame(&r));
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    EXPECT_TRUE(r.hovered) << "the synthetic pointer stays where it was put";
    EXPECT_FALSE(frame(&r));
    EXPECT_FALSE(r.primary_clicked());
}

TEST_F(SyntheticInputTest, KeysTextAndModifiers) {
    auto& ev = gui_.events();
    ev.synthetic().set_modifiers(Modifiers{.ctrl = true, .command = true});
    ev.push_synthetic(KeyEvent{SDLK_s, Modifiers{.ctrl = true, .command = true}, true});
    ev.push_synthetic(KeyEvent{SDLK_s, Modifiers{.ctrl = true, .command = true}, false});
    ev.push_synthetic(TextEvent{"x"});
    ImGuiIO& io = ImGui::GetIO();
    const int s = SDL_GetScancodeFromKey(SDLK_s);
    EXPECT_TRUE(frame());
    EXPECT_TRUE(io.KeysDown[s]);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_FALSE(frame());
    EXPECT_FALSE(io.KeysDown[s]);
    ev.synthetic().set_modifiers({});
    frame();
    EXPECT_FALSE(io.KeyCtrl);

    // A clipboard shortcut enters the list as its request, like a real key.
    ev.push_synthetic(KeyEvent{SDLK_c, Modifiers{.ctrl = true, .command = true}, true});
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<CopyEvent>(ev.at(0)));
}

TEST(KeyCodeTest, NamesOfTheAutomationKeyTable) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"A", SDLK_a},          {"Z", SDLK_z},          {"Num0", SDLK_0},       {"Num9", SDLK_9},
        {"Enter", SDLK_RETURN}, {"ArrowUp", SDLK_UP},   {"F1", SDLK_F1},        {"F12", SDLK_F12},
        {"F13", SDLK_F13},      {"F20", SDLK_F20},      {"Backtick", SDLK_BACKQUOTE},
        {"F", SDLK_f},          {"a", std::nullopt},    {"F21", std::nullopt},  {"Num10", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(key_code(name), code) << name;
}

}  // namespace
}  // namespace nv::kit
