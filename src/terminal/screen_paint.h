#pragma once

// What a terminal row paints, worked out without a GUI: each cell's
// resolved colours, the row grouped into background rectangles, text runs
// and box characters, and box-drawing and block characters as pixel-snapped
// shapes, so lines join across cells whatever the font.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "terminal/vterm_screen.h"

namespace nv::terminal {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// The theme's terminal colours.
struct TerminalColors {
    std::array<Rgb, 16> ansi{};
    std::array<Rgb, 8> dim{};
    Rgb background{}, foreground{}, bright_foreground{}, dim_foreground{};
    bool operator==(const TerminalColors&) const = default;
};

// Colour numbers beyond the indexed ones.
inline constexpr int kNamedForeground = 256, kNamedBackground = 257, kNamedCursor = 258;

// A cell colour; `overrides` are the program's changes keyed the same way.
Rgb cell_color(const TerminalColors& colors, const std::map<int, Rgb>& overrides, const CellColor& color,
               bool foreground);

struct PaintCell {
    bool has_background = false;
    Rgb background{};
    char32_t ch = ' ';
    Rgb foreground{};
    bool bold = false, italic = false, underline = false, strikeout = false;
    bool wide = false, spacer = false;
    // The marks drawn over `ch`, 0 ending them.
    std::array<char32_t, kMaxCharsPerCell - 1> combining{};
    bool operator==(const PaintCell&) const = default;
};

PaintCell resolve_cell(const Cell& cell, const TerminalColors& colors, const std::map<int, Rgb>& overrides,
                       bool selected, Rgba selection);

struct TextRun {
    std::string text;  // UTF-8, trailing blanks removed unless decorated
    int column = 0;
    Rgb color{};
    bool bold = false, italic = false, underline = false, strikeout = false;
    int cells = 0;  // the columns it covers
    bool operator==(const TextRun&) const = default;
};
struct BackgroundRect {
    float left = 0, right = 0;
    Rgb color{};
};
struct BoxChar {
    int column = 0;
    char32_t ch = 0;
    Rgb color{};
};
struct RowPaint {
    std::vector<BackgroundRect> backgrounds;
    std::vector<TextRun> runs;
    std::vector<BoxChar> boxes;
};

RowPaint group_row(const std::vector<PaintCell>& cells, float cell_width);

// Up, right, down, left weights one per byte (up lowest): 0 none, 1 light,
// 2 heavy, 3 double; 255 for a character that is not a line piece.
std::uint32_t box_line_weights(char32_t ch);
bool is_box_char(char32_t ch);

struct Point {
    float x = 0, y = 0;
};
struct BoxShape {
    enum class Kind { Fill, Polyline } kind = Kind::Fill;
    Point min{}, max{};          // Fill
    std::vector<Point> points;   // Polyline
    float width = 0;             // Polyline stroke
    Rgb color{};
    std::uint8_t alpha = 255;
};
// The shapes of a box or block character in a cell already snapped to whole
// pixels; empty for any other character.
std::vector<BoxShape> box_shapes(char32_t ch, Point cell_min, Point cell_max, Rgb color, float pixels_per_point);

}  // namespace nv::terminal
