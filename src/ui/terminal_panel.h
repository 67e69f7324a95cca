#pragma once

// The body of a Terminal dock tab: the session's screen painted as a grid
// of monospace cells, with a scroll bar over the history, the cursor and
// the selection, and the keyboard, mouse and wheel sent to the program.
// The session starts at the first show, at the grid the panel holds.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/terminals.h"
#include "kit/context.h"
#include "kit/input.h"
#include "kit/menu.h"
#include "kit/painter.h"
#include "terminal/screen_paint.h"

namespace nv::terminal_panel {

// The grid starts this far into the panel.
inline constexpr float kMarginX = 10.0f, kMarginY = 6.0f;

struct Grid {
    std::uint16_t columns = 2, rows = 1;
    bool operator==(const Grid&) const = default;
};
// The cells that fit a panel of this size inside its margins: at least 2
// columns and 1 row.
Grid grid_size(float width, float height, float cell_width, float cell_height);

struct CellSize {
    float width = 9, height = 18;
    bool operator==(const CellSize&) const = default;
};
// A cell of a font whose "M" advances `advance` and whose rows are
// `row_height` high: the advance and 1.22 rows, on whole pixels.
CellSize cell_size(float advance, float row_height, float pixels_per_point);

// The cell under a pointer position, and which half of it.
struct CellHit {
    int column = 0, row = 0;
    bool right_half = false;
    bool operator==(const CellHit&) const = default;
};
CellHit cell_under(ImVec2 pos, ImVec2 origin, CellSize cell, Grid grid);

inline constexpr double kMultiClickSeconds = 0.4;

// The count of a primary press at `cell`: presses on one cell within 0.4 s
// cycle 1, 2, 3, 1 (character, word, line selection).
std::uint8_t click_count_after(std::optional<double> last_click, terminal::BufferPoint last_cell,
                               std::uint8_t count, double now, terminal::BufferPoint cell);

inline constexpr float kMinThumb = 24.0f;
inline constexpr double kBlinkSeconds = 0.53;
inline constexpr double kScrollBarShowSeconds = 1.2;
inline constexpr double kAutoScrollSeconds = 0.04;

struct Thumb {
    float top = 0, height = 0;  // from the track's top
};
// The scroll bar's thumb over the whole buffer; `offset` lines scrolled
// back from the bottom.
Thumb scroll_thumb(float track_height, int history, int rows, int offset);

// Whether a focused cursor shows `since` seconds after the last input, and
// how long until it next turns on or off.
bool cursor_blink_on(double since);
double next_blink_in(double since);

// The painted rows of one view by their content: a row is laid out only
// when no row with the same cells, at this font size and scale, is held,
// wherever on the screen that row was; equal rows share one entry.
class RowCache {
public:
    // The frame's rows: each one's key, laid out when new; returns how many
    // were laid out.
    int update(const std::vector<std::vector<terminal::PaintCell>>& rows, float cell_width, float font_size,
               float pixels_per_point);
    // The rows of the last update were painted in `frame`: once more than
    // limit(rows) entries are held, those not painted in the last two
    // frames are dropped.
    void painted(std::uint64_t frame);
    std::size_t rows() const { return keys_.size(); }
    const terminal::RowPaint& row(std::size_t i) const { return entries_.at(keys_[i]).paint; }
    // Entries held.
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(), keys_.clear(); }
    static std::size_t limit(std::size_t rows) { return 6 * rows + 64; }
    // A row's key: its cells, every field, with the font size and scale.
    static std::uint64_t key(const std::vector<terminal::PaintCell>& cells, float font_size, float pixels_per_point);

private:
    struct Entry {
        terminal::RowPaint paint;
        std::uint64_t last_used = 0;
    };
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::vector<std::uint64_t> keys_;
    float cell_width_ = 0;
};

// What a view keeps between frames.
struct ViewState {
    RowCache cache;
    std::uint64_t frame_counter = 0;  // shows of the view; stamps the cache's entries
    std::uint64_t generation = ~0ull;
    // The colours the cached rows were resolved with: the theme's terminal
    // colours and its selection colour.
    std::optional<std::pair<terminal::TerminalColors, terminal::Rgba>> resolved_with;
    float font_size = 0, font_px = 0;  // the setting and the baked font measured
    float pixels_per_point = 0;        // the display scale measured
    CellSize cell{};
    float text_offset_y = 0;
    Grid grid{0, 0};
    kit::Rect panel{}, cells{};  // where the panel and its grid were drawn last
    int laid_out = 0;  // rows laid out by the last frame
    float wheel = 0;
    // The colours the program's colour queries were last given, by the
    // theme's background and red.
    std::optional<std::pair<terminal::Rgb, terminal::Rgb>> query_key;

    // Selection with the primary button.
    bool selecting = false;
    std::optional<double> last_click;
    terminal::BufferPoint last_click_cell{};
    std::uint8_t click_count = 0;
    std::optional<double> last_auto_scroll;

    // Reports to a program that takes the mouse.
    bool mouse_button_down = false;
    int mouse_button_code = 0;
    std::optional<std::pair<int, int>> last_mouse_cell;  // column, row
    std::optional<ImVec2> last_pointer;

    // The keyboard.
    bool suppress_alt_text = false;  // the text of an Alt chord already sent
    kit::Modifiers last_modifiers;
    bool v_pressed = false, ctrl_v_sent = false;

    bool had_focus = false;
    double input_epoch = 0;  // last input or focus change: the blink starts over
    std::optional<double> last_scroll;
    std::optional<std::pair<float, int>> scrollbar_drag;  // pointer y and offset at its start
    bool exit_reported = false;
    std::string start_error;  // why the program did not start
};

terminal::TerminalColors colors_of(const Theme& theme);

// Draws the tab into `body` and feeds it the input the panel has.
void show(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& body, TerminalTab& tab,
          const kit::menu::Style& menu);

// The view state of a tab's view (kept in the GUI's memory).
ViewState& view_state(kit::GuiContext& gui, const TerminalTab& tab);

}  // namespace nv::terminal_panel
