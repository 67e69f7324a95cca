/*
 * Feeds escape sequences to a screen and checks its cells, modes, replies, titles, history and
 * selection. Bytes go in through feed; state is read back by buffer line, where 0 is the top
 * screen row and negative lines are history, while replies and title changes arrive through
 * callbacks. Most tests compare with fixed values. The largest runs the same bytes and resizes
 * through libvterm's own screen layer and demands equal cells, so a change to the grid or the
 * history must keep both in step.
 */
#include "terminal/vterm_screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vterm.h>

namespace nv::terminal {
namespace {

// A small screen whose replies and titles are recorded. The callbacks capture this, so a copied or
// moved fixture would leave them pointing at the old object. The recording members are declared
// before the screen and so exist before it is built and until after it is destroyed.
struct Fixture {
    std::string replies;
    std::vector<std::optional<std::string>> titles;
    Screen screen{4, 20, Screen::Events{
                             [this](std::string_view b) { replies.append(b); },
                             [this](std::optional<std::string> t) { titles.push_back(std::move(t)); },
                             {},
                         }};

    void feed(std::string_view bytes) { screen.feed(bytes); }
};

// Reads one line as ASCII: spacers are skipped, so a wide character counts once, any non-ASCII
// character becomes a question mark, and trailing blanks are dropped.
std::string row_text(const Screen& s, int line) {
    std::string out;
    for (int c = 0; c < s.columns(); ++c) {
        auto cell = s.buffer_cell(line, c);
        if (cell.width == 0) continue;
        out += cell.ch && cell.ch < 0x80 ? static_cast<char>(cell.ch) : (cell.ch ? '?' : ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

TEST(VtermScreen, ScannerReadsModesAndAttributesEvenWhenSplitAcrossReads) {
    // D is written dim and H dim and hidden; 22 then clears only dim, so h stays hidden, and 28
    // clears hidden before N. Several modes share one sequence here, to show that each parameter
    // is read.
    const std::string input =
        "\x1b[?1;1004;1006h\x1b[?1007h\x1b[?2004h\x1b[?1000h"
        "\x1b[2mD\x1b[8mH\x1b[22mh\x1b[28mN"
        "\x1b[38;5;2mG\x1b[38;2;8;2;2mR\x1b[0m"
        "\x1b]2;split title\x1b\\";
    // The same input goes in whole, byte by byte and in threes, so sequences are cut at many
    // places. A parser that forgot its state between calls would fail the small pieces. The last
    // substr is cut to what remains.
    for (std::size_t piece : {input.size(), std::size_t{1}, std::size_t{3}}) {
        Fixture f;
        for (std::size_t i = 0; i < input.size(); i += piece) f.feed(std::string_view(input).substr(i, piece));
        Modes m = f.screen.modes();
        EXPECT_TRUE(m.app_cursor && m.focus_events && m.sgr_mouse && m.alternate_scroll && m.bracketed_paste &&
                    m.mouse_click)
            << piece;
        auto d = f.screen.buffer_cell(0, 0), h = f.screen.buffer_cell(0, 1), x = f.screen.buffer_cell(0, 2),
             n = f.screen.buffer_cell(0, 3), g = f.screen.buffer_cell(0, 4), r = f.screen.buffer_cell(0, 5);
        EXPECT_TRUE(d.dim && !d.hidden) << piece;
        EXPECT_TRUE(h.dim && h.hidden) << piece;
        EXPECT_TRUE(!x.dim && x.hidden) << piece;
        EXPECT_TRUE(!n.dim && !n.hidden) << piece;
        // The 2 of a colour's own numbers is not dim.
        EXPECT_FALSE(g.dim || r.dim || r.hidden) << piece;
        EXPECT_EQ(g.fg, (CellColor{CellColor::Kind::Indexed, 2, {}}));
        EXPECT_EQ(r.fg, (CellColor{CellColor::Kind::Direct, 0, {8, 2, 2}}));
        ASSERT_EQ(f.titles.size(), 1u);
        EXPECT_EQ(f.titles[0], "split title");
        EXPECT_EQ(row_text(f.screen, 0), "DHhNGR");
    }
    Fixture off;
    off.feed("\x1b[?1006h\x1b[?1006l");
    EXPECT_FALSE(off.screen.modes().sgr_mouse);
}

TEST(VtermScreen, DimIsKeptThroughSaveAndRestoreCursor) {
    Fixture f;
    // The dim pen is saved at the home position, then reset, so A in column 4 is plain. Restoring
    // brings back both position and pen, so B lands at 0,0 and is dim. The literals are split
    // because a hex escape would otherwise swallow the digit after it.
    f.feed("\x1b[2m\x1b" "7\x1b[0m\x1b[1;5HA\x1b" "8B");
    EXPECT_FALSE(f.screen.buffer_cell(0, 4).dim);
    EXPECT_EQ(f.screen.buffer_cell(0, 0).ch, U'B');
    EXPECT_TRUE(f.screen.buffer_cell(0, 0).dim);
}

TEST(VtermScreen, QueriesAnswerTheThemeAndTitleReportsStaySilent) {
    Fixture f;
    // Key 4 is a palette entry; key 257 is the default background, which the OSC 11 query asks
    // for.
    f.screen.set_query_colors({{4, Rgb{1, 2, 3}}, {257, Rgb{0xff, 0x80, 0}}});
    f.screen.set_cell_pixels(10, 20);
    f.feed("\x1b]4;4;#aabbcc\x07");  // the program's own change is an override, not the answer
    f.feed("\x1b]4;4;?\x07\x1b]4;100;?\x1b\\\x1b]11;?\x07\x1b[14t\x1b[21t\x1b[20t\x1b[18t");
    // Each 8-bit level is doubled to 16 bits, so 01 becomes 0101, and a reply ends as its query
    // did, with BEL or ST. Entry 100 was given no colour and gets the grey a0. The pixel size is
    // height first: 4 rows × 20 = 80, then 20 columns × 10 = 200. The queries 21t, 20t and 18t get
    // no answer.
    EXPECT_EQ(f.replies,
              "\x1b]4;4;rgb:0101/0202/0303\x07"
              "\x1b]4;100;rgb:a0a0/a0a0/a0a0\x1b\\"
              "\x1b]11;rgb:ffff/8080/0000\x07"
              "\x1b[4;80;200t");
    EXPECT_EQ(f.screen.overrides().at(4), (Rgb{0xaa, 0xbb, 0xcc}));
    // Without an index, OSC 104 drops all palette overrides at once.
    f.feed("\x1b]104\x07");
    EXPECT_TRUE(f.screen.overrides().empty());
}

TEST(VtermScreen, OversizedOscIsDroppedAndTheStreamGoesOn) {
    Fixture f;
    // The title is ten bytes past the limit. It must be swallowed up to its BEL, with no cut-off
    // title reported and no x printed, and the text after it shown as usual.
    std::string big = "\x1b]2;" + std::string(Screen::kOscLimit + 10, 'x') + "\x07ok";
    f.feed(big);
    EXPECT_TRUE(f.titles.empty());
    EXPECT_EQ(row_text(f.screen, 0), "ok");
    f.feed("\x1b]2;small\x07");
    ASSERT_EQ(f.titles.size(), 1u);
    EXPECT_EQ(f.titles[0], "small");
    // Split because c is a hex digit and would become part of the escape.
    f.feed("\x1b" "c");
    EXPECT_EQ(f.titles.back(), std::nullopt);  // a reset drops the title
}

TEST(VtermScreen, HistoryRingKeepsTenThousandLinesAndTheViewScrolls) {
    Fixture f;
    std::string out;
    for (int i = 0; i < 10'050; ++i) out += "line " + std::to_string(i) + "\r\n";
    f.feed(out);
    EXPECT_EQ(f.screen.history_size(), static_cast<int>(Screen::kHistoryLines));
    // The screen shows the last 3 lines and the cursor's empty one.
    EXPECT_EQ(row_text(f.screen, 0), "line 10047");
    EXPECT_EQ(row_text(f.screen, -1), "line 10046");
    EXPECT_EQ(row_text(f.screen, -10'000), "line 47");
    f.screen.scroll_display(1'000'000);
    EXPECT_EQ(f.screen.display_offset(), 10'000);
    EXPECT_EQ(f.screen.view_cell(0, 5).ch, U'4');
    f.screen.scroll_to_bottom();
    EXPECT_EQ(f.screen.display_offset(), 0);
}

TEST(VtermScreen, WideCharactersAndSelection) {
    Fixture f;
    f.feed("\xe4\xb8\xad\xe6\x96\x87" "ab\r\nsecond  ");
    EXPECT_EQ(f.screen.buffer_cell(0, 0).width, 2);
    EXPECT_EQ(f.screen.buffer_cell(0, 1).width, 0);
    EXPECT_EQ(f.screen.cursor(), (BufferPoint{1, 8}));
    // The points are given end first and are put in order. They are edges between cells, so the
    // cell at 1,6 is outside, while the blank rest of row 0 is inside but is left out of the text.
    f.screen.set_selection({1, 6}, {0, 2});
    EXPECT_TRUE(f.screen.selected(0, 19));
    EXPECT_FALSE(f.screen.selected(1, 6));
    EXPECT_EQ(f.screen.selected_text(), "\xe6\x96\x87" "ab\nsecond");
    f.screen.clear_selection();
    EXPECT_EQ(f.screen.selected_text(), "");
}

TEST(VtermScreen, SelectionStaysOnItsTextWhenResizesMoveLinesToAndFromHistory) {
    Fixture f;
    // Six lines on four rows push two into history, so line -1 is the second one. Its e and accent
    // share one cell, which makes the text five cells wide.
    f.feed("zero\r\none e\xcc\x81\r\ntwo\r\nthree\r\nfour\r\nfive");
    ASSERT_EQ(f.screen.history_size(), 2);
    f.screen.set_selection({-1, 0}, {-1, 5});
    EXPECT_EQ(f.screen.selected_text(), "one e\xcc\x81");
    f.screen.resize(6, 20);  // both history lines come back
    EXPECT_EQ(f.screen.history_size(), 0);
    EXPECT_EQ(f.screen.selected_text(), "one e\xcc\x81");
    // Three rows push three lines out, so the selected text now sits at line -2. The selection has
    // to move with it to read the same.
    f.screen.resize(3, 20);
    EXPECT_EQ(f.screen.history_size(), 3);
    EXPECT_EQ(f.screen.selected_text(), "one e\xcc\x81");
}

// More distinct clusters than the table holds, each written over the last:
// the ones no cell shows any more make room, and the cell reads whole.
TEST(VtermScreen, ClustersNoCellHoldsAreDroppedWhenTheTableFills) {
    Fixture f;
    std::string bytes;
    // Makes a letter with two combining marks from U+0300 to U+036F, written as two-byte UTF-8.
    // There are 26 × 112 × 112 = 326,144 combinations, so the 70,000 used here are all different.
    auto cluster = [](int i) {
        std::string s(1, static_cast<char>('a' + i % 26));
        for (int mark : {0x300 + i / 26 % 112, 0x300 + i / (26 * 112) % 112}) {
            s += static_cast<char>(0xC0 | mark >> 6);
            s += static_cast<char>(0x80 | (mark & 0x3F));
        }
        return s;
    };
    // This cluster stays on the screen all the while, so making room must not drop it or mix it up
    // with another.
    f.feed("kept\xcc\x88");
    // Each cluster goes to the start of row 2 and overwrites the one before, so at most two
    // clusters are in use on the screen.
    for (int i = 0; i < 70'000; ++i) bytes += "\x1b[2;1H" + cluster(i);
    f.feed(bytes);
    std::string text;
    append_cell_text(text, f.screen.buffer_cell(1, 0));
    EXPECT_EQ(text, cluster(69'999));
    text.clear();
    append_cell_text(text, f.screen.buffer_cell(0, 3));
    EXPECT_EQ(text, "t\xcc\x88");
}

TEST(VtermScreen, WordAndLineSelections) {
    // Forty columns, so that the first line fits without wrapping; the shared fixture has 20.
    struct {
        Screen screen{4, 40, Screen::Events{}};
        void feed(std::string_view b) { screen.feed(b); }
    } f;
    f.feed("ls -la (foo-bar) \xe4\xb8\xad\xe6\x96\x87x\r\nnext line");
    using K = Screen::SelectionKind;
    struct Case {
        BufferPoint at;
        K kind;
        const char* text;
    } cases[] = {
        {{0, 4}, K::Word, "-la"},
        {{0, 9}, K::Word, "foo-bar"},
        {{0, 7}, K::Word, "("},          // a delimiter alone
        {{0, 20}, K::Word, "\xe4\xb8\xad\xe6\x96\x87x"},  // from a wide character's spacer
        {{0, 0}, K::Simple, ""},  // a click: its two edges meet
        {{1, 6}, K::Lines, "next line"},
    };
    for (const Case& c : cases) {
        f.screen.set_selection(c.at, c.at, c.kind);
        EXPECT_EQ(f.screen.selected_text(), c.text) << c.at.column;
        // Word and line selections take in text even from a single point; only the simple kind can
        // be empty.
        EXPECT_EQ(f.screen.selection_empty(), c.kind == K::Simple);
    }
    // A word selection dragged onto the next line grows to the word there.
    f.screen.set_selection({0, 9}, {0, 9}, K::Word);
    // The anchor word stays whole, and the moving end grows to the whole word "next" although the
    // point is on its second letter.
    f.screen.extend_selection({1, 1});
    EXPECT_EQ(f.screen.selected_text(), "foo-bar) \xe4\xb8\xad\xe6\x96\x87x\nnext");
    // A simple selection covers the cells between its edges, either way;
    // one that ends at a line's start ends with the line before.
    f.screen.set_selection({0, 3}, {0, 3});
    EXPECT_TRUE(f.screen.selection_empty());
    EXPECT_FALSE(f.screen.selection());
    // The anchor remains at edge 3 through both calls: moving to 0 covers columns 0 to 2, moving
    // to 6 covers 3 to 5.
    f.screen.extend_selection({0, 0});
    EXPECT_EQ(f.screen.selected_text(), "ls ");
    f.screen.extend_selection({0, 6});
    EXPECT_EQ(f.screen.selected_text(), "-la");
    f.screen.set_selection({0, 3}, {1, 0});
    // The end returned is the last cell covered, here column 39 of the line before.
    EXPECT_EQ(f.screen.selection()->second, (BufferPoint{0, 39}));
    EXPECT_EQ(f.screen.selected_text(), "-la (foo-bar) \xe4\xb8\xad\xe6\x96\x87x");
}

TEST(VtermScreen, DeviceAnswersComeFromLibvterm) {
    Fixture f;
    // After three characters the cursor is at column 3, which the report counts from 1 as 4.
    f.feed("abc\x1b[6n");
    EXPECT_EQ(f.replies, "\x1b[1;4R");
}

// libvterm's own screen layer fed the same bytes, its history kept as the
// cells it pushes: what the grid and the history ring must match.
class Reference {
public:
    // The alternate screen has to be enabled here or libvterm's screen layer ignores the switch to
    // it. Callbacks are set before the reset that makes the screen ready for use.
    Reference(int rows, int cols) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        // Static because libvterm keeps the pointer rather than a copy. The lambdas capture
        // nothing, as C callbacks require, and reach their object through the user pointer.
        static const VTermScreenCallbacks callbacks = {
            .settermprop = [](VTermProp prop, VTermValue* val, void* user) {
                if (prop == VTERM_PROP_ALTSCREEN) static_cast<Reference*>(user)->alt_screen_ = val->boolean;
                return 1;
            },
            .sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) {
                // A line leaving the top is copied, since the cells are libvterm's and last only
                // for the call.
                auto& history = static_cast<Reference*>(user)->history_;
                history.emplace_back();
                for (int c = 0; c < cols; ++c) history.back().push_back(convert(cells[c]));
                // Trailing blanks on the default background are not history.
                auto& line = history.back();
                // Trimming stops at a character, a spacer, a coloured background or a reversed
                // blank, since these show.
                while (!line.empty() && line.back().ch == 0 && line.back().width != 0 &&
                       line.back().bg.kind == CellColor::Kind::Default && !line.back().reverse)
                    line.pop_back();
                if (history.size() > Screen::kHistoryLines) history.erase(history.begin());
                return 1;
            },
            .sb_popline = [](int cols, VTermScreenCell* cells, void* user) {
                auto& history = static_cast<Reference*>(user)->history_;
                // Zero tells libvterm that there is no line to give back, so it fills the row
                // itself.
                if (history.empty()) return 0;
                // The stored line may be shorter or longer than the screen is now: missing cells
                // become blank and those beyond the width are lost.
                for (int c = 0; c < cols; ++c) {
                    cells[c] = {};
                    const auto& line = history.back();
                    Cell from = c < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(c)] : Cell{};
                    // libvterm marks the second half of a wide character with -1 in its first
                    // slot. The width below must still be at least 1, though the stored spacer has
                    // 0.
                    cells[c].chars[0] = from.width == 0 ? static_cast<std::uint32_t>(-1) : from.ch;
                    for (std::size_t k = 0; k < from.combining.size(); ++k) cells[c].chars[k + 1] = from.combining[k];
                    cells[c].width = static_cast<char>(std::max<int>(1, from.width));
                    // Setting the index overwrites the type, so the default flag is added
                    // afterwards. Index and flag are enough for the inputs compared here, which
                    // use no direct colours.
                    vterm_color_indexed(&cells[c].fg, from.fg.index);
                    if (from.fg.kind == CellColor::Kind::Default) cells[c].fg.type |= VTERM_COLOR_DEFAULT_FG;
                    vterm_color_indexed(&cells[c].bg, from.bg.index);
                    if (from.bg.kind == CellColor::Kind::Default) cells[c].bg.type |= VTERM_COLOR_DEFAULT_BG;
                    cells[c].attrs.bold = from.bold;
                    cells[c].attrs.reverse = from.reverse;
                }
                // Removed only after the copy, because the loop reads from this line.
                history.pop_back();
                return 1;
            },
        };
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_reset(screen_, 1);
    }
    ~Reference() { vterm_free(vt_); }
    void feed(std::string_view b) { vterm_input_write(vt_, b.data(), b.size()); }
    void resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }
    Cell cell(int line, int column) const {
        if (line < 0) {
            // Line -1 is the newest. The cast wraps, and adding the size wraps back, so with 3
            // lines -1 gives entry 2. The line must not be below minus the history size.
            const auto& l = history_[history_.size() + static_cast<std::size_t>(line)];
            return column < static_cast<int>(l.size()) ? l[static_cast<std::size_t>(column)] : Cell{};
        }
        VTermScreenCell c;
        vterm_screen_get_cell(screen_, VTermPos{line, column}, &c);
        return convert(c);
    }
    int history_size() const { return static_cast<int>(history_.size()); }
    bool alt_screen() const { return alt_screen_; }

private:
    bool alt_screen_ = false;
    static CellColor color(const VTermColor& c, bool fg) {
        CellColor out;
        // The default flags are tested first, because a default colour also has an ordinary index
        // or RGB type and would pass for one.
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return out;
        if (VTERM_COLOR_IS_INDEXED(&c)) return {CellColor::Kind::Indexed, c.indexed.idx, {}};
        return {CellColor::Kind::Direct, 0, {c.rgb.red, c.rgb.green, c.rgb.blue}};
    }
    // Brings a libvterm cell into the grid's form so that the two can be compared with ==. A
    // spacer gets character 0 and width 0, and the marks after the base character move down one
    // slot into combining.
    static Cell convert(const VTermScreenCell& c) {
        Cell out;
        const bool spacer = c.chars[0] == static_cast<std::uint32_t>(-1);
        out.ch = spacer ? 0 : c.chars[0];
        out.width = spacer ? 0 : static_cast<std::uint8_t>(c.width);
        // libvterm copies the characters up to their end only.
        if (!spacer && c.chars[0] != 0)
            for (std::size_t k = 1; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k] != 0; ++k) out.combining[k - 1] = c.chars[k];
        out.fg = color(c.fg, true);
        out.bg = color(c.bg, false);
        out.bold = c.attrs.bold;
        out.italic = c.attrs.italic;
        out.reverse = c.attrs.reverse;
        out.strike = c.attrs.strike;
        out.blink = c.attrs.blink;
        out.underline = static_cast<std::uint8_t>(c.attrs.underline);
        return out;
    }
    // Owned, and freed in the destructor; the screen below belongs to it and goes with it.
    VTerm* vt_;
    VTermScreen* screen_;
    // Oldest line first, so pushes and pops work at the back and the limit removes from the front.
    std::vector<std::vector<Cell>> history_;
};

// A spacer's own colours are no part of what shows: libvterm keeps the
// cell's old pen there, the grid the wide character's.
bool same_cell(Cell a, Cell b) {
    // Elsewhere the full cell counts, colours and attributes included.
    if (a.width == 0 && b.width == 0) return true;
    return a == b;
}

// Describes a cell for failure messages. The code points are printed in decimal.
std::string describe(const Cell& c) {
    std::string marks;
    for (char32_t m : c.combining)
        if (m) marks += "+U+" + std::to_string(m);
    return "U+" + std::to_string(c.ch) + marks + " w" + std::to_string(c.width) + " fg" +
           std::to_string(static_cast<int>(c.fg.kind)) + ":" + std::to_string(c.fg.index) + " bg" +
           std::to_string(static_cast<int>(c.bg.kind)) + ":" + std::to_string(c.bg.index) + (c.bold ? " bold" : "") +
           (c.reverse ? " reverse" : "") + (c.underline ? " underline" : "");
}

TEST(VtermScreen, GridAndHistoryMatchLibvtermsScreen) {
    // Thirty lines on a four-row screen, so most end up in history. Foregrounds cycle through 8
    // colours, two lines in three are bold, and backgrounds go up to entry 29 × 7 = 203.
    const std::string colours = [] {
        std::string s;
        for (int i = 0; i < 30; ++i)
            s += "\x1b[0" + std::string(i % 3 ? ";1" : "") + ";3" + std::to_string(i % 8) + "mdrwx " + std::to_string(i) +
                 "\x1b[0m \x1b[48;5;" + std::to_string(i * 7) + "mname\x1b[0m\r\n";
        return s;
    }();
    // With four rows, 10,027 of these lines scroll off, so both sides must drop the oldest 27.
    // Every seventh line has no wide character, which varies the stored lengths.
    const std::string many_lines = [] {
        std::string s;
        for (std::size_t i = 0; i < Screen::kHistoryLines + 30; ++i)
            s += "\x1b[3" + std::to_string(i % 8) + "m" + std::to_string(i) + (i % 7 ? " \xe4\xb8\xad" : "") + "\r\n";
        return s;
    }();
    // One round of input. A resize is done before the bytes are fed, and rows of 0 leave the size
    // alone, whatever cols says.
    struct Step {
        std::string bytes;
        int rows = 0, cols = 0;  // a resize when set
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"scrolled colours", {{colours}}},
        {"wide characters at the edge and overwritten halves",
         {{"\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87" "abcdefg\xe4\xb8\xad\xe6\x96\x87x"
           "\r\n\x1b[41m\xe4\xb8\xad\x1b[0m\x1b[1;2Hz\x1b[2;1Hy\r\n\r\n\r\n\r\n"}}},
        {"erases with a coloured pen",
         {{"0123456789abcdefghij\r\n0123456789\x1b[44m\x1b[K\x1b[1;5H\x1b[1K\x1b[2;3H\x1b[3X\x1b[J"
           "\x1b[3;1Hrow\x1b[0m\r\n\r\n\r\n"}}},
        {"inserted and deleted cells and lines",
         {{"abcdefghij\r\nklmnopqrst\r\nuvwxyz\x1b[1;3H\x1b[2@\x1b[2;2H\x1b[3P\x1b[2;1H\x1b[L"
           "\x1b[3;1H\x1b[M\x1b[4;1H\x1b[45m\x1b[2L\x1b[0m"}}},
        {"scroll regions",
         {{"one\r\ntwo\r\nthree\r\nfour\x1b[1;3r\x1b[3;1H\n\nkept\x1b[2;4r\x1b[4;1H\n\nmiddle"
           "\x1b[r\x1b[1;1H\x1bM\x1bMtop\x1b[2S\x1b[T\x1b[9S"}}},
        {"the alternate screen leaves the history alone",
         {{"a\r\nb\r\nc\r\nd\x1b[?1049hx\r\ny\r\nz\r\nw\r\nv\r\nu\x1b[?1049lback\r\n\r\n"}}},
        {"selective erase keeps protected cells",
         {{"ab\x1b[1\"qCD\x1b[0\"qef\r\nghij\x1b[1;1H\x1b[?K\x1b[?2J"}}},
        {"resized rows push and take back lines, columns clip",
         {{colours}, {"", 2, 20}, {"more\r\n", 0, 0}, {"", 6, 12}, {"\xe4\xb8\xad\xe6\x96\x87 tail", 0, 0},
          {"", 3, 30}, {"", 8, 9}}},
        {"a reset", {{"abc\x1b[41m\r\nxyz\x1b" "cq"}}},
        {"a reset on the alternate screen", {{"abc\r\n\x1b[?1049hxyz\x1b" "cq"}, {"\x1b[?1049lback", 0, 0}}},
        {"a reversed screen", {{"ab\x1b[7mc\x1b[?5h"}}},
        // e + U+0301, a Devanagari cluster, a wide base with a mark, more
        // marks than a cell keeps, and a mark at the right edge.
        {"combining characters",
         {{"e\xcc\x81 \xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\xbf \xe4\xb8\xad\xcc\x88 "
           "a\xcc\x80\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86\x1b[1;20Hz\xcc\xa3\r\n"
           "\x1b[31mo\xcc\x88\x1b[0m\r\n\r\n\r\n\r\n"},
          {"", 8, 20}}},
        {"a full history drops its oldest and gives back its newest",
         {{many_lines}, {"", 9, 16}, {"\x1b[7mlast\x1b[27m\r\n", 0, 0}, {"", 6, 25}}},
    };
    for (const Case& c : cases) {
        // Each case starts with a new pair of screens, so no history or pen carries over.
        Screen screen(4, 20, {});
        Reference ref(4, 20);
        int rows = 4, cols = 20;
        for (const Step& step : c.steps) {
            // Both sides get the new size before either is fed, and rows and cols are kept for the
            // comparison loop.
            if (step.rows) {
                rows = step.rows;
                cols = step.cols;
                screen.resize(rows, cols);
                ref.resize(rows, cols);
            }
            screen.feed(step.bytes);
            ref.feed(step.bytes);
        }
        // Stops here if the sizes differ, since the loop below uses one history size to index both
        // sides.
        ASSERT_EQ(screen.history_size(), ref.history_size()) << c.name;
        EXPECT_EQ(screen.modes().alt_screen, ref.alt_screen()) << c.name;
        // Runs from the oldest history line to the last screen row at the present width, so lines
        // stored under another width are compared as they now read.
        for (int line = -ref.history_size(); line < rows; ++line)
            for (int col = 0; col < cols; ++col)
                EXPECT_TRUE(same_cell(screen.buffer_cell(line, col), ref.cell(line, col)))
                    << c.name << " at " << line << "," << col << ": " << describe(screen.buffer_cell(line, col))
                    << " vs " << describe(ref.cell(line, col));
    }
}

TEST(VtermScreen, PaletteCubeAndGreys) {
    Rgb ansi[16] = {};
    // The first 16 colours come from the caller's array; the cube and greys are computed, so
    // leaving the rest black does not matter.
    ansi[4] = {1, 2, 3};
    EXPECT_EQ(palette_color(4, ansi), (Rgb{1, 2, 3}));
    EXPECT_EQ(palette_color(16, ansi), (Rgb{0, 0, 0}));
    EXPECT_EQ(palette_color(196, ansi), (Rgb{255, 0, 0}));
    EXPECT_EQ(palette_color(231, ansi), (Rgb{255, 255, 255}));
    EXPECT_EQ(palette_color(232, ansi), (Rgb{8, 8, 8}));
    EXPECT_EQ(palette_color(255, ansi), (Rgb{238, 238, 238}));
}

TEST(VtermScreen, CursorShapesFollowDecscusr) {
    Fixture f;
    EXPECT_EQ(f.screen.cursor_shape(), CursorShape::Block);
    struct Case {
        const char* seq;
        CursorShape want;
    };
    // Shapes come in pairs, a blinking and a steady one: 3 and 4 underline, 5 and 6 bar. Both map
    // to one shape here, and 0 gives the default block.
    for (const Case& c : {Case{"\x1b[6 q", CursorShape::Bar}, Case{"\x1b[4 q", CursorShape::Underline},
                          Case{"\x1b[5 q", CursorShape::Bar}, Case{"\x1b[2 q", CursorShape::Block},
                          Case{"\x1b[3 q", CursorShape::Underline}, Case{"\x1b[0 q", CursorShape::Block}}) {
        f.feed(c.seq);
        // Skips the escape so that the message prints as plain text.
        EXPECT_EQ(f.screen.cursor_shape(), c.want) << c.seq + 1;
    }
    // The bar is set first, since after the last case the shape was already a block and the reset
    // would prove nothing.
    f.feed("\x1b[6 q\x1b" "c");
    EXPECT_EQ(f.screen.cursor_shape(), CursorShape::Block) << "a reset";
}

}  // namespace
}  // namespace nv::terminal
