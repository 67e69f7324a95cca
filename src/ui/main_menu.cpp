#include "ui/main_menu.h"

#include <algorithm>

#include "kit/region.h"
#include "platform/fs.h"
#include "ui/project_tab_bar.h"
#include "util/utf8.h"

namespace nv::chrome {

std::string menu_shortcut_text(const Shortcut& s) {
    std::string text = commands::format_shortcut(s);
    std::string_view name;
    if (s.key == Key::Slash) name = "Slash";
    else if (s.key == Key::Semicolon) name = "Semicolon";
    if (name.empty()) return text;
    text.pop_back();  // the one-character symbol
    return text + std::string(name);
}

std::vector<MenuEntry> menu_items(std::string_view title) {
    std::vector<MenuEntry> out;
    for (const CommandInfo& row : commands::table()) {
        if (row.menu != title) continue;
        out.push_back(MenuEntry{std::string(row.label), row.command,
                                row.shortcut ? menu_shortcut_text(*row.shortcut) : std::string()});
    }
    return out;
}

std::vector<RecentProject> collect_recent_projects(const std::vector<RecentProject>& recent,
                                                   const std::vector<std::string>& open_roots, std::size_t limit) {
    std::vector<RecentProject> out;
    for (const RecentProject& entry : recent) {
        if (out.size() >= limit) break;
        bool open = std::any_of(open_roots.begin(), open_roots.end(),
                                [&](const std::string& root) { return platform::same_path(root, entry.path); });
        if (!open) out.push_back(RecentProject{entry.path, entry.opened_at});
    }
    return out;
}

kit::menu::Model main_menu_model() {
    kit::menu::Model model;
    for (std::string_view title : kMenuTitles) {
        kit::menu::Item menu;
        menu.label = std::string(title);
        for (MenuEntry& e : menu_items(title)) {
            kit::menu::Item item;
            item.label = std::move(e.label);
            item.shortcut = std::move(e.shortcut);
            menu.children.push_back(std::move(item));
        }
        model.push_back(std::move(menu));
    }
    return model;
}

namespace {

// The last component of a path; empty for a root ("/", "C:\").
std::string last_component(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    size_t cut = path.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (name.size() == 2 && name[1] == ':') return {};  // a bare drive
    return std::string(name);
}

}  // namespace

RecentMenu recent_projects_menu_model(const std::vector<RecentProject>& entries, std::uint64_t now) {
    RecentMenu menu;
    menu.entries = entries;
    kit::menu::Item header;
    header.label = "RECENT PROJECTS";
    header.enabled = false;
    header.label_size = kRecentHeaderSize;
    header.label_placeholder = true;
    menu.model.push_back(std::move(header));
    if (entries.empty()) {
        kit::menu::Item none;
        none.label = "No recent projects";
        none.enabled = false;
        menu.model.push_back(std::move(none));
    }
    for (const RecentProject& e : entries) {
        kit::menu::Item row;
        row.label = utf8::encode(utf8::decode(last_component(e.path)));
        row.shortcut = projects::relative_time_text_at(e.opened_at, now);
        row.shortcut_size = kRecentAgeSize;
        row.shortcut_placeholder = true;
        row.tooltip = projects::display_path(e.path);
        menu.model.push_back(std::move(row));
    }
    menu.model.push_back(kit::menu::Item::separator_line());
    kit::menu::Item open;
    open.label = "Open Folder…";
    menu.model.push_back(std::move(open));
    return menu;
}

void run_main_menu_choice(App& app, const kit::menu::Choice& choice) {
    if (choice.size() != 2 || choice[0] >= kMenuTitles.size()) return;
    std::vector<MenuEntry> items = menu_items(kMenuTitles[choice[0]]);
    if (choice[1] < items.size()) app.run_command(items[choice[1]].command);
}

void run_recent_menu_choice(App& app, const RecentMenu& menu, const kit::menu::Choice& choice) {
    if (choice.size() != 1) return;
    const size_t row = choice[0];
    if (row == menu.model.size() - 1) {
        app.run_command(Command::OpenFolder);
        return;
    }
    // Row 0 is the header; entries follow it.
    if (row >= 1 && row - 1 < menu.entries.size()) app.open_project(menu.entries[row - 1].path);
}

std::vector<std::string> open_project_roots(const App& app) {
    std::vector<std::string> roots;
    for (const ProjectTabSummary& s : app.project_tab_summaries())
        if (s.root) roots.push_back(*s.root);
    return roots;
}

void main_menu(App& app, kit::GuiContext& gui, const kit::RegionResponse& button, const kit::menu::Style& style) {
    kit::menu::Style s = style;
    s.min_width = kMainMenuWidth;
    const uint32_t id = kit::region::id(kMainMenuId);
    if (!button.primary_clicked() && !kit::menu::is_open(gui, id)) return;
    if (auto choice = kit::menu::menu_button(gui, id, button, main_menu_model(), s)) run_main_menu_choice(app, *choice);
}

void recent_projects_menu(App& app, kit::GuiContext& gui, const kit::RegionResponse& button,
                          const kit::menu::Style& style) {
    kit::menu::Style s = style;
    s.min_width = kRecentMenuWidth;
    const uint32_t id = kit::region::id(kRecentMenuId);
    if (!button.primary_clicked() && !kit::menu::is_open(gui, id)) return;
    RecentMenu menu = recent_projects_menu_model(
        collect_recent_projects(app.recents.projects, open_project_roots(app), kRecentMenuLimit),
        projects::now_seconds());
    if (auto choice = kit::menu::menu_button(gui, id, button, menu.model, s)) run_recent_menu_choice(app, menu, *choice);
}

}  // namespace nv::chrome
