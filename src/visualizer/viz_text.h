#pragma once

// Text and colour for the diagram, which is drawn at any zoom. A still
// diagram's texts are laid out from fonts baked at the size they are drawn
// (to the half pixel), so every glyph lands on whole texels: a renderer that
// samples without filtering draws them as crisp at 80 % as at 100 %. While
// the zoom moves they come from two fixed bakes scaled to size, so a zoom
// does not make the font bank bake a new size at every frame.
// Colours are theme colours (premultiplied); a box's opacity scales them.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "kit/context.h"
#include "kit/painter.h"
#include "theme/color.h"
#include "theme/theme.h"
#include "visualizer/code_runs.h"
#include "visualizer/diagram.h"

namespace nv::visualizer {

// The fixed bake a text of `size` points is drawn from while the zoom moves.
float baked_size(float size);

// Every channel times `opacity` (below 1), rounded and clamped.
Color fade(Color c, float opacity);
std::uint32_t im_colour(Color c);
// a mixed k of the way towards b.
Color mix(Color a, Color b, float k);
// The colour's own channels at alpha n.
Color at_alpha(Color c, std::uint8_t n);

enum class HAlign : unsigned char { left, centre, right };
enum class VAlign : unsigned char { top, centre, bottom };

struct ColouredText {
    std::string text;
    Color colour;
};

// `list`, with the shape about to be added straight onto it counted for the
// frame's paint statistics, as a Painter counts its own.
inline ImDrawList* shape_on(ImDrawList* list) {
    kit::note_shape(list);
    return list;
}

// Draws the diagram's texts onto one draw list.
class DiagramText {
public:
    // `zooming`: the zoom moved a moment ago. `stand_in`, when given, is
    // set once a text is drawn from a stand-in for a size not baked yet.
    DiagramText(kit::GuiContext& gui, ImDrawList* list, bool zooming = false, bool* stand_in = nullptr)
        : gui_(gui), list_(list), zooming_(zooming), stand_in_(stand_in) {}

    ImDrawList* list() const { return list_; }
    kit::GuiContext& gui() const { return gui_; }
    // The same texts onto another list.
    DiagramText on(ImDrawList* list) const { return DiagramText(gui_, list, zooming_, stand_in_); }
    // The size a text asked for at `size` points is laid out and drawn at.
    float drawn_size(float size) const;

    float width(std::string_view family, float size, std::string_view text) const;
    // `text` cut at the end with "…" to fit in `max_width`; empty when not
    // even "…" fits.
    std::string fit(std::string_view family, float size, std::string_view text, float max_width) const;
    // One line anchored at `point`, cut to `max_width`; its drawn rectangle.
    VizRect draw(std::string_view family, float size, ImVec2 point, HAlign h, VAlign v, std::string_view text,
                 Color colour, float max_width = std::numeric_limits<float>::infinity()) const;
    // Runs side by side from `x`, vertically centred on `y`, the run that
    // crosses `max_width` cut with "…" and later ones left out. Returns the
    // width drawn.
    float draw_runs(std::string_view family, float size, float x, float y, const std::vector<ColouredText>& runs,
                    float max_width = std::numeric_limits<float>::infinity()) const;
    // The x ranges the runs would take, relative to their start.
    std::vector<std::pair<float, float>> run_spans(std::string_view family, float size,
                                                   const std::vector<ColouredText>& runs) const;

private:
    // The font for a text of `size` points, already a drawn size.
    ImFont* font(std::string_view family, float size) const;
    kit::GuiContext& gui_;
    ImDrawList* list_;
    bool zooming_;
    bool* stand_in_;
};

// Program text coloured as code: brackets and spaces muted, form heads as
// functions, numbers as numbers.
Color code_colour(const Theme& theme, CodeColour c);
std::vector<ColouredText> coloured_code(const Theme& theme, std::string_view text);

}  // namespace nv::visualizer
