#pragma once

// The editor tab strip of the current project: one tab per open document
// with its file icon, title (italic while untitled) and close area; tabs
// drag to a new place and scroll sideways when they do not fit; ⋮ holds
// five file commands and ⌄ lists the open tabs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::chrome {

inline constexpr float kTabStripHeight = 40.0f;

namespace tabs {

// Where a tab dropped at pointer x goes: the first tab whose horizontal
// middle lies right of x, else the number of tabs.
std::size_t drop_slot(const std::vector<kit::Rect>& tabs, float x);
// Whether dropping tab i into `slot` changes the order.
bool is_real_move(std::size_t slot, std::size_t i);
// The x of the indicator line for a slot.
float indicator_x(const std::vector<kit::Rect>& tabs, std::size_t slot);

// Moves the document at `from` into `slot` (a real move); the active index
// keeps naming the same document (0 when it named none).
void move_document(std::vector<OpenDocument>& documents, std::size_t& active, std::size_t from, std::size_t slot);

// What the user did with the tabs in one frame. Click and close name the
// document by id, so that a move carried out first cannot redirect them.
struct FrameRequests {
    std::optional<std::uint64_t> clicked;
    std::optional<std::uint64_t> close;
    std::optional<std::pair<std::size_t, float>> dragging;
    std::optional<std::pair<std::size_t, float>> dropped;
};

// Carries out a frame's requests in order: the drop, the click (active and
// focus), the close (asks before closing a modified document). An id no
// document has any more does nothing.
void apply(App& app, const std::vector<kit::Rect>& tabs, const FrameRequests& requests);

}  // namespace tabs

// Draws the strip into `rect` and carries out what the user did.
void tab_strip(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect);

}  // namespace nv::chrome
