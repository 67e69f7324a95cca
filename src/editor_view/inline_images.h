#pragma once

// What is painted inside the text area on top of the text: pictures
// embedded in the text (with an enlarged preview under the pointer), the
// visualizer's notes at the end of lines, and a box at the end of a line for
// each failed test.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/painter.h"
#include "util/png_image.h"

namespace nv {
class EditorView;
struct EditorOptions;
namespace kit {
class GuiContext;
}

namespace inline_images {

// Pictures larger than this once decoded show as an empty box.
inline constexpr std::uint64_t kMaxPictureBytes = 256ull << 20;

// The box a picture of w x h pixels fills on a line whose top is line_y,
// ending two points before `next_x` (the x of the column after it).
kit::Rect picture_box(float next_x, float line_y, float row_height, float char_width, std::uint32_t w,
                      std::uint32_t h);
// The preview's scale: 320 points on the longer side, at most twice the size.
float preview_scale(std::uint32_t w, std::uint32_t h);
// "1000 × 200".
std::string size_label(std::uint32_t w, std::uint32_t h);

// The image URI of a picture: "bytes://embedded/N.png" with N a number of
// the picture's own, the same while any document holds the picture and
// never reused for another.
std::string embedded_uri(kit::GuiContext& gui, const PngImage& picture);
// Forgets the pictures no document holds any more, with their textures.
void release_unheld(kit::GuiContext& gui);
// Pictures with a URI now.
std::size_t registered(kit::GuiContext& gui);

// Room for a failed test's message right of the box's icon; negative when
// the box does not fit.
float test_message_room(float area_right, float x0, float icon);

// The three layers, in paint order among the text-area layers.
void paint_pictures(EditorView& view, kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options);
void paint_notes(const EditorView& view, kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options);
void paint_test_boxes(const EditorView& view, kit::GuiContext& gui, kit::Painter& painter,
                      const EditorOptions& options);

}  // namespace inline_images
}  // namespace nv
