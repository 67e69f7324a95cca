#include "terminal/vterm_screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nv::terminal {
namespace {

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
    const std::string input =
        "\x1b[?1;1004;1006h\x1b[?1007h\x1b[?2004h\x1b[?1000h"
        "\x1b[2mD\x1b[8mH\x1b[22mh\x1b[28mN"
        "\x1b[38;5;2mG\x1b[38;2;8;2;2mR\x1b[0m"
        "\x1b]2;split title\x1b\\";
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
    f.feed("\x1b[2m\x1b" "7\x1b[0m\x1b[1;5HA\x1b" "8B");
    EXPECT_FALSE(f.screen.buffer_cell(0, 4).dim);
    EXPECT_EQ(f.screen.buffer_cell(0, 0).ch, U'B');
    EXPECT_TRUE(f.screen.buffer_cell(0, 0).dim);
}

TEST(VtermScreen, QueriesAnswerTheThemeAndTitleReportsStaySilent) {
    Fixture f;
    f.screen.set_query_colors({{4, Rgb{1, 2, 3}}, {257, Rgb{0xff, 0x80, 0}}});
    f.screen.set_cell_pixels(10, 20);
    f.feed("\x1b]4;4;#aabbcc\x07");  // the program's own change is an override, not the answer
    f.feed("\x1b]4;4;?\x07\x1b]4;100;?\x1b\\\x1b]11;?\x07\x1b[14t\x1b[21t\x1b[20t\x1b[18t");
    EXPECT_EQ(f.replies,
              "\x1b]4;4;rgb:0101/0202/0303\x07"
              "\x1b]4;100;rgb:a0a0/a0a0/a0a0\x1b\\"
              "\x1b]11;rgb:ffff/8080/0000\x07"
              "\x1b[4;80;200t");
    EXPECT_EQ(f.screen.overrides().at(4), (Rgb{0xaa, 0xbb, 0xcc}));
    f.feed("\x1b]104\x07");
    EXPECT_TRUE(f.screen.overrides().empty());
}

TEST(VtermScreen, OversizedOscIsDroppedAndTheStreamGoesOn) {
    Fixture f;
    std::string big = "\x1b]2;" + std::string(Screen::kOscLimit + 10, 'x') + "\x07ok";
    f.feed(big);
    EXPECT_TRUE(f.titles.empty());
    EXPECT_EQ(row_text(f.screen, 0), "ok");
    f.feed("\x1b]2;small\x07");
    ASSERT_EQ(f.titles.size(), 1u);
    EXPECT_EQ(f.titles[0], "small");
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
    f.screen.set_selection({1, 5}, {0, 2});
    EXPECT_TRUE(f.screen.selected(0, 19));
    EXPECT_FALSE(f.screen.selected(1, 6));
    EXPECT_EQ(f.screen.selected_text(), "\xe6\x96\x87" "ab\nsecond");
    f.screen.clear_selection();
    EXPECT_EQ(f.screen.selected_text(), "");
}

TEST(VtermScreen, WordAndLineSelections) {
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
        {{0, 0}, K::Simple, "l"},
        {{1, 6}, K::Lines, "next line"},
    };
    for (const Case& c : cases) {
        f.screen.set_selection(c.at, c.at, c.kind);
        EXPECT_EQ(f.screen.selected_text(), c.text) << c.at.column;
        EXPECT_EQ(f.screen.selection_empty(), c.kind == K::Simple);
    }
    // A word selection dragged onto the next line grows to the word there.
    f.screen.set_selection({0, 9}, {0, 9}, K::Word);
    f.screen.extend_selection({1, 1});
    EXPECT_EQ(f.screen.selected_text(), "foo-bar) \xe4\xb8\xad\xe6\x96\x87x\nnext");
    // Dragging back past the anchor keeps the anchor.
    f.screen.set_selection({0, 3}, {0, 3});
    EXPECT_TRUE(f.screen.selection_empty());
    f.screen.extend_selection({0, 0});
    EXPECT_EQ(f.screen.selected_text(), "ls -");
}

TEST(VtermScreen, DeviceAnswersComeFromLibvterm) {
    Fixture f;
    f.feed("abc\x1b[6n");
    EXPECT_EQ(f.replies, "\x1b[1;4R");
}

TEST(VtermScreen, PaletteCubeAndGreys) {
    Rgb ansi[16] = {};
    ansi[4] = {1, 2, 3};
    EXPECT_EQ(palette_color(4, ansi), (Rgb{1, 2, 3}));
    EXPECT_EQ(palette_color(16, ansi), (Rgb{0, 0, 0}));
    EXPECT_EQ(palette_color(196, ansi), (Rgb{255, 0, 0}));
    EXPECT_EQ(palette_color(231, ansi), (Rgb{255, 255, 255}));
    EXPECT_EQ(palette_color(232, ansi), (Rgb{8, 8, 8}));
    EXPECT_EQ(palette_color(255, ansi), (Rgb{238, 238, 238}));
}

}  // namespace
}  // namespace nv::terminal
