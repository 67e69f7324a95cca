#pragma once

// The editor tab strip of the current project: one tab per open document
// with its file icon, title (italic while untitled) and close area; tabs
// drag to a new place and scroll sideways when they do not fit; ⋮ holds
// five file commands and ⌄ lists the open tabs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "kit/context.h"
#include "kit/menu.h"
#include "kit/painter.h"
#include "ui/file_icons.h"

namespace nv::chrome {

inline constexpr float kTabStripHeight = 40.0f;
// The region names of the ⌄ and ⋮ buttons.
inline constexpr std::string_view kOpenTabsButtonId = "editor-tab-open-tabs-button";
inline constexpr std::string_view kFileMenuButtonId = "editor-tab-file-menu-button";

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

// The picture of a file icon; null when it cannot be drawn.
using IconTexture = std::function<ImTextureID(const file_icons::SvgIcon&)>;

// The rows of the Open Tabs list, in tab order: each document's file icon
// (the plain file glyph where `texture` gives no picture) and display name;
// the active document's row is selected.
kit::menu::Model open_tabs_model(const std::vector<OpenDocument>& documents, std::size_t active,
                                 const IconTexture& texture);

}  // namespace tabs

// Draws the strip into `rect` and carries out what the user did.
void tab_strip(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect);

}  // namespace nv::chrome
