#pragma once

// The Vim command-line panel of the editor view: the ":" "/" "?" line with
// the ":" command completions under it. Its placement is computed apart
// from the drawing so that it can be checked without a window.

#include <cstddef>
#include <optional>

#include "editor_view/popups.h"
#include "kit/painter.h"

namespace nv {
class EditorView;
struct Theme;
namespace kit {
class GuiContext;
}

namespace view {

struct CommandLineLayout {
    kit::Rect panel;
    std::size_t rows_shown = 0;  // completion rows drawn, at most 8
};

// The panel with n completion rows for a view from top, left to right,
// whose text ends at text_bottom.
CommandLineLayout command_line_layout(float left, float top, float right, float text_bottom, std::size_t n);

// Draws the panel while the view's Vim state has a command line open.
void paint_vim_command_line(const EditorView& view, kit::GuiContext& gui, const Theme& theme);

// The which-key rows of the view's Vim state, as the which-key panel takes
// them; none without a pending leader sequence.
std::optional<LeaderHints> vim_leader_hints(const EditorView& view);

}  // namespace view
}  // namespace nv
