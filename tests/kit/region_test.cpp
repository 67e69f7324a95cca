/*
 * Checks how a rectangle on screen turns pointer and focus state into a response, and how values
 * are stored per id. The tests play input as a sequence of frames; presses, drags and focus carry
 * over from one frame to the next, so each expectation depends on the frames before it. Focus
 * requests are made between frames and applied at the start of the next one, before the regions
 * are asked. The IdMemory test stands apart and needs no ImGui context.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "kit/context.h"
#include "kit/region.h"

namespace nv::kit {
namespace {

// A headless ImGui context over a built atlas; each step is one frame with the
// given pointer state, in which the regions are asked in order.
class RegionTest : public ::testing::Test {
protected:
    // The font is requested before the atlas is built, and the atlas is ready before a context
    // shares it. The fixed DeltaTime makes the click timing below depend on the number of frames,
    // not on real time.
    RegionTest() : gui_(program_font_definitions({})) {
        gui_.fonts().font("proportional", 14.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(400, 300);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
    }
    ~RegionTest() override { ImGui::DestroyContext(ctx_); }

    // The responses come back in the order of `regions`, so index 0 belongs to the first pair. A
    // region left out of the list is not asked in that frame, which is how tests make one vanish.
    std::vector<RegionResponse> frame(ImVec2 pos, bool down, std::vector<std::pair<uint32_t, Rect>> regions,
                                      int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        for (int b = 0; b < 3; ++b) io.MouseDown[b] = false;
        io.MouseDown[button] = down;
        ImGui::NewFrame();
        gui_.apply_focus_request();
        std::vector<RegionResponse> out;
        for (auto& [id, rect] : regions) out.push_back(region::interact(gui_, id, rect));
        ImGui::EndFrame();
        return out;
    }
    RegionResponse one(ImVec2 pos, bool down, int button = 0) { return frame(pos, down, {{kA, kRectA}}, button)[0]; }

    static constexpr uint32_t kA = 11, kB = 22;
    const Rect kRectA{{10, 10}, {110, 60}};
    const Rect kRectB{{200, 10}, {300, 60}};
    GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
};

TEST_F(RegionTest, IdsDependOnLabelSaltAndIdStack) {
    frame({0, 0}, false, {});
    // `frame()` has already ended its frame on return, so one is opened by hand here: PushID needs
    // a current window to work on.
    ImGui::NewFrame();
    uint32_t a0 = region::id("row", 0), a1 = region::id("row", 1), b0 = region::id("other", 0);
    EXPECT_NE(a0, a1);
    EXPECT_NE(a0, b0);
    EXPECT_EQ(a0, region::id("row", 0));
    ImGui::PushID("panel");
    EXPECT_NE(region::id("row", 0), a0);
    ImGui::PopID();
    ImGui::EndFrame();
}

TEST_F(RegionTest, HoverAndClicksOfEachButton) {
    auto outside = one({5, 5}, false);
    EXPECT_FALSE(outside.hovered);
    auto over = one({50, 30}, false);
    EXPECT_TRUE(over.hovered);
    EXPECT_FALSE(over.primary_clicked());
    EXPECT_EQ(over.pointer.x, 50);
    // The right and bottom edges are outside.
    EXPECT_FALSE(one({110, 30}, false).hovered);
    for (int b = 0; b < 3; ++b) {
        // Releasing first makes the next press a new one; otherwise the button held at the end of
        // the previous round would still be down.
        one({50, 30}, false);
        auto r = one({50, 30}, true, b);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(r.clicked[k], k == b) << b << " " << k;
        EXPECT_FALSE(one({50, 30}, true, b).clicked[b]) << "a held button clicks once";
    }
    one({5, 5}, false);
    EXPECT_FALSE(one({5, 5}, true).primary_clicked()) << "a press outside is not a click";
}

TEST_F(RegionTest, DoubleAndTripleClick) {
    one({50, 30}, false);
    EXPECT_EQ(one({50, 30}, true).click_count, 1);
    one({50, 30}, false);
    // Presses are two frames apart, about 0.03 s, and one pixel of movement between them does not
    // break the series.
    auto second = one({51, 30}, true);
    EXPECT_TRUE(second.double_clicked());
    one({51, 30}, false);
    auto third = one({51, 31}, true);
    EXPECT_TRUE(third.triple_clicked());
    EXPECT_FALSE(third.double_clicked());
    // A pause longer than the double-click time starts over.
    one({51, 31}, false);
    // Forty frames at 1/60 s are about 0.67 s without a press.
    for (int i = 0; i < 40; ++i) one({51, 31}, false);
    EXPECT_EQ(one({51, 31}, true).click_count, 1);
}

TEST_F(RegionTest, DragStartMoveStopWithCapture) {
    one({20, 20}, false);
    auto press = frame({20, 20}, true, {{kA, kRectA}, {kB, kRectB}});
    EXPECT_TRUE(press[0].primary_clicked());
    // Under the threshold: no drag yet.
    auto small = one({22, 21}, true);
    EXPECT_FALSE(small.dragging);
    auto start = one({40, 20}, true);
    EXPECT_TRUE(start.drag_started);
    EXPECT_TRUE(start.dragging);
    // The first delta covers the movement held back under the threshold: 40 - 20 = 20 from the
    // press point, not 18 from the last position at x 22.
    EXPECT_FLOAT_EQ(start.drag_delta.x, 20);
    EXPECT_FLOAT_EQ(start.drag_total.x, 20);
    // Leaving the rectangle keeps the drag; the region under the pointer is
    // not hovered while another holds the pointer.
    auto away = frame({250, 30}, true, {{kA, kRectA}, {kB, kRectB}});
    EXPECT_TRUE(away[0].dragging);
    EXPECT_FALSE(away[0].drag_started);
    // Later deltas are per frame, 250 - 40 = 210 and 30 - 20 = 10, while the total still counts
    // from the press: 250 - 20 = 230.
    EXPECT_FLOAT_EQ(away[0].drag_delta.x, 210);
    EXPECT_FLOAT_EQ(away[0].drag_delta.y, 10);
    EXPECT_FLOAT_EQ(away[0].drag_total.x, 230);
    EXPECT_FALSE(away[1].hovered);
    // The release frame reports the stop to A, although the pointer is over B. The stop lasts one
    // frame, after which B can be hovered.
    auto stop = frame({250, 30}, false, {{kA, kRectA}, {kB, kRectB}});
    EXPECT_TRUE(stop[0].drag_stopped);
    EXPECT_FALSE(stop[0].dragging);
    auto after = frame({250, 30}, false, {{kA, kRectA}, {kB, kRectB}});
    EXPECT_FALSE(after[0].drag_stopped);
    EXPECT_TRUE(after[1].hovered);
}

TEST_F(RegionTest, CaptureOfAVanishedRegionEndsWithTheButton) {
    one({20, 20}, false);
    one({20, 20}, true);
    // Region A stops being drawn while the button is held, then released.
    frame({250, 30}, true, {});
    // No region is asked in the release frame, so the capture cannot rely on A to end it. If it
    // lingered, B would stay unhovered for good.
    frame({250, 30}, false, {});
    auto b = frame({250, 30}, false, {{kB, kRectB}})[0];
    EXPECT_TRUE(b.hovered);
}

TEST_F(RegionTest, FocusRequestHasAndLost) {
    gui_.request_focus(kA);
    auto r = one({0, 0}, false);
    EXPECT_TRUE(r.has_focus);
    EXPECT_FALSE(r.lost_focus);
    gui_.request_focus(kB);
    // The old holder learns of the loss in the same frame in which the new one gains focus.
    auto moved = frame({0, 0}, false, {{kA, kRectA}, {kB, kRectB}});
    EXPECT_FALSE(moved[0].has_focus);
    EXPECT_TRUE(moved[0].lost_focus);
    EXPECT_TRUE(moved[1].has_focus);
    EXPECT_FALSE(frame({0, 0}, false, {{kA, kRectA}})[0].lost_focus) << "lost lasts one frame";
    gui_.surrender_focus(kA);  // not the holder: no effect
    frame({0, 0}, false, {});
    // B keeps the focus even though it was not asked in the last two frames.
    EXPECT_EQ(gui_.focused(), kB);
    gui_.surrender_focus(kB);
    auto dropped = frame({0, 0}, false, {{kB, kRectB}})[0];
    EXPECT_FALSE(dropped.has_focus);
    EXPECT_TRUE(dropped.lost_focus);
    // An id of 0 means that nothing holds the focus.
    EXPECT_EQ(gui_.focused(), 0u);
}

// `find` only looks and gives null for a missing id or another type, while `get` creates a default
// value. The order shows the difference: the string lookup on id 1 fails first, then `get`
// replaces the stored 5 with an empty string.
TEST(IdMemoryTest, TypedSlotsPerId) {
    IdMemory m;
    m.get<int>(1) = 5;
    m.get<std::string>(2) = "x";
    EXPECT_EQ(*m.find<int>(1), 5);
    EXPECT_EQ(m.find<std::string>(1), nullptr) << "wrong type";
    EXPECT_EQ(m.get<std::string>(1), "") << "a different type replaces the slot";
    m.erase(2);
    EXPECT_EQ(m.find<std::string>(2), nullptr);
}

}  // namespace
}  // namespace nv::kit
