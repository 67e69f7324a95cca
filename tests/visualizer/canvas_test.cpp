#include <gtest/gtest.h>

#include <cmath>

#include "kit/image_codec.h"
#include "util/base64.h"
#include "visualizer/canvas.h"
#include "visualizer/viz_text.h"
#include "../kit/software_backend_fixture.h"
#include "canvas_fixture.h"

namespace nv::visualizer {
namespace {

using testing::CanvasTest;
using testing::cons;
using testing::frame;
using testing::num;
using testing::ref;

VizStep step_of(std::string kind, std::vector<SharedVizFrame> frames, std::vector<VizObject> objects = {}) {
    VizStep s;
    s.kind = std::move(kind);
    s.frames = std::move(frames);
    s.objects = std::move(objects);
    return s;
}

VizStep define(std::string name) {
    VizStep s;
    s.kind = "define";
    s.name = name;
    s.globals = {{name, VizPrimRef{name, "fn"}}};
    return s;
}

// The top level, then (f 5 lst) holding a one-cell list, then a second
// call (f 4 lst) beneath it.
class CanvasViewTest : public CanvasTest {
protected:
    CanvasViewTest() {
        record_step(recording_, step_of("define", {}));
        const SharedVizFrame outer = frame("f", {{"n", num("5")}, {"lst", ref(7)}});
        record_step(recording_, step_of("call", {outer}, {cons(7, num("1"), VizPrimRef{"'()", "empty"})}));
        record_step(recording_, step_of("call", {outer, frame("f", {{"n", num("4")}, {"lst", ref(8)}})},
                                        {cons(8, num("2"), ref(7))}));
        playback_.current = 1;
    }

    // The fit's target for the diagram on show.
    std::pair<float, ImVec2> fit_target() const {
        const VizRect b = fit_bounds(*view_.diagram);
        const float zt = std::clamp(std::min((rect_.height() - 36) / b.height(), (rect_.width() - 36) / b.width()),
                                    0.25f, 1.0f);
        const float x = std::max((rect_.width() - b.width() * zt) / 2, 18.0f);
        return {zt, ImVec2{x - b.x0 * zt, 18 - b.y0 * zt}};
    }

    ImVec2 diagram_point(ImVec2 screen) const {
        return {(screen.x - rect_.min.x - view_.pan.x) / view_.zoom, (screen.y - rect_.min.y - view_.pan.y) / view_.zoom};
    }
};

TEST_F(CanvasViewTest, FitComesToRestOnTheDiagramAndFollowsATallerStep) {
    rect_ = {{100, 50}, {900, 260}};
    double now = settle(1.0);
    auto [zt, pan] = fit_target();
    EXPECT_LT(zt, 1.0f) << "the canvas is too low for the diagram at full size";
    EXPECT_FLOAT_EQ(view_.zoom, zt);
    EXPECT_NEAR(view_.pan.x, pan.x, 0.01);
    EXPECT_NEAR(view_.pan.y, pan.y, 0.01);
    EXPECT_TRUE(view_.fit_requested) << "the fit stays on at rest";

    const float before = view_.zoom;
    playback_.current = 2;
    EXPECT_TRUE(canvas(now += 1.0 / 60).repaint);
    settle(now);
    EXPECT_LT(view_.zoom, before) << "the taller diagram made the view ease out";
    EXPECT_FLOAT_EQ(view_.zoom, fit_target().first);
}

TEST_F(CanvasViewTest, AStillDiagramAsksForNoFramesAndIsNotLaidOutAgain) {
    double now = settle(1.0);
    const double laid_out = view_.changed_at;
    for (int i = 0; i < 5; ++i) {
        const CanvasIo io = canvas(now += 1.0);
        EXPECT_FALSE(io.repaint);
    }
    EXPECT_EQ(view_.changed_at, laid_out);
}

TEST_F(CanvasViewTest, WheelPansByLinesAndStopsTheFit) {
    double now = settle(1.0);
    const ImVec2 inside{400, 300};
    const ImVec2 pan = view_.pan;
    canvas(now += 0.1, inside, {kit::WheelEvent{{0, -2}, {}}});
    EXPECT_FLOAT_EQ(view_.pan.y, pan.y - 48);
    EXPECT_FLOAT_EQ(view_.pan.x, pan.x);
    EXPECT_FALSE(view_.fit_requested);
    // A wheel outside the canvas is not the canvas's.
    canvas(now += 0.1, {950, 300}, {kit::WheelEvent{{0, -2}, {}}});
    EXPECT_FLOAT_EQ(view_.pan.y, pan.y - 48);
    // With the fit off, the view stays where the user left it.
    playback_.current = 2;
    settle(now += 0.1);
    EXPECT_FLOAT_EQ(view_.pan.y, pan.y - 48);
}

TEST_F(CanvasViewTest, ModifierWheelZoomsAboutThePointerWithinItsLimits) {
    double now = settle(1.0);
    const ImVec2 pointer{500, 200};
    const ImVec2 under = diagram_point(pointer);
    kit::Modifiers ctrl;
    ctrl.ctrl = true;
    ctrl.command = true;
    canvas(now += 0.1, pointer, {kit::WheelEvent{{0, 1}, ctrl}});
    EXPECT_FALSE(view_.fit_requested);
    EXPECT_GT(view_.zoom, 1.0f);
    const ImVec2 still = diagram_point(pointer);
    EXPECT_NEAR(still.x, under.x, 0.01);
    EXPECT_NEAR(still.y, under.y, 0.01);

    std::vector<kit::InputEvent> in(60, kit::WheelEvent{{0, 1}, ctrl}), out(60, kit::WheelEvent{{0, -1}, ctrl});
    canvas(now += 0.1, pointer, in);
    EXPECT_FLOAT_EQ(view_.zoom, 2.5f);
    canvas(now += 0.1, pointer, out);
    EXPECT_FLOAT_EQ(view_.zoom, 0.2f);
    const ImVec2 kept = diagram_point(pointer);
    EXPECT_NEAR(kept.x, under.x, 0.05);
    EXPECT_NEAR(kept.y, under.y, 0.05);
}

TEST_F(CanvasViewTest, DragPansAndStopsTheFit) {
    double now = settle(1.0);
    const ImVec2 pan = view_.pan;
    canvas(now += 0.1, {300, 300});
    mouse_down_ = true;
    canvas(now += 0.1, {300, 300});
    canvas(now += 0.1, {330, 290});
    canvas(now += 0.1, {340, 290});
    mouse_down_ = false;
    canvas(now += 0.1, {340, 290});
    EXPECT_FLOAT_EQ(view_.pan.x, pan.x + 40);
    EXPECT_FLOAT_EQ(view_.pan.y, pan.y - 10);
    EXPECT_FALSE(view_.fit_requested);
}

TEST_F(CanvasViewTest, AClickOnTheDiagramFreesTheKeysAndTakesNoFocus) {
    double now = settle(1.0);
    gui_.request_focus(42);
    canvas(now += 0.1, {-1, -1});
    ASSERT_EQ(gui_.focused(), 42u);
    canvas(now += 0.1, {300, 300});
    mouse_down_ = true;
    canvas(now += 0.1, {300, 300});
    mouse_down_ = false;
    canvas(now += 0.1, {300, 300});
    EXPECT_EQ(gui_.focused(), 0u);
}

TEST_F(CanvasViewTest, HoveringAnObjectRowHoversItsObjectAndANumberRowNothing) {
    view_.fit_requested = false;
    double now = settle(1.0);
    ASSERT_EQ(view_.diagram->frames.size(), 2u);
    const VizRect box = view_.diagram->frames[1].rect;
    ASSERT_EQ(view_.diagram->frames[1].vars.size(), 2u);
    const auto screen = [&](float x, float y) {
        return ImVec2{rect_.min.x + view_.pan.x + x, rect_.min.y + view_.pan.y + y};
    };
    // Row 0 holds n = 5, row 1 the list: the value sits 14 inside the right edge.
    const ImVec2 number = screen(box.x1 - 17, box.y0 + 48);
    const ImVec2 object = screen(box.x1 - 18, box.y0 + 72);

    CanvasIo io = canvas(now += 0.1, number);
    EXPECT_FALSE(io.hovered_object);
    EXPECT_EQ(foreground_vertices_, 0) << "a number row shows no tooltip";

    io = canvas(now += 0.1, object);
    EXPECT_EQ(io.hovered_object, std::optional<std::uint64_t>(7));
    EXPECT_FALSE(io.repaint);
    EXPECT_GT(foreground_vertices_, 0) << "the row's tooltip shows at the pointer";

    // Over the object's own box.
    const VizRect cell = view_.diagram->objects.at(7).rect;
    io = canvas(now += 0.1, screen((cell.x0 + cell.x1) / 2, (cell.y0 + cell.y1) / 2));
    EXPECT_EQ(io.hovered_object, std::optional<std::uint64_t>(7));
    EXPECT_EQ(foreground_vertices_, 0) << "a cons cell shows its contents in place, with no tooltip";
}

TEST(CanvasTiming, TransitionLengthFollowsThePlaybackSpeed) {
    struct Case {
        bool playing;
        float speed;
        float seconds;
    };
    for (const Case& c : {Case{true, 4, 0.2125f}, Case{true, 2, 0.425f}, Case{true, 1, 0.6f}, Case{false, 4, 0.6f},
                          Case{true, 0, 0.6f}, Case{true, 10, 0.085f}})
        EXPECT_FLOAT_EQ(transition_length({0, c.playing, c.speed}), c.seconds) << c.speed << " " << c.playing;
}

TEST_F(CanvasTest, DefinitionsFoldedIntoTheStepOnShowLayItOutAgain) {
    record_step(recording_, define("a"));
    canvas(1.0);
    ASSERT_TRUE(view_.diagram);
    EXPECT_EQ(view_.diagram->frames.at(0).vars.size(), 0u);
    const double first = view_.changed_at;
    // The next definition folds into step 0 rather than adding a step.
    VizStep b = define("b");
    b.globals = {{"a", VizPrimRef{"a", "fn"}}, {"b", VizPrimRef{"b", "fn"}}};
    record_step(recording_, std::move(b));
    ASSERT_EQ(recording_.steps.size(), 1u);
    EXPECT_EQ(recording_.revision, 1u);
    canvas(2.0);
    EXPECT_EQ(view_.diagram_revision, 1u);
    EXPECT_GT(view_.changed_at, first) << "the folded step is laid out afresh";
}

TEST_F(CanvasTest, NothingIsDrawnForAStepNotRecorded) {
    CanvasIo io;
    io.hovered_object = 3;
    io.repaint = true;
    io = canvas(1.0, {400, 300}, {}, io);
    EXPECT_FALSE(view_.diagram);
    EXPECT_EQ(io.hovered_object, std::optional<std::uint64_t>(3));
    EXPECT_TRUE(io.repaint);
}

TEST_F(CanvasViewTest, AZoomSweepBakesOnlyAFewFontSizes) {
    // The atlas holds one font per baked family and size.
    const auto baked = [&] {
        gui_.fonts().rebuild_if_needed();
        return static_cast<std::size_t>(gui_.fonts().atlas().Fonts.Size);
    };
    view_.fit_requested = false;
    canvas(1.0);
    const std::size_t before = baked();
    double now = 2.0;
    for (float z = 0.2f; z <= 2.5f; z += 0.01f) {
        view_.zoom = z;
        canvas(now += 1.0);
    }
    EXPECT_LE(baked() - before, 10u);
}

// ---- text under the software renderer ----

// The canvas at its fit zoom of 80 % under the software renderer, which
// samples its textures without filtering: glyphs scaled down from a larger
// bake lost strokes ("Top level" read "Top |eve|") or turned to blobs.
class CanvasSoftwareText : public CanvasViewTest {
protected:
    // Frames as the shell runs them, the atlas uploaded again after each
    // build, until the canvas asks for no more; the last frame's draw list.
    ImDrawList* settle_drawn(double& now) {
        for (int i = 0; i < 2000; ++i, now += 1.0 / 60) {
            if (gui_.fonts().rebuild_if_needed()) {
                gui_.labels().clear();
                sw_.reload_fonts();
            }
            CanvasIo io;
            frame_at(now, {-1, -1}, {}, [&](kit::Painter& p) {
                show_canvas(gui_, p, rect_, theme_, recording_, view_, playback_, io);
                        if (drawn_) IM_DELETE(drawn_);
                drawn_ = p.list()->CloneOutput();
            });
            if (!io.repaint) return drawn_;
        }
        ADD_FAILURE() << "the canvas never came to rest";
        return drawn_;
    }
    ~CanvasSoftwareText() override {
        if (drawn_) IM_DELETE(drawn_);
    }
    kit::testing::SoftwareBackendTarget sw_{1000, 800};
    ImDrawList* drawn_ = nullptr;
};

// A label drawn by the canvas's text at 80 % and the same text laid out in
// the font baked at that size, both through the software back end: the
// same pixels.
TEST_F(CanvasSoftwareText, LabelsAtEightyPercentReadAsLaidOutAtThatSize) {
    ASSERT_TRUE(sw_.ok());
    struct Case {
        const char* family;
        float size;  // at 100 %
        const char* text;
    };
    for (const Case& c : {Case{"medium", 12.5f, "Top level"}, Case{"monospace", 13.5f, "4"},
                          Case{"monospace", 13.5f, "*"}, Case{"monospace", 13.5f, "(sum-list (list 1 2 3)) xs"}}) {
        SCOPED_TRACE(c.text);
        const float size = c.size * 0.8f;
        const auto draw = [&](const std::function<void(ImDrawList*)>& body) {
            kit::CapturedFrame out;
            for (int pass = 0; pass < 2; ++pass) {  // the first asks for the size, the build bakes it
                if (gui_.fonts().rebuild_if_needed()) {
                    gui_.labels().clear();
                    sw_.reload_fonts();
                }
                frame_at(1.0, {-1, -1}, {}, [&](kit::Painter& p) {
                    body(p.list());
                    out = sw_.draw(*p.list());
                });
            }
            return out;
        };
        const kit::CapturedFrame canvas = draw([&](ImDrawList* list) {
            DiagramText(gui_, list).draw(c.family, size, {40, 40}, HAlign::left, VAlign::top, c.text, Color::rgb(255, 255, 255));
        });
        // Laid out in the font baked at that size, to the half pixel below.
        const kit::CapturedFrame laid_out = draw([&](ImDrawList* list) {
            ImFont* font = gui_.fonts().font(c.family, std::floor(size * 2) / 2);
            list->AddText(font, font->FontSize, {40, 40}, IM_COL32_WHITE, c.text);
        });
        ASSERT_EQ(canvas.rgba.size(), laid_out.rgba.size());
        double differ = 0, ink = 0;
        for (int y = 30; y < 70; ++y)
            for (int x = 30; x < 400; ++x) {
                const int a = canvas.rgba[(std::size_t(y) * canvas.width + x) * 4];
                const int b = laid_out.rgba[(std::size_t(y) * laid_out.width + x) * 4];
                differ += std::abs(a - b);
                ink += b;
            }
        ASSERT_GT(ink, 0);
        EXPECT_LT(differ / ink, 0.02) << "ink differing: " << differ / ink;
    }
}

// The still canvas at its fit zoom lays out every text at the size it is
// drawn: each glyph covers as many pixels as it has texels, so no renderer
// has to scale it. A zoom that keeps moving is drawn from the fixed bakes,
// and settling at zoom after zoom leaves only the last one's sizes baked.
TEST_F(CanvasSoftwareText, StillCanvasDrawsGlyphsAtTheirBakedSize) {
    ASSERT_TRUE(sw_.ok());
    double now = 1.0;
    settle_drawn(now);
    const VizRect b = fit_bounds(*view_.diagram);
    rect_ = kit::Rect{{100, 50}, {100 + 36 + b.width() * 0.8f, 790}};
    ImDrawList* list = settle_drawn(now);
    ASSERT_NE(list, nullptr);
    EXPECT_NEAR(view_.zoom, 0.8f, 0.005f);
    const ImFontAtlas& atlas = gui_.fonts().atlas();
    const auto glyphs_scaled = [&](const ImDrawList& l) {
        int glyphs = 0, scaled = 0;
        for (const ImDrawCmd& cmd : l.CmdBuffer) {
            if (cmd.TextureId != atlas.TexID) continue;
            for (unsigned i = cmd.IdxOffset; i + 3 <= cmd.IdxOffset + cmd.ElemCount; i += 3) {
                ImVec2 p0{1e9f, 1e9f}, p1{-1e9f, -1e9f}, t0{1e9f, 1e9f}, t1{-1e9f, -1e9f};
                for (unsigned k = 0; k < 3; ++k) {
                    const ImDrawVert& v = l.VtxBuffer[int(cmd.VtxOffset + l.IdxBuffer[int(i + k)])];
                    p0 = {std::min(p0.x, v.pos.x), std::min(p0.y, v.pos.y)}, p1 = {std::max(p1.x, v.pos.x), std::max(p1.y, v.pos.y)};
                    t0 = {std::min(t0.x, v.uv.x), std::min(t0.y, v.uv.y)}, t1 = {std::max(t1.x, v.uv.x), std::max(t1.y, v.uv.y)};
                }
                const float tw = (t1.x - t0.x) * float(atlas.TexWidth), th = (t1.y - t0.y) * float(atlas.TexHeight);
                if (tw < 0.5f || th < 0.5f) continue;  // fills and lines
                ++glyphs;
                if (std::abs(p1.x - p0.x - tw) > 0.01f || std::abs(p1.y - p0.y - th) > 0.01f) ++scaled;
            }
        }
        return std::pair{glyphs, scaled};
    };
    const auto [glyphs, scaled] = glyphs_scaled(*list);
    EXPECT_GT(glyphs, 20);
    EXPECT_EQ(scaled, 0) << "of " << glyphs << " glyphs";

    const auto fonts = [&] { return atlas.Fonts.Size; };
    const int at_rest = fonts();
    view_.fit_requested = false;
    for (int notch = 0; notch < 10; ++notch) {
        const ImVec2 middle{(rect_.min.x + rect_.max.x) / 2, (rect_.min.y + rect_.max.y) / 2};
        canvas(now += 1.0 / 60, middle, {kit::WheelEvent{{0, 1}, kit::Modifiers{.ctrl = true}}});
        settle_drawn(now);
        // Each zoom's sizes replace the last one's; the fixed bakes stay.
        EXPECT_LE(fonts(), at_rest + 8) << "after notch " << notch;
    }
}

// ---- pictures ----

std::string png_base64(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 200);
    auto png = image_codec::encode(w, h, rgba);
    EXPECT_TRUE(png);
    return base64::encode(*png);
}

VizObject picture(std::uint64_t id, std::uint32_t w, std::uint32_t h, std::string data) {
    VizObject o;
    o.id = id;
    o.k = "image";
    o.width = w;
    o.height = h;
    o.png = std::move(data);
    return o;
}

TEST(PictureCache, OnePictureEachObjectVersionReleasedWithTheView) {
    ImageCache images;
    const VizObject pic = picture(5, 2, 2, png_base64(2, 2));
    {
        CanvasView view;
        view.pictures.texture(images, pic, 3);
        view.pictures.texture(images, pic, 3);
        EXPECT_EQ(images.size(), 1u) << "a version is decoded once";
        VizObject changed = picture(5, 3, 3, png_base64(3, 3));
        view.pictures.texture(images, changed, 9);
        EXPECT_EQ(images.size(), 2u) << "a changed picture is a new version";
        EXPECT_FALSE(view.pictures.texture(images, picture(7, 2, 2, "not base64!"), 9));
        EXPECT_FALSE(view.pictures.texture(images, picture(8, 2, 2, base64::encode(std::vector<std::uint8_t>(40, 7))), 9))
            << "data that is no picture";
        EXPECT_EQ(images.size(), 2u);

        // A fresh view for a new recording drops the old pictures.
        view = CanvasView{};
        EXPECT_EQ(images.size(), 0u);
        view.pictures.texture(images, pic, 3);
        EXPECT_EQ(images.size(), 1u);
    }
    EXPECT_EQ(images.size(), 0u);
}

// A picture with a side over 4096 is drawn like any other: the renderer
// gets it whole and draws it scaled (from a smaller copy where it must).
TEST(PictureCache, PicturesOfAnySizeAreDrawn) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> uploaded;
    ImageCache images([&](const DecodedImage& image) {
        uploaded.emplace_back(image.width, image.height);
        return reinterpret_cast<ImageTexture>(std::uintptr_t(uploaded.size()) << 4);
    });
    PictureCache cache;
    EXPECT_TRUE(cache.texture(images, picture(1, 5000, 3, png_base64(5000, 3)), 0));
    EXPECT_TRUE(cache.texture(images, picture(2, 10, 10, png_base64(2, 4100)), 0)) << "larger than it says";
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> whole{{5000, 3}, {2, 4100}};
    EXPECT_EQ(uploaded, whole);
}

}  // namespace
}  // namespace nv::visualizer
