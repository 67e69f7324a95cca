#pragma once

// The editor view's two Vim panels: the which-key panel listing the keys
// that may follow a Space-leader prefix, and the ":" "/" "?" command line
// with its command completions. Their placement is computed apart from the
// drawing so that it can be checked without a window.

#include <cstddef>

#include "kit/painter.h"
#include "theme/color.h"

namespace nv {
class EditorView;
struct Theme;
namespace kit {
class GuiContext;
}

namespace view {

// The popup fill, outline and chip shades of the panels, from the theme.
struct PanelColors {
    Color popup, border, hover;
};
PanelColors panel_colors(const Theme& theme);

struct WhichKeyLayout {
    kit::Rect panel;
    std::size_t columns = 1;
    std::size_t rows_per_column = 0;
};

// The which-key panel for n rows over a view spanning left…right whose
// text ends at text_bottom: at most 760 wide, 190-point columns.
WhichKeyLayout which_key_layout(float left, float right, float text_bottom, std::size_t n);

struct CommandLineLayout {
    kit::Rect panel;
    std::size_t rows_shown = 0;  // completion rows drawn, at most 8
};

// The command-line panel with n completion rows for a view from top, left
// to right, whose text ends at text_bottom.
CommandLineLayout command_line_layout(float left, float top, float right, float text_bottom, std::size_t n);

// Draws the panels the view's Vim state asks for: the command line while
// one is open, else the which-key panel while a leader sequence is pending.
void paint_vim_popups(const EditorView& view, kit::GuiContext& gui, kit::Painter& painter, const Theme& theme);

}  // namespace view
}  // namespace nv
