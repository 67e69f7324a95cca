#pragma once

// The welcome screen of a project without open documents: the logo and the
// name, four action buttons with their shortcuts, and the recent projects
// and files.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::welcome {

struct Column {
    float left = 0, width = 0, top = 0;
};
// The centred content column of `area`.
Column column(const kit::Rect& area);

struct ActionButton {
    char32_t glyph;
    std::string_view label;
    Command command;
};
// New File, Open File, Open Folder, Command Palette.
std::span<const ActionButton> action_buttons();
// Button i (0 to 3) of the two-by-two grid.
kit::Rect action_rect(const Column& c, int i);

inline constexpr size_t kMaxRecentRows = 6;

// Where the recent lists go: the heading positions (centre lines) and the
// row tops; the rows of files stop above the bottom of the area.
struct RecentsPlan {
    std::optional<float> projects_heading;
    std::vector<float> project_rows;
    std::optional<float> files_heading;
    std::vector<float> file_rows;
    std::optional<float> empty_note;  // "Recent projects will show up here."
};
RecentsPlan plan_recents(const Column& c, float bottom, size_t projects, size_t files);

// Draws the screen and carries out a click at the end of the frame.
void show(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& area);

}  // namespace nv::welcome
