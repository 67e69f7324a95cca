#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <imgui.h>

#include "kit/draw_clip.h"
#include "software_backend_fixture.h"

namespace nv::kit {
namespace {

using testing::SoftwareBackendTarget;

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// A picture red left of and above seven tenths of its width and height,
// blue beyond.
DecodedImage quarters(std::uint32_t w, std::uint32_t h) {
    DecodedImage image{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &image.rgba[(std::size_t(y) * w + x) * 4];
            const bool red = x < w * 7 / 10 && y < h * 7 / 10;
            p[0] = red ? 255 : 0, p[2] = red ? 0 : 255, p[3] = 255;
        }
    return image;
}

// Pictures wider or taller than SDL's software copy computes right (from
// 32768 texels on a side, their texture coordinates overflow: stripes, a
// solid bar, rows 2^17 off, reads outside the texture) are drawn from a
// scaled copy by the software back end: each draws red and blue where they
// belong, as a whole picture in view and cut by the window's edge.
TEST(SoftwareRenderer, VeryLargePicturesDrawFromAScaledCopy) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    {
        SoftwareBackendTarget sw(800, 600);
        ASSERT_TRUE(sw.ok());
        struct Case {
            std::uint32_t w, h;
            ImVec2 p0, p1;  // where the picture is drawn
        };
        for (const Case& c : {Case{40000, 1000, {100, 100}, {700, 400}}, Case{65535, 600, {100, 100}, {700, 400}},
                              Case{300, 150000, {100, 50}, {400, 550}}, Case{40000, 1000, {-200, 100}, {1000, 400}},
                              Case{32767, 200, {100, 100}, {700, 400}}}) {
            SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
            void* texture = sw.backend().upload_image(quarters(c.w, c.h));
            ASSERT_NE(texture, nullptr);
            int tw = 0, th = 0;
            SDL_QueryTexture(static_cast<SDL_Texture*>(texture), nullptr, nullptr, &tw, &th);
            EXPECT_LE(std::uint32_t(std::max(tw, th)), kSoftwareTextureSide);
            ImDrawList list(ImGui::GetDrawListSharedData());
            list._ResetForNewFrame();
            list.PushClipRect(ImVec2(0, 0), ImVec2(800, 600));
            list.AddImage(texture, c.p0, c.p1);
            const CapturedFrame f = sw.draw(list);
            const float bx = c.p0.x + 0.7f * (c.p1.x - c.p0.x), by = c.p0.y + 0.7f * (c.p1.y - c.p0.y);
            const int mx = int((std::max(c.p0.x, 0.0f) + bx) / 2), my = int((c.p0.y + by) / 2);
            EXPECT_EQ(SoftwareBackendTarget::pixel(f, mx, my), kRed);
            // Beyond the texel of the scaled copy that blends the two.
            if (bx < 785) {
                EXPECT_EQ(SoftwareBackendTarget::pixel(f, int(bx) - 15, my), kRed);
                EXPECT_EQ(SoftwareBackendTarget::pixel(f, int(bx) + 15, my), kBlue);
            }
            EXPECT_EQ(SoftwareBackendTarget::pixel(f, mx, int(by) - 15), kRed);
            EXPECT_EQ(SoftwareBackendTarget::pixel(f, mx, int(by) + 15), kBlue);
            EXPECT_EQ(SoftwareBackendTarget::pixel(f, mx, int(c.p1.y) - 2), kBlue);
            EXPECT_EQ(SoftwareBackendTarget::pixel(f, mx, int(c.p1.y) + 3), 0u);  // below it
            sw.backend().release_image(texture);
        }
    }
    ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace nv::kit
