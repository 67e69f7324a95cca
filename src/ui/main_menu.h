#pragma once

// The ☰ main menu and the "+" recent-projects menu of the title bar. The five
// menus are not a structure of their own: each is the run of command-table
// rows whose menu name equals its title, in table order, so a row added with
// one of these names shows up without further code.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "config/recents.h"
#include "kit/context.h"
#include "kit/menu.h"
#include "kit/region.h"

namespace nv::chrome {

inline constexpr std::array<std::string_view, 5> kMenuTitles = {"File", "Racket", "View", "Go", "App"};
inline constexpr float kMainMenuWidth = 260.0f;
inline constexpr float kRecentMenuWidth = 300.0f;
inline constexpr std::size_t kRecentMenuLimit = 10;
// The recent-projects menu's heading and ages, smaller than its names.
inline constexpr float kRecentHeaderSize = 11.0f;
inline constexpr float kRecentAgeSize = 12.0f;

struct MenuEntry {
    std::string label;
    Command command;
    std::string shortcut;  // empty without a shortcut
};

// A shortcut as the menus and the palette show it: like
// commands::format_shortcut, but keys that are punctuation without a symbol
// of their own in these texts keep their key name ("Ctrl+Alt+Slash").
std::string menu_shortcut_text(const Shortcut& s);

// The items of the menu titled `title` (byte-for-byte match of the row's
// menu name); empty for any other text.
std::vector<MenuEntry> menu_items(std::string_view title);

// Up to `limit` entries of `recent`, in list order, whose path is not one of
// `open_roots` (component-wise, "/" and "\" alike, case significant, no
// file-system access).
std::vector<RecentProject> collect_recent_projects(const std::vector<RecentProject>& recent,
                                                   const std::vector<std::string>& open_roots, std::size_t limit);

// The popup models. The main menu is five submenus; the recent-projects menu
// is a header row, one row per entry (name, age at the right), or "No recent
// projects", a separator and "Open Folder…"; heading and ages are drawn
// small in the placeholder colour.
kit::menu::Model main_menu_model();
struct RecentMenu {
    kit::menu::Model model;
    std::vector<RecentProject> entries;  // rows 1 .. entries.size()
};
RecentMenu recent_projects_menu_model(const std::vector<RecentProject>& entries, std::uint64_t now);

// Carries out a choice in the main menu: the menu has already closed.
void run_main_menu_choice(App& app, const kit::menu::Choice& choice);
// Carries out a choice in the recent-projects menu.
void run_recent_menu_choice(App& app, const RecentMenu& menu, const kit::menu::Choice& choice);

// The root folders of the open project tabs.
std::vector<std::string> open_project_roots(const App& app);

// The menus as popups: the main menu under the ☰ button, the recent-projects
// menu under the "+" button (each toggled by a click on its button).
void main_menu(App& app, kit::GuiContext& gui, const kit::RegionResponse& button, const kit::menu::Style& style);
void recent_projects_menu(App& app, kit::GuiContext& gui, const kit::RegionResponse& button,
                          const kit::menu::Style& style);

inline constexpr std::string_view kMainMenuId = "main-menu";
inline constexpr std::string_view kRecentMenuId = "recent-projects-menu";

}  // namespace nv::chrome
