// The Docs and Modules panels and the signature card without a window:
// hit glyphs and lines, the graph's placement, the card's sizes.

#include <gtest/gtest.h>

#include "ui/bluebox_card.h"
#include "ui/docs_panel.h"
#include "ui/modules_panel.h"

namespace nv {
namespace {

using namespace racket_ui;

TEST(DocsPanel, GlyphAndSecondLineOfAHit) {
    const struct {
        const char* kind;
        char32_t glyph;
    } cases[] = {{"form", 0xE663},   {"syntax", 0xE663}, {"struct", 0xE4FD},
                 {"value", 0xEAD3},  {"method", 0xE873}, {"procedure", 0xF866}};
    for (const auto& c : cases) EXPECT_EQ(docs_hit_glyph(c.kind), c.glyph) << c.kind;
    EXPECT_EQ(docs_hit_detail(DocsHit{"map", {"racket/base", "racket"}, "procedure", std::nullopt, std::nullopt}),
              "procedure  racket/base, racket");
    EXPECT_EQ(docs_hit_detail(DocsHit{"x", {}, "other", std::nullopt, std::nullopt}), "other  ");
}

TEST(ModulesPanel, LayersAreCentredRowsOnTheCanvas) {
    // One node, no edges: one layer, a canvas 106 high.
    ModuleGraphGeometry one = module_graph_geometry({{0}}, {100}, 400);
    EXPECT_EQ(one.content_height, 106);
    EXPECT_EQ(one.content_width, 370);
    EXPECT_EQ(one.layer_widths, std::vector<float>{114});
    EXPECT_FLOAT_EQ(one.boxes[0].x, 10 + (370 - 114) / 2.0f);
    EXPECT_EQ(one.boxes[0].y, 14);

    // A wide second row sets the canvas width; a node in no layer is not placed.
    ModuleGraphGeometry g = module_graph_geometry({{0}, {1, 2}}, {60, 200, 300, 50}, 100);
    EXPECT_EQ(g.content_width, 528);  // (200 + 14) + (300 + 14)
    EXPECT_EQ(g.content_height, 2 * 86 + 20);
    EXPECT_EQ(g.boxes[1].x, 10);
    EXPECT_EQ(g.boxes[2].x, 10 + 214);
    EXPECT_EQ(g.boxes[1].y, 14 + 86);
    EXPECT_FALSE(g.boxes[3].placed);
}

TEST(BlueboxCard, TextSizeAndWrapWidth) {
    EXPECT_EQ(bluebox_text_size(16), 12);
    EXPECT_EQ(bluebox_text_size(12), 11);
    EXPECT_EQ(bluebox_text_size(60), 35);
    EXPECT_EQ(bluebox_wrap_width(1000), 560);
    EXPECT_EQ(bluebox_wrap_width(600), 360);
}

}  // namespace
}  // namespace nv
