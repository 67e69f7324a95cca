// The ☰ main menu, the recent-projects menu, the title bar and the project
// tab bar: their models headless, and their clicks in a headless frame.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/documents.h"
#include "app_frame_fixture.h"
#include "editor_view/chrome_style.h"
#include "kit/command_icons.h"
#include "kit/icons.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"
#include "ui/language_label.h"
#include "ui/main_menu.h"
#include "ui/project_tab_bar.h"
#include "ui/title_bar.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Reduces a menu to label and shortcut pairs in table order, so that a whole menu can be compared
// in one check. An unknown title gives an empty list.
std::vector<std::pair<std::string, std::string>> labels_and_shortcuts(std::string_view title) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : chrome::menu_items(title)) out.emplace_back(e.label, e.shortcut);
    return out;
}

// The sizes catch an added or lost entry in any of the five menus. File and Go are then compared
// in full, the others at their ends and at chosen rows.
TEST(MainMenu, FiveMenusInTableOrderWithTheirShortcutTexts) {
    EXPECT_EQ(chrome::menu_items("File").size(), 14u);
    EXPECT_EQ(chrome::menu_items("Racket").size(), 27u);
    EXPECT_EQ(chrome::menu_items("View").size(), 16u);
    EXPECT_EQ(chrome::menu_items("Go").size(), 9u);
    EXPECT_EQ(chrome::menu_items("App").size(), 7u);

    auto file = labels_and_shortcuts("File");
    // Holds all fourteen File entries, so the comparison fixes the whole menu and its order. An
    // empty second string means that the row shows no shortcut.
    std::vector<std::pair<std::string, std::string>> file_head = {
        {"Revert to Saved", ""}, {"Save Interactions As…", ""}, {"Print…", ""}, {"New File", "Ctrl+N"},
        {"New Folder…", ""},     {"Open File…", "Ctrl+O"},      {"Open Folder…", "Ctrl+Shift+O"},
        {"Save", "Ctrl+S"},      {"Save As…", "Ctrl+Shift+S"},  {"Save All", "Ctrl+Alt+S"},
        {"Close Tab", "Ctrl+W"}, {"Reopen Closed Tab", "Ctrl+Shift+T"}, {"Close Folder", ""},
        {"Show in Explorer", ""}};
    EXPECT_EQ(file, file_head);

    auto go = labels_and_shortcuts("Go");
    std::vector<std::pair<std::string, std::string>> go_all = {
        {"Command Palette", "Ctrl+Shift+P"}, {"Go to File…", "Ctrl+P"}, {"Go to Line…", "Ctrl+G"},
        {"Go to Definition in File…", "Ctrl+Shift+."}, {"Next Tab", "Ctrl+Tab"},
        {"Previous Tab", "Ctrl+Shift+Tab"}, {"Next Project Tab", "Ctrl+Alt+Tab"},
        {"Previous Project Tab", "Ctrl+Alt+Shift+Tab"}, {"Next Problem", "F8"}};
    EXPECT_EQ(go, go_all);

    auto app = labels_and_shortcuts("App");
    EXPECT_EQ(app.front().first, "Report a Problem…");
    EXPECT_EQ(app[1], (std::pair<std::string, std::string>{"Settings", "Ctrl+,"}));
    // Index 5 of seven rows, directly before the last one.
    EXPECT_EQ(app[5].first, "Restart to Update");
    EXPECT_EQ(app.back().first, "What's New");

    // Key names for keys without a symbol of their own; symbols otherwise.
    struct Case {
        const char* menu;
        const char* label;
        const char* shortcut;
    };
    // Slash and semicolon are spelled out as names, while the period, equals sign, minus and
    // backquote appear as the character itself. "Run with Profiling" stands for a row without a
    // shortcut.
    for (const Case& c : {Case{"Racket", "Comment Out with a Box", "Ctrl+Alt+Slash"},
                          Case{"Racket", "Comment Out with #;", "Ctrl+Alt+Semicolon"},
                          Case{"Racket", "Break", "Ctrl+."}, Case{"Racket", "Run Tests", "Ctrl+Alt+T"},
                          Case{"Racket", "Run with Profiling", ""}, Case{"View", "Zoom In", "Ctrl+="},
                          Case{"View", "Zoom Out", "Ctrl+-"}, Case{"View", "Reset Zoom", "Ctrl+0"},
                          Case{"View", "Focus Definitions", "Ctrl+1"}, Case{"View", "New Terminal", "Ctrl+`"},
                          Case{"View", "Toggle Interactions Panel", "Ctrl+E"}}) {
        auto items = labels_and_shortcuts(c.menu);
        auto it = std::find_if(items.begin(), items.end(), [&](auto& p) { return p.first == c.label; });
        // Has to be an ASSERT: the next check dereferences `it`, which is not allowed at the end
        // of the list.
        ASSERT_NE(it, items.end()) << c.label;
        EXPECT_EQ(it->second, c.shortcut) << c.label;
    }
    auto racket = labels_and_shortcuts("Racket");
    EXPECT_EQ(racket.front().first, "Run");
    EXPECT_EQ(racket.back().first, "Show Installed Packages");
}

// Titles match by letter case and full length: "Racket " with its trailing space finds nothing,
// and neither does the empty title.
TEST(MainMenu, OnlyExactTitlesHaveItems) {
    for (std::string_view t : {"file", "FILE", "", "Help", "Racket "}) {
        EXPECT_TRUE(chrome::menu_items(t).empty()) << t;
    }
    for (std::string_view t : chrome::kMenuTitles)
        for (const auto& e : chrome::menu_items(t)) EXPECT_NE(e.label, "Toggle Vim Mode");
    // The main menu has one row per title with that menu's entries as children, so "Go" carries
    // the same nine rows that menu_items gives.
    kit::menu::Model m = chrome::main_menu_model();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[3].label, "Go");
    EXPECT_EQ(m[3].children.size(), 9u);
}

// Builds `n` projects in newest-first order, ten seconds apart: p0 at 1000, p1 at 990, p11 at 890.
// The times are unsigned, so 10 * i must not exceed `newest`, which by default allows i up to 100.
std::vector<RecentProject> recents(int n, std::uint64_t newest = 1000) {
    std::vector<RecentProject> out;
    for (int i = 0; i < n; ++i) out.push_back({"/work/p" + std::to_string(i), newest - 10 * i});
    return out;
}

// Open projects are left out before the limit is counted. With p0 open and a limit of 10 the list
// runs from p1 to p10, not from p1 to p9.
TEST(RecentProjects, NewestNotOpenUpToTheLimit) {
    auto list = recents(12);
    auto ten = chrome::collect_recent_projects(list, {}, 10);
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten.front().path, "/work/p0");
    EXPECT_EQ(ten.back().path, "/work/p9");

    // The open newest one is skipped and the list fills up from older ones;
    // a trailing separator does not hide the match.
    auto next = chrome::collect_recent_projects(list, {"/work/p0/"}, 10);
    ASSERT_EQ(next.size(), 10u);
    EXPECT_EQ(next.front().path, "/work/p1");
    EXPECT_EQ(next.back().path, "/work/p10");

    // Two ways to an empty list: a limit of zero, and a list whose projects are all open.
    EXPECT_TRUE(chrome::collect_recent_projects(list, {}, 0).empty());
    EXPECT_TRUE(chrome::collect_recent_projects(recents(2), {"/work/p0", "/work/p1"}, 10).empty());
    // Letter case counts.
    EXPECT_EQ(chrome::collect_recent_projects(recents(1), {"/WORK/p0"}, 10).size(), 1u);
}

// A menu has the heading, its project rows, a separator and "Open Folder…", so n projects give n +
// 3 rows and two give five. With no projects a note that cannot be chosen takes their place, which
// makes four.
TEST(RecentProjects, MenuRowsAgesAndEmptyState) {
    auto empty = chrome::recent_projects_menu_model({}, 5000);
    ASSERT_EQ(empty.model.size(), 4u);
    EXPECT_EQ(empty.model[0].label, "RECENT PROJECTS");
    EXPECT_FALSE(empty.model[0].choosable());
    EXPECT_EQ(empty.model[1].label, "No recent projects");
    EXPECT_FALSE(empty.model[1].choosable());
    EXPECT_TRUE(empty.model[2].separator);
    EXPECT_EQ(empty.model[3].label, "Open Folder…");

    // The ages are 90 and 120 seconds before the given time of 5000. Minutes are rounded down, so
    // 90 seconds read "1 minute ago" and 120 read "2 minutes ago".
    std::vector<RecentProject> list = {{"/home/dev/src/game", 5000 - 90}, {"/", 5000 - 120}};
    auto menu = chrome::recent_projects_menu_model(list, 5000);
    ASSERT_EQ(menu.model.size(), 5u);
    EXPECT_EQ(menu.model[1].label, "game");
    EXPECT_EQ(menu.model[1].shortcut, "1 minute ago");
    EXPECT_EQ(menu.model[2].label, "") << "a root has no last component";
    EXPECT_EQ(menu.model[2].shortcut, "2 minutes ago");
    // The root has an empty label but remains a real project, so its row must still be choosable.
    EXPECT_TRUE(menu.model[2].choosable());

    // The heading and the ages are small and in the placeholder colour; the
    // names, the empty note and "Open Folder…" keep the menu's own look.
    const kit::menu::Item& header = menu.model[0];
    EXPECT_FLOAT_EQ(header.label_size, 11.0f);
    EXPECT_TRUE(header.label_placeholder);
    // Rows 1 and 2 are the projects. A label size of 0 means that no size of its own is set, while
    // the age beside it is set to 12.
    for (size_t row : {1u, 2u}) {
        const kit::menu::Item& entry = menu.model[row];
        EXPECT_FLOAT_EQ(entry.shortcut_size, 12.0f) << row;
        EXPECT_TRUE(entry.shortcut_placeholder) << row;
        EXPECT_FLOAT_EQ(entry.label_size, 0.0f) << row;
        EXPECT_FALSE(entry.label_placeholder) << row;
    }
    for (const kit::menu::Item* plain : {&empty.model[1], &empty.model[3], &menu.model[4]}) {
        EXPECT_FLOAT_EQ(plain->label_size, 0.0f) << plain->label;
        EXPECT_FALSE(plain->label_placeholder) << plain->label;
        EXPECT_FALSE(plain->shortcut_placeholder) << plain->label;
    }

    // The menus take the placeholder and selected colours from the theme.
    Theme theme;
    // The two colours differ from each other and in each channel, so a mixed-up role or swapped
    // red and blue would show.
    theme.text_placeholder = Color::rgb(0x12, 0x34, 0x56);
    theme.text_muted = Color::rgb(0x65, 0x43, 0x21);
    const kit::menu::Style style = menu_style(theme);
    EXPECT_EQ(style.placeholder, kit::Rgba::opaque(0x12, 0x34, 0x56));
    EXPECT_EQ(style.muted, kit::Rgba::opaque(0x65, 0x43, 0x21));
    // The selected colour is not a plain theme field; it goes through ChromeColors, so the
    // expected value is derived the same way.
    EXPECT_EQ(style.selected, rgba_of(ChromeColors::from_theme(theme).selected));
}

// The home folder is passed in, so the result does not depend on the machine. It must match whole
// path components: /home/devx is not inside /home/dev. A trailing separator on the home is
// ignored, and the home folder itself stays written out.
TEST(DisplayPath, HomeBecomesTilde) {
    struct Case {
        const char* path;
        // Without a value the path is shown unchanged.
        std::optional<std::string_view> home;
        const char* shown;
    };
    for (const Case& c : {Case{"/home/dev/src/game", "/home/dev", "~/src/game"},
                          Case{"/home/dev/src/game", "/home/dev/", "~/src/game"},
                          Case{"/home/devx/src", "/home/dev", "/home/devx/src"},
                          Case{"/home/dev", "/home/dev", "/home/dev"},
                          Case{"/opt/x", "/home/dev", "/opt/x"},
                          Case{"/home/dev/a", std::nullopt, "/home/dev/a"},
                          Case{"C:\\Users\\dev\\src\\game", "C:\\Users\\dev", "~/src\\game"}})
        EXPECT_EQ(projects::display_path_in(c.path, c.home), c.shown) << c.path;
}

TEST(ProjectTabBar, SlotsRowAndNewButton) {
    // W - 34 = 1000 with 3 tabs: slots are capped at 200.
    auto g = chrome::tab_bar_geometry(kit::Rect{{100, 0}, {1134, 46}}, 3, false);
    EXPECT_FLOAT_EQ(g.slot_width, 200.0f);
    EXPECT_FLOAT_EQ(g.new_button_left, 100 + 604.0f);
    EXPECT_FLOAT_EQ(g.row_top, 9.0f);
    EXPECT_FLOAT_EQ(g.center_y, 23.0f);
    // With What's New open and W - 34 = 500: four slots of 125.
    auto w = chrome::tab_bar_geometry(kit::Rect{{0, 0}, {534, 46}}, 3, true);
    EXPECT_EQ(w.slots, 4u);
    EXPECT_FLOAT_EQ(w.slot_width, 125.0f);
    // No lower bound and no negative width.
    EXPECT_FLOAT_EQ(chrome::tab_bar_geometry(kit::Rect{{0, 0}, {20, 46}}, 2, false).slot_width, 0.0f);

    // x = 130 lies in the second slot, which runs from 125 to 250. The row reaches from y = 9 to
    // 37 with both ends counted, so 38 misses. The four slots end at 500, so 520 is on none of
    // them.
    EXPECT_EQ(chrome::hovered_slot(w, ImVec2(130, 9)), 1u);
    EXPECT_EQ(chrome::hovered_slot(w, ImVec2(130, 37)), 1u);
    EXPECT_EQ(chrome::hovered_slot(w, ImVec2(130, 38)), std::nullopt);
    EXPECT_EQ(chrome::hovered_slot(w, ImVec2(520, 20)), std::nullopt);
    EXPECT_EQ(chrome::hovered_slot(w, std::nullopt), std::nullopt);

    // A drag left of the bar stays at slot 0. 260 / 125 gives slot 2, and 450 would give slot 3
    // but is held at 2, the last of three projects.
    EXPECT_EQ(chrome::drag_target(w, -50, 3), 0u);
    EXPECT_EQ(chrome::drag_target(w, 260, 3), 2u);
    EXPECT_EQ(chrome::drag_target(w, 450, 3), 2u) << "never onto the What's New slot";
}

// A separator belongs between two quiet slots. It is dropped when the slot before it or the one
// after it is active or hovered, and behind the last slot. With slot 1 active that removes the
// ones after 0 and 1.
TEST(ProjectTabBar, SeparatorsAvoidActiveAndHovered) {
    // Four slots, slot 1 active.
    EXPECT_FALSE(chrome::separator_after(0, 4, 1, std::nullopt));
    EXPECT_FALSE(chrome::separator_after(1, 4, 1, std::nullopt));
    EXPECT_TRUE(chrome::separator_after(2, 4, 1, std::nullopt));
    EXPECT_FALSE(chrome::separator_after(3, 4, 1, std::nullopt)) << "no next slot";
    // Hovering slot 3 or slot 2 touches the separator between them; hovering slot 0 does not.
    EXPECT_FALSE(chrome::separator_after(2, 4, 1, 3u));
    EXPECT_FALSE(chrome::separator_after(2, 4, 1, 2u));
    EXPECT_TRUE(chrome::separator_after(2, 4, 1, 0u));

    // If the first argument is false, no close button is offered whatever the rest says. If it is
    // true, a second tab or either of the last two flags is enough.
    EXPECT_FALSE(chrome::close_offered(true, 1, false, false)) << "a lone empty folderless tab";
    EXPECT_TRUE(chrome::close_offered(true, 1, false, true));
    EXPECT_TRUE(chrome::close_offered(true, 1, true, false));
    EXPECT_TRUE(chrome::close_offered(true, 2, false, false));
    EXPECT_FALSE(chrome::close_offered(false, 2, true, true));
}

TEST(TitleBar, TogglesRunStateAndBand) {
    // A fresh Layout has its docks closed, so opening the left one gives one open and two shut
    // toggles to compare.
    Layout l;
    l.left.open = true;
    auto t = chrome::dock_toggles(l);
    // The toggles come in the order right, bottom, left, which is also their order from the
    // window's right edge inwards.
    EXPECT_EQ(t[0].command, Command::ToggleRightPanel);
    EXPECT_EQ(t[0].tooltip, "Toggle Right Sidebar (Ctrl+E)");
    EXPECT_EQ(t[2].tooltip, "Toggle Left Sidebar (Ctrl+B)");
    // Each toggle shows its dock's state by its glyph alone: the "close"
    // picture while open, the "open" one while shut.
    EXPECT_EQ(t[2].glyph, 0xF717u);  // left_panel_close
    EXPECT_EQ(t[0].glyph, 0xF704u);  // right_panel_open
    EXPECT_EQ(t[1].glyph, 0xF729u);  // bottom_panel_open
    l.left.open = false;
    l.right.open = l.bottom.open = true;
    auto flipped = chrome::dock_toggles(l);
    EXPECT_EQ(flipped[2].glyph, 0xF716u);
    EXPECT_EQ(flipped[0].glyph, 0xF705u);
    EXPECT_EQ(flipped[1].glyph, 0xF72Au);
    // `t` was taken before the layout changed and must still describe the old state.
    EXPECT_TRUE(t[2].open);
    EXPECT_FALSE(t[0].open || t[1].open);

    // Right to left from the inner edge at 790: toggles 2 apart, then 8 to
    // the separator, 8 to Run/Stop and 8 to the chip.
    const auto g = chrome::right_group(kit::Rect{{10, 0}, {790, 46}});
    EXPECT_EQ(g.toggles, (std::array<float, 3>{760, 728, 696}));
    EXPECT_FLOAT_EQ(g.separator, 696 - 8 - 1);
    EXPECT_FLOAT_EQ(g.run, g.separator - 8 - 32);
    EXPECT_FLOAT_EQ(g.chip_right, g.run - 8);

    // One button serves both states; glyph, tooltip and command must change together, or a click
    // would not do what the picture shows.
    auto run = chrome::run_button_state(false);
    EXPECT_EQ(run.glyph, icons::kPlay);
    EXPECT_EQ(run.tooltip, "Run (Ctrl+R)");
    EXPECT_EQ(run.command, Command::Run);
    auto stop = chrome::run_button_state(true);
    EXPECT_EQ(stop.glyph, icons::kStop);
    EXPECT_EQ(stop.tooltip, "Stop (Ctrl+K)");
    EXPECT_EQ(stop.command, Command::Kill);

    kit::Rect bar{{0, 0}, {800, 46}};
    // The second argument moves the left edge from 10 to 4 and leaves the right inset of 10 alone.
    EXPECT_FLOAT_EQ(chrome::title_bar_inner(bar, false).min.x, 10.0f);
    EXPECT_FLOAT_EQ(chrome::title_bar_inner(bar, true).min.x, 4.0f);
    EXPECT_FLOAT_EQ(chrome::title_bar_inner(bar, true).max.x, 790.0f);
    // The band starts 6 after the controls on the left and ends 16 before those on the right: 38 +
    // 6 = 44 and 500 - 16 = 484.
    auto band = chrome::project_tab_band(bar, 38, 500);
    ASSERT_TRUE(band);
    EXPECT_FLOAT_EQ(band->min.x, 44.0f);
    EXPECT_FLOAT_EQ(band->max.x, 484.0f);
    // A band of exactly 60 is refused and one of 61 is accepted, so a caller must be ready to get
    // none in a narrow window.
    EXPECT_FALSE(chrome::project_tab_band(bar, 38, 38 + 6 + 16 + 60));
    EXPECT_TRUE(chrome::project_tab_band(bar, 38, 38 + 6 + 16 + 61));
}

// Comments before the line are skipped, and several spaces shrink to one in the label. "#!racket"
// counts as a language line, "#language" does not. A "#lang" after code or inside a string is
// ignored, and the label falls back to "Racket".
TEST(LanguageChip, TheLabelReadsTheWholeLangLineBeforeAnyCode) {
    const struct {
        std::string_view text;
        std::string_view label;
    } cases[] = {
        {"#lang racket/base\n(+ 1 2)", "#lang racket/base"},
        {"#lang at-exp racket/base\n", "#lang at-exp racket/base"},
        {";; a comment\n#lang  htdp/bsl\n", "#lang htdp/bsl"},
        {"#| a block\ncomment |#\n#lang racket\n", "#lang racket"},
        {"#!racket\n(+ 1 2)\n", "#lang racket"},
        {"#language x", "Racket"},
        {"(define x 1)\n#lang x\n", "Racket"},
        {"(define s \"\n#lang x\")\n", "Racket"},
    };
    for (const auto& c : cases) {
        OpenDocument d{EditorView(std::string(c.text), 1)};
        EXPECT_EQ(racket_ui::language_short_label(d), c.label) << c.text;
    }
}

// A headless App drawn in an ImGui context: clicks on the title bar.
class TitleBarFrame : public testing::AppFrameFixture {
protected:
    void SetUp() override {
        // HOME points into the test's own folder, so paths under the home folder do not depend on
        // the user running the test.
        open_window("titlebar", ImVec2(1200, 800), [](const fs::path& root) { ::setenv("HOME", root.c_str(), 1); });
        app_->toasts.clear();
        frame();
    }
    // The folder is created first because canonical() fails on a path that does not exist. The
    // resolved path can then be compared directly with the roots the App stores.
    std::string folder(const std::string& name) {
        fs::create_directories(root_ / name);
        return fs::canonical(root_ / name).string();
    }
    kit::Rect band() {
        // The tab band as the title bar computes it for an empty window.
        kit::Rect bar{{0, 0}, {1200, 46}};
        return *chrome::project_tab_band(bar, 10 + 28 + 4, last_right_);
    }
    // Centre of row `row` of a menu level placed in `box`.
    static ImVec2 row_centre(const kit::Rect& box, const kit::menu::Style& s, size_t row) {
        return ImVec2((box.min.x + box.max.x) / 2, box.min.y + s.padding + s.row_height * (row + 0.5f));
    }

    float last_right_ = 0;
};

TEST_F(TitleBarFrame, MenuButtonOpensAFileSubmenuWhoseItemRunsAndCloses) {
    // The button's rectangle serves as the menu's anchor further down; its centre is the point
    // clicked next.
    const kit::Rect button{{10, 9}, {38, 37}};
    click(ImVec2(24, 23));
    const uint32_t id = [&] {
        // Ids are taken inside the root window.
        ImGui::NewFrame();
        ImGui::Begin("##norvalen-root");
        uint32_t v = kit::region::id(chrome::kMainMenuId);
        ImGui::End();
        ImGui::EndFrame();
        return v;
    }();
    ASSERT_TRUE(kit::menu::is_open(gui_, id));

    kit::menu::Style s = menu_style(app_->theme);
    // The App draws the menu with this minimum width. Without it the measured box could be
    // narrower, and the computed row centres would be off.
    s.min_width = chrome::kMainMenuWidth;
    const kit::Rect screen{{0, 0}, {1200, 800}};
    kit::menu::Model model = chrome::main_menu_model();
    kit::Rect box = kit::menu::place_below(button, kit::menu::measure(gui_.fonts(), model, s), screen);
    EXPECT_GE(box.width(), 260.0f);
    // Point at "File", then click "New File" (its fourth row) in the submenu.
    ImVec2 file = row_centre(box, s, 0);
    // The pointer rests on "File" for two frames, so the submenu has opened before the pointer
    // moves on to it.
    frame(file);
    frame(file);
    // The submenu is placed beside the row, not beside the whole box, so the row's rectangle is
    // the box narrowed by the padding on both sides.
    kit::Rect file_row{{box.min.x + s.padding, box.min.y + s.padding},
                       {box.max.x - s.padding, box.min.y + s.padding + s.row_height}};
    kit::Rect sub = kit::menu::place_beside(file_row, kit::menu::measure(gui_.fonts(), model[0].children, s), screen);
    EXPECT_GE(sub.width(), 260.0f) << "a submenu is at least as wide as the menu";
    ImVec2 new_file = row_centre(sub, s, 3);
    // A click made of three frames: move there, press, release. The second argument of frame() is
    // the left button.
    frame(new_file);
    frame(new_file, true);
    frame(new_file);
    // The new document shows that the command ran, and the closed menu that choosing in a submenu
    // also closes its parent.
    EXPECT_EQ(app_->documents.size(), 1u);
    EXPECT_FALSE(kit::menu::is_open(gui_, id));
}

TEST_F(TitleBarFrame, DragAndDoubleClickOnEmptyBarAskTheWindow) {
    // An empty stretch right of the "+" button.
    const ImVec2 empty(600, 23);
    frame(empty);
    // A press without movement must not start moving the window, as it may be the first half of a
    // double click.
    frame(empty, true);
    EXPECT_FALSE(gui_.window().start_move);
    // The shell clears requests after each frame; this one is read in-frame.
    ImGuiIO& io = ImGui::GetIO();
    // The button is still down from the last frame and the pointer is now 40 further right, which
    // makes this a drag.
    io.MousePos = ImVec2(640, 25);
    io.MouseDown[0] = true;
    ImGui::NewFrame();
    ui::draw_frame(*app_, gui_, 0.0);
    ImGui::EndFrame();
    gui_.next_frame();
    EXPECT_TRUE(gui_.window().start_move);
    // Clears the request by hand, since this frame did not go through the fixture. The frame after
    // it releases the button.
    gui_.window() = {};
    frame(ImVec2(640, 25));

    // Double click: maximise a normal window, restore a maximised one.
    auto double_click = [&](ImVec2 at) {
        // ImGui counts presses that are close in time and place as a double click. The long pause
        // keeps this pair from joining the clicks of an earlier call.
        next_dt_ = 1.0f;  // apart from the last clicks
        frame(at);
        frame(at, true);
        frame(at);
        io.MousePos = at;
        // The second press. Its frame is drawn by hand, so that the request can be read before it
        // is cleared.
        io.MouseDown[0] = true;
        ImGui::NewFrame();
        ui::draw_frame(*app_, gui_, 0.0);
        ImGui::EndFrame();
        gui_.next_frame();
        // Copied before the next frame, which releases the button and clears the requests.
        auto asked = gui_.window().set_maximized;
        frame(at);
        return asked;
    };
    gui_.window() = {};
    EXPECT_EQ(double_click(empty), std::optional<bool>(true));
    gui_.window() = {};
    // The request is the opposite of the current state, so a window marked as maximised asks for
    // false.
    gui_.window().maximized = true;
    EXPECT_EQ(double_click(empty), std::optional<bool>(false));
    gui_.window() = {};
    EXPECT_EQ(double_click(ImVec2(24, 23)), std::nullopt) << "the Menu button is a control";
}

TEST_F(TitleBarFrame, PlusMenuOpensTheEighthRecentProject) {
    std::vector<std::string> roots;
    for (int i = 0; i < 12; ++i) {
        roots.push_back(folder(fmt::format("p{}", i)));
        // Later folders get later times, so p11 is the newest and p0 the oldest.
        Recents::remember_at(app_->recents.projects, roots.back(), 1000 + i);
    }
    // Newest first: p11 .. p0; the eighth row is p4.
    frame();
    const kit::Rect bar{{0, 0}, {1200, 46}};
    // One tab is capped at 200, so the new button starts at 44 + 200 + 4 = 248 and its centre is
    // at 262. The right edge of 1100 does not affect this while the bar is wide enough for the
    // cap.
    auto g = chrome::tab_bar_geometry(kit::Rect{{44, 0}, {1100, 46}}, 1, false);
    const ImVec2 plus(g.new_button_left + 14, 23);
    click(plus);
    kit::menu::Style s = menu_style(app_->theme);
    s.min_width = chrome::kRecentMenuWidth;
    // Must give the same rows as the App's menu, since their texts decide the measured box. No
    // folder is open yet, so no project is left out.
    auto menu = chrome::recent_projects_menu_model(
        chrome::collect_recent_projects(app_->recents.projects, {}, 10), projects::now_seconds());
    kit::Rect anchor = g.new_button();
    kit::Rect box = kit::menu::place_below(anchor, kit::menu::measure(gui_.fonts(), menu.model, s), {{0, 0}, {1200, 800}});
    // Row 0 is the heading, so row 8 is the eighth project: p11 in row 1 down to p4 in row 8.
    ImVec2 eighth = row_centre(box, s, 8);
    frame(eighth);
    frame(eighth, true);
    frame(eighth);
    ASSERT_TRUE(app_->workspace);
    EXPECT_EQ(app_->workspace->root, roots[4]);
    // Read back from disk, which shows that opening the project moved it to the front of the saved
    // list as well as of the one in memory.
    Recents saved = Recents::load_from((root_ / "config" / "recent.json").string());
    ASSERT_FALSE(saved.projects.empty());
    EXPECT_EQ(saved.projects.front().path, roots[4]);
    (void)bar;
}

TEST_F(TitleBarFrame, MoveAndCloseInOneFrameCloseTheTabAskedFor) {
    std::string a = folder("a"), b = folder("b"), c = folder("c");
    app_->open_project(a);
    app_->open_project(b);
    app_->open_project(c);
    ASSERT_EQ(app_->project_tabs.size(), 3u);
    // Tabs are asked for by id because an index would no longer fit after the move.
    const uint64_t b_id = app_->project_tabs[1].id;
    ProjectTabRequests r;
    // The move is applied first: a, b, c becomes b, c, a. Closing b by its id then leaves c, a,
    // whereas closing index 1 would have taken c.
    r.move = {0, 2};
    r.close = b_id;
    app_->apply_project_tab_requests(r);
    ASSERT_EQ(app_->project_tabs.size(), 2u);
    EXPECT_EQ(app_->project_tabs[0].root, c);
    EXPECT_EQ(app_->project_tabs[1].root, a);
    EXPECT_EQ(app_->project_tabs[app_->current_project].root, c) << "the same project stays current";

    // A vanished id does nothing.
    r = {};
    r.close = b_id;
    r.activate = b_id;
    app_->apply_project_tab_requests(r);
    EXPECT_EQ(app_->project_tabs.size(), 2u);
}

TEST_F(TitleBarFrame, SummariesNamesAndUnsaved) {
    auto s = app_->project_tab_summaries();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].name, "Untitled");
    EXPECT_FALSE(s[0].unsaved);
    app_->new_file();
    // The text goes straight into the document, without key events; the unsaved mark has to follow
    // from the document's own state.
    app_->documents[0].editor.document.insert_text("x", false, false);
    EXPECT_TRUE(app_->project_tab_summaries()[0].unsaved);
    std::string p = folder("proj");
    // The untitled tab holds a document, so it stays and the project gets a second tab. An empty
    // one is taken over by the first project, which is why three opened projects make three tabs
    // in the test above.
    app_->open_project(p);
    s = app_->project_tab_summaries();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s[0].unsaved) << "a parked tab's documents count";
    EXPECT_EQ(s[1].name, "proj");
    EXPECT_EQ(s[1].root, p);
    // A root has no last component, so its whole path serves as the name. In other paths a
    // trailing separator is ignored.
    EXPECT_EQ(project_tab_name(std::string("/")), "/");
    EXPECT_EQ(project_tab_name(std::string("C:\\")), "C:\\");
    EXPECT_EQ(project_tab_name(std::string("/work/game/")), "game");
}

TEST_F(TitleBarFrame, OpeningAProjectRevealsFilesAndSwitchingFocusesTheEditor) {
    // Files in the closed bottom dock: the dock opens with Files active.
    app_->layout.left.items.clear();
    app_->layout.right.items.clear();
    // Files sits at index 1 while index 0 is active and the dock is shut, so both the dock and its
    // active panel have to change for the checks to pass.
    app_->layout.bottom.items = {PanelItem{PanelItem::Kind::Outline}, PanelItem{PanelItem::Kind::Files}};
    app_->layout.bottom.open = false;
    app_->layout.bottom.active = 0;
    app_->open_project(folder("one"));
    EXPECT_TRUE(app_->layout.bottom.open);
    EXPECT_EQ(app_->layout.bottom.active, 1u);
    // Files in no dock: appended to the left dock, which opens.
    app_->layout.bottom.items = {PanelItem{PanelItem::Kind::Outline}};
    app_->layout.left.open = false;
    app_->open_project(folder("two"));
    ASSERT_EQ(app_->layout.left.items.size(), 1u);
    EXPECT_EQ(app_->layout.left.items[0], PanelItem{PanelItem::Kind::Files});
    EXPECT_TRUE(app_->layout.left.open);

    app_->new_file();
    // Cleared by hand, so that a set flag at the end can come only from switching the projects.
    app_->documents[0].editor.focus_requested = false;
    // Project "two" is at index 1. Switching away parks its document, and switching back must
    // bring it back and ask for the focus.
    app_->switch_project(0);
    app_->switch_project(1);
    ASSERT_EQ(app_->documents.size(), 1u);
    EXPECT_TRUE(app_->documents[0].editor.focus_requested);
}


// Opening a restored project reveals Files; the saved layout still wins, so
// a session is restored as it was saved.
TEST_F(TitleBarFrame, RestoringASessionKeepsItsLayout) {
    Session s;
    s.layout = Layout::default_layout();
    // Both docks are shut in the saved layout, so a dock opened by revealing Files would show as a
    // difference.
    s.layout.left.open = false;
    s.layout.bottom.open = false;
    s.projects = {ProjectSession{folder("restored"), {}, 0}};
    app_->restore_session(s);
    ASSERT_TRUE(app_->workspace);
    // Compared with the saved layout after restored_layout, the form in which the App takes it
    // over.
    EXPECT_EQ(app_->layout, app::restored_layout(s.layout));
    EXPECT_FALSE(app_->layout.left.open);
}


TEST_F(TitleBarFrame, TabClicksMiddleClickAndWhatsNewTab) {
    std::string a = folder("ta"), b = folder("tb");
    app_->open_project(a);
    app_->open_project(b);
    ASSERT_EQ(app_->current_project, 1u);
    // Slots of 200 from x = 44.
    const ImVec2 first(144, 23), second(344, 23), third(544, 23);
    app_->run_command(Command::WhatsNew);
    frame();
    ASSERT_TRUE(app_->whats_new_active);
    // The current project's tab brings the project back; the page's tab stays.
    click(second);
    EXPECT_FALSE(app_->whats_new_active);
    EXPECT_TRUE(app_->whats_new_open);
    click(third);
    EXPECT_TRUE(app_->whats_new_active) << "the What's New tab shows its page";
    // A middle click on the What's New tab closes it; on a project tab it
    // closes that project.
    frame(third);
    // The third argument of frame() is the middle button; the press and its release need a frame
    // each.
    frame(third, false, true);
    frame(third);
    EXPECT_FALSE(app_->whats_new_open);
    // With two tabs the slots are still capped at 200, so the first project is found at the same
    // point as before.
    frame(first);
    frame(first, false, true);
    frame(first);
    ASSERT_EQ(app_->project_tabs.size(), 1u);
    // Tab 0 was folder "ta", so the one left over has to be "tb".
    EXPECT_EQ(app_->project_tabs[0].root, b);
}

}  // namespace
}  // namespace nv
