/*
 * Draws the widgets' shapes and laid-out text into an ImGui draw list. The shape methods turn a
 * Rgba into ImGui's packed colour and pass the geometry on, while text goes from text through
 * galley to glyph, which writes the quads itself. A painter holds a draw list and an optional font
 * bank; without fonts, text draws nothing. Shapes are also counted per draw list and frame once
 * count_shapes has turned that on.
 */
#include "kit/painter.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "kit/fonts.h"

namespace nv::kit {

namespace {
ImU32 col(Rgba c) { return to_straight_u32(c); }
constexpr float kItalicSkew = 0.2f;

// The count belongs to one frame number. It is not cleared when a frame ends: note_shape restarts
// it at the first shape of a later frame, and shapes_painted ignores an old one.
struct ShapeCount {
    int frame = -1;
    size_t shapes = 0;
};
bool counting_shapes = false;
// UI thread only, like the draw lists themselves.
std::unordered_map<const ImDrawList*, ShapeCount>& shape_counts() {
    static std::unordered_map<const ImDrawList*, ShapeCount> counts;
    return counts;
}
}  // namespace

void count_shapes(bool on) { counting_shapes = on; }

// Gives 0 for a list that has had nothing counted in the current frame, even if an older count is
// still stored.
size_t shapes_painted(const ImDrawList* list) {
    auto it = shape_counts().find(list);
    return it != shape_counts().end() && it->second.frame == ImGui::GetFrameCount() ? it->second.shapes : 0;
}

// Runs before the early returns of the drawing methods, so a transparent rectangle counts too. A
// galley counts as one shape however many glyphs it has.
void Painter::counted() const { note_shape(list_); }

void note_shape(const ImDrawList* list) {
    if (!counting_shapes) return;
    ShapeCount& c = shape_counts()[list];
    const int frame = ImGui::GetFrameCount();
    if (c.frame != frame) c = {frame, 0};
    ++c.shapes;
}

Painter Painter::for_layer(Layer layer, FontBank* fonts) {
    switch (layer) {
        case Layer::Background: return Painter(ImGui::GetBackgroundDrawList(), fonts);
        case Layer::Foreground: return Painter(ImGui::GetForegroundDrawList(), fonts);
        case Layer::Window: break;
    }
    // Uses ImGui's current window, so a Window painter has to be made while the intended window is
    // being built.
    return Painter(ImGui::GetWindowDrawList(), fonts);
}

void Painter::rect_filled(const Rect& r, float rounding, Rgba fill) {
    counted();
    if (fill.transparent()) return;
    list_->AddRectFilled(r.min, r.max, col(fill), rounding);
}

void Painter::rect_stroke(const Rect& r, float rounding, float width, Rgba color) {
    counted();
    if (color.transparent() || width <= 0) return;
    // The line is centred on its path, so moving the path in by half the width keeps the stroke
    // within r. The radius shrinks by the same amount to stay concentric: 10 with a width of 1
    // becomes 9.5.
    Rect in = r.shrink(width * 0.5f);
    list_->AddRect(in.min, in.max, col(color), std::max(0.0f, rounding - width * 0.5f), 0, width);
}

void Painter::line(ImVec2 a, ImVec2 b, float width, Rgba color) {
    counted();
    list_->AddLine(a, b, col(color), width);
}

void Painter::polyline(std::span<const ImVec2> points, bool closed, float width, Rgba color) {
    counted();
    list_->AddPolyline(points.data(), static_cast<int>(points.size()), col(color),
                       closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
}

void Painter::circle_filled(ImVec2 c, float radius, Rgba fill) {
    counted();
    list_->AddCircleFilled(c, radius, col(fill));
}

void Painter::circle_stroke(ImVec2 c, float radius, float width, Rgba color) {
    counted();
    // Passing 0 segments lets ImGui pick the number from the radius.
    list_->AddCircle(c, radius, col(color), 0, width);
}

void Painter::triangle_filled(ImVec2 a, ImVec2 b, ImVec2 c, Rgba fill) {
    counted();
    list_->AddTriangleFilled(a, b, c, col(fill));
}

void Painter::bezier(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, float width, Rgba color) {
    counted();
    list_->AddBezierCubic(p0, p1, p2, p3, col(color), width);
}

void Painter::image(ImTextureID texture, const Rect& r, ImVec2 uv0, ImVec2 uv1, Rgba tint) {
    counted();
    list_->AddImage(texture, r.min, r.max, uv0, uv1, col(tint));
}

// Imitates a blur with four stacked rectangles, the largest first. A blur of 24 expands them by
// 12, 9, 6 and 3, and their overlap makes the shadow denser toward the middle.
void Painter::shadow(const Rect& r, float rounding, float blur, ImVec2 offset, Rgba color) {
    counted();
    if (color.transparent()) return;
    constexpr int kSteps = 4;
    // The alpha is replaced below, so the colour channels must not have the old alpha multiplied
    // in.
    Rgba straight = unmultiply(color);
    for (int i = kSteps; i >= 1; --i) {
        float t = static_cast<float>(i) / kSteps;
        Rect s{{r.min.x + offset.x, r.min.y + offset.y}, {r.max.x + offset.x, r.max.y + offset.y}};
        s = s.expand(blur * 0.5f * t);
        // Each layer gets a fifth of the alpha, in whole numbers: 140 becomes 28. An alpha below 5
        // comes out as 0.
        auto a = static_cast<uint8_t>(straight.a / (kSteps + 1));
        list_->AddRectFilled(s.min, s.max, IM_COL32(straight.r, straight.g, straight.b, a), rounding + blur * 0.5f * t);
    }
}

void Painter::glyph(ImFont* font, float size, ImVec2 pos, char32_t c, ImU32 color, bool italic) {
    // Characters beyond the 16-bit range never reach ImGui: the fallback glyph.
    const ImFontGlyph* g = c > 0xFFFF ? font->FallbackGlyph : font->FindGlyph(static_cast<ImWchar>(c));
    // Returns before anything is reserved, since reserved space must be filled.
    if (!g || !g->Visible) return;
    // Glyph boxes are stored at the font's own size: drawing at 16 from a font of 32 halves them.
    float scale = size / font->FontSize;
    float x0 = pos.x + g->X0 * scale, x1 = pos.x + g->X1 * scale;
    float y0 = pos.y + g->Y0 * scale, y1 = pos.y + g->Y1 * scale;
    if (!italic) {
        list_->PrimReserve(6, 4);
        list_->PrimRectUV(ImVec2(x0, y0), ImVec2(x1, y1), ImVec2(g->U0, g->V0), ImVec2(g->U1, g->V1), color);
        return;
    }
    // Slanted by whole pixels, band by band, the bands cut on pixel rows: a
    // sheared quad at text sizes resamples every one-pixel stem into two
    // half-bright ones.
    const float base = pos.y + size;
    // The slant is measured from the bottom of the text size, so higher rows move further right
    // and rows below it move left.
    const auto shift = [&](float y) { return std::round((base - y) * kItalicSkew); };
    const float height = y1 - y0, v_span = g->V1 - g->V0;
    // One band for each whole-pixel shift between top and bottom. With pos.y 0, size 15 and a
    // glyph from y 3 to 15, the shifts are 2 and 0, which makes three bands: 3 to 8 moved by 2, 8
    // to 13 by 1, and 13 to 15 by 0.
    const int steps = static_cast<int>(shift(y0) - shift(y1));
    // The loop must write exactly this many quads, as ImGui has already counted their indices and
    // vertices in the list.
    list_->PrimReserve(6 * (steps + 1), 4 * (steps + 1));
    float ya = y0;
    for (int b = 0; b <= steps; ++b) {
        // Where the shift drops by one pixel, on the nearest pixel row.
        const float next = shift(y0) - static_cast<float>(b) - 0.5f;
        // The last band ends at y1 whatever the rounding gave, and the clamp keeps the cuts in
        // order, so the bands cover the glyph without gaps or overlaps.
        float yb = b == steps ? y1 : std::clamp(std::round(base - next / kItalicSkew), ya, y1);
        if (yb > ya) {
            const float dx = shift((ya + yb) * 0.5f);
            // The texture is cut in the same proportions as the box. The division is reached only
            // for a band with height, so height is not zero here.
            const float va = g->V0 + v_span * (ya - y0) / height, vb = g->V0 + v_span * (yb - y0) / height;
            list_->PrimRectUV(ImVec2(x0 + dx, ya), ImVec2(x1 + dx, yb), ImVec2(g->U0, va), ImVec2(g->U1, vb), color);
        } else {
            // An empty band still fills its reserved slots.
            list_->PrimRectUV(ImVec2(x0, ya), ImVec2(x0, ya), ImVec2(g->U0, g->V0), ImVec2(g->U0, g->V0), 0);
        }
        ya = yb;
    }
}

void Painter::galley(ImVec2 pos, const Galley& g) {
    counted();
    if (!fonts_) return;
    const auto& sections = g.job.sections;
    // Rows outside the clip cost nothing: a long label drawn in a scroll
    // area would otherwise overflow the draw list's 16-bit indices.
    // Glyphs left or right of it are skipped too: a long line's piece under
    // a far caret would fill the list with geometry nobody sees.
    const ImVec2 clip_min = list_->GetClipRectMin(), clip_max = list_->GetClipRectMax();
    for (const auto& row : g.rows) {
        // Rounding the row's origin starts each row on a whole pixel; the glyph offsets within it
        // keep their fractions.
        float base_x = std::round(pos.x + row.x_offset);
        float base_y = std::round(pos.y + row.y);
        if (base_y + row.height < clip_min.y || base_y > clip_max.y) continue;
        for (const auto& pg : row.glyphs) {
            // Italics lean up to a fifth of the size past the advance.
            const float reach = std::max(pg.advance, 0.0f) + sections[pg.section].format.size;
            if (base_x + pg.x + reach < clip_min.x || base_x + pg.x - reach > clip_max.x) continue;
            const TextFormat& f = sections[pg.section].format;
            float lh = f.line_height > 0 ? f.line_height : f.size;
            // The text is centred in its line height, and that line sits at the top or bottom of
            // the row. In a row 30 high, line height 20 and size 14 with align_bottom put the
            // glyph at 10 + 3 = 13.
            float y = f.align_bottom ? base_y + row.height - lh : base_y;
            y += (lh - f.size) * 0.5f;
            if (!f.background.transparent())
                list_->AddRectFilled(ImVec2(base_x + pg.x, base_y), ImVec2(base_x + pg.x + pg.advance, base_y + row.height),
                                     col(f.background));
            ImFont* font = fonts_->font(f.family, f.size);
            if (!font) continue;
            // Blanks need no glyph, but their background and underline are still drawn, so both
            // run unbroken between words.
            if (pg.codepoint != '\t' && pg.codepoint != ' ')
                glyph(font, f.size, ImVec2(base_x + pg.x, y), pg.codepoint, col(f.color), f.italics);
            if (f.underline) {
                float uy = y + f.size * 0.92f;
                list_->AddLine(ImVec2(base_x + pg.x, uy), ImVec2(base_x + pg.x + pg.advance, uy), col(f.color), 1.0f);
            }
        }
    }
}

// Returns the laid-out size, so a caller can place what follows; without fonts it is zero.
ImVec2 Painter::text(ImVec2 pos, std::string_view t, const TextFormat& format) {
    if (!fonts_) return {0, 0};
    auto g = layout(*fonts_, LayoutJob::simple(t, format));
    galley(pos, *g);
    return g->size;
}

// Each push needs its own pop_clip on the same list. galley reads the current clip to skip rows
// and glyphs, so a clip must be pushed before the text it bounds.
void Painter::push_clip(const Rect& r, bool intersect) { list_->PushClipRect(r.min, r.max, intersect); }
void Painter::pop_clip() { list_->PopClipRect(); }

}  // namespace nv::kit
