/*
 * Checks the frame's calculations without opening a window: dock rectangles, shortcuts, toasts,
 * frame statistics, dropped paths, the welcome screen and the editor's place and font size. Inputs
 * are mostly plain values, and expected numbers follow from sizes, margins and limits. Some calls
 * change what they are given: compute_window_layout writes limited side dock sizes back into the
 * Layout, dispatch_shortcuts consumes matched presses, and record_frame adds to its FrameStats, so
 * checks on these have to follow the call.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL_keycode.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/documents.h"
#include "ui/app_window.h"
#include "ui/central_area.h"
#include "ui/frame_ui.h"
#include "ui/tab_strip.h"
#include "ui/welcome.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using kit::KeyEvent;
using kit::Modifiers;
using kit::Rect;

// ---- Geometry --------------------------------------------------------------

Layout docks(bool left, bool right, bool bottom) {
    Layout l;
    l.left = DockState{left, 260, {PanelItem{PanelItem::Kind::Files}}, 0};
    l.right = DockState{right, 420, {PanelItem{PanelItem::Kind::Interactions}}, 0};
    l.bottom = DockState{bottom, 220, {PanelItem{PanelItem::Kind::Problems}}, 0};
    return l;
}

TEST(FrameLayoutTest, DockSizeLimits) {
    // Each size and width goes to both clamps, with one expected result per side. The minimum wins
    // over the 0.45 share: 0.45 × 300 is 135, yet the left dock stays at 180 and the right at 280.
    struct Case {
        float size, width, left, right;
    };
    // At the minimum window width the working region is 748 wide: each side
    // dock may reach 0.45 * 748 = 336.6, and never gets below its minimum.
    const Case cases[] = {
        {1000, 748, 336.6f, 336.6f},
        {100, 748, 180, 280},
        {250, 748, 250, 280},
        {100, 300, 180, 280},   // minimums even when nothing is left in between
        {900, 2000, 900, 900},
        {1000, 2000, 900, 900},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ui::frame::clamp_left_size(c.size, c.width), c.left, 1e-3) << c.size << " in " << c.width;
        EXPECT_NEAR(ui::frame::clamp_right_size(c.size, c.width), c.right, 1e-3) << c.size << " in " << c.width;
    }
    // The bottom dock: a stored 50 is drawn 120 high; the upper limit is 70 %.
    EXPECT_FLOAT_EQ(ui::frame::bottom_draw_height(50, 800), 120);
    EXPECT_FLOAT_EQ(ui::frame::bottom_draw_height(700, 800), 560);
    // 70 % of 100 would be 70, below the 120 minimum; here the upper limit is 140 instead.
    EXPECT_FLOAT_EQ(ui::frame::bottom_draw_height(700, 100), 140);
    EXPECT_FLOAT_EQ(ui::frame::ease_out_cubic(0.5f), 0.875f);
}

TEST(FrameLayoutTest, StripsCardsAndCentralColumn) {
    Layout l = docks(true, true, true);
    l.bottom.size = 50;
    // The three numbers say how far the left, right and bottom docks have slid in, before easing.
    // With a margin of 6, the left card runs from 6 to 266 and its splitter to 272, where the
    // central column starts.
    auto f = ui::frame::compute_window_layout(ImVec2(1480, 940), l, {1, 1, 1});
    EXPECT_FLOAT_EQ(f.title_bar.max.y, 46);
    EXPECT_FLOAT_EQ(f.status_bar.min.y, 940 - 32);
    EXPECT_FLOAT_EQ(f.working.min.x, 6);
    EXPECT_FLOAT_EQ(f.working.max.x, 1474);
    ASSERT_TRUE(f.left && f.right && f.bottom);
    EXPECT_FALSE(f.below);
    EXPECT_FLOAT_EQ(f.left->card.min.x, 6);
    EXPECT_FLOAT_EQ(f.left->card.max.x, 266);
    EXPECT_FLOAT_EQ(f.left->splitter.max.x, 272);
    EXPECT_FLOAT_EQ(f.right->card.min.x, 1474 - 420);
    EXPECT_FLOAT_EQ(f.right->splitter.min.x, 1474 - 426);
    EXPECT_FLOAT_EQ(f.bottom->card.height(), 120) << "a stored 50 is drawn 120 high";
    EXPECT_FLOAT_EQ(f.bottom->card.min.x, 272);
    EXPECT_FLOAT_EQ(f.bottom->card.max.x, 1474 - 426);
    EXPECT_FLOAT_EQ(f.central.min.x, 272);
    EXPECT_FLOAT_EQ(f.central.max.x, 1474 - 426);
    EXPECT_FLOAT_EQ(f.central.min.y, 46);
    EXPECT_FLOAT_EQ(f.central.max.y, f.bottom->splitter.min.y);
    EXPECT_FLOAT_EQ(l.bottom.size, 50) << "the bottom size is limited only when drawn";

    // A closing left dock slides out at its full width and is gone once at
    // most one point of it shows.
    l = docks(true, false, false);
    // Inverts the easing: t is about 0.206, and 1 - (1 - t)³ gives 0.5, so 130 of the 260 points
    // show.
    float t = 1.0f - std::cbrt(1.0f - 0.5f);  // eased to one half
    f = ui::frame::compute_window_layout(ImVec2(1480, 940), l, {t, 0, 0});
    ASSERT_TRUE(f.left);
    EXPECT_NEAR(f.left->card.width(), 260, 1e-3);
    // The card keeps its full width while the clip narrows, and the central column follows the
    // clip rather than the card.
    EXPECT_NEAR(f.left->clip.width(), 130, 1e-2);
    EXPECT_NEAR(f.central.min.x, 6 + 130 + 6, 1e-2);
    EXPECT_FLOAT_EQ(f.central.max.x, 1474) << "no right dock, no right splitter";
    // 0.001 eases to about 0.003, which would show 0.78 of 260 points. The splitter goes with the
    // dock, so the column starts at the margin again.
    f = ui::frame::compute_window_layout(ImVec2(1480, 940), l, {0.001f, 0, 0});
    EXPECT_FALSE(f.left);
    EXPECT_FLOAT_EQ(f.central.min.x, 6);
}

TEST(FrameLayoutTest, InteractionsBelowAndMinimumWindow) {
    Layout l = docks(false, true, true);
    l.interactions_below = true;
    l.right.size = 2000;
    auto f = ui::frame::compute_window_layout(ImVec2(1480, 940), l, {0, 1, 1});
    EXPECT_FALSE(f.right) << "the right panels move below";
    ASSERT_TRUE(f.below && f.bottom);
    const float H = 940 - 46 - 32;
    // Placed below, the right dock's size serves as a height, limited to 60 % of the space between
    // title and status bars: 0.6 × 862 = 517.2. The size is read after the call, but even limited
    // to 0.45 × 1468 = 660.6 it is larger.
    EXPECT_NEAR(f.below->card.height(), std::min(l.right.size, 0.6f * H), 1e-3);
    EXPECT_FLOAT_EQ(f.below->card.max.y, f.bottom->splitter.min.y);
    EXPECT_FLOAT_EQ(f.central.max.y, f.below->splitter.min.y);

    // 760 wide, both side docks at their largest: about 63 points remain.
    l = docks(true, true, false);
    l.left.size = l.right.size = 5000;
    f = ui::frame::compute_window_layout(ImVec2(760, 480), l, {1, 1, 0});
    // Unlike the bottom size, the side sizes are written back, so the stored 5000 is gone after
    // the call. The 12 taken off below is two splitters of 6.
    EXPECT_NEAR(l.left.size, 336.6f, 1e-3);
    EXPECT_NEAR(l.right.size, 336.6f, 1e-3);
    EXPECT_NEAR(f.central.width(), 748 - 2 * 336.6f - 12, 1e-2);
}

// ---- Shortcuts -------------------------------------------------------------

kit::KeyEvent key(int k, bool ctrl = false, bool shift = false, bool alt = false) {
    // ctrl fills two of the four modifier flags, the second and the last. down is left at its
    // default, which counts as a press; a release has to clear it.
    kit::KeyEvent e;
    e.key = k;
    e.mods = kit::Modifiers{alt, ctrl, shift, ctrl};
    return e;
}

TEST(ShortcutTest, MostModifiersFirstAndExactShiftForOtherKeys) {
    struct Case {
        const char* what;
        kit::KeyEvent press;
        std::vector<Command> expected;
    };
    // Ctrl+Shift+P must not be taken for Ctrl+P, so the chord with more modifiers goes first. An
    // extra Shift is not ignored for = or F8: those presses match nothing.
    const Case cases[] = {
        {"Ctrl+Shift+P", key(SDLK_p, true, true), {Command::Palette}},
        {"Ctrl+P", key(SDLK_p, true), {Command::QuickOpen}},
        {"Ctrl+Shift+S", key(SDLK_s, true, true), {Command::SaveAs}},
        {"Ctrl+Tab", key(SDLK_TAB, true), {Command::NextTab}},
        {"Ctrl+Shift+Tab", key(SDLK_TAB, true, true), {Command::PrevTab}},
        {"Ctrl+Alt+Tab", key(SDLK_TAB, true, false, true), {Command::NextProject}},
        {"Ctrl+=", key(SDLK_EQUALS, true), {Command::ZoomIn}},
        {"Ctrl+Shift+= (shift not asked for)", key(SDLK_EQUALS, true, true), {}},
        {"F8", key(SDLK_F8), {Command::NextProblem}},
        {"Shift+F8", key(SDLK_F8, false, true), {}},
        {"Ctrl+Alt+;", key(SDLK_SEMICOLON, true, false, true), {Command::CommentOutWithDatum}},
        {"P alone", key(SDLK_p), {}},
        {"Ctrl+Q (no shortcut)", key(SDLK_q, true), {}},
    };
    for (const Case& c : cases) {
        // A new list per case keeps the press at index 0, the one consumed() is asked about. A
        // press that matches nothing stays free for others to handle.
        kit::EventList events;
        events.push(c.press);
        EXPECT_EQ(ui::frame::dispatch_shortcuts(events, {}), c.expected) << c.what;
        EXPECT_EQ(events.consumed(0), !c.expected.empty()) << c.what << ": a matched press is taken";
    }
}

TEST(ShortcutTest, ConsumedPressesFocusAndRepeats) {
    // A press a view already handled runs nothing.
    kit::EventList events;
    events.push(key(SDLK_s, true));
    events.consume(0);
    EXPECT_TRUE(ui::frame::dispatch_shortcuts(events, {}).empty());

    // Two presses in one frame run the command once and are both taken.
    events.clear();
    events.push(key(SDLK_s, true));
    events.push(key(SDLK_s, true));
    EXPECT_EQ(ui::frame::dispatch_shortcuts(events, {}), std::vector<Command>{Command::Save});
    EXPECT_TRUE(events.consumed(0) && events.consumed(1));

    // What a focused terminal or Vim editor keeps is tested through the
    // frame's own order: TerminalInput.ThePaletteChordOpensThePalette… and
    // AppFrame.TheVimEditorKeepsCtrlChordsButThePalettes.

    // Releases are not presses; Escape is seen even when taken.
    events.clear();
    kit::KeyEvent up = key(SDLK_s, true);
    up.down = false;
    events.push(up);
    EXPECT_TRUE(ui::frame::dispatch_shortcuts(events, {}).empty());
    EXPECT_FALSE(ui::frame::escape_pressed(events));
    // The release sits at index 0, so Escape is at index 1, the one consumed next.
    events.push(key(SDLK_ESCAPE));
    events.consume(1);
    EXPECT_TRUE(ui::frame::escape_pressed(events));
}

// ---- Notices, statistics, drops ------------------------------------------

TEST(ToastStackTest, NewestAtTheBottomEightApart) {
    // Heights go in oldest first and rectangles come back in the same order. Stacked upward from
    // 768 - 48 = 720, the newest covers 682 to 720, the next 614 to 674 and the oldest 566 to 606.
    auto r = ui::frame::toast_stack(kit::Rect{{0, 0}, {1000, 768}}, {40, 60, 38});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FLOAT_EQ(r[2].max.y, 768 - 48) << "the newest sits just above the status bar";
    EXPECT_FLOAT_EQ(r[2].max.x, 1000 - 16);
    EXPECT_FLOAT_EQ(r[2].height(), 38);
    EXPECT_FLOAT_EQ(r[1].max.y, r[2].min.y - 8);
    EXPECT_FLOAT_EQ(r[0].max.y, r[1].min.y - 8);
    EXPECT_FLOAT_EQ(r[0].width(), ui::frame::kToastWidth);
}

TEST(ToastStackTest, EachKindHasItsGlyphAndColour) {
    Theme theme;
    theme.info = Color{1, 2, 3, 255};
    theme.success = Color{4, 5, 6, 255};
    theme.error = Color{7, 8, 9, 255};
    const struct {
        ToastKind kind;
        char32_t glyph;
        Color color;
    } cases[] = {{ToastKind::Info, 0xE88E, theme.info},
                 {ToastKind::Success, 0xF0BE, theme.success},
                 {ToastKind::Error, 0xF8B6, theme.error}};
    for (const auto& c : cases) {
        const ui::frame::ToastIcon icon = ui::frame::toast_icon(c.kind, theme);
        EXPECT_EQ(static_cast<std::uint32_t>(icon.glyph), static_cast<std::uint32_t>(c.glyph));
        EXPECT_EQ(icon.color, c.color);
    }
}

TEST(FrameStatsTest, DurationsAndTheTwoSecondWindow) {
    using std::chrono::nanoseconds;
    // The largest unit that leaves at least 1 is used and trailing zeros are dropped, so 999 stays
    // in ns and 1000 becomes 1µs.
    EXPECT_EQ(ui::frame::format_duration(std::chrono::microseconds(1500)), "1.5ms");
    EXPECT_EQ(ui::frame::format_duration(nanoseconds(16'666'667)), "16.666667ms");
    EXPECT_EQ(ui::frame::format_duration(std::chrono::seconds(2)), "2s");
    EXPECT_EQ(ui::frame::format_duration(nanoseconds(999)), "999ns");
    EXPECT_EQ(ui::frame::format_duration(nanoseconds(1000)), "1µs");
    EXPECT_EQ(ui::frame::format_duration(nanoseconds(0)), "0ns");

    FrameStats w;
    auto t0 = FrameStats::Clock::time_point{} + std::chrono::hours(1);
    std::optional<std::string> line;
    for (int i = 0; i < 4; ++i) {
        // Frames 0.5 s apart; the third has the longest UI pass, the atlas
        // fills, then drops once by more than five points.
        float fill = i == 3 ? 0.2f : 0.3f + 0.1f * i;
        line = ui::frame::record_frame(w, t0 + std::chrono::milliseconds(500 * i),
                                       std::chrono::microseconds(i == 2 ? 3000 : 1000), 0.004f, i == 1 ? 2 : 0, fill);
        EXPECT_FALSE(line) << i;
    }
    line = ui::frame::record_frame(w, t0 + std::chrono::milliseconds(2000), std::chrono::microseconds(1000), 0.002f, 0,
                                   0.2f);
    ASSERT_TRUE(line);
    // Five frames make up the line: UI passes 1 + 1 + 3 + 1 + 1 = 7 ms, average 1.4; CPU 4 × 4 + 2
    // = 18 ms, average 3.6. The atlas goes 0.3, 0.4, 0.5, 0.2, 0.2, and the one fall of 0.3 counts
    // as the reset.
    EXPECT_EQ(*line,
              "frame stats: 2 fps | ui avg 1.4ms max 3ms | frame cpu avg 3.6ms max 4.0ms | longest gap 500ms | 2 "
              "scroll events | font atlas 20% full, 1 resets\n");
    EXPECT_EQ(w.frames, 0u);
    EXPECT_FALSE(w.window_start);
    EXPECT_TRUE(w.last_frame_at) << "the gap to the next window's first frame still counts";
    EXPECT_FLOAT_EQ(w.atlas_fill, 0.2f);
}

TEST(DropTest, FoldersOpenAsProjectsOthersAsFiles) {
    // mkdtemp writes the final name over the Xs, so it needs a buffer it can change.
    std::string tmpl = (fs::temp_directory_path() / "nv-drop-XXXXXX").string();
    fs::path dir = ::mkdtemp(tmpl.data());
    std::ofstream(dir / "a.rkt") << "#lang racket\n";
    EXPECT_EQ(ui::frame::drop_action(dir.string()), ui::frame::DropAction::OpenProject);
    EXPECT_EQ(ui::frame::drop_action((dir / "a.rkt").string()), ui::frame::DropAction::OpenFile);
    EXPECT_EQ(ui::frame::drop_action((dir / "gone.rkt").string()), ui::frame::DropAction::OpenFile)
        << "unreadable metadata: the open reports it";
    EXPECT_EQ(ui::frame::drop_action(""), ui::frame::DropAction::Skip);
    fs::remove_all(dir);
}

// ---- Welcome screen and central area ---------------------------------------

TEST(WelcomeTest, ColumnButtonsAndRecentLists) {
    // The column is the area less 24 on each side, up to 560 wide, and centred. The top is 12 % of
    // the height: 72 of 600, while 200 would give 24 and is raised to 36.
    auto c = welcome::column(kit::Rect{{0, 0}, {400, 600}});
    EXPECT_FLOAT_EQ(c.width, 352);
    EXPECT_FLOAT_EQ(c.left, 24);
    EXPECT_FLOAT_EQ(c.top, 72);
    c = welcome::column(kit::Rect{{100, 50}, {1100, 250}});
    EXPECT_FLOAT_EQ(c.width, 560);
    EXPECT_FLOAT_EQ(c.left, 320);
    EXPECT_FLOAT_EQ(c.top, 50 + 36) << "at least 36 below the top";

    // Buttons stand in two columns, (560 - 10) / 2 = 275 wide, with rows 52 + 10 = 62 apart. Index
    // 3 is on the right of the second row.
    kit::Rect b3 = welcome::action_rect(c, 3);
    EXPECT_FLOAT_EQ(b3.min.x, 320 + 275 + 10);
    EXPECT_FLOAT_EQ(b3.min.y, c.top + 92 + 62);
    EXPECT_FLOAT_EQ(b3.height(), 52);
    ASSERT_EQ(welcome::action_buttons().size(), 4u);
    EXPECT_EQ(welcome::action_buttons()[3].command, Command::Palette);

    // With the top at 100 the buttons end at 100 + 92 + 62 + 52 = 306; the first heading comes 32
    // lower, at 338, and its rows start at 354.
    c = welcome::Column{0, 560, 100};
    auto empty = welcome::plan_recents(c, 2000, 0, 0);
    EXPECT_EQ(empty.empty_note, 344.0f);
    EXPECT_FALSE(empty.projects_heading || empty.files_heading);

    auto ten = welcome::plan_recents(c, 2000, 10, 3);
    EXPECT_EQ(ten.projects_heading, 338.0f);
    ASSERT_EQ(ten.project_rows.size(), 6u) << "only the first six";
    EXPECT_FLOAT_EQ(ten.project_rows[1], 354 + 34);
    EXPECT_EQ(ten.files_heading, 354.0f + 6 * 34 + 16);
    EXPECT_EQ(ten.file_rows.size(), 3u);
    EXPECT_FALSE(ten.empty_note);

    auto files_only = welcome::plan_recents(c, 2000, 0, 2);
    EXPECT_EQ(files_only.files_heading, 338.0f) << "files take the projects' place, without the gap";
    EXPECT_FLOAT_EQ(files_only.file_rows[0], 354);

    // A short area: the files' heading needs 60 points below it, rows end
    // at least 10 above the bottom.
    auto short_area = welcome::plan_recents(c, 338 + 60, 0, 6);
    EXPECT_FALSE(short_area.files_heading);
    // The area ends at 430, so rows may reach 420. They are 32 high and 34 apart: 354 to 386 and
    // 388 to 420 just fit, a third would end at 454.
    auto some = welcome::plan_recents(c, 338 + 16 + 32 * 2 + 2 + 10, 0, 6);
    ASSERT_TRUE(some.files_heading);
    EXPECT_EQ(some.file_rows.size(), 2u);
}

TEST(CentralAreaTest, EditorFontSizeAndRectangle) {
    // The setting is kept within 8 to 48 and the zoomed size within 6 to 60: 30 × 2.5 = 75 becomes
    // 60, and 8 × 0.5 = 4 becomes 6.
    EXPECT_FLOAT_EQ(central::editor_font_size(30, 2.5f), 60);
    EXPECT_FLOAT_EQ(central::editor_font_size(8, 0.5f), 6);
    EXPECT_FLOAT_EQ(central::editor_font_size(100, 1), 48);
    EXPECT_FLOAT_EQ(central::editor_font_size(4, 2), 16) << "the setting is clamped before the zoom";
    EXPECT_FLOAT_EQ(central::editor_font_size(14, 1.25f), 17.5f);
    // The editor is inset by 1 at the sides, 40 at the top and 5 at the bottom.
    kit::Rect e = central::editor_rect(kit::Rect{{10, 20}, {510, 420}});
    EXPECT_FLOAT_EQ(e.min.x, 11);
    EXPECT_FLOAT_EQ(e.min.y, 60);
    EXPECT_FLOAT_EQ(e.max.x, 509);
    EXPECT_FLOAT_EQ(e.max.y, 415);
}

}  // namespace
}  // namespace nv
