#pragma once

// The editor view's floating popups, drawn after everything else: the find
// panel, the completion list under or above the caret, and in Vim mode the
// command line (vim_popups.h) or the which-key panel of the Space-leader keys.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/painter.h"

namespace nv {
class EditorView;
struct EditorOptions;
namespace kit {
class GuiContext;
}

namespace view {

// ---- Completion popup ----

struct PopupBox {
    float x = 0, y = 0, width = 0, height = 0;
    bool above = false;
};

// Where the completion list of `rows` rows goes for an anchor at x
// `anchor_x` on a line whose top is `line_top`: below the line, above it
// when it would pass the window's bottom less 4, and pushed left to end 12
// points before the window's right edge.
PopupBox completion_popup_box(std::size_t rows, float anchor_x, float line_top, float row_height,
                              float content_right, float content_bottom);

// ---- Which-key panel ----

// One key that may follow the typed Space-leader keys.
struct LeaderHintRow {
    std::string key;
    std::string label;
    bool group = false;  // opens a further group of keys
};

// While a Space-leader sequence is typed: the keys after Space, and the
// rows that extend them by one key.
struct LeaderHints {
    std::vector<std::string> typed;
    std::vector<LeaderHintRow> rows;
};

// Stands in for the Vim state's leader rows when set (tests); unset, the
// rows come from the view's Vim state.
std::function<std::optional<LeaderHints>(const EditorView&)>& leader_hints_hook();

struct WhichKeyLayout {
    float x = 0, y = 0, width = 0, height = 0;
    std::size_t columns = 1, rows_per_column = 0;
    // The left edge and vertical centre of row i.
    ImVec2 row_origin(std::size_t i) const;
};
WhichKeyLayout which_key_layout(std::size_t rows, float view_left, float view_right, float text_bottom);

// "Space", or "Space" followed by the typed keys, each after a space.
std::string which_key_title(const std::vector<std::string>& typed);

// ---- All of them ----

// Layer 19 of a frame: the find panel, the completion list, and the Vim
// command line or else the which-key panel. Without the keyboard focus
// the completion list closes.
void show_popups(EditorView& view, kit::GuiContext& gui, const EditorOptions& options, bool has_focus);

}  // namespace view
}  // namespace nv
