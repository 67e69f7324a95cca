// Pictures carried in the font atlas (how the Vulkan renderer draws images).

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <string>

#include "kit/fonts.h"
#include "kit/image_cache.h"

namespace nv::kit {
namespace {

// Makes one colour repeated w * h times, so averaging while scaling leaves the colour as it was
// and any texel of the placed copy can be checked against px.
DecodedImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
    DecodedImage img{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), px.begin(), px.end());
    return img;
}

// The atlas pixel at (x, y) inside a placed picture, found through its UVs.
std::array<std::uint8_t, 4> atlas_pixel(FontBank& bank, const FontBank::AtlasPlacement& p, int x, int y) {
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    // ImGui hands back a pointer into memory the atlas owns, so it is fetched afresh on each call
    // and never freed here.
    bank.atlas().GetTexDataAsRGBA32(&tex, &tw, &th);
    // u0 * tw is a float that can land just under the whole texel, and truncating it would read
    // the neighbouring column; rounding avoids that.
    const int x0 = static_cast<int>(std::lround(p.u0 * tw)), y0 = static_cast<int>(std::lround(p.v0 * th));
    const unsigned char* q = tex + (static_cast<size_t>(y0 + y) * tw + x0 + x) * 4;
    return {q[0], q[1], q[2], q[3]};
}

TEST(ImageAtlas, PlacedPictureHasItsPixelsAtItsUvsAfterEachBuild) {
    FontBank bank(default_font_definitions());
    bank.rebuild_if_needed();
    // Six different pixels, so a flip, a swapped row or a shift by one shows up. The lower row
    // adds half and zero alpha.
    DecodedImage img{3, 2, {255, 0,   0,   255, /**/ 0,  255, 0,  255, /**/ 0,   0,   255, 255,
                            10,  20,  30,  128, /**/ 0,  0,   0,  0,   /**/ 255, 255, 255, 255}};
    // The handle depends on the id alone and is valid at once, while the position in the atlas is
    // known only after a rebuild.
    ImageTexture handle = bank.place_image(7, img);
    EXPECT_EQ(handle, FontBank::image_handle(7));
    EXPECT_TRUE(bank.needs_rebuild());
    EXPECT_FALSE(bank.image_placement(7)) << "not placed before the build";

    // The picture must survive every later rebuild (a new font size here).
    for (int round = 0; round < 2; ++round) {
        // A size not asked for before makes a second build necessary; without it rebuild_if_needed
        // would have nothing to do and the assertion below would fail.
        if (round == 1) bank.font("proportional", 31.0f);
        ASSERT_TRUE(bank.rebuild_if_needed());
        // Looked up again in each round, since a rebuild may move the picture or resize the
        // texture and so change its UVs.
        auto p = bank.image_placement(7);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->width, 3);
        EXPECT_EQ(p->height, 2);
        unsigned char* tex = nullptr;
        int tw = 0, th = 0;
        bank.atlas().GetTexDataAsRGBA32(&tex, &tw, &th);
        // The UVs span exactly the picture's texels, with no padding counted in.
        EXPECT_NEAR((p->u1 - p->u0) * tw, 3.0f, 1e-3);
        EXPECT_NEAR((p->v1 - p->v0) * th, 2.0f, 1e-3);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Rows are packed without gaps: pixel (1, 1) starts at byte (1 * 3 + 1) * 4 = 16,
                // the fully clear one.
                const std::uint8_t* want = &img.rgba[static_cast<size_t>(y * 3 + x) * 4];
                EXPECT_EQ(atlas_pixel(bank, *p, x, y), (std::array<std::uint8_t, 4>{want[0], want[1], want[2], want[3]}))
                    << "pixel " << x << "," << y << " in build " << round;
            }
    }

    bank.release_image(handle);
    // Another new size, so that a build is sure to follow the release.
    bank.font("proportional", 33.0f);
    bank.rebuild_if_needed();
    EXPECT_FALSE(bank.image_placement(7)) << "a released picture leaves at the next build";
}

TEST(ImageAtlas, BigPicturesAreScaledDownToTheCap) {
    struct Case {
        std::uint32_t w, h;
        int want_w, want_h;
    };
    // The longer side is brought to 512 and the other follows, rounded down: 300 x 2000 scales by
    // 512 / 2000 = 0.256, and 300 * 0.256 = 76.8 becomes 76. Pictures already within the cap keep
    // their size.
    const Case cases[] = {{10, 10, 10, 10}, {512, 512, 512, 512}, {1024, 256, 512, 128}, {300, 2000, 76, 512}};
    for (const Case& c : cases) {
        // A fresh bank for each case keeps the pictures from sharing one area budget, which could
        // shrink them further.
        FontBank bank(default_font_definitions());
        bank.place_image(1, solid(c.w, c.h, {0, 128, 255, 255}));
        bank.rebuild_if_needed();
        auto p = bank.image_placement(1);
        ASSERT_TRUE(p) << c.w << "x" << c.h;
        EXPECT_EQ(p->width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(p->height, c.want_h) << c.w << "x" << c.h;
        // The far corner shows that the scaled copy is filled to its last row and column.
        EXPECT_EQ(atlas_pixel(bank, *p, p->width - 1, p->height - 1), (std::array<std::uint8_t, 4>{0, 128, 255, 255}));
    }
}

TEST(ImageAtlas, ScalingDownAveragesByAlphaSoEdgesKeepTheirColour) {
    // Opaque red beside fully transparent black: half-covered red, not a
    // darkened red.
    DecodedImage img{2, 1, {255, 0, 0, 255, 0, 0, 0, 0}};
    // Alpha is the plain mean, (255 + 0) / 2 = 127.5, rounded to 128. Red is weighted by alpha,
    // (255 * 255 + 0 * 0) / 255 = 255, where an unweighted mean would give about 128.
    DecodedImage out = scale_image_down(img, 1, 1);
    EXPECT_EQ(out.rgba, (std::vector<std::uint8_t>{255, 0, 0, 128}));
    // With every alpha zero the weights sum to zero, so there is no colour to average: the result
    // is clear black, 2 * 2 * 4 = 16 zero bytes, and the 9s are gone.
    DecodedImage none = scale_image_down(solid(4, 4, {9, 9, 9, 0}), 2, 2);
    EXPECT_EQ(none.rgba, std::vector<std::uint8_t>(16, 0));
}

TEST(ImageAtlas, TheAreaBudgetLeavesLaterPicturesOutRatherThanGrowingTheAtlas) {
    FontBank bank(default_font_definitions());
    // Four pictures at the side cap fill the budget exactly; a fifth one
    // finds no room and stays invisible.
    for (ImageId id = 1; id <= 5; ++id) bank.place_image(id, solid(600, 600, {1, 2, 3, 255}));
    // Each 600 x 600 picture is first capped to 512 x 512, so four of them take 4 * 262144 =
    // 1048576 texels, which is the whole budget.
    bank.rebuild_if_needed();
    for (ImageId id = 1; id <= 4; ++id) {
        auto p = bank.image_placement(id);
        ASSERT_TRUE(p) << id;
        EXPECT_EQ(p->width, 512);
    }
    EXPECT_FALSE(bank.image_placement(5));
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    bank.atlas().GetTexDataAsRGBA32(&tex, &tw, &th);
    EXPECT_LE(tw, 4096);
    EXPECT_LE(th, 4096);

    // A picture that only partly fits is scaled into what is left, and a
    // released one gives its share back at the next build.
    FontBank partly(default_font_definitions());
    for (ImageId id = 1; id <= 3; ++id) partly.place_image(id, solid(512, 512, {1, 2, 3, 255}));
    // Half the area of a full picture, which leaves exactly the other half for picture 5.
    partly.place_image(4, solid(512, 256, {1, 2, 3, 255}));
    partly.place_image(5, solid(512, 512, {200, 100, 50, 255}));
    partly.rebuild_if_needed();
    auto p = partly.image_placement(5);
    ASSERT_TRUE(p);
    // Left over are 1048576 - 3 * 262144 - 131072 = 131072 texels. A square of that area has a
    // side of 362.04, rounded down to 362.
    EXPECT_EQ(p->width, 362);
    EXPECT_EQ(p->height, 362);
    EXPECT_EQ(atlas_pixel(partly, *p, 361, 361), (std::array<std::uint8_t, 4>{200, 100, 50, 255}));
    // Dropping picture 2 frees 262144 texels, enough for picture 5 at full size. It is not placed
    // again, so the bank has to scale from pixels larger than the 362 x 362 copy.
    partly.release_image(FontBank::image_handle(2));
    partly.font("proportional", 20.0f);
    partly.rebuild_if_needed();
    EXPECT_FALSE(partly.image_placement(2));
    ASSERT_TRUE(partly.image_placement(5));
    EXPECT_EQ(partly.image_placement(5)->width, 512);
}

TEST(ImageAtlas, DrawsWithStandInHandlesAreRewrittenIntoTheAtlas) {
    FontBank bank(default_font_definitions());
    bank.place_image(7, solid(4, 4, {255, 0, 0, 255}));
    bank.rebuild_if_needed();
    // Placed after the build, so this picture has a handle but no position yet.
    bank.place_image(9, solid(4, 4, {0, 255, 0, 255}));  // not built yet
    const auto p = *bank.image_placement(7);
    // Only compared, never dereferenced, because nothing here is rendered.
    const ImTextureID font_tex = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0x1000));
    bank.atlas().SetTexID(font_tex);

    ImDrawListSharedData shared;
    // Solid shapes take this UV for all their vertices. The list is set up by hand without an
    // ImGui context, so the value must be given here.
    shared.TexUvWhitePixel = ImVec2(0.25f, 0.75f);
    ImDrawList list(&shared);
    // Opens the first draw command, which the pushes and shapes below write into.
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(0, 0), ImVec2(100, 100));
    list.PushTextureID(font_tex);
    list.AddRectFilled(ImVec2(0, 0), ImVec2(5, 5), IM_COL32(1, 2, 3, 255));
    list.AddImage(FontBank::image_handle(7), ImVec2(0, 0), ImVec2(8, 8), ImVec2(0, 0), ImVec2(1, 1));
    // Asks for the top right quarter of the picture, to check that partial UVs are mapped into the
    // placement and not replaced by it.
    list.AddImage(FontBank::image_handle(7), ImVec2(0, 0), ImVec2(8, 8), ImVec2(0.5f, 0), ImVec2(1, 0.5f));
    list.AddImage(FontBank::image_handle(9), ImVec2(0, 0), ImVec2(8, 8));
    list.PopTextureID();
    // Four vertices a shape: 0 to 3 the rectangle, 4 to 7 the whole picture, 8 to 11 its quarter,
    // 12 to 15 the picture not built.
    ASSERT_EQ(list.VtxBuffer.Size, 16);

    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    bank.resolve_images(&data);

    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        // Switching textures can leave commands without elements; they draw nothing, so their
        // texture does not matter.
        if (cmd.ElemCount) {
            EXPECT_EQ(cmd.TextureId, font_tex);
        }
    }
    auto uv = [&](int i) { return list.VtxBuffer[i].uv; };
    // The rectangle keeps the white pixel's UVs.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(uv(i).x, 0.25f);
    // Vertices are top-left, top-right, bottom-right, bottom-left.
    EXPECT_FLOAT_EQ(uv(4).x, p.u0);
    EXPECT_FLOAT_EQ(uv(4).y, p.v0);
    EXPECT_FLOAT_EQ(uv(6).x, p.u1);
    EXPECT_FLOAT_EQ(uv(6).y, p.v1);
    // The quarter starts at u = 0.5, which maps to u0 + 0.5 * (u1 - u0), the middle of the
    // placement; v = 0.5 below works the same way.
    EXPECT_FLOAT_EQ(uv(8).x, (p.u0 + p.u1) / 2);
    EXPECT_FLOAT_EQ(uv(10).y, (p.v0 + p.v1) / 2);
    for (int i = 4; i < 12; ++i) EXPECT_EQ(list.VtxBuffer[i].col >> IM_COL32_A_SHIFT, 255u);
    // A picture not built yet draws nothing rather than the whole atlas.
    for (int i = 12; i < 16; ++i) EXPECT_EQ(list.VtxBuffer[i].col & IM_COL32_A_MASK, 0u);
}

TEST(ImageAtlas, KeyedCacheUploadsByImageIdAndReleasesReplacedBytes) {
    FontBank bank(default_font_definitions());
    ImageCache cache;
    // Both callbacks hold the bank by reference, and the cache releases its textures when it is
    // destroyed, so the bank must be declared before the cache.
    cache.set_keyed_renderer([&](ImageId id, const DecodedImage& img) { return bank.place_image(id, img); },
                             [&](ImageTexture t) { bank.release_image(t); });
    auto svg = [](const char* fill) {
        std::string s = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\">") +
                        "<rect width=\"4\" height=\"2\" fill=\"" + fill + "\"/></svg>";
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    auto first = cache.add("bytes://pic", svg("#ff0000"));
    ASSERT_TRUE(first);
    // Decodes the drawing and places it in the bank; it can be looked up there only after the
    // rebuild that follows.
    auto tex = cache.texture(*first);
    ASSERT_TRUE(tex) << tex.error();
    EXPECT_EQ(*tex, FontBank::image_handle(*first));
    bank.rebuild_if_needed();
    auto p = bank.image_placement(*first);
    ASSERT_TRUE(p);
    EXPECT_EQ(atlas_pixel(bank, *p, 3, 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

    // The same URI with other bytes gets a new id, so the old picture's handle can never show the
    // new pixels.
    auto second = cache.add("bytes://pic", svg("#0000ff"));
    ASSERT_TRUE(second);
    ASSERT_NE(*second, *first);
    ASSERT_TRUE(cache.texture(*second));
    bank.rebuild_if_needed();
    EXPECT_FALSE(bank.image_placement(*first));
    p = bank.image_placement(*second);
    ASSERT_TRUE(p);
    EXPECT_EQ(atlas_pixel(bank, *p, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

}  // namespace
}  // namespace nv::kit
