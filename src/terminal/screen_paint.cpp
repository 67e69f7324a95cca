/*
 * Works out what one terminal row paints, from cells to shapes, keeping no state between calls. A
 * cell first passes through resolve_cell, which settles its colours and flags; group_row then
 * walks the resolved cells left to right and sorts them into background rectangles, text runs and
 * box characters. A box character's shapes come from box_shapes, as fills or a polyline.
 * is_box_char decides which characters leave the text path, so it must accept exactly those
 * box_shapes can draw: one accepted but not drawn would vanish from the row.
 */
#include "terminal/screen_paint.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "util/utf8.h"

namespace nv::terminal {

namespace {

// Mixes per channel with rounding: 200 towards 0 at t = 0.4 gives 120. The clamp keeps a t outside
// 0 to 1 from wrapping the byte.
Rgb lerp(Rgb a, Rgb b, float t) {
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(x + (y - x) * t), 0L, 255L));
    };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

bool is_named(const CellColor& c) { return c.kind == CellColor::Kind::Default; }

// Up, right, down, left as four digits; 0 for no weights. Rows of 16 from
// U+2500.
constexpr std::uint16_t kWeights[128] = {
    101, 202, 1010, 2020, 0, 0, 0, 0, 0, 0, 0, 0, 110, 210, 120, 220,
    11, 12, 21, 22, 1100, 1200, 2100, 2200, 1001, 1002, 2001, 2002, 1110, 1210, 0, 0,
    2120, 0, 0, 2220, 1011, 1012, 0, 0, 2021, 0, 0, 2022, 111, 0, 0, 212,
    121, 0, 0, 222, 1101, 0, 0, 1202, 2101, 0, 0, 2202, 1111, 0, 0, 1212,
    0, 0, 2121, 0, 0, 0, 0, 0, 0, 0, 0, 2222, 0, 0, 0, 0,
    303, 3030, 0, 0, 330, 0, 0, 33, 0, 0, 3300, 0, 0, 3003, 0, 0,
    3330, 0, 0, 3033, 0, 0, 333, 0, 0, 3303, 0, 0, 3333, 0, 0, 0,
    0, 0, 0, 0, 1, 1000, 100, 10, 2, 2000, 200, 20, 201, 1020, 102, 2010,
};

// Moves v, in points, to the nearest whole pixel at p pixels per point: 3.3 at p = 2 becomes 3.5.
// p must not be 0.
float snap(float v, float p) { return std::round(v * p) / p; }

}  // namespace

Rgb cell_color(const TerminalColors& colors, const std::map<int, Rgb>& overrides, const CellColor& color,
               bool foreground) {
    switch (color.kind) {
        case CellColor::Kind::Direct: return color.rgb;
        case CellColor::Kind::Indexed: {
            int i = color.index;
            // A program's change wins over both the theme's sixteen colours and the computed
            // palette below; direct colours never get here.
            if (auto it = overrides.find(i); it != overrides.end()) return it->second;
            if (i < 16) return colors.ansi[static_cast<std::size_t>(i)];
            // The grey ramp: 232 gives 8 and 255 gives 238, in steps of 10.
            if (i >= 232) {
                auto v = static_cast<std::uint8_t>(8 + 10 * (i - 232));
                return {v, v, v};
            }
            // Indexes 16 to 231 are a 6 × 6 × 6 cube, red counting slowest. Index 208 gives k =
            // 192, so levels 5, 2, 0 and the colour 255, 135, 0.
            int k = i - 16;
            auto level = [](int n) { return static_cast<std::uint8_t>(n == 0 ? 0 : 55 + 40 * n); };
            return {level(k / 36), level((k / 6) % 6), level(k % 6)};
        }
        case CellColor::Kind::Default: {
            int n = foreground ? kNamedForeground : kNamedBackground;
            if (auto it = overrides.find(n); it != overrides.end()) return it->second;
            return foreground ? colors.foreground : colors.background;
        }
    }
    return colors.foreground;
}

// The order of steps matters: reverse swaps the sides first, dim and the background work on the
// swapped colours, hiding needs the final background, and the selection is laid over the result.
PaintCell resolve_cell(const Cell& cell, const TerminalColors& colors, const std::map<int, Rgb>& overrides,
                       bool selected, Rgba selection) {
    PaintCell out;
    CellColor fg = cell.fg, bg = cell.bg;
    // A default colour carries no side of its own, so a reversed cell with two defaults must look
    // up its text colour as the background and the other way round.
    bool fg_is_fg = true;  // which default colour each side means after a swap
    if (cell.reverse) {
        std::swap(fg, bg);
        fg_is_fg = false;
    }
    if (cell.dim) {
        // The theme supplies dim colours only for indexes 0 to 7 and for the unswapped default
        // foreground. Any other colour is moved 40 percent of the way to the theme's background.
        if (fg.kind == CellColor::Kind::Indexed && fg.index < 8)
            out.foreground = colors.dim[fg.index];
        else if (is_named(fg) && fg_is_fg)
            out.foreground = colors.dim_foreground;
        else
            out.foreground = lerp(cell_color(colors, overrides, fg, fg_is_fg), colors.background, 0.4f);
    } else {
        out.foreground = cell_color(colors, overrides, fg, fg_is_fg);
    }
    // Only an unreversed default background that the program has not changed goes without a
    // rectangle. Its colour is still filled in, because hiding and the selection read it.
    if (!cell.reverse && is_named(bg) && !overrides.contains(kNamedBackground)) {
        out.has_background = false;
        out.background = colors.background;
    } else {
        out.has_background = true;
        out.background = cell_color(colors, overrides, bg, !fg_is_fg);
    }
    if (cell.hidden) out.foreground = out.background;
    if (selected) {
        Rgba s = selection;
        // The selection's channels are taken as premultiplied and divided by alpha before mixing:
        // 64 at alpha 128 becomes 128. Alpha 0 is left out as it would divide by zero, and 255
        // would change nothing.
        if (s.a != 0 && s.a != 255) {
            auto un = [&](std::uint8_t c) {
                return static_cast<std::uint8_t>(std::clamp(static_cast<int>(c * 255.0f / s.a + 0.5f), 0, 255));
            };
            s = {un(s.r), un(s.g), un(s.b), s.a};
        }
        // A very faint selection is mixed as if its alpha were 70, about 27 percent, so it stays
        // visible.
        float t = static_cast<float>(std::max<int>(s.a, 70)) / 255.0f;
        out.background = lerp(out.background, Rgb{s.r, s.g, s.b}, t);
        // A cell on the default background had no rectangle until now, and the mixed colour would
        // not be painted without one.
        out.has_background = true;
    }
    // Empty cells and tabs become spaces, which group_row can join to a run or drop at its end.
    out.ch = cell.ch == 0 || cell.ch == '\t' ? U' ' : cell.ch;
    out.bold = cell.bold;
    out.italic = cell.italic;
    out.underline = cell.underline != 0;
    out.strikeout = cell.strike;
    out.wide = cell.width == 2;
    out.spacer = cell.width == 0;
    out.combining = cell.combining;
    return out;
}

std::uint32_t box_line_weights(char32_t ch) {
    if (ch < 0x2500 || ch > 0x257F) return 255;
    int w = kWeights[ch - 0x2500];
    // Zero marks characters in the block that are not plain line pieces, such as dashes, rounded
    // corners and diagonals. The result 255 cannot clash with real weights, whose bytes go no
    // higher than 3.
    if (w == 0) return 255;
    // Each decimal digit is one arm: U+2502 is stored as 1010, so up and down are 1 and the result
    // is 0x00010001.
    std::uint32_t up = static_cast<std::uint32_t>(w / 1000), right = static_cast<std::uint32_t>(w / 100 % 10),
                  down = static_cast<std::uint32_t>(w / 10 % 10), left = static_cast<std::uint32_t>(w % 10);
    return up | right << 8 | down << 16 | left << 24;
}

bool is_box_char(char32_t ch) {
    // The rounded corners have no weights and the block elements lie past the table, so both are
    // named here. Dashes and diagonals stay text for the font to draw.
    return box_line_weights(ch) != 255 || (ch >= 0x256D && ch <= 0x2570) || (ch >= 0x2580 && ch <= 0x259F);
}

namespace {

bool is_spacing_mark(char32_t c) {
    return c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_COMBINING_SPACING_MARK;
}

}  // namespace

// A cell's index is its column. Only narrow ASCII text without marks stays open in `pending` to
// grow; whatever else comes closes it first, which keeps the runs in column order.
RowPaint group_row(const std::vector<PaintCell>& cells, float cell_width) {
    RowPaint row;
    std::optional<TextRun> pending;
    auto end_run = [&] {
        if (!pending) return;
        TextRun run = std::move(*pending);
        pending.reset();
        // Each blank removed is one byte and one column, so "ab" and two spaces shrink from 4
        // cells to 2. Decorated blanks stay, since their line must still be drawn.
        if (!run.underline && !run.strikeout)
            while (!run.text.empty() && (run.text.back() == ' ' || run.text.back() == '\t')) {
                run.text.pop_back();
                --run.cells;
            }
        if (run.text.empty() && !run.underline && !run.strikeout) return;
        row.runs.push_back(std::move(run));
    };
    auto start = [&](const PaintCell& c, int column) {
        pending = TextRun{{}, column, c.foreground, c.bold, c.italic, c.underline, c.strikeout, c.wide ? 2 : 1};
        utf8::append(pending->text, c.ch);
        for (char32_t mark : c.combining) {
            if (mark == 0) break;
            utf8::append(pending->text, mark);
        }
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const PaintCell& c = cells[i];
        const int column = static_cast<int>(i);
        // This comes before the spacer test so that the second column of a wide character gets its
        // background too.
        if (c.has_background) {
            float left = static_cast<float>(column) * cell_width, right = left + cell_width;
            auto& bgs = row.backgrounds;
            // The edges are computed in floating point by different sums, so touching rectangles
            // are matched with a small tolerance.
            if (!bgs.empty() && bgs.back().color == c.background && std::abs(bgs.back().right - left) <= 0.01f)
                bgs.back().right = right;
            else
                bgs.push_back({left, right, c.background});
        }
        if (c.spacer) {
            end_run();
            continue;
        }
        if (is_box_char(c.ch)) {
            end_run();
            row.boxes.push_back({column, c.ch, c.foreground});
            continue;
        }
        // A cell with marks is a run of its own: its characters are drawn
        // whole at its column, whatever advance the font gives the marks.
        if (c.ch < 0x80 && !c.wide && c.combining[0] == 0) {
            // An undecorated space shows no ink, so its colour and weight need not match the run
            // it joins: red "ab", a default space and red "cd" make one run of 5 cells.
            const bool plain_space = c.ch == ' ' && !c.underline && !c.strikeout;
            if (pending && pending->color == c.foreground && pending->bold == c.bold && pending->italic == c.italic &&
                pending->underline == c.underline && pending->strikeout == c.strikeout) {
                utf8::append(pending->text, c.ch);
                ++pending->cells;
            } else if (pending && plain_space && !pending->underline && !pending->strikeout) {
                pending->text += ' ';
                ++pending->cells;
            } else {
                end_run();
                // Blanks never open a run, so a run's column is that of its first visible or
                // decorated cell.
                if (!plain_space) start(c, column);
            }
            continue;
        }
        end_run();
        // A spacing mark (the vowel sign i of Devanagari) takes a cell of
        // its own but belongs to the cluster before it: shaped alone it
        // would stand on a dotted circle.
        if (!row.runs.empty() && is_spacing_mark(c.ch)) {
            TextRun& prev = row.runs.back();
            // The mark joins only a run that ends right before it, begins outside ASCII and has
            // the same style. The text is never empty here, because end_run drops emptied runs.
            if (prev.column + prev.cells == column && static_cast<unsigned char>(prev.text[0]) >= 0x80 &&
                prev.color == c.foreground && prev.bold == c.bold && prev.italic == c.italic &&
                prev.underline == c.underline && prev.strikeout == c.strikeout) {
                utf8::append(prev.text, c.ch);
                for (char32_t mark : c.combining) {
                    if (mark == 0) break;
                    utf8::append(prev.text, mark);
                }
                // Counting the mark's columns lets a second mark right after it pass the same
                // adjacency test.
                prev.cells += c.wide ? 2 : 1;
                continue;
            }
        }
        // Closed at once, so a glyph whose advance differs from the cell width cannot shift the
        // text after it.
        start(c, column);
        end_run();
    }
    end_run();
    return row;
}

std::vector<BoxShape> box_shapes(char32_t ch, Point lo, Point hi, Rgb color, float p) {
    std::vector<BoxShape> out;
    if (p <= 0) p = 1;
    const float px = 1.0f / p;
    const float x0 = lo.x, y0 = lo.y, x1 = hi.x, y1 = hi.y;
    // A light line is a ninth of the cell's width in whole pixels and at least one: a width of 8
    // at p = 2 gives 0.89, snapped to 1 point or 2 pixels. Heavy is twice that.
    const float light = std::max(snap(std::max((x1 - x0) / 9.0f, px), p), px);
    const float heavy = std::max(snap(2 * light, p), 2 * px);
    // Every shape shares this snapped centre, so lines in cells of one column or row meet at the
    // same pixel.
    const float cx = snap((x0 + x1) / 2, p), cy = snap((y0 + y1) / 2, p);
    auto fill = [&](float ax, float ay, float bx, float by, bool snapped = true) {
        BoxShape s;
        s.min = snapped ? Point{snap(ax, p), snap(ay, p)} : Point{ax, ay};
        s.max = snapped ? Point{snap(bx, p), snap(by, p)} : Point{bx, by};
        s.color = color;
        out.push_back(s);
    };
    if (std::uint32_t w = box_line_weights(ch); w != 255) {
        auto weight = [w](int arm) { return (w >> (8 * arm)) & 0xFF; };
        // How far an arm reaches from its centre line; for a double, to the middle of its outer
        // stroke.
        auto half = [&](std::uint32_t k) { return k == 0 ? 0.0f : k == 1 ? light / 2 : k == 2 ? heavy / 2 : 1.5f * light; };
        const std::uint32_t up = weight(0), right = weight(1), down = weight(2), left = weight(3);
        const float P = std::max(half(left), half(right)), Q = std::max(half(up), half(down));
        auto vertical = [&](std::uint32_t k, float from, float to) {
            if (k == 0) return;
            if (k == 3) {
                for (float c : {snap(cx - 1.5f * light, p), snap(cx + 1.5f * light, p)})
                    fill(c - light / 2, from, c + light / 2, to);
                return;
            }
            float hw = (k == 1 ? light : heavy) / 2;
            fill(cx - hw, from, cx + hw, to);
        };
        auto horizontal = [&](std::uint32_t k, float from, float to) {
            if (k == 0) return;
            if (k == 3) {
                for (float c : {snap(cy - 1.5f * light, p), snap(cy + 1.5f * light, p)})
                    fill(from, c - light / 2, to, c + light / 2);
                return;
            }
            float hw = (k == 1 ? light : heavy) / 2;
            fill(from, cy - hw, to, cy + hw);
        };
        vertical(up, y0, cy + P);
        vertical(down, cy - P, y1);
        horizontal(left, x0, cx + Q);
        horizontal(right, cx - Q, x1);
        return out;
    }
    if (ch >= 0x256D && ch <= 0x2570) {
        // The largest quarter circle that fits half the cell; a straight piece covers what is left
        // of the longer side. The signs point from the cell's centre to the circle's.
        const float r = std::min((x1 - x0) / 2, (y1 - y0) / 2);
        static constexpr float kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        const float sx = kSigns[ch - 0x256D][0], sy = kSigns[ch - 0x256D][1];
        const Point centre{cx + r * sx, cy + r * sy};
        BoxShape s;
        s.kind = BoxShape::Kind::Polyline;
        s.width = light;
        s.color = color;
        s.points.push_back({cx, ch <= 0x256E ? y1 : y0});
        // Angle 0 lies on the vertical centre line and 90 degrees on the horizontal one, so the
        // arc joins both straight ends without a gap.
        for (int i = 0; i <= 10; ++i) {
            float a = static_cast<float>(i) / 10.0f * std::numbers::pi_v<float> / 2;
            s.points.push_back({centre.x - std::cos(a) * r * sx, centre.y - std::sin(a) * r * sy});
        }
        s.points.push_back({ch == 0x256D || ch == 0x2570 ? x1 : x0, cy});
        out.push_back(std::move(s));
        return out;
    }
    if (ch < 0x2580 || ch > 0x259F) return out;
    // The tests below run in code order, each relying on the ones before it. Eighths grow from the
    // bottom or the left: U+2583 in a cell 16 high fills the lowest 6.
    const float h = y1 - y0, wdt = x1 - x0;
    if (ch == 0x2580) fill(x0, y0, x1, cy);
    else if (ch <= 0x2587) fill(x0, y1 - static_cast<float>(ch - 0x2580) * h / 8, x1, y1);
    else if (ch == 0x2588) fill(x0, y0, x1, y1, false);
    else if (ch <= 0x258F) fill(x0, y0, x0 + static_cast<float>(0x2590 - ch) * wdt / 8, y1);
    else if (ch == 0x2590) fill(cx, y0, x1, y1);
    else if (ch <= 0x2593) {
        fill(x0, y0, x1, y1, false);
        // The three shades are 25, 50 and 75 percent: U+2592 turns a channel of 200 into 100 and
        // gets alpha 128.
        const float k = 0.25f * static_cast<float>(ch - 0x2590);
        auto scale = [k](std::uint8_t c) { return static_cast<std::uint8_t>(std::min(c * k + 0.5f, 255.0f)); };
        // Premultiplied: every channel, alpha with them, at the shade's strength.
        out.back().color = {scale(color.r), scale(color.g), scale(color.b)};
        out.back().alpha = scale(255);
    } else if (ch == 0x2594) fill(x0, y0, x1, y0 + h / 8);
    else if (ch == 0x2595) fill(x1 - wdt / 8, y0, x1, y1);
    else {
        // Quadrants: upper left, upper right, lower left, lower right.
        static constexpr std::uint8_t kQuads[10] = {0b0100, 0b1000, 0b0001, 0b1101, 0b1001,
                                                    0b0111, 0b1011, 0b0010, 0b0110, 0b1110};
        // One bit per quadrant, lowest for upper left: U+2599 is 0b1101, all but the upper right.
        // The fills share the snapped centre, so neighbouring quadrants touch.
        const std::uint8_t q = kQuads[ch - 0x2596];
        if (q & 1) fill(x0, y0, cx, cy);
        if (q & 2) fill(cx, y0, x1, cy);
        if (q & 4) fill(x0, cy, cx, y1);
        if (q & 8) fill(cx, cy, x1, y1);
    }
    return out;
}

}  // namespace nv::terminal
