#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <SDL.h>

#include "kit/draw_clip.h"
#include "kit/fonts.h"

namespace nv::kit {
namespace {

// A draw list built by hand: quads as two triangles, UV equal to position
// divided by 1000 (so an interpolated vertex can be checked).
struct ListFixture {
    ImDrawList list{nullptr};
    void command(ImVec4 clip) {
        ImDrawCmd c;
        c.ClipRect = clip;
        c.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
        c.VtxOffset = 0;
        list.CmdBuffer.push_back(c);
    }
    void vertex(float x, float y, ImU32 col = 0xFFFFFFFF) {
        ImDrawVert v;
        v.pos = ImVec2(x, y);
        v.uv = ImVec2(x / 1000, y / 1000);
        v.col = col;
        list.VtxBuffer.push_back(v);
    }
    void triangle(ImVec2 a, ImVec2 b, ImVec2 c) {
        const auto base = static_cast<ImDrawIdx>(list.VtxBuffer.Size - list.CmdBuffer.back().VtxOffset);
        vertex(a.x, a.y), vertex(b.x, b.y), vertex(c.x, c.y);
        for (int k = 0; k < 3; ++k) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + k));
        list.CmdBuffer.back().ElemCount += 3;
    }
    void quad(float x0, float y0, float x1, float y1) {
        triangle({x0, y0}, {x1, y0}, {x1, y1});
        triangle({x0, y0}, {x1, y1}, {x0, y1});
    }
    // Every index within its command's vertices and the 16-bit range.
    void expect_valid() const {
        for (const ImDrawCmd& c : list.CmdBuffer)
            for (unsigned i = c.IdxOffset; i < c.IdxOffset + c.ElemCount; ++i) {
                ASSERT_LT(i, static_cast<unsigned>(list.IdxBuffer.Size));
                ASSERT_LT(c.VtxOffset + list.IdxBuffer[static_cast<int>(i)], static_cast<unsigned>(list.VtxBuffer.Size));
            }
    }
};

const ImVec4 kWindow(0, 0, 800, 600);

TEST(DrawClip, DropsWhatLiesOutsideAndCutsWhatReachesFarOut) {
    ListFixture f;
    f.command(ImVec4(-1e9f, -1e9f, 1e9f, 1e9f));
    f.quad(10, 10, 20, 20);             // kept as it is
    f.quad(1e7f, 10, 1e7f + 8, 20);     // a glyph far right of a long line
    f.quad(10, -5e6f, 20, -5e6f + 9);   // far above
    f.quad(-2e7f, 100, 2e7f, 120);      // a band far out on both sides
    f.command(ImVec4(900, 0, 1000, 600));  // clipped away by the window
    f.quad(900, 10, 950, 20);
    clip_draw_list(f.list, kWindow);
    f.expect_valid();
    ASSERT_EQ(f.list.CmdBuffer.Size, 1);
    EXPECT_EQ(f.list.CmdBuffer[0].ClipRect.z, 800.0f);
    for (const ImDrawVert& v : f.list.VtxBuffer) {
        EXPECT_GE(v.pos.x, -256.0f);
        EXPECT_LE(v.pos.x, 800.0f + 256.0f);
        EXPECT_GE(v.pos.y, -256.0f);
        EXPECT_LE(v.pos.y, 600.0f + 256.0f);
        // Texture coordinates follow the cut positions.
        EXPECT_NEAR(v.uv.x, v.pos.x / 1000, 1e-3);
        EXPECT_NEAR(v.uv.y, v.pos.y / 1000, 1e-3);
    }
    // The first quad keeps its four shared vertices; the band is cut to the
    // window and still covers its full width.
    float band_min = 1e9f, band_max = -1e9f;
    for (const ImDrawVert& v : f.list.VtxBuffer)
        if (v.pos.y >= 100) band_min = std::min(band_min, v.pos.x), band_max = std::max(band_max, v.pos.x);
    EXPECT_EQ(band_min, 0.0f);
    EXPECT_EQ(band_max, 800.0f);
}

TEST(DrawClip, ColoursAreInterpolatedAlongTheCut) {
    ListFixture f;
    f.command(kWindow);
    const auto base = static_cast<ImDrawIdx>(0);
    f.vertex(-800, 0, IM_COL32(0, 0, 0, 255));
    f.vertex(1600, 0, IM_COL32(240, 0, 0, 255));
    f.vertex(400, 300, IM_COL32(80, 0, 0, 255));
    for (int k = 0; k < 3; ++k) f.list.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + k));
    f.list.CmdBuffer.back().ElemCount = 3;
    clip_draw_list(f.list, kWindow, 0);
    f.expect_valid();
    bool found = false;
    for (const ImDrawVert& v : f.list.VtxBuffer)
        if (v.pos.x == 0 && v.pos.y == 0) {
            found = true;
            EXPECT_EQ(v.col & 0xFF, 80u);  // a third of the way from 0 to 240
        }
    EXPECT_TRUE(found);
}

TEST(DrawClip, LongCommandsSplitBeforeTheIndexLimit) {
    ListFixture f;
    f.command(kWindow);
    // 30,000 quads with six vertices each exceed 16-bit indices after the
    // cut corners add vertices of their own.
    for (int i = 0; i < 30000; ++i) {
        if (f.list.VtxBuffer.Size - static_cast<int>(f.list.CmdBuffer.back().VtxOffset) > 60000) {
            f.command(kWindow);
            f.list.CmdBuffer.back().VtxOffset = static_cast<unsigned>(f.list.VtxBuffer.Size);
        }
        const float x = static_cast<float>(i % 400) * 2 - 10;  // some reach past the left edge far
        f.triangle({x - 5000, 5}, {x + 2, 5}, {x + 2, 9});
        f.triangle({x, 5}, {x + 2, 9}, {x, 9});
    }
    clip_draw_list(f.list, kWindow, 0);
    f.expect_valid();
    EXPECT_GT(f.list.CmdBuffer.Size, 1);
    unsigned elems = 0;
    for (const ImDrawCmd& c : f.list.CmdBuffer) elems += c.ElemCount;
    EXPECT_EQ(elems, static_cast<unsigned>(f.list.IdxBuffer.Size));
    for (const ImDrawVert& v : f.list.VtxBuffer) EXPECT_GE(v.pos.x, 0.0f);
}

// SDL's software renderer, drawing into a plain surface (no display needed),
// is handed what the software back end hands it: a line of 20 MB whose
// glyphs run 170 million pixels to the right, and a selection band reaching
// far up, left and right (unclipped, SDL 2.26 sizes a buffer by that band's
// bounds, gigabytes, and dies). The clipped geometry draws, and draws the
// band's pixels.
TEST(DrawClip, SoftwareRendererDrawsGeometryFarOutside) {
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(target, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(renderer, nullptr);
    SDL_Surface* white = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillRect(white, nullptr, 0xFFFFFFFF);
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, white);
    ASSERT_NE(texture, nullptr);

    ListFixture f;
    f.command(ImVec4(-1e9f, -1e9f, 1e9f, 1e9f));
    f.quad(-3e4f, -3e4f, 30008, 24);  // the band
    constexpr double kLineBytes = 20.0 * 1024 * 1024;
    for (double x = 0; x < kLineBytes * 8.4; x += 8.4 * 997) f.quad(static_cast<float>(x), 40, static_cast<float>(x) + 8, 54);
    clip_draw_list(f.list, kWindow);
    f.expect_valid();
    for (const ImDrawCmd& c : f.list.CmdBuffer) {
        const ImDrawVert* v = f.list.VtxBuffer.Data + c.VtxOffset;
        ASSERT_EQ(SDL_RenderGeometryRaw(renderer, texture, &v->pos.x, sizeof(ImDrawVert),
                                        reinterpret_cast<const SDL_Color*>(&v->col), sizeof(ImDrawVert), &v->uv.x,
                                        sizeof(ImDrawVert), f.list.VtxBuffer.Size - static_cast<int>(c.VtxOffset),
                                        f.list.IdxBuffer.Data + c.IdxOffset, static_cast<int>(c.ElemCount), sizeof(ImDrawIdx)),
                  0);
    }
    SDL_RenderPresent(renderer);
    const auto* px = static_cast<const std::uint32_t*>(target->pixels);
    EXPECT_EQ(px[10 * (target->pitch / 4) + 400] & 0xFFFFFF, 0xFFFFFFu);  // inside the band
    EXPECT_EQ(px[300 * (target->pitch / 4) + 400] & 0xFFFFFF, 0u);        // below everything
    SDL_DestroyTexture(texture);
    SDL_FreeSurface(white);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(target);
}

// A software renderer drawing into an 800 x 600 surface, with pictures of
// any size as textures.
struct SoftwareTarget {
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
    std::vector<SDL_Texture*> textures;
    ~SoftwareTarget() {
        for (SDL_Texture* t : textures) SDL_DestroyTexture(t);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (target) SDL_FreeSurface(target);
    }
    // A picture red above `split` (a fraction of its height), blue below.
    SDL_Texture* picture(int w, int h, double split) {
        SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (!t) return nullptr;
        textures.push_back(t);
        std::vector<std::uint32_t> rows(static_cast<std::size_t>(w) * h);
        const auto red_rows = static_cast<std::size_t>(h * split);
        std::fill(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(red_rows * w), 0xFF0000FFu);
        std::fill(rows.begin() + static_cast<std::ptrdiff_t>(red_rows * w), rows.end(), 0xFFFF0000u);
        SDL_UpdateTexture(t, nullptr, rows.data(), w * 4);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    }
    static ImVec2 texels(ImTextureID id) {
        int w = 0, h = 0;
        if (SDL_QueryTexture(static_cast<SDL_Texture*>(id), nullptr, nullptr, &w, &h) != 0) return {0, 0};
        return ImVec2(float(w), float(h));
    }
    // Draws the list as the back end does: one call per command.
    void draw(const ImDrawList& list) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const ImDrawCmd& c : list.CmdBuffer) {
            const ImDrawVert* v = list.VtxBuffer.Data + c.VtxOffset;
            ASSERT_EQ(SDL_RenderGeometryRaw(renderer, static_cast<SDL_Texture*>(c.TextureId), &v->pos.x, sizeof(ImDrawVert),
                                            reinterpret_cast<const SDL_Color*>(&v->col), sizeof(ImDrawVert), &v->uv.x,
                                            sizeof(ImDrawVert), list.VtxBuffer.Size - static_cast<int>(c.VtxOffset),
                                            list.IdxBuffer.Data + c.IdxOffset, static_cast<int>(c.ElemCount),
                                            sizeof(ImDrawIdx)),
                      0);
        }
        SDL_RenderPresent(renderer);
    }
    std::uint32_t pixel(int x, int y) const {
        return static_cast<const std::uint32_t*>(target->pixels)[y * (target->pitch / 4) + x] & 0xFFFFFF;
    }
};

// The picture's colours as the target holds them.
constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// A picture drawn as the views draw one: an upright quad of four shared
// corners, the whole texture.
void picture_quad(ImDrawList& list, ImTextureID texture, ImVec2 p0, ImVec2 p1) {
    ImDrawCmd c;
    c.ClipRect = kWindow;
    c.TextureId = texture;
    c.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
    c.VtxOffset = static_cast<unsigned>(list.VtxBuffer.Size);
    list.CmdBuffer.push_back(c);
    for (auto [x, y, u, v] : {std::array{p0.x, p0.y, 0.f, 0.f}, std::array{p1.x, p0.y, 1.f, 0.f},
                              std::array{p1.x, p1.y, 1.f, 1.f}, std::array{p0.x, p1.y, 0.f, 1.f}}) {
        ImDrawVert vert;
        vert.pos = ImVec2(x, y), vert.uv = ImVec2(u, v), vert.col = 0xFFFFFFFF;
        list.VtxBuffer.push_back(vert);
    }
    for (int k : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(k));
    list.CmdBuffer.back().ElemCount = 6;
}

// Tall pictures in the Interactions panel, scaled to its width and scrolled
// to their end: SDL 2.26's rasteriser overflowed on the triangles of the cut
// picture (the triangle's area times its texel row, in 32 bits) and read
// far outside the texture. Each picture draws, red above nine tenths of its
// height and blue below, the boundary where it belongs; a picture cut on all
// sides draws too, and each stays one quad, its cut on whole texels.
TEST(DrawClip, TallPicturesDrawUnderTheSoftwareRenderer) {
    SoftwareTarget sw;
    ASSERT_NE(sw.renderer, nullptr);
    struct Case {
        int w, h;
        float top;  // the picture's top, 480 points wide, the bottom at 520 when scrolled to its end
    };
    for (const Case& c : {Case{1500, 6000, 0}, Case{1000, 10000, 0}, Case{2500, 5000, 0}, Case{2000, 10000, 0},
                          Case{1000, 10000, -2000}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.top);
        SDL_Texture* texture = sw.picture(c.w, c.h, 0.9);
        ASSERT_NE(texture, nullptr);
        const float height = 480.0f * float(c.h) / float(c.w);
        const float top = c.top == 0 ? 520 - height : c.top;
        ImDrawList list{nullptr};
        picture_quad(list, texture, ImVec2(100, top), ImVec2(580, top + height));
        clip_draw_list(list, kWindow, 256, SoftwareTarget::texels);
        EXPECT_EQ(list.VtxBuffer.Size, 4);
        EXPECT_EQ(list.IdxBuffer.Size, 6);
        for (const ImDrawVert& v : list.VtxBuffer) {
            if (v.pos.y > 0 && v.pos.y < 600) continue;
            const float row = v.uv.y * float(c.h);
            EXPECT_NEAR(row, std::round(row), 0.01);
        }
        sw.draw(list);
        const float boundary = top + 0.9f * height;
        if (boundary > 4 && boundary < 596) {
            EXPECT_EQ(sw.pixel(300, int(boundary) - 3), kRed);
            EXPECT_EQ(sw.pixel(300, int(boundary) + 3), kBlue);
        } else {
            EXPECT_EQ(sw.pixel(300, 300), boundary >= 596 ? kRed : kBlue);
        }
        EXPECT_EQ(sw.pixel(50, 300), 0u);  // beside the picture
        if (top + height < 596) {
            EXPECT_EQ(sw.pixel(300, int(top + height) + 3), 0u);  // below it
            EXPECT_EQ(sw.pixel(300, int(top + height) - 3), kBlue);
        }
    }
}

// Any other triangle with a texture far down a tall picture is split until
// the rasteriser can take it, and draws what it samples.
TEST(DrawClip, LargeTexturedTrianglesAreSplitForTheRasteriser) {
    SoftwareTarget sw;
    ASSERT_NE(sw.renderer, nullptr);
    SDL_Texture* texture = sw.picture(1000, 10000, 0.5);
    ASSERT_NE(texture, nullptr);
    ImDrawList list{nullptr};
    ImDrawCmd c;
    c.ClipRect = kWindow;
    c.TextureId = texture;
    list.CmdBuffer.push_back(c);
    for (auto [x, y, v] : {std::array{0.f, 0.f, 0.6f}, std::array{800.f, 0.f, 0.6f}, std::array{0.f, 600.f, 0.99f}}) {
        ImDrawVert vert;
        vert.pos = ImVec2(x, y), vert.uv = ImVec2(x / 800, v), vert.col = 0xFFFFFFFF;
        list.VtxBuffer.push_back(vert);
    }
    for (int k : {0, 1, 2}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(k));
    list.CmdBuffer.back().ElemCount = 3;
    EXPECT_FALSE(rasteriser_safe(list.VtxBuffer[0], list.VtxBuffer[1], list.VtxBuffer[2], ImVec2(1000, 10000)));
    clip_draw_list(list, kWindow, 256, SoftwareTarget::texels);
    EXPECT_GT(list.IdxBuffer.Size, 3);
    for (int i = 0; i + 3 <= list.IdxBuffer.Size; i += 3)
        EXPECT_TRUE(rasteriser_safe(list.VtxBuffer[list.IdxBuffer[i]], list.VtxBuffer[list.IdxBuffer[i + 1]],
                                    list.VtxBuffer[list.IdxBuffer[i + 2]], ImVec2(1000, 10000)));
    sw.draw(list);
    EXPECT_EQ(sw.pixel(100, 100), kBlue);  // the triangle samples only the blue half
    EXPECT_EQ(sw.pixel(700, 500), 0u);         // outside it
}

// Text drawn below its baked size samples a filtered copy of the atlas;
// fills (the white texel) and full-size text keep the atlas, and the order
// of the triangles stays. A glyph drawn from a copy covers whole texels of
// it, drawn where the glyph was.
TEST(DrawClip, ScaledTextUsesTheFilteredAtlasCopies) {
    EXPECT_EQ(filtered_level(1.0f, 2), 0);
    EXPECT_EQ(filtered_level(0.95f, 2), 0);
    EXPECT_EQ(filtered_level(0.8f, 2), 1);
    EXPECT_EQ(filtered_level(0.63f, 2), 1);  // the Visualizer at 63 %
    EXPECT_EQ(filtered_level(0.5f, 2), 1);
    EXPECT_EQ(filtered_level(0.3f, 2), 2);
    EXPECT_EQ(filtered_level(0.1f, 2), 2);
    EXPECT_EQ(filtered_level(0.3f, 1), 1);
    EXPECT_EQ(filtered_level(2.0f, 2), 0);

    auto* atlas = reinterpret_cast<ImTextureID>(std::uintptr_t{0x100});
    auto* half = reinterpret_cast<ImTextureID>(std::uintptr_t{0x200});
    auto* quarter = reinterpret_cast<ImTextureID>(std::uintptr_t{0x300});
    auto* picture = reinterpret_cast<ImTextureID>(std::uintptr_t{0x400});
    ImDrawList list{nullptr};
    auto quad = [&](float x, float size, float texels, float at = 0) {
        const auto base = static_cast<ImDrawIdx>(list.VtxBuffer.Size);
        const float u0 = at / 1024, u = (at + texels) / 1024;
        for (auto [px, py, pu, pv] : {std::array{x, 0.f, u0, u0}, std::array{x + size, 0.f, u, u0},
                                      std::array{x + size, size, u, u}, std::array{x, size, u0, u}}) {
            ImDrawVert v;
            v.pos = ImVec2(px, py), v.uv = ImVec2(pu, pv), v.col = 0xFFFFFFFF;
            list.VtxBuffer.push_back(v);
        }
        for (int k : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + k));
        list.CmdBuffer.back().ElemCount += 6;
    };
    ImDrawCmd c;
    c.ClipRect = kWindow;
    c.TextureId = atlas;
    list.CmdBuffer.push_back(c);
    quad(0, 14, 14);      // full size
    quad(20, 8.8f, 14, 3);  // 63 %, at half-size texel 1.5
    quad(40, 14, 0);      // a fill
    quad(60, 3, 14);      // a fifth
    ImDrawCmd p = c;
    p.TextureId = picture;
    p.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
    p.ElemCount = 0;
    list.CmdBuffer.push_back(p);
    quad(80, 3, 14);  // a picture drawn small keeps its own texture
    const ImTextureID levels[] = {half, quarter};
    use_filtered_atlas(list, atlas, levels, ImVec2(1024, 1024));
    std::vector<std::pair<ImTextureID, unsigned>> got;
    for (const ImDrawCmd& cmd : list.CmdBuffer) got.emplace_back(cmd.TextureId, cmd.ElemCount);
    EXPECT_EQ(got, (std::vector<std::pair<ImTextureID, unsigned>>{
                       {atlas, 6}, {half, 6}, {atlas, 6}, {quarter, 6}, {picture, 6}}));
    EXPECT_EQ(list.CmdBuffer[1].IdxOffset, 6u);
    // Texels 1.5 to 8.5 of the half-size copy grow to 1 to 9, and the quad
    // half a texel (0.63 points) each way.
    const ImDrawVert& a0 = list.VtxBuffer[4];
    const ImDrawVert& c0 = list.VtxBuffer[6];
    EXPECT_NEAR(a0.uv.x * 512, 1, 0.01);
    EXPECT_NEAR(c0.uv.x * 512, 9, 0.01);
    EXPECT_NEAR(a0.pos.x, 20 - 0.5f * 8.8f / 7, 0.01);
    EXPECT_NEAR(c0.pos.x, 28.8f + 0.5f * 8.8f / 7, 0.01);
    EXPECT_NEAR(a0.pos.y, -0.5f * 8.8f / 7, 0.01);
}

// ---- text drawn below its baked size, as the software renderer draws it ----

// How close a rendering is to a reference: the correlation of their
// coverage over the same pixels, the best of the rendering moved by up to a
// pixel each way (1 = the same picture).
double likeness(const std::vector<float>& a, const std::vector<float>& b, int w, int h) {
    double best = -1;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            std::vector<float> p, q;
            for (int y = 1; y + 1 < h; ++y)
                for (int x = 1; x + 1 < w; ++x) {
                    p.push_back(a[std::size_t((y + dy) * w + x + dx)]);
                    q.push_back(b[std::size_t(y * w + x)]);
                }
            double mp = 0, mq = 0;
            for (std::size_t i = 0; i < p.size(); ++i) mp += p[i], mq += q[i];
            mp /= double(p.size()), mq /= double(q.size());
            double pq = 0, pp = 0, qq = 0;
            for (std::size_t i = 0; i < p.size(); ++i) {
                pq += (p[i] - mp) * (q[i] - mq);
                pp += (p[i] - mp) * (p[i] - mp);
                qq += (q[i] - mq) * (q[i] - mq);
            }
            if (pp > 0 && qq > 0) best = std::max(best, pq / std::sqrt(pp * qq));
        }
    return best;
}

// The atlas and its filtered copies as SDL software textures, and a surface
// to draw a line of text into.
class ScaledText : public ::testing::Test {
protected:
    static constexpr int kW = 1400, kH = 120;
    void SetUp() override {
        ctx_ = ImGui::CreateContext(&bank_.atlas());
        ImGui::GetIO().IniFilename = nullptr;
        target_ = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer_ = SDL_CreateSoftwareRenderer(target_);
    }
    void TearDown() override {
        for (SDL_Texture* t : textures_) SDL_DestroyTexture(t);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (target_) SDL_FreeSurface(target_);
        ImGui::DestroyContext(ctx_);
    }
    SDL_Texture* upload(const DecodedImage& image) {
        SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                           static_cast<int>(image.width), static_cast<int>(image.height));
        SDL_UpdateTexture(t, nullptr, image.rgba.data(), static_cast<int>(image.width * 4));
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        textures_.push_back(t);
        return t;
    }
    // Bakes the sizes asked for and uploads the atlas with its copies.
    void build() {
        bank_.rebuild_if_needed();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        bank_.atlas().GetTexDataAsRGBA32(&px, &w, &h);
        DecodedImage full{std::uint32_t(w), std::uint32_t(h), std::vector<std::uint8_t>(px, px + std::size_t(w) * h * 4)};
        atlas_ = upload(full);
        bank_.atlas().SetTexID(atlas_);
        levels_.clear();
        for (const DecodedImage& level : filtered_atlas_levels(full)) levels_.push_back(upload(level));
    }
    // `text` in `font` at `size` pixels from (4, 4) times `k`, as the software
    // back end draws it: white on black, straight RGBA of the whole surface.
    DecodedImage draw(ImFont* font, float size, float k, const char* text) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushClipRect(ImVec2(0, 0), ImVec2(kW, kH));
        list.PushTextureID(atlas_);
        list.AddText(font, size, ImVec2(4 * k, 4 * k), IM_COL32_WHITE, text);
        use_filtered_atlas(list, atlas_, levels_, ImVec2(float(bank_.atlas().TexWidth), float(bank_.atlas().TexHeight)));
        for (const ImDrawCmd& c : list.CmdBuffer) {
            if (c.ElemCount == 0) continue;
            const ImDrawVert* v = list.VtxBuffer.Data + c.VtxOffset;
            SDL_RenderGeometryRaw(renderer_, static_cast<SDL_Texture*>(c.TextureId), &v->pos.x, sizeof(ImDrawVert),
                                  reinterpret_cast<const SDL_Color*>(&v->col), sizeof(ImDrawVert), &v->uv.x,
                                  sizeof(ImDrawVert), list.VtxBuffer.Size - static_cast<int>(c.VtxOffset),
                                  list.IdxBuffer.Data + c.IdxOffset, static_cast<int>(c.ElemCount), sizeof(ImDrawIdx));
        }
        SDL_RenderPresent(renderer_);
        DecodedImage out{kW, kH, std::vector<std::uint8_t>(std::size_t(kW) * kH * 4)};
        const auto* p = static_cast<const std::uint32_t*>(target_->pixels);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const std::uint8_t g = p[y * (target_->pitch / 4) + x] & 0xFF;
                std::uint8_t* o = &out.rgba[(std::size_t(y) * kW + x) * 4];
                o[0] = o[1] = o[2] = g, o[3] = 255;
            }
        return out;
    }
    // The coverage of the top-left w x h pixels of `image` shrunk by
    // `scale`, each pixel the exact area average of what it covers.
    static std::vector<float> shrunk(const DecodedImage& image, float scale, int w, int h) {
        std::vector<float> out;
        const double f = 1.0 / scale;
        auto weight = [&](double lo, double hi, int i) { return std::max(0.0, std::min(hi, i + 1.0) - std::max(lo, double(i))); };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double x0 = x * f, x1 = (x + 1) * f, y0 = y * f, y1 = (y + 1) * f;
                double sum = 0;
                for (int sy = int(y0); sy < int(std::ceil(y1)) && sy < int(image.height); ++sy)
                    for (int sx = int(x0); sx < int(std::ceil(x1)) && sx < int(image.width); ++sx)
                        sum += weight(x0, x1, sx) * weight(y0, y1, sy) * image.rgba[(std::size_t(sy) * image.width + sx) * 4];
                out.push_back(float(sum / (f * f) / 255.0));
            }
        return out;
    }
    // The coverage of the top-left w x h pixels.
    static std::vector<float> coverage(const DecodedImage& image, int w, int h) {
        std::vector<float> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back(image.rgba[(std::size_t(y) * image.width + x) * 4] / 255.0f);
        return out;
    }

    FontBank bank_{program_font_definitions({})};
    ImGuiContext* ctx_ = nullptr;
    SDL_Surface* target_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* atlas_ = nullptr;
    std::vector<ImTextureID> levels_;
    std::vector<SDL_Texture*> textures_;
};

// Code and labels drawn from their 14-pixel bakes at the sizes the
// Visualizer's zoom gives them look like those bakes drawn full size and
// then shrunk by area averaging: at every scale from a third to nine tenths
// no glyph is cut at its sides and no stroke is lost or doubled.
TEST_F(ScaledText, LooksLikeItsBakeShrunk) {
    for (const char* family : {"medium", "monospace"}) {
        SCOPED_TRACE(family);
        const char* text = "(sum-list (list 1 2 3)) waiting xs";
        bank_.font(family, 14);
        build();
        ImFont* font = bank_.font(family, 14);
        const DecodedImage full = draw(font, 14, 1, text);
        double sum = 0;
        int n = 0;
        for (float scale : {0.34f, 0.4f, 0.46f, 0.5f, 0.54f, 0.59f, 0.66f, 0.73f, 0.79f, 0.86f, 0.9f}) {
            SCOPED_TRACE(scale);
            const int w = int(kW * scale), h = int(kH * scale);
            const DecodedImage drawn = draw(font, 14 * scale, scale, text);
            const std::vector<float> got = coverage(drawn, w, h), want = shrunk(full, scale, w, h);
            const double c = likeness(got, want, w, h);
            double ink_got = 0, ink_want = 0;
            for (float x : got) ink_got += x;
            for (float x : want) ink_want += x;
            EXPECT_GT(c, 0.55);
            EXPECT_GT(ink_got / ink_want, 0.65) << "strokes lost";
            EXPECT_LT(ink_got / ink_want, 1.45) << "strokes doubled";
            sum += c;
            ++n;
        }
        EXPECT_GT(sum / n, 0.74);
    }
}

}  // namespace
}  // namespace nv::kit
