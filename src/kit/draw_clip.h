#pragma once

// Geometry made to lie within the target before a rasteriser sees it. SDL's
// software renderer works in fixed point and overflows on vertices far
// outside its target (a glyph a million pixels to the right of a long line),
// so its back end hands it only triangles that reach their clip rectangle,
// cut to it.

#include <imgui.h>

#include <span>
#include <vector>

#include "kit/image_codec.h"

namespace nv::kit {

// Rewrites one draw list: each command's clip rectangle is intersected with
// `bounds` (commands left empty are dropped); triangles wholly outside it are
// dropped, those within it grown by `margin` are kept as they are, and the
// rest are cut to it (positions, texture coordinates and colours
// interpolated along the cut). Commands never index more than 65,535
// vertices past their vertex offset, splitting where needed.
void clip_draw_list(ImDrawList& list, ImVec4 bounds, float margin = 256.0f);

// Every list of the frame, against the display rectangle.
void clip_draw_data(ImDrawData& data, float margin = 256.0f);

// A renderer that samples textures without filtering (SDL's software one)
// drops thin strokes of text drawn smaller than it was baked. Its back end
// keeps copies of the font atlas at half and quarter size, box-filtered, and
// draws each triangle of the atlas from the copy `filtered_level` picks for
// its scale, its corners moved out to whole texels of that copy (SDL copies
// an upright quad as a rectangle of whole texels and would cut the rest).
// `levels` holds those copies, halving in size; `atlas_size` is the atlas's
// texels. Commands are split where the copy changes, keeping the drawing
// order.
void use_filtered_atlas(ImDrawList& list, ImTextureID atlas, std::span<const ImTextureID> levels, ImVec2 atlas_size);

// The copies halve the atlas each, kFilteredLevels of them.
inline constexpr int kFilteredLevels = 2;

// The level for a triangle drawn at `scale` (screen pixels per texel).
int filtered_level(float scale, int levels);

// The filtered copies of an atlas (straight RGBA), largest first.
std::vector<DecodedImage> filtered_atlas_levels(const DecodedImage& atlas);

}  // namespace nv::kit
