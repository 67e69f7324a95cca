#pragma once

// The Visualizer's explanation pane: the step's kind and code, its
// headline and lines in words, the work behind it under "Show the work",
// and the program's output so far. The pieces that stand for heap objects
// take the colours the diagram rings them with.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "app/viz_player.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "theme/chrome_colors.h"
#include "theme/theme.h"
#include "visualizer/explain.h"
#include "visualizer/recording.h"

namespace nv::racket_ui {

struct VizBodyInput {
    const Theme& theme;
    const ChromeColors& chrome;
    const std::unordered_map<std::uint64_t, Color>& colours;
    const visualizer::VizRecording& recording;
    std::uint64_t current = 0;
    const visualizer::Explanation& explanation;
    VizKindLabel kind;
    // "(recording stopped after {} steps)" follows the headline.
    std::optional<std::uint64_t> truncated_at;
    std::string_view output;
    std::optional<std::uint64_t> explain_hover, diagram_hover;
    bool work_open = false;
};

struct VizBodyResult {
    // The object whose piece is under the pointer.
    std::optional<std::uint64_t> hovered;
    bool toggle_work = false;
    float height = 0;
};

// Paints the pane's rows from `at` across `width`.
VizBodyResult visualizer_body(kit::GuiContext& gui, kit::Painter& painter, ImVec2 at, float width,
                              const VizBodyInput& input);

}  // namespace nv::racket_ui
