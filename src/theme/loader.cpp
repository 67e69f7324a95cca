/*
 * Builds the list of themes from built-in files and folders, and picks one from it by name.
 * load_all_themes feeds each text through parse_theme_family, which appends to the list passed
 * along, so load order decides which of two duplicates stays. find_theme then copies an entry out,
 * and apply_theme_overrides adjusts a copy, leaving the list as it was. Missing folders,
 * unreadable files and texts that do not parse are passed over without an error.
 */
#include "theme/loader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "embedded/theme_assets.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "theme/lenient_json.h"
#include "theme/zed.h"
#include "util/json.h"
#include "util/utf8.h"

namespace nv::theme {

namespace {

namespace fs = std::filesystem;

// compiled_in_default looks for kDefaultThemeName in the first entry, so putting another file in
// front sends it to the empty-style fallback unless that file holds the name.
constexpr std::array<std::string_view, 8> kBuiltinFiles = {
    "ovrel-one-dark.json", "one-dark.json",  "one-light.json",   "drracket.json",
    "catppuccin.json",     "gruvbox.json",   "tokyo-night.json", "github-light.json",
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Names of the entries of a folder, as full paths; empty when unlistable.
std::vector<std::string> list_dir(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    // increment(ec) reports a read error through ec instead of throwing, so a folder that fails
    // midway still gives the entries read so far.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(it->path().string());
    }
    return out;
}

bool is_dir(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::optional<std::string> read_utf8_file(const std::string& path) {
    auto bytes = platform::read_config_file(path);
    if (!bytes || !utf8::valid(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::optional<std::string> data_home() {
    if (auto v = platform::env_text("XDG_DATA_HOME"); v && v->starts_with('/')) return v;
    if (auto home = platform::home_dir()) return platform::join(*home, ".local/share");
    return std::nullopt;
}

// Fills a list of its own from the embedded text, so the result does not depend on developer files
// or on what the caller's list holds.
Theme compiled_in_default() {
    ThemeList own;
    if (auto text = builtin_theme_text(kBuiltinFiles[0])) parse_theme_family(own, *text);
    for (const ThemeEntry& e : own) {
        if (e.theme.name == kDefaultThemeName) return e.theme;
    }
    // Only reachable with a damaged build; the empty style still gives a
    // complete theme.
    return *from_zed_theme_json(
        json::Value{{"name", std::string(kDefaultThemeName)}, {"style", json::Value::object()}});
}

}  // namespace

std::span<const std::string_view> builtin_theme_files() { return kBuiltinFiles; }

// The name is checked against kBuiltinFiles first, so an embedded asset outside that list cannot
// be reached here.
std::optional<std::string_view> builtin_theme_text(std::string_view file_name) {
    if (std::find(kBuiltinFiles.begin(), kBuiltinFiles.end(), file_name) == kBuiltinFiles.end())
        return std::nullopt;
    const auto* f = theme_assets::find_embedded(file_name);
    if (!f) return std::nullopt;
    return f->bytes;
}

void parse_theme_family(ThemeList& list, std::string_view text) {
    std::string cleaned = strip_trailing_commas(text);
    std::string_view body = cleaned;
    // The cleaning step passes a byte order mark through, so it is removed here, before parsing.
    if (body.starts_with(kBom)) body.remove_prefix(kBom.size());
    auto doc = json::parse(body, {.duplicates = json::Duplicates::last_wins});
    if (!doc || !doc->is_object()) return;
    auto themes = doc->find("themes");
    if (themes == doc->end() || !themes->is_array()) return;
    for (const json::Value& element : *themes) {
        auto converted = from_zed_theme_json(element);
        if (!converted) continue;
        // at() finds the key because from_zed_theme_json accepts only elements with an object
        // under "style". The replace handler writes invalid UTF-8 as replacement characters
        // instead of throwing.
        std::string style = element.at("style").dump(
            -1, ' ', false, nlohmann::detail::error_handler_t::replace);
        // Either match is enough. If the list holds A with style S, then A with style T and B with
        // style S are both skipped, while B with T is added. Themes appended earlier from this
        // same text are compared too.
        bool duplicate = std::any_of(list.begin(), list.end(), [&](const ThemeEntry& e) {
            return e.theme.name == converted->name || e.style_json == style;
        });
        if (!duplicate) list.push_back(ThemeEntry{std::move(*converted), std::move(style)});
    }
}

std::vector<std::string> collect_json_files(std::span<const std::string> listing) {
    std::vector<std::string> out;
    for (const std::string& entry : listing) {
        // The match is case-sensitive and needs a stem: "a.json" passes, "a.JSON" and a file named
        // just ".json" do not.
        if (fs::path(entry).extension() == ".json") out.push_back(entry);
    }
    return out;
}

std::vector<std::string> collect_themes_dirs(std::span<const std::string> listing) {
    std::vector<std::string> out;
    for (const std::string& entry : listing) {
        std::string dir = platform::join(entry, "themes");
        if (is_dir(dir)) out.push_back(std::move(dir));
    }
    return out;
}

void load_theme_dir(ThemeList& list, const std::string& folder) {
    std::vector<std::string> listing = list_dir(folder);
    std::vector<std::string> files = collect_json_files(listing);
    // Directory iteration has no fixed order; sorting makes it repeatable which of two duplicates
    // is kept.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        // A folder named like "x.json" passes the extension test and is dropped here.
        if (is_dir(file)) continue;
        if (auto text = read_utf8_file(file)) parse_theme_family(list, *text);
    }
}

std::vector<std::string> theme_search_dirs(std::string_view config_dir) {
    std::vector<std::string> dirs;
    if (auto home = platform::home_dir()) dirs.push_back(platform::join(*home, ".config/zed/themes"));
    if (auto data = data_home()) {
        std::vector<std::string> listing =
            list_dir(platform::join(*data, "zed/extensions/installed"));
        std::vector<std::string> ext = collect_themes_dirs(listing);
        std::sort(ext.begin(), ext.end());
        dirs.insert(dirs.end(), ext.begin(), ext.end());
    }
    if (auto config = platform::config_home())
        dirs.push_back(platform::join(*config, "zed/extensions/installed"));
    // This entry must stay last: load_all_themes recognises the user's own folder by its position
    // alone.
    dirs.push_back(platform::join(config_dir, "themes"));
    return dirs;
}

ThemeList load_all_themes(std::string_view config_dir) {
    ThemeList list;
    for (std::string_view file : kBuiltinFiles) {
        // The choice is made file by file. A developer copy that reads but does not parse adds
        // nothing, and the embedded text is not tried in its place.
        if (auto dev = read_dev_theme_file(file)) {
            parse_theme_family(list, *dev);
        } else if (auto own = builtin_theme_text(file)) {
            parse_theme_family(list, *own);
        }
    }
    // Every folder but the program's own "themes" is Zed's.
    const std::vector<std::string> dirs = theme_search_dirs(config_dir);
    for (std::size_t d = 0; d < dirs.size(); ++d) {
        // Loading only appends, so the entries from this index on came from this folder. With 12
        // themes before and 3 new ones, indices 12 to 14 get the source, and the built-ins keep 0.
        const std::size_t before = list.size();
        load_theme_dir(list, dirs[d]);
        const std::uint8_t source = d + 1 == dirs.size() ? 2 : 1;
        for (std::size_t i = before; i < list.size(); ++i) list[i].source = source;
    }
    return list;
}

Theme find_theme(const ThemeList& list, std::string_view name) {
    for (const ThemeEntry& e : list) {
        if (e.theme.name == name) return e.theme;
    }
    for (const ThemeEntry& e : list) {
        if (e.theme.name == kDefaultThemeName) return e.theme;
    }
    return compiled_in_default();
}

Theme apply_theme_overrides(Theme theme, const std::optional<std::string>& cursor_color,
                            std::span<const std::string> rainbow_colors) {
    if (cursor_color) {
        if (auto c = parse_hex_color(*cursor_color)) theme.cursor = *c;
    }
    std::vector<Color> rainbow = parse_hex_colors(rainbow_colors);
    // Assigned only when something parsed, so an override cannot leave the theme with an empty
    // rainbow.
    if (!rainbow.empty()) theme.rainbow = std::move(rainbow);
    return theme;
}

std::optional<std::string> dev_assets_dir() {
    // Nothing is kept here between calls, so load_all_themes repeats this lookup for each built-in
    // file.
    auto dev = platform::env_text("NORVALEN_DEV");
    if (!dev) return std::nullopt;
    if (!is_dir(platform::join(*dev, "assets/themes"))) return std::nullopt;
    return dev;
}

std::optional<std::string> read_dev_theme_file(std::string_view file_name) {
    auto dev = dev_assets_dir();
    if (!dev) return std::nullopt;
    return read_utf8_file(platform::join(platform::join(*dev, "assets/themes"), file_name));
}

}  // namespace nv::theme
