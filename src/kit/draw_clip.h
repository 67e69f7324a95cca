#pragma once

// Geometry made to lie within the target before a rasteriser sees it. SDL's
// software renderer works in fixed point and overflows on vertices far
// outside its target (a glyph a million pixels to the right of a long line),
// so its back end hands it only triangles that reach their clip rectangle,
// cut to it.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kit/image_codec.h"

namespace nv::kit {

// A texture's size in texels; {0, 0} when it is not known.
using TextureTexels = std::function<ImVec2(ImTextureID)>;

// SDL's software renderer copies a picture drawn at another size than its
// texture's with the source rectangle's width and height shifted 16 bits up
// in an int, and reports no texture limit: from 32768 texels on a side it
// reads the wrong texels (stripes, a solid bar, rows 2^17 off) or outside
// the texture. Its back end keeps textures within this side, drawing larger
// pictures from a scaled copy.
inline constexpr std::uint32_t kSoftwareTextureSide = 16384;

// Rewrites one draw list: each command's clip rectangle is intersected with
// `bounds` (commands left empty are dropped); triangles wholly outside it are
// dropped, those within it grown by `margin` are kept as they are, and the
// rest are cut to it (positions, texture coordinates and colours
// interpolated along the cut). Commands never index more than 65,535
// vertices past their vertex offset, splitting where needed.
//
// A picture is an upright quad (two triangles sharing a diagonal, texture
// coordinates running with the positions), which SDL's software renderer
// copies as a scaled rectangle. One that reaches past the margin is cut as a
// rectangle, so that it stays one quad; with its texture's size known, the
// cut lands on whole texels, the cut edge moving out to the texel around it.
//
// SDL's software rasteriser computes a triangle's texel coordinates through
// the product of a texel coordinate and twice the triangle's area (in half
// pixels) in 32 bits: a picture's triangle of a few hundred pixels, thousands
// of texels down its texture, overflows it and reads far outside the
// texture. Every other triangle whose texture's size is known is split
// until that product is well within range.
void clip_draw_list(ImDrawList& list, ImVec4 bounds, float margin = 256.0f, const TextureTexels& texels = {});

// Every list of the frame, against the display rectangle.
void clip_draw_data(ImDrawData& data, float margin = 256.0f, const TextureTexels& texels = {});

// Whether SDL's software rasteriser computes the triangle's texel
// coordinates within range (positions in pixels, texture of `texels`).
bool rasteriser_safe(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, ImVec2 texels);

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
