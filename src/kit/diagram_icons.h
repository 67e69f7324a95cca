#pragma once

// Icon glyphs of the Visualizer's diagram, baked with the other icons.
namespace nv::icons {

inline constexpr char32_t kDiagramTopLevel = 0xE9B2;
inline constexpr char32_t kDiagramWaiting = 0xE88B;

inline constexpr char32_t kDiagramIcons[] = {kDiagramTopLevel, kDiagramWaiting};

}  // namespace nv::icons
