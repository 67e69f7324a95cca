#pragma once

// The Modules panel: the current document's requires as a layered graph,
// its own module on top, each required module below every module that
// requires it; a click on one of the program's modules opens its file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::racket_ui {

inline constexpr float kModuleRow = 30.0f;
inline constexpr float kModuleGap = 56.0f;
inline constexpr float kModuleSpacing = 14.0f;

// Where each node of a layered graph lies on the canvas, relative to its
// top-left corner, given each node's width and the panel's width.
struct ModuleGraphGeometry {
    struct Box {
        float x = 0, y = 0, width = 0;
        bool placed = false;  // in no layer: not drawn
    };
    std::vector<Box> boxes;
    std::vector<float> layer_widths;
    float content_width = 0, content_height = 0;
};
ModuleGraphGeometry module_graph_geometry(const std::vector<std::vector<std::size_t>>& layers,
                                          const std::vector<float>& node_widths, float panel_width);

void modules_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index);

}  // namespace nv::racket_ui
