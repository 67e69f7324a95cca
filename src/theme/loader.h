#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "theme/theme.h"

namespace nv {

// One loaded theme and its "style" object as compact JSON with sorted keys,
// which is what tells two copies of one theme apart from two themes.
struct ThemeEntry {
    Theme theme;
    std::string style_json;
    // Where it came from: 0 built in, 1 imported from Zed, 2 the user's.
    std::uint8_t source = 0;
};

using ThemeList = std::vector<ThemeEntry>;

}  // namespace nv

namespace nv::theme {

inline constexpr std::string_view kDefaultThemeName = "Ovrel One Dark";

// The built-in theme family files, in load order.
std::span<const std::string_view> builtin_theme_files();

// The program's own copy of a built-in file (none for other names).
std::optional<std::string_view> builtin_theme_text(std::string_view file_name);

// Cleans, parses and converts one theme-family text, appending every theme
// whose name and style text are both new to the list. A text that yields
// nothing adds nothing.
void parse_theme_family(ThemeList& list, std::string_view text);

// Every ".json" file directly in the folder, in byte order of the names.
// Unlistable folders and unreadable or non-UTF-8 files are skipped.
void load_theme_dir(ThemeList& list, const std::string& folder);

// The listing entries whose extension is exactly "json".
std::vector<std::string> collect_json_files(std::span<const std::string> listing);

// For every entry, the entry joined with "themes" when that is a folder.
std::vector<std::string> collect_themes_dirs(std::span<const std::string> listing);

// The folders searched after the built-in files, in order: the Zed editor's
// theme folder, the "themes" folder of each installed Zed extension (sorted),
// the Zed extensions folder itself, then `config_dir` joined with "themes".
// Folders that cannot be determined are left out; missing ones are kept
// (loading them adds nothing).
std::vector<std::string> theme_search_dirs(std::string_view config_dir);

// The whole theme list: the built-ins (or their developer replacements),
// then every searched folder. Earlier sources win over later duplicates.
ThemeList load_all_themes(std::string_view config_dir);

// A copy of the theme named `name`, else of "Ovrel One Dark", else (when a
// developer replacement dropped it) the program's own copy of it.
Theme find_theme(const ThemeList& list, std::string_view name);

// The user's colour overrides laid over a theme: a `cursor_color` that
// parses replaces the caret colour, and the valid `rainbow_colors`, when at
// least one is valid, replace the bracket colours. Invalid texts change
// nothing.
Theme apply_theme_overrides(Theme theme, const std::optional<std::string>& cursor_color,
                            std::span<const std::string> rainbow_colors);

// The folder named by NORVALEN_DEV when it has "assets/themes".
std::optional<std::string> dev_assets_dir();

// The text of `file_name` in the developer folder's "assets/themes", when
// there is one and the file reads as UTF-8.
std::optional<std::string> read_dev_theme_file(std::string_view file_name);

}  // namespace nv::theme
