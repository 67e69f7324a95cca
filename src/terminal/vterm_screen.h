#pragma once

// The emulator behind one terminal tab: libvterm for the grid and the
// control sequences it knows, with a scanner in front of it for what it
// leaves out (the input modes the panel must read, dim and hidden text,
// colour and size queries, oversized OSC strings) and the scroll-back
// ring, display offset, selection and colour overrides kept here. The
// cells themselves live here too, not in libvterm's screen layer: its grid
// moves every cell of the screen on each scrolled line, ours moves row
// numbers, and a line leaving the top goes into the history as it is.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nv::terminal {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A cell's colour as the program set it; the painter resolves an index
// through the overrides and the theme.
struct CellColor {
    enum class Kind : std::uint8_t { Default, Indexed, Direct };
    Kind kind = Kind::Default;
    std::uint8_t index = 0;
    Rgb rgb{};
    bool operator==(const CellColor&) const = default;
};

// The characters one cell holds at most: its base and the combining marks
// after it, as libvterm gathers them.
inline constexpr std::size_t kMaxCharsPerCell = 6;

struct Cell {
    char32_t ch = 0;  // 0: blank; a wide character's spacer holds 0 with width 0
    std::uint8_t width = 1;
    CellColor fg, bg;
    bool bold = false, italic = false, reverse = false, strike = false, blink = false;
    bool dim = false, hidden = false;
    std::uint8_t underline = 0;  // 0 none, 1 single, 2 double, 3 curly
    // The combining characters drawn over `ch`, in order; 0 ends them.
    std::array<char32_t, kMaxCharsPerCell - 1> combining{};
    bool operator==(const Cell&) const = default;
};

// A cell's characters as UTF-8: the base (a blank as a space) and its marks.
void append_cell_text(std::string& out, const Cell& cell);

// The modes the panel's input encoding depends on.
struct Modes {
    bool app_cursor = false;        // 1
    bool mouse_click = false;       // 1000
    bool mouse_drag = false;        // 1002
    bool mouse_motion = false;      // 1003
    bool focus_events = false;      // 1004
    bool sgr_mouse = false;         // 1006
    bool alternate_scroll = false;  // 1007
    bool bracketed_paste = false;   // 2004
    bool alt_screen = false;        // 47, 1047, 1049
    bool operator==(const Modes&) const = default;
    bool mouse_reporting() const { return mouse_click || mouse_drag || mouse_motion; }
};

// A point in the whole buffer: line 0 is the screen's top, history lines
// are negative.
// The cursor's shape as the program chose it (DECSCUSR); a block by default.
enum class CursorShape : std::uint8_t { Block, Underline, Bar };

struct BufferPoint {
    int line = 0;
    int column = 0;
    auto operator<=>(const BufferPoint&) const = default;
};

// Whether `p` lies in the covered range (first to last, both included).
inline bool in_selection(const std::optional<std::pair<BufferPoint, BufferPoint>>& range, BufferPoint p) {
    return range && range->first <= p && p <= range->second;
}

class Screen {
public:
    struct Events {
        std::function<void(std::string_view)> reply;             // bytes for the program
        std::function<void(std::optional<std::string>)> title;   // set; none on reset
        std::function<void(std::string)> clipboard;              // OSC 52 store
    };

    static constexpr std::size_t kHistoryLines = 10'000;
    static constexpr std::size_t kOscLimit = 1u << 20;

    Screen(int rows, int columns, Events events);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int columns);
    // The text-area size in pixels that CSI 14 t reports.
    void set_cell_pixels(int width, int height);
    // The theme's colours answering queries: 0–255, 256 fg, 257 bg, 258 cursor.
    void set_query_colors(std::map<int, Rgb> colors);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int history_size() const;
    // Bytes the history's lines hold, kept slots included.
    std::size_t history_memory() const;
    Modes modes() const { return modes_; }
    BufferPoint cursor() const;
    bool cursor_visible() const { return cursor_visible_; }
    CursorShape cursor_shape() const { return cursor_shape_; }
    // Changes with every byte fed or any view change, so a painter can skip
    // unchanged frames.
    std::uint64_t generation() const { return generation_; }

    // The cell at screen row `row` of the view, scrolled back by the offset.
    Cell view_cell(int row, int column) const;
    Cell buffer_cell(int line, int column) const;

    int display_offset() const { return offset_; }
    void scroll_display(int lines);  // positive: into history
    void scroll_to_bottom();

    // Colours the program changed (OSC 4/10/11/12), by the query index.
    const std::map<int, Rgb>& overrides() const { return overrides_; }

    // How a selection grows from its two points: as they are, to the words
    // around them (a double click), or to their whole lines (a triple click).
    // A simple selection's points are cell edges (column c is the left edge
    // of cell c), so it covers the cells between them; the others' points
    // are cells.
    enum class SelectionKind : std::uint8_t { Simple, Word, Lines };
    void set_selection(BufferPoint anchor, BufferPoint head, SelectionKind kind = SelectionKind::Simple);
    // Moves the selection's moving end, keeping its anchor and kind.
    void extend_selection(BufferPoint head);
    // A simple selection whose two points meet covers nothing.
    bool selection_empty() const;
    // Whether a selection was started, covering cells or not.
    bool has_selection() const { return selection_.has_value(); }
    void clear_selection();
    bool selected(int line, int column) const;
    // The covered cells, first to last, both included; none when empty.
    std::optional<std::pair<BufferPoint, BufferPoint>> selection() const;
    std::string selected_text() const;
    // Cells that end a word for a double click.
    static bool word_delimiter(char32_t c);

private:
    struct Vt;
    friend struct ScreenCallbacks;

    enum class State { Ground, Esc, Csi, Osc, OscEsc, Str, StrEsc };

    // Bytes for libvterm are held and written in one go per read: most of
    // a read passes through unchanged, and each write has its own cost.
    void pass(std::string_view bytes);
    void flush();
    void finish_csi();
    void finish_osc();
    void handle_sgr(std::string_view params);
    void handle_private_mode(std::string_view params, bool set);
    void answer_color(int index, std::string_view terminator, int osc, bool with_index);
    void full_reset();
    // A line leaving the top of the screen, as the grid holds it; the view
    // and the selection stay on the text they showed.
    void push_history_row(const void* cells, int cols);
    void popped_line();

    std::unique_ptr<Vt> vt_;
    Events events_;
    int rows_, columns_;
    int cell_w_ = 9, cell_h_ = 18;
    std::map<int, Rgb> query_colors_;
    std::map<int, Rgb> overrides_;
    Modes modes_;
    bool cursor_visible_ = true;
    CursorShape cursor_shape_ = CursorShape::Block;
    std::uint64_t generation_ = 0;
    int offset_ = 0;
    // Anchor and moving end, as the pointer gave them.
    std::optional<std::pair<BufferPoint, BufferPoint>> selection_;
    SelectionKind selection_kind_ = SelectionKind::Simple;

    State state_ = State::Ground;
    std::string seq_;  // the control sequence held back while scanned
    std::string held_;
    bool osc_overflow_ = false;
};

// The colour of an xterm palette index: the 16 ANSI colours from the theme,
// then the 6×6×6 cube and the grey ramp.
Rgb palette_color(int index, const Rgb (&ansi)[16]);

}  // namespace nv::terminal
