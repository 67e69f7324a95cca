#pragma once

#include <imgui.h>

#include <span>

#include "kit/color.h"
#include "kit/text.h"

namespace nv::kit {

struct Rect {
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool contains(ImVec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
    Rect shrink(float d) const { return {{min.x + d, min.y + d}, {max.x - d, max.y - d}}; }
    Rect expand(float d) const { return shrink(-d); }
};

enum class Layer : uint8_t { Background, Window, Foreground };

// Shapes painted per draw list in the current frame, for the "paint" frame
// statistics: a rectangle, a line, an image or a whole galley is one shape.
// Counting is off, and costs nothing, until it is turned on.
void count_shapes(bool on);
size_t shapes_painted(const ImDrawList* list);
// One shape drawn straight onto `list`, outside a Painter.
void note_shape(const ImDrawList* list);

// Draws onto one ImDrawList. Every colour given is premultiplied and is
// converted to ImGui's straight alpha here, and only here.
class Painter {
public:
    explicit Painter(ImDrawList* list, FontBank* fonts = nullptr) : list_(list), fonts_(fonts) {}
    static Painter for_layer(Layer layer, FontBank* fonts);

    ImDrawList* list() const { return list_; }

    void rect_filled(const Rect& r, float rounding, Rgba fill);
    // The stroke lies inside the rectangle.
    void rect_stroke(const Rect& r, float rounding, float width, Rgba color);
    void line(ImVec2 a, ImVec2 b, float width, Rgba color);
    void polyline(std::span<const ImVec2> points, bool closed, float width, Rgba color);
    void circle_filled(ImVec2 center, float radius, Rgba fill);
    void circle_stroke(ImVec2 center, float radius, float width, Rgba color);
    void triangle_filled(ImVec2 a, ImVec2 b, ImVec2 c, Rgba fill);
    void bezier(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, float width, Rgba color);
    void image(ImTextureID texture, const Rect& r, ImVec2 uv0 = {0, 0}, ImVec2 uv1 = {1, 1},
               Rgba tint = Rgba::opaque(255, 255, 255));
    // A soft shadow approximated by a few expanding translucent rectangles.
    void shadow(const Rect& r, float rounding, float blur, ImVec2 offset, Rgba color);

    // Draws a galley with its top-left at `pos`; sections keep their colours.
    void galley(ImVec2 pos, const Galley& galley);
    // Lays out and draws one line; returns its size.
    ImVec2 text(ImVec2 pos, std::string_view text, const TextFormat& format);

    void push_clip(const Rect& r, bool intersect = true);
    void pop_clip();

private:
    void counted() const;
    void glyph(ImFont* font, float size, ImVec2 pos, char32_t c, ImU32 col, bool italic);
    ImDrawList* list_;
    FontBank* fonts_;
};

}  // namespace nv::kit
