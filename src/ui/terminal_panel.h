#pragma once

// The body of a Terminal dock tab: the session's screen painted as a grid
// of monospace cells, with a scroll bar over the history, the cursor and
// the selection, and the keyboard, mouse and wheel sent to the program.
// The session starts at the first show, at the grid the panel holds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/terminals.h"
#include "kit/context.h"
#include "kit/menu.h"
#include "kit/painter.h"
#include "terminal/screen_paint.h"

namespace nv::terminal_panel {

struct Grid {
    std::uint16_t columns = 1, rows = 1;
    bool operator==(const Grid&) const = default;
};
// The cells that fit a body (less the scroll bar) of this size.
Grid grid_size(float width, float height, float cell_width, float cell_height);

inline constexpr float kScrollBarWidth = 10.0f;
inline constexpr double kMultiClickSeconds = 0.4;

// The count of a primary press at `cell`: presses on one cell within 0.4 s
// cycle 1, 2, 3, 1 (character, word, line selection).
std::uint8_t click_count_after(std::optional<double> last_click, terminal::BufferPoint last_cell,
                               std::uint8_t count, double now, terminal::BufferPoint cell);
inline constexpr float kMinThumb = 24.0f;

struct Thumb {
    float top = 0, height = 0;  // from the track's top
};
// The scroll bar's thumb over the whole buffer; `offset` lines scrolled
// back from the bottom.
Thumb scroll_thumb(float track_height, int history, int rows, int offset);

// The painted rows of one view, laid out again only where a row's cells
// changed.
class RowCache {
public:
    // Lays out the rows that differ from the cached ones; returns how many.
    int update(const std::vector<std::vector<terminal::PaintCell>>& rows, float cell_width);
    const terminal::RowPaint& row(std::size_t i) const { return paints_[i]; }
    std::size_t size() const { return paints_.size(); }
    // Rows held, cells and paints together; never more than the grid's.
    static std::size_t limit(int rows) { return 6 * static_cast<std::size_t>(rows) + 64; }

private:
    std::vector<std::vector<terminal::PaintCell>> cells_;
    std::vector<terminal::RowPaint> paints_;
    float cell_width_ = 0;
};

// What a view keeps between frames.
struct ViewState {
    RowCache cache;
    std::uint64_t generation = ~0ull;
    Grid grid{};
    kit::Rect cells{};  // where the grid was drawn last
    int laid_out = 0;  // rows laid out by the last frame
    float wheel = 0;
    bool selecting = false;
    std::optional<double> last_click;
    terminal::BufferPoint last_click_cell{};
    std::uint8_t click_count = 0;
    bool suppress_alt_text = false;  // the text of an Alt chord already sent
    std::string start_error;  // why the program did not start
};

terminal::TerminalColors colors_of(const Theme& theme);

// Draws the tab into `body` and feeds it the input the panel has.
void show(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& body, TerminalTab& tab,
          const kit::menu::Style& menu);

// The view state of a tab's view (kept in the GUI's memory).
ViewState& view_state(kit::GuiContext& gui, const TerminalTab& tab);

}  // namespace nv::terminal_panel
