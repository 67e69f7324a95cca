#pragma once

// The editor tab strip of the current project: one tab per open document
// with its title, a dot while it has unsaved changes, and a close button;
// a click activates a tab.

#include <cstddef>
#include <string>
#include <vector>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::chrome {

inline constexpr float kTabStripHeight = 40.0f;

namespace tabs {

inline constexpr float kMinWidth = 56.0f, kMaxWidth = 220.0f, kSpacing = 4.0f, kInset = 8.0f;
// The tab rectangles for tabs whose natural widths are `widths`, left to
// right from band.min.x + kInset. When they do not fit, every tab shrinks
// by the same factor down to kMinWidth; what still does not fit runs past
// the band's right edge and is clipped.
std::vector<kit::Rect> layout(const kit::Rect& band, const std::vector<float>& widths);

// What the strip asks of the App after a frame.
struct Action {
    enum class Kind : uint8_t { None, Activate, Close } kind = Kind::None;
    size_t index = 0;
};

}  // namespace tabs

// Draws the strip into `rect` and carries out a click: activation makes the
// document active and gives its editor the focus; the close button (or a
// middle click) closes the document as the Close Tab command would.
void tab_strip(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect);

}  // namespace nv::chrome
