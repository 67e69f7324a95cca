/*
 * Turns a program's output bytes into a grid of cells, a scroll-back history and a set of modes.
 * Bytes enter through feed, which deals with OSC strings, window operations and a few other
 * sequences itself and gathers the rest in held_; flush hands those to libvterm, whose state layer
 * draws on the current grid through ScreenCallbacks. Anything that reads libvterm's state or sends
 * a reply in the middle of the input must flush first, or it acts ahead of earlier bytes. Readers
 * address lines in one numbering: 0 and up on the current grid, below 0 in the history, -1 the
 * newest.
 */
#include "terminal/vterm_screen.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>
#include <vterm.h>

#include "util/utf8.h"

namespace nv::terminal {

namespace {

constexpr char kEsc = '\x1b';
// Bits of the font number that carries dim and hidden through libvterm. handle_sgr sends them as
// SGR 10 + bits, so 11 is dim, 12 hidden and 13 both, and setpenattr turns them back into cell
// attributes.
constexpr std::uint8_t kDimFont = 1, kHiddenFont = 2;

// Splits on ";" and keeps empty parts, which count as 0, as does a number that does not parse.
// "1;;4:3" gives 1, 0, -5: the last is -1 - 4, so a colon form can never equal a plain parameter.
// An empty string gives no parameters at all, not one 0.
std::vector<int> parse_params(std::string_view s) {
    std::vector<int> out;
    if (s.empty()) return out;
    std::size_t i = 0;
    while (true) {
        auto end = s.find_first_of(";", i);
        std::string_view part = s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        int v = 0;
        auto colon = part.find(':');
        std::string_view head = part.substr(0, colon);
        if (!head.empty()) {
            auto [p, ec] = std::from_chars(head.data(), head.data() + head.size(), v);
            if (ec != std::errc()) v = 0;
            (void)p;
        }
        // A colon form (38:2:r:g:b) is one parameter: mark it so it is
        // never read as SGR 2 or 8.
        out.push_back(colon == std::string_view::npos ? v : -1 - v);
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    return out;
}

// Reads the two colour forms accepted in OSC strings: "rgb:r/g/b" with 1 to 4 hex digits for each
// part, and "#rrggbb". Everything else gives none, and the callers then leave the colour as it
// was.
std::optional<Rgb> parse_color_spec(std::string_view s) {
    auto hex = [](std::string_view h) -> std::optional<int> {
        if (h.empty() || h.size() > 4) return std::nullopt;
        int v = 0;
        auto [p, ec] = std::from_chars(h.data(), h.data() + h.size(), v, 16);
        // The whole part must be digits. This also turns away a fourth "/" part, since the last
        // component runs to the end of the string and would hold the slash.
        if (ec != std::errc() || p != h.data() + h.size()) return std::nullopt;
        // Scale 1–4 hex digits to 8 bits.
        int max = (1 << (4 * h.size())) - 1;
        // Scaling by the largest value of that many digits makes full intensity 255 at each
        // length: "f" is 15 * 255 / 15 = 255, "8" is 136 and "ffff" is 255. Four digits stay well
        // inside an int before the division.
        return v * 255 / max;
    };
    if (s.starts_with("rgb:")) {
        s.remove_prefix(4);
        auto a = s.find('/');
        // A missing first slash is carried on as npos in b, so the one check below covers both
        // slashes.
        auto b = a == std::string_view::npos ? a : s.find('/', a + 1);
        if (b == std::string_view::npos) return std::nullopt;
        auto r = hex(s.substr(0, a)), g = hex(s.substr(a + 1, b - a - 1)), bl = hex(s.substr(b + 1));
        if (!r || !g || !bl) return std::nullopt;
        return Rgb{static_cast<std::uint8_t>(*r), static_cast<std::uint8_t>(*g), static_cast<std::uint8_t>(*bl)};
    }
    if (s.size() == 7 && s[0] == '#') {
        auto r = hex(s.substr(1, 2)), g = hex(s.substr(3, 2)), b = hex(s.substr(5, 2));
        if (!r || !g || !b) return std::nullopt;
        return Rgb{static_cast<std::uint8_t>(*r), static_cast<std::uint8_t>(*g), static_cast<std::uint8_t>(*b)};
    }
    return std::nullopt;
}

}  // namespace

// Maps a colour number of the 256-colour palette to RGB: the first 16 come from the theme, the
// rest are computed. Numbers below 0 are read as 0, and those past 255 give a mid grey.
Rgb palette_color(int index, const Rgb (&ansi)[16]) {
    if (index < 0) index = 0;
    if (index < 16) return ansi[index];
    if (index < 232) {
        int i = index - 16;
        auto level = [](int v) { return static_cast<std::uint8_t>(v == 0 ? 0 : 55 + 40 * v); };
        // The 6 by 6 by 6 cube, red changing slowest. Index 208 gives i = 192, so the steps are 5,
        // 2 and 0 and the colour is 255, 135, 0. Step 0 is black and step 1 already 95, hence the
        // special case in level.
        return {level(i / 36), level((i / 6) % 6), level(i % 6)};
    }
    if (index < 256) {
        // 24 greys from 8 (index 232) to 238 (index 255), so neither black nor white is among
        // them.
        auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {v, v, v};
    }
    return {160, 160, 160};
}

namespace {

// A cell as the grid and the history keep it, in 16 bytes. The right half
// of a wide character is a spacer cell; a cell is two wide when its right
// neighbour is a spacer, as libvterm's own screen reads it, so a half
// overwritten later reads as libvterm would show it.
struct Packed {
    // 0 is a blank cell. With kClusterBit set this is a number in the ClusterTable and not a
    // character, so it must go through unpack before it is shown.
    char32_t ch = 0;
    std::uint32_t fg = 0, bg = 0;  // 0 the default; kIndexed | index; kDirect | rgb
    std::uint16_t attrs = 0;
    std::uint16_t unused = 0;
};

// The bits of Packed::attrs. Underline is a two-bit number at bits 7 and 8, the others are single
// flags; a new flag has to start above kSpacer.
enum : std::uint16_t {
    kBold = 1 << 0,
    kItalic = 1 << 1,
    kReverse = 1 << 2,
    kStrike = 1 << 3,
    kBlink = 1 << 4,
    kDim = 1 << 5,
    kHidden = 1 << 6,
    kUnderlineShift = 7,
    kUnderline = 3 << kUnderlineShift,
    kProtected = 1 << 9,  // DECSCA: kept by a selective erase
    kSpacer = 1 << 10,
};
// Tags above the 24 colour bits. They keep palette entry 0 (0x01000000) and direct black
// (0x02000000) apart from 0, the default colour.
constexpr std::uint32_t kIndexed = 1u << 24, kDirect = 2u << 24;

static_assert(kMaxCharsPerCell == VTERM_MAX_CHARS_PER_CELL);

// A cell with combining characters holds, in place of its character, this
// bit and the number of its characters in the screen's cluster table.
constexpr char32_t kClusterBit = 0x80000000u;
constexpr std::size_t kClusterLimit = 1u << 16;

// The characters of every cell that has more than one, each kept once. When
// the table is full the clusters no cell holds any more are dropped.
class ClusterTable {
public:
    // What a cell holds for `chars` (at most kMaxCharsPerCell, 0 ending
    // them sooner); none when the table is full.
    std::optional<char32_t> intern(std::u32string_view chars) {
        // Known clusters are found before the limit is checked, so a full table still serves the
        // ones it already has.
        auto it = index_.find(std::u32string(chars));
        if (it != index_.end()) return kClusterBit | it->second;
        if (clusters_.size() >= kClusterLimit) return std::nullopt;
        const auto n = static_cast<std::uint32_t>(clusters_.size());
        clusters_.emplace_back(chars);
        index_.emplace(clusters_.back(), n);
        return kClusterBit | n;
    }
    bool full() const { return clusters_.size() >= kClusterLimit; }
    const std::u32string& chars(char32_t held) const { return clusters_[held & ~kClusterBit]; }

    // Keeps the clusters `each_cell` reaches, renumbering the cells.
    template <class EachCell>
    void collect(EachCell each_cell) {
        // UINT32_MAX marks a cluster that no cell has reached yet. The first cell to reach it
        // moves its text into kept and fixes its new number; later cells with the same cluster
        // just take that number.
        std::vector<std::uint32_t> renumber(clusters_.size(), UINT32_MAX);
        std::vector<std::u32string> kept;
        // The caller has to visit every live cell exactly once. A cell left out would keep its old
        // number and show another cluster's text or index past the end, and one visited twice
        // would have its new number renumbered again.
        each_cell([&](char32_t& ch) {
            if (!(ch & kClusterBit)) return;
            std::uint32_t& to = renumber[ch & ~kClusterBit];
            if (to == UINT32_MAX) {
                to = static_cast<std::uint32_t>(kept.size());
                kept.push_back(std::move(clusters_[ch & ~kClusterBit]));
            }
            ch = kClusterBit | to;
        });
        clusters_ = std::move(kept);
        // The index still maps to the old numbers, so it is built again from the clusters that
        // were kept.
        index_.clear();
        for (std::size_t i = 0; i < clusters_.size(); ++i) index_.emplace(clusters_[i], static_cast<std::uint32_t>(i));
    }

private:
    std::vector<std::u32string> clusters_;
    std::unordered_map<std::u32string, std::uint32_t> index_;
};

// Packs a libvterm colour into the tagged form of Packed. The default test has to come first:
// libvterm marks a default with an extra flag on a colour that is also indexed or RGB, so the
// later tests would take it for a fixed colour.
std::uint32_t pack_color(const VTermColor& c, bool fg) {
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
    if (VTERM_COLOR_IS_INDEXED(&c)) return kIndexed | c.indexed.idx;
    return kDirect | static_cast<std::uint32_t>(c.rgb.red) << 16 | static_cast<std::uint32_t>(c.rgb.green) << 8 |
           c.rgb.blue;
}

CellColor unpack_color(std::uint32_t v) {
    CellColor out;
    if ((v & ~0xFFFFFFu) == kIndexed) {
        out.kind = CellColor::Kind::Indexed;
        out.index = static_cast<std::uint8_t>(v);
    } else if ((v & ~0xFFFFFFu) == kDirect) {
        out.kind = CellColor::Kind::Direct;
        out.rgb = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }
    return out;
}

// Builds the cell that callers see. It needs the whole line and not just one cell, because the
// width depends on the neighbour to the right. For a cluster the first character is the base and
// the rest go to combining.
Cell unpack(const Packed* line, std::size_t count, std::size_t column, bool reverse_screen,
            const ClusterTable& clusters) {
    const Packed& p = line[column];
    Cell out;
    const bool spacer = p.attrs & kSpacer;
    out.ch = spacer ? 0 : p.ch;
    if (!spacer && (p.ch & kClusterBit)) {
        const std::u32string& chars = clusters.chars(p.ch);
        out.ch = chars[0];
        std::copy(chars.begin() + 1, chars.end(), out.combining.begin());
    }
    // The last cell of a line has no right neighbour and is therefore one wide. A spacer reports
    // width 0, which is how selected_text and the word selection recognise it.
    out.width = spacer ? 0 : column + 1 < count && (line[column + 1].attrs & kSpacer) ? 2 : 1;
    out.fg = unpack_color(p.fg);
    out.bg = unpack_color(p.bg);
    out.bold = p.attrs & kBold;
    out.italic = p.attrs & kItalic;
    // The screen-wide reverse flips the cell's own flag, so a reversed cell on a reversed screen
    // shows normally.
    out.reverse = static_cast<bool>(p.attrs & kReverse) != reverse_screen;
    out.strike = p.attrs & kStrike;
    out.blink = p.attrs & kBlink;
    out.dim = p.attrs & kDim;
    out.hidden = p.attrs & kHidden;
    out.underline = static_cast<std::uint8_t>((p.attrs & kUnderline) >> kUnderlineShift);
    return out;
}

// Trailing blanks in the default colours are not kept in the history.
bool trailing_blank(const Packed& c) { return c.ch == 0 && c.bg == 0 && !(c.attrs & (kSpacer | kReverse)); }

// Only characters count here, not colours: a row erased with a coloured background is still blank.
// resize uses this to decide which bottom rows may be given up.
bool blank_row(const Packed* row, int cols) {
    return std::all_of(row, row + cols, [](const Packed& c) { return c.ch == 0 && !(c.attrs & kSpacer); });
}

// One screen buffer. Its rows sit in slots, so a scroll moves slot numbers
// and leaves the cells where they are.
struct Grid {
    int rows = 0, cols = 0;
    std::vector<Packed> cells;
    // slots[r] is the place in cells where screen row r is stored. After a scroll neighbouring
    // rows need not be neighbours in memory, so cells must be reached through row() and never by
    // stepping past a row's end.
    std::vector<int> slots;

    void assign(int r, int c, Packed blank) {
        rows = r;
        cols = c;
        cells.assign(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), blank);
        slots.resize(static_cast<std::size_t>(r));
        for (int k = 0; k < r; ++k) slots[static_cast<std::size_t>(k)] = k;
    }
    Packed* row(int r) { return cells.data() + static_cast<std::size_t>(slots[static_cast<std::size_t>(r)]) * cols; }
    const Packed* row(int r) const {
        return cells.data() + static_cast<std::size_t>(slots[static_cast<std::size_t>(r)]) * cols;
    }
    // Keeps the top-left cells that still fit.
    void resize(int r, int c, Packed blank) {
        Grid next;
        next.assign(r, c, blank);
        // Copying through row() on both sides puts the rows back in plain order, since next starts
        // with slot k for row k. Lines are cut or padded, not wrapped anew.
        for (int k = 0; k < std::min(rows, r); ++k) std::copy_n(row(k), std::min(cols, c), next.row(k));
        *this = std::move(next);
    }
};

// The scroll-back: a ring of line slots whose storage stays when a line is
// dropped or taken back, so a full history allocates nothing per line.
class HistoryRing {
public:
    // The capacity must be above 0, because positions are taken modulo it. Line storage is
    // allocated only when a line is first pushed.
    explicit HistoryRing(std::size_t capacity) : lines_(capacity) {}
    std::size_t size() const { return size_; }
    // Whether the oldest line made room.
    bool push(const Packed* cells, std::size_t count) {
        std::size_t at;
        const bool full = size_ == lines_.size();
        // When full, the oldest line's slot is reused and head_ moves on, so index 0 is again the
        // oldest line. With 3 slots and head_ at 2, the new line goes into slot 2 and head_
        // becomes 0.
        if (full) {
            at = head_;
            head_ = (head_ + 1) % lines_.size();
        } else {
            at = (head_ + size_) % lines_.size();
            ++size_;
        }
        // assign reuses the capacity the slot already has, so a line allocates only when it is
        // longer than those the slot has held.
        lines_[at].assign(cells, cells + count);
        return full;
    }
    const std::vector<Packed>& line(std::size_t index) const { return lines_[(head_ + index) % lines_.size()]; }
    const std::vector<Packed>& back() const { return line(size_ - 1); }
    template <class Fn>
    void for_each_line(Fn fn) {
        for (std::size_t i = 0; i < size_; ++i) fn(lines_[(head_ + i) % lines_.size()]);
    }
    // The caller must make sure the ring is not empty, as size_ is unsigned. The cells stay in
    // their slot, but for_each_line no longer visits them, so their cluster numbers go stale until
    // push overwrites them.
    void pop_back() { --size_; }
    // Counts capacity and not length, including the slots of lines that were taken back, because
    // that storage is still held.
    std::size_t memory() const {
        std::size_t bytes = lines_.capacity() * sizeof(lines_[0]);
        for (const auto& l : lines_) bytes += l.capacity() * sizeof(Packed);
        return bytes;
    }

private:
    std::vector<std::vector<Packed>> lines_;
    std::size_t head_ = 0, size_ = 0;
};

}  // namespace

// All that Screen keeps out of its header: the libvterm objects, both grids, the history and the
// pen. Since grid points at a member of the same object, a Vt must not be copied or moved.
struct Screen::Vt {
    VTerm* vt = nullptr;
    // Belongs to vt and is freed with it by vterm_free.
    VTermState* state = nullptr;
    Grid primary, alternate;
    Grid* grid = &primary;
    HistoryRing history{Screen::kHistoryLines};
    ClusterTable clusters;
    Packed pen;
    bool reverse_screen = false;  // DECSCNM
    ~Vt() {
        if (vt) vterm_free(vt);
    }
    // What an erase leaves: the pen's colours and nothing else of it.
    Packed blank() const {
        Packed b;
        b.fg = pen.fg;
        b.bg = pen.bg;
        return b;
    }
    bool on_alternate() const { return grid == &alternate; }
    // What a cell holds for libvterm's characters of one glyph.
    char32_t hold(const uint32_t* chars) {
        // libvterm ends the characters with a 0 unless all kMaxCharsPerCell places are used, so
        // the count needs both conditions.
        std::size_t n = 0;
        while (n < kMaxCharsPerCell && chars[n] != 0) ++n;
        if (n <= 1) return chars[0];
        // The key is a copy of its own and the new cell is not in a grid yet, so the renumbering
        // in collect cannot touch either of them.
        const std::u32string key(chars, chars + n);
        if (clusters.full())
            clusters.collect([&](auto mark) {
                // Both grids and the history share one table, so all three must be marked, the
                // grid not on display included.
                for (Grid* g : {&primary, &alternate})
                    for (Packed& c : g->cells) mark(c.ch);
                history.for_each_line([&](std::vector<Packed>& line) {
                    for (Packed& c : line) mark(c.ch);
                });
            });
        // Past the limit even after dropping the unused ones: the base alone.
        return clusters.intern(key).value_or(chars[0]);
    }
};

// libvterm's state layer drives the grid through these.
struct ScreenCallbacks {
    static Screen& screen(void* user) { return *static_cast<Screen*>(user); }
    static Screen::Vt& vt(void* user) { return *screen(user).vt_; }

    // Writes one glyph with the current pen. A glyph wider than one column fills the columns after
    // it with spacers in the same colours; spacers that would fall past the right edge are left
    // out. Positions outside the grid are refused with 0.
    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        auto& v = vt(user);
        Grid& g = *v.grid;
        if (pos.row < 0 || pos.row >= g.rows || pos.col < 0 || pos.col >= g.cols) return 0;
        Packed* row = g.row(pos.row);
        Packed cell = v.pen;
        cell.ch = v.hold(info->chars);
        if (info->protected_cell) cell.attrs |= kProtected;
        row[pos.col] = cell;
        // The spacer keeps the pen's colours and the protection of its character, so a selective
        // erase treats both halves alike.
        cell.ch = 0;
        cell.attrs |= kSpacer;
        for (int k = 1; k < info->width && pos.col + k < g.cols; ++k) row[pos.col + k] = cell;
        return 1;
    }

    static int erase(VTermRect rect, int selective, void* user) {
        auto& v = vt(user);
        Grid& g = *v.grid;
        // Erased cells take the pen's background. Trailing ones with a set background are
        // therefore kept when the line goes into the history, unlike default blanks.
        const Packed blank = v.blank();
        const int c0 = std::max(0, rect.start_col), c1 = std::min(g.cols, rect.end_col);
        for (int r = std::max(0, rect.start_row); r < std::min(g.rows, rect.end_row); ++r) {
            Packed* row = g.row(r);
            // The std::max keeps the range from running backwards when clamping leaves the start
            // column past the end. The selective branch gets the same from its loop condition.
            if (!selective)
                std::fill(row + c0, row + std::max(c0, c1), blank);
            else
                for (int c = c0; c < c1; ++c)
                    if (!(row[c].attrs & kProtected)) row[c] = blank;
        }
        return 1;
    }

    static int moverect(VTermRect dest, VTermRect src, void* user) {
        Grid& g = *vt(user).grid;
        const int cols = src.end_col - src.start_col;
        // How many rows below the destination the source lies: positive when the content moves up,
        // negative when it moves down, 0 for a sideways shift.
        const int down = src.start_row - dest.start_row;
        if (cols <= 0 || src.start_col < 0 || dest.start_col < 0 || src.end_col > g.cols || dest.start_col + cols > g.cols)
            return 1;
        auto copy_row = [&](int r) {
            if (r < 0 || r >= g.rows || r + down < 0 || r + down >= g.rows) return;
            // memmove, since with down at 0 source and destination are in the same row and can
            // overlap.
            std::memmove(g.row(r) + dest.start_col, g.row(r + down) + src.start_col, sizeof(Packed) * cols);
        };
        // The rows are copied in the order that reads each source row before it is overwritten:
        // from the bottom when the content moves down, otherwise from the top.
        if (down < 0)
            for (int r = dest.end_row - 1; r >= dest.start_row; --r) copy_row(r);
        else
            for (int r = dest.start_row; r < dest.end_row; ++r) copy_row(r);
        return 1;
    }

    // Whole-width vertical scrolls turn the slots; a line leaving the top of
    // the main screen goes into the history. Others move cells.
    static int scrollrect(VTermRect rect, int down, int right, void* user) {
        auto& s = screen(user);
        auto& v = *s.vt_;
        Grid& g = *v.grid;
        rect.start_row = std::max(0, rect.start_row);
        rect.end_row = std::min(g.rows, rect.end_row);
        const int height = rect.end_row - rect.start_row;
        // The slot rotation below works only on complete rows and needs the shift to be smaller
        // than the region, or its middle point would lie outside it. Every other scroll goes to
        // vterm_scroll_rect, which breaks it into moverect and erase calls.
        if (right != 0 || down == 0 || rect.start_col != 0 || rect.end_col != g.cols || std::abs(down) >= height) {
            vterm_scroll_rect(rect, down, right, moverect, erase, user);
            return 1;
        }
        // The lines must be saved before the rotation and the erase, which reuse their slots. A
        // region that starts below row 0 adds nothing to the history, and neither does the
        // alternate screen.
        if (down > 0 && rect.start_row == 0 && !v.on_alternate())
            for (int r = 0; r < down; ++r) s.push_history_row(g.row(r), g.cols);
        auto first = g.slots.begin() + rect.start_row, last = g.slots.begin() + rect.end_row;
        // Scrolling up by 1 in rows 0 to 23 puts the slot of row 1 first and that of old row 0
        // last. Scrolling down by 1 puts the slot of row 23 first.
        std::rotate(first, down > 0 ? first + down : last + down, last);
        // The slots that came round still hold the old lines, so just those rows are cleared: the
        // last down rows after a scroll up, the first -down rows after a scroll down.
        VTermRect vacated = rect;
        if (down > 0)
            vacated.start_row = rect.end_row - down;
        else
            vacated.end_row = rect.start_row - down;
        erase(vacated, 0, user);
        return 1;
    }

    static int setpenattr(VTermAttr attr, VTermValue* val, void* user) {
        Packed& pen = vt(user).pen;
        auto flag = [&](std::uint16_t bit, bool on) { pen.attrs = on ? pen.attrs | bit : pen.attrs & ~bit; };
        switch (attr) {
            case VTERM_ATTR_BOLD: flag(kBold, val->boolean); break;
            case VTERM_ATTR_UNDERLINE:
                // The old two bits are cleared first, or going from style 1 to style 2 would leave
                // 3. Style 2 is stored as 2 << 7 = 256.
                pen.attrs = static_cast<std::uint16_t>((pen.attrs & ~kUnderline) | (val->number & 3) << kUnderlineShift);
                break;
            case VTERM_ATTR_ITALIC: flag(kItalic, val->boolean); break;
            case VTERM_ATTR_BLINK: flag(kBlink, val->boolean); break;
            case VTERM_ATTR_REVERSE: flag(kReverse, val->boolean); break;
            case VTERM_ATTR_STRIKE: flag(kStrike, val->boolean); break;
            case VTERM_ATTR_FONT:
                // The font number is not a typeface here but the bits that handle_sgr sent.
                flag(kDim, val->number & kDimFont);
                flag(kHidden, val->number & kHiddenFont);
                break;
            case VTERM_ATTR_FOREGROUND: pen.fg = pack_color(val->color, true); break;
            case VTERM_ATTR_BACKGROUND: pen.bg = pack_color(val->color, false); break;
            default: break;
        }
        return 1;
    }

    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto& s = screen(user);
        switch (prop) {
            case VTERM_PROP_CURSORVISIBLE: s.cursor_visible_ = val->boolean; break;
            case VTERM_PROP_CURSORSHAPE:
                s.cursor_shape_ = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::Underline
                                  : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                                    : CursorShape::Block;
                break;
            case VTERM_PROP_ALTSCREEN:
                // libvterm clears the alternate screen after this returns.
                s.modes_.alt_screen = val->boolean;
                // The switch has to happen here, so that the clearing which follows hits the
                // alternate grid and leaves the main one as it was.
                s.vt_->grid = val->boolean ? &s.vt_->alternate : &s.vt_->primary;
                break;
            case VTERM_PROP_REVERSE: s.vt_->reverse_screen = val->boolean; break;
            default: break;
        }
        return 1;
    }

    // Fewer rows push the lines above the cursor's into the history, as
    // many as needed to keep it on the screen; more rows take lines back.
    static int resize(int rows, int cols, VTermPos* delta, void* user) {
        auto& s = screen(user);
        auto& v = *s.vt_;
        Grid& main = v.primary;
        const bool alternate = v.on_alternate();
        const int old_rows = main.rows;
        if (!alternate && rows < old_rows) {
            VTermPos cursor;
            vterm_state_get_cursorpos(v.state, &cursor);
            // Blank rows at the bottom are given up first, but never the cursor's row. Going from
            // 24 to 20 rows with the cursor on row 5 and blanks below it, last falls to 19 and
            // nothing scrolls. With the cursor on row 23, last stays there and excess is 4.
            int last = old_rows - 1;
            while (last >= rows && cursor.row != last && blank_row(main.row(last), main.cols)) --last;
            if (const int excess = last + 1 - rows; excess > 0) {
                // Scrolls the main screen at its old size, so the top lines go into the history by
                // the normal path. delta then tells libvterm that the cursor moved up with its
                // text.
                scrollrect(VTermRect{.start_row = 0, .end_row = old_rows, .start_col = 0, .end_col = main.cols}, excess, 0,
                           user);
                delta->row -= excess;
            }
        }
        const Packed blank = v.blank();
        // Both grids change size whichever is shown, since a later switch only swaps the pointer.
        // Lines are exchanged with the history on the main screen alone.
        v.primary.resize(rows, cols, blank);
        v.alternate.resize(rows, cols, blank);
        if (!alternate)
            for (int added = rows - old_rows; added > 0 && v.history.size() > 0; --added) {
                // The bottom rows are the ones resize just added, so turning the last slot to the
                // top loses no text. The count is bounded by those added rows and by the lines the
                // history has.
                std::rotate(main.slots.begin(), main.slots.end() - 1, main.slots.end());
                const auto& line = v.history.back();
                Packed* top = main.row(0);
                const int kept = std::min(cols, static_cast<int>(line.size()));
                std::copy_n(line.data(), kept, top);
                // History lines are stored without their trailing default blanks, so the rest of
                // the row is filled with plain blanks and not with the pen's colours.
                std::fill(top + kept, top + cols, Packed{});
                v.history.pop_back();
                s.popped_line();
                delta->row++;
            }
        return 1;
    }

    // libvterm's own answers, such as cursor position reports, take the same way out as those made
    // in this class.
    static void output(const char* s, size_t len, void* user) {
        auto& self = screen(user);
        if (self.events_.reply) self.events_.reply(std::string_view(s, len));
    }
};

namespace {
// libvterm keeps a pointer to this table and does not copy it, so it has to outlive each Screen;
// hence it is a constant at namespace scope.
const VTermStateCallbacks kCallbacks = {
    .putglyph = ScreenCallbacks::putglyph,
    .movecursor = nullptr,  // the cursor is read from the state when painting
    .scrollrect = ScreenCallbacks::scrollrect,
    .moverect = ScreenCallbacks::moverect,
    .erase = ScreenCallbacks::erase,
    .initpen = nullptr,
    .setpenattr = ScreenCallbacks::setpenattr,
    .settermprop = ScreenCallbacks::settermprop,
    .bell = nullptr,
    .resize = ScreenCallbacks::resize,
    .setlineinfo = nullptr,
};
}  // namespace

// The size is at least 1 by 1. libvterm is given this object's address for its callbacks, so a
// Screen has to stay where it was built.
Screen::Screen(int rows, int columns, Events events)
    : vt_(std::make_unique<Vt>()), events_(std::move(events)), rows_(std::max(1, rows)), columns_(std::max(1, columns)) {
    vt_->primary.assign(rows_, columns_, {});
    vt_->alternate.assign(rows_, columns_, {});
    vt_->vt = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_->vt, 1);
    vt_->state = vterm_obtain_state(vt_->vt);
    vterm_state_set_callbacks(vt_->state, &kCallbacks, this);
    vterm_output_set_callback(vt_->vt, ScreenCallbacks::output, this);
    // The reset already calls back to erase the screen and report its properties, so it comes
    // after the grids have their size and the callbacks are set. The 1 asks for a hard reset,
    // which also clears the screen.
    vterm_state_reset(vt_->state, 1);
}

// Defined here because the unique_ptr needs the complete Vt to delete it.
Screen::~Screen() = default;

// Gathers bytes for libvterm so that a run of small pieces becomes one write. Nothing reaches the
// grid until flush.
void Screen::pass(std::string_view bytes) { held_.append(bytes); }

void Screen::flush() {
    if (held_.empty()) return;
    vterm_input_write(vt_->vt, held_.data(), held_.size());
    held_.clear();
}

// A state machine whose state_ and seq_ outlive the call, so a sequence may be cut anywhere
// between two reads: "ESC [ 3" in one call and "1m" in the next work as one. Some states look at a
// byte without consuming it and leave it to the next state.
void Screen::feed(std::string_view bytes) {
    ++generation_;
    std::size_t i = 0;
    while (i < bytes.size()) {
        switch (state_) {
            case State::Ground: {
                // Plain text is taken as a whole run up to the next Escape. The Escape itself is
                // held back until the byte after it shows who handles the sequence.
                auto esc = bytes.find(kEsc, i);
                if (esc == std::string_view::npos) {
                    pass(bytes.substr(i));
                    i = bytes.size();
                    break;
                }
                pass(bytes.substr(i, esc - i));
                i = esc + 1;
                state_ = State::Esc;
                break;
            }
            case State::Esc: {
                char c = bytes[i++];
                if (c == '[') {
                    state_ = State::Csi;
                    seq_.clear();
                } else if (c == ']') {
                    state_ = State::Osc;
                    seq_.clear();
                    osc_overflow_ = false;
                } else if (c == 'P' || c == '_' || c == '^' || c == 'X') {
                    // The strings opened by these four bytes (DCS, APC, PM and SOS) go to libvterm
                    // unchanged. They are followed only so that "[" or "]" inside them is not
                    // taken for the start of a sequence.
                    const char start[2] = {kEsc, c};
                    pass({start, 2});
                    state_ = State::Str;
                } else if (c == kEsc) {
                    pass({&kEsc, 1});  // a lone Escape; the next one starts over
                } else {
                    if (c == 'c') {
                        // Earlier bytes take effect first, because full_reset asks which grid is
                        // current: a switch to the alternate screen still waiting in held_ would
                        // be missed.
                        flush();
                        full_reset();
                    }
                    const char seq[2] = {kEsc, c};
                    pass({seq, 2});
                    state_ = State::Ground;
                }
                break;
            }
            case State::Csi: {
                char c = bytes[i++];
                auto u = static_cast<unsigned char>(c);
                // 0x40 to 0x7E are the bytes that end a CSI sequence; everything before them is
                // collected. finish_csi expects that final byte as the last one of seq_.
                if (u >= 0x40 && u <= 0x7E) {
                    seq_ += c;
                    finish_csi();
                    state_ = State::Ground;
                } else if (c == kEsc || seq_.size() > 256) {
                    // A broken sequence: hand it over as it is and rescan.
                    std::string held = "\x1b[" + seq_;
                    pass(held);
                    // An Escape is not passed on here: the Esc state sends it together with what
                    // follows. Any other byte is passed at once, as it has been consumed.
                    state_ = c == kEsc ? State::Esc : State::Ground;
                    if (c != kEsc) pass({&c, 1});
                } else {
                    seq_ += c;
                }
                break;
            }
            case State::Osc: {
                auto end = bytes.find_first_of(std::string_view("\x07\x1b", 2), i);
                auto chunk = bytes.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
                // After an overflow the text is thrown away but the scan goes on to the
                // terminator. Otherwise the rest of the long string would appear on the screen as
                // text.
                if (!osc_overflow_) {
                    if (seq_.size() + chunk.size() > kOscLimit) {
                        osc_overflow_ = true;
                        seq_.clear();
                        seq_.shrink_to_fit();
                    } else {
                        seq_.append(chunk);
                    }
                }
                if (end == std::string_view::npos) {
                    i = bytes.size();
                    break;
                }
                i = end + 1;
                if (bytes[end] == '\x07') {
                    finish_osc();
                    state_ = State::Ground;
                } else {
                    // The Escape may be the last byte of this read, so whether a backslash follows
                    // is settled in a state of its own.
                    state_ = State::OscEsc;
                }
                break;
            }
            case State::OscEsc: {
                char c = bytes[i];
                if (c == '\\') {
                    ++i;
                    // finish_osc reads state_ to learn which terminator was used, so state_
                    // changes only after the call.
                    finish_osc();
                    state_ = State::Ground;
                } else {
                    // ESC ends the string and starts a new sequence.
                    finish_osc();
                    // The byte is not consumed; the Esc state reads it as the one after the
                    // Escape.
                    state_ = State::Esc;
                }
                break;
            }
            case State::Str: {
                auto esc = bytes.find_first_of(std::string_view("\x1b\x07", 2), i);
                if (esc == std::string_view::npos) {
                    pass(bytes.substr(i));
                    i = bytes.size();
                    break;
                }
                // A BEL ends the string and is passed along with it. An Escape is left out, since
                // it may begin either the terminator or a new sequence.
                pass(bytes.substr(i, esc - i + (bytes[esc] == '\x07' ? 1 : 0)));
                i = esc + 1;
                state_ = bytes[esc] == '\x07' ? State::Ground : State::StrEsc;
                break;
            }
            case State::StrEsc: {
                if (bytes[i] == '\\') {
                    pass("\x1b\\");
                    ++i;
                    state_ = State::Ground;
                } else {
                    state_ = State::Esc;
                }
                break;
            }
        }
    }
    // When feed returns, all complete input is on the grid. Only an unfinished sequence stays
    // behind, in seq_ and state_.
    flush();
}

// Decides who handles a complete CSI sequence: private modes are noted and also passed on, window
// operations stop here, SGR goes through handle_sgr, and the rest is passed as it came.
void Screen::finish_csi() {
    char final = seq_.back();
    std::string_view body(seq_.data(), seq_.size() - 1);
    bool priv = !body.empty() && body.front() == '?';
    bool other_prefix = !body.empty() && (body.front() == '>' || body.front() == '<' || body.front() == '=');
    // An intermediate byte (space to "/") makes it a different sequence with the same final
    // letter, so such a one is not read as a mode, a window operation or SGR. The same goes for
    // the prefixes ">", "<" and "=".
    bool has_intermediate = body.find_first_of(" !\"#$%&'()*+,-./") != std::string_view::npos;
    if (priv && (final == 'h' || final == 'l') && !has_intermediate) {
        handle_private_mode(body.substr(1), final == 'h');
        pass("\x1b[" + seq_);
        return;
    }
    if (!priv && !other_prefix && !has_intermediate && final == 't') {
        // Window operations: only the text-area size is answered; a title
        // report (20 t, 21 t) would let output type into the shell.
        auto params = parse_params(body);
        if (!params.empty() && params[0] == 14 && events_.reply) {
            flush();  // answers keep the order of the queries
            // Height comes before width, both in pixels: 24 rows and 80 columns of 9 by 18 cells
            // are reported as 432 and 720.
            events_.reply(fmt::format("\x1b[4;{};{}t", rows_ * cell_h_, columns_ * cell_w_));
        }
        return;
    }
    if (!priv && !other_prefix && !has_intermediate && final == 'm') {
        handle_sgr(body);
        return;
    }
    pass("\x1b[" + seq_);
}

// Notes the modes that Screen keeps for itself; one sequence may set several, as "?1000;1006h"
// does. The alternate screen is not among them, because settermprop reports it when libvterm has
// really switched.
void Screen::handle_private_mode(std::string_view params, bool set) {
    for (int p : parse_params(params)) {
        switch (p) {
            case 1: modes_.app_cursor = set; break;
            case 1000: modes_.mouse_click = set; break;
            case 1002: modes_.mouse_drag = set; break;
            case 1003: modes_.mouse_motion = set; break;
            case 1004: modes_.focus_events = set; break;
            case 1006: modes_.sgr_mouse = set; break;
            case 1007: modes_.alternate_scroll = set; break;
            case 2004: modes_.bracketed_paste = set; break;
            default: break;
        }
    }
}

void Screen::handle_sgr(std::string_view body) {
    // libvterm keeps the font number (SGR 10–19) with the pen, through
    // DECSC/DECRC; dim and hidden ride in it. SGR 0 clears it in libvterm
    // too, so only 2, 8, 22 and 28 need a font of their own.
    auto params = parse_params(body);
    bool touched = false;
    // Only looks for a parameter that changes dim or hidden, so that ordinary colour changes cost
    // neither a flush nor an extra sequence. The colours' own numbers are skipped, or the 2 in
    // "38;5;2" would count as dim.
    for (std::size_t k = 0; k < params.size() && !touched; ++k) {
        const int p = params[k];
        if (p == 38 || p == 48 || p == 58) {
            if (k + 1 < params.size() && params[k + 1] == 5) k += 2;
            else if (k + 1 < params.size() && params[k + 1] == 2) k += 4;
            continue;
        }
        touched = p == 2 || p == 8 || p == 22 || p == 28;
    }
    pass("\x1b[");
    pass(seq_);
    if (!touched) return;
    // The font is read after libvterm has handled the sequence itself. In "0;2" the 0 has then
    // already cleared the old bits, and only dim is added.
    flush();
    VTermValue font{};
    vterm_state_get_penattr(vt_->state, VTERM_ATTR_FONT, &font);
    int f = font.number;
    for (std::size_t k = 0; k < params.size(); ++k) {
        const int p = params[k];
        if (p == 38 || p == 48 || p == 58) {
            // 38;5;n and 38;2;r;g;b: skip the colour's own numbers.
            if (k + 1 < params.size() && params[k + 1] == 5) k += 2;
            else if (k + 1 < params.size() && params[k + 1] == 2) k += 4;
            continue;
        }
        switch (p) {
            case 2: f |= kDimFont; break;
            case 8: f |= kHiddenFont; break;
            case 22: f &= ~kDimFont; break;
            case 28: f &= ~kHiddenFont; break;
            default: break;
        }
    }
    // Sent as a normal SGR, so that libvterm stores the bits in its pen. Dim and hidden together
    // make 3, sent as "13".
    pass(fmt::format("\x1b[{}m", 10 + f));
}

// Answers a colour query. Index 0 to 255 is the palette, 256 to 258 stand for OSC 10 to 12; a
// colour not in query_colors_ is answered as mid grey. Only OSC 4 repeats the index, as one string
// may ask for several.
void Screen::answer_color(int index, std::string_view terminator, int osc, bool with_index) {
    Rgb c{160, 160, 160};
    if (auto it = query_colors_.find(index); it != query_colors_.end()) c = it->second;
    if (!events_.reply) return;
    flush();  // answers keep the order of the queries
    // Each byte is written twice to give 16 bits per part: 0xa0 becomes "a0a0", which is the same
    // share of the full range.
    auto body = fmt::format("rgb:{:02x}{:02x}/{:02x}{:02x}/{:02x}{:02x}", c.r, c.r, c.g, c.g, c.b, c.b);
    if (with_index)
        events_.reply(fmt::format("\x1b]{};{};{}{}", osc, index, body, terminator));
    else
        events_.reply(fmt::format("\x1b]{};{}{}", osc, body, terminator));
}

void Screen::finish_osc() {
    // The text was dropped when it grew past the limit, so there is nothing to act on; only the
    // mark is cleared.
    if (osc_overflow_) {
        osc_overflow_ = false;
        return;
    }
    // The text is moved into a local that owns it, and all the views below point into that local.
    std::string text = std::move(seq_);
    seq_.clear();
    // A reply ends the way its query did, with BEL or with ESC and a backslash.
    const std::string_view terminator = state_ == State::OscEsc ? "\x1b\\" : "\x07";
    std::string_view s = text;
    auto semi = s.find(';');
    int code = -1;
    std::string_view num = s.substr(0, semi);
    // A string that does not begin with a number is ignored. None of these strings is passed to
    // libvterm, so a code not listed below has no effect.
    if (std::from_chars(num.data(), num.data() + num.size(), code).ec != std::errc()) return;
    std::string_view rest = semi == std::string_view::npos ? std::string_view{} : s.substr(semi + 1);
    switch (code) {
        case 0:
        case 2:
            if (events_.title) events_.title(std::string(rest));
            return;
        case 4: {
            // Pairs of index;spec, each a query ("?") or a change.
            while (!rest.empty()) {
                auto a = rest.find(';');
                if (a == std::string_view::npos) return;
                int index = -1;
                std::string_view idx = rest.substr(0, a);
                rest.remove_prefix(a + 1);
                auto b = rest.find(';');
                std::string_view spec = rest.substr(0, b);
                // rest moves past the pair before the pair is checked, so a bad index skips only
                // its own pair and the loop always comes to an end.
                rest = b == std::string_view::npos ? std::string_view{} : rest.substr(b + 1);
                if (std::from_chars(idx.data(), idx.data() + idx.size(), index).ec != std::errc() || index < 0 ||
                    index > 255)
                    continue;
                if (spec == "?")
                    answer_color(index, terminator, 4, true);
                else if (auto rgb = parse_color_spec(spec))
                    overrides_[index] = *rgb;
            }
            ++generation_;
            return;
        }
        case 10:
        case 11:
        case 12: {
            // The three special colours are stored behind the palette: 256 for OSC 10, 257 for 11
            // and 258 for 12. Codes 110 to 112 remove the same entries.
            int index = 256 + (code - 10);
            if (rest == "?")
                answer_color(index, terminator, code, false);
            else if (auto rgb = parse_color_spec(rest))
                overrides_[index] = *rgb;
            ++generation_;
            return;
        }
        case 104:
            if (rest.empty()) {
                overrides_.clear();
            } else {
                for (int p : parse_params(rest))
                    if (p >= 0) overrides_.erase(p);
            }
            return;
        case 110:
        case 111:
        case 112: overrides_.erase(256 + (code - 110)); return;
        case 52: {
            // Storing into the clipboard only; a read ("?") is refused.
            auto sep = rest.find(';');
            if (sep == std::string_view::npos) return;
            // The field before this ";" names the target selection and is not looked at.
            std::string_view data = rest.substr(sep + 1);
            if (data == "?" || !events_.clipboard) return;
            std::string decoded;
            unsigned buf = 0;
            int bits = 0;
            for (char ch : data) {
                // The value of one base64 digit, 0 to 63. "=" ends the data, and any other
                // character drops the whole store, so the clipboard never gets half a text.
                int v;
                if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
                else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
                else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
                else if (ch == '+') v = 62;
                else if (ch == '/') v = 63;
                else if (ch == '=') break;
                else return;
                // Each digit adds 6 bits, and a byte is taken whenever 8 are there. For "SGk=", S
                // and G give 12 bits and the byte 72 (H), with 4 left over; k makes them 10 and
                // gives 105 (i). Old bits shifted out at the top of buf are no longer needed.
                buf = (buf << 6) | static_cast<unsigned>(v);
                bits += 6;
                if (bits >= 8) {
                    bits -= 8;
                    decoded += static_cast<char>((buf >> bits) & 0xFF);
                }
            }
            events_.clipboard(std::move(decoded));
            return;
        }
        default: return;
    }
}

// Resets what Screen keeps beside libvterm. feed calls it just before ESC c itself is passed on,
// and libvterm then resets its own state.
void Screen::full_reset() {
    modes_ = {};
    // The reset does not leave the alternate screen: libvterm stays on the
    // grid it was on, and so does the mode.
    modes_.alt_screen = vt_->on_alternate();
    cursor_shape_ = CursorShape::Block;
    overrides_.clear();
    // No value means the program has no title any more, which differs from the empty string that
    // an OSC 0 or 2 without text gives.
    if (events_.title) events_.title(std::nullopt);
}

// Called by scrollrect for each line that leaves the top of the main screen, oldest first. The
// cells come as a plain pointer because Packed is known only inside this source file.
void Screen::push_history_row(const void* cells, int cols) {
    const auto* row = static_cast<const Packed*>(cells);
    int used = cols;
    while (used > 0 && trailing_blank(row[used - 1])) --used;
    const bool dropped_oldest = vt_->history.push(row, static_cast<std::size_t>(used));
    if (dropped_oldest) {
        if (selection_) {
            // The selection moves with the text it covers.
            selection_->first.line++;
            selection_->second.line++;
        }
    } else if (offset_ > 0) {
        ++offset_;  // a scrolled-back view stays on the same text
    }
    if (selection_) {
        selection_->first.line--;
        selection_->second.line--;
    }
    offset_ = std::min(offset_, history_size());
}

void Screen::popped_line() {
    // The line taken back is screen line 0 now: every line below the
    // history's end moved down one, the selected text with them.
    if (selection_) {
        selection_->first.line++;
        selection_->second.line++;
    }
    // The history is shorter now, so the view may not stay scrolled back further than it reaches.
    offset_ = std::min(offset_, history_size());
}

void append_cell_text(std::string& out, const Cell& cell) {
    // A blank cell becomes a space. A wide character's spacer also has no character, so the caller
    // has to skip it or an extra space appears after the character.
    utf8::append(out, cell.ch == 0 ? U' ' : cell.ch);
    for (char32_t c : cell.combining) {
        if (c == 0) break;
        utf8::append(out, c);
    }
}

int Screen::history_size() const { return static_cast<int>(vt_->history.size()); }

std::size_t Screen::history_memory() const { return vt_->history.memory(); }

// Sizes below 1 are raised to 1, and a call with the present size does nothing.
void Screen::resize(int rows, int columns) {
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    if (rows == rows_ && columns == columns_) return;
    rows_ = rows;
    columns_ = columns;
    // Calls back into ScreenCallbacks::resize, which reshapes the grids and exchanges lines with
    // the history before this returns.
    vterm_set_size(vt_->vt, rows, columns);
    ++generation_;
}

void Screen::set_cell_pixels(int width, int height) {
    cell_w_ = width;
    cell_h_ = height;
}

void Screen::set_query_colors(std::map<int, Rgb> colors) { query_colors_ = std::move(colors); }

// Asked from libvterm each time, so it reflects what has been flushed. The line counts on the grid
// and does not follow the scrolled view.
BufferPoint Screen::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vt_->state, &pos);
    return {pos.row, pos.col};
}

// The one way to read a cell in the common line numbering. Lines and columns outside the screen or
// the history give a default cell, so callers need not check them.
Cell Screen::buffer_cell(int line, int column) const {
    if (column < 0 || column >= columns_) return {};
    const auto col = static_cast<std::size_t>(column);
    if (line < 0) {
        // With 100 lines of history, line -1 is index 99, the newest, and line -100 is index 0,
        // the oldest.
        int index = history_size() + line;
        if (index < 0) return {};
        const auto& row = vt_->history.line(static_cast<std::size_t>(index));
        // A column past the stored end is one of the trimmed blanks. The screen-wide reverse is
        // not applied to history lines.
        return col < row.size() ? unpack(row.data(), row.size(), col, false, vt_->clusters) : Cell{};
    }
    const Grid& g = *vt_->grid;
    if (line >= rows_ || line >= g.rows || column >= g.cols) return {};
    return unpack(g.row(line), static_cast<std::size_t>(g.cols), col, vt_->reverse_screen, vt_->clusters);
}

Cell Screen::view_cell(int row, int column) const { return buffer_cell(row - offset_, column); }

// Positive numbers go back into the history, negative ones towards the present. The offset stays
// between 0 and the history's size, and generation_ rises only if the view really moved.
void Screen::scroll_display(int lines) {
    int next = std::clamp(offset_ + lines, 0, history_size());
    if (next != offset_) ++generation_;
    offset_ = next;
}

void Screen::scroll_to_bottom() { scroll_display(-offset_); }

// The two points are kept as given, in either order; selection() sorts and widens them. The head
// can thus cross the anchor while it is dragged.
void Screen::set_selection(BufferPoint anchor, BufferPoint head, SelectionKind kind) {
    selection_ = std::pair{anchor, head};
    selection_kind_ = kind;
    ++generation_;
}

void Screen::extend_selection(BufferPoint head) {
    if (!selection_ || selection_->second == head) return;
    selection_->second = head;
    ++generation_;
}

// Only a simple selection can be empty. One of words or lines covers something even when both
// points are the same.
bool Screen::selection_empty() const {
    return !selection_ || (selection_kind_ == SelectionKind::Simple && selection_->first == selection_->second);
}

void Screen::clear_selection() {
    if (selection_) ++generation_;
    selection_.reset();
}

bool Screen::word_delimiter(char32_t c) {
    switch (c) {
        case U',': case U'\u2502': case U'`': case U'|': case U':': case U'"': case U'\'': case U' ':
        case U'(': case U')': case U'[': case U']': case U'{': case U'}': case U'<': case U'>': case U'\t':
        case 0:  // a blank cell
            return true;
        default: return false;
    }
}

std::optional<std::pair<BufferPoint, BufferPoint>> Screen::selection() const {
    if (!selection_) return std::nullopt;
    // Sorting needs BufferPoint to compare by line first and column second.
    BufferPoint from = std::min(selection_->first, selection_->second);
    BufferPoint to = std::max(selection_->first, selection_->second);
    switch (selection_kind_) {
        case SelectionKind::Simple:
            // Its points are cell edges: the cells between them, the one
            // right of the last edge not among them.
            if (from == to) return std::nullopt;
            // The end edge becomes the last cell covered. An edge at column 0 has no cell to its
            // left on that line, so the selection ends with the last cell of the line above: (3,
            // 0) becomes (2, 79) at 80 columns.
            if (to.column > 0) --to.column;
            else --to.line, to.column = columns_ - 1;
            break;
        case SelectionKind::Lines:
            from.column = 0;
            to.column = columns_ - 1;
            break;
        case SelectionKind::Word: {
            // A word runs over cells that are no delimiter; a wide
            // character's spacer belongs to the character before it.
            auto inside = [&](BufferPoint p) {
                const Cell c = buffer_cell(p.line, p.column);
                return c.width == 0 || !word_delimiter(c.ch);
            };
            // Each end grows by itself and only within its own line. An end on a delimiter stays
            // where it is, so a double click on a "|" selects that one cell.
            if (inside(from))
                while (from.column > 0 && inside({from.line, from.column - 1})) --from.column;
            if (inside(to))
                while (to.column + 1 < columns_ && inside({to.line, to.column + 1})) ++to.column;
            break;
        }
    }
    return std::pair{from, to};
}

bool Screen::selected(int line, int column) const { return in_selection(selection(), {line, column}); }

// Joins the selected cells line by line, with a line break between lines but none after the last.
// Lines in the history and on the grid are read alike.
std::string Screen::selected_text() const {
    std::string out;
    const auto sel = selection();
    if (!sel) return out;
    auto [from, to] = *sel;
    for (int line = from.line; line <= to.line; ++line) {
        int first = line == from.line ? from.column : 0;
        // Only the first and last line are cut at the selection's columns; those between are taken
        // whole.
        int last = line == to.line ? to.column : columns_ - 1;
        std::string row;
        for (int col = first; col <= last && col < columns_; ++col) {
            Cell c = buffer_cell(line, col);
            if (c.width == 0) continue;  // wide character spacer
            append_cell_text(row, c);
        }
        // Blanks that run to the end of a line are no text.
        if (last >= columns_ - 1)
            while (!row.empty() && row.back() == ' ') row.pop_back();
        // Added after the blanks were removed, because a line break at the end would stop that
        // loop at once.
        if (line != to.line) row += '\n';
        out += row;
    }
    return out;
}

}  // namespace nv::terminal
