/*
 * Checks how themes are gathered from built-in texts, Zed's folders and the program's own folder
 * into one ordered list. The fixture redirects the environment to a temporary tree, tests write
 * theme files there, and the loader's list is compared by name, style and source. Other tests call
 * the parser, lookup and override steps directly. Expected lists start from the built-in names, so
 * the order of that table matters throughout.
 */
#include "theme/loader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "theme/lenient_json.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Listed in load order, which tests below rely on by index: One Dark is at 1 and Gruvbox Dark at
// 7. A new built-in theme placed before either one shifts those positions.
const std::vector<std::string> kBuiltinNames = {
    "Ovrel One Dark", "One Dark",      "One Light",        "DrRacket Classic", "DrRacket Dark",
    "Catppuccin Mocha", "Catppuccin Latte", "Gruvbox Dark", "Tokyo Night",     "GitHub Light"};

// Keeps list order and repeats, so a comparison also catches a wrong order or a duplicate that
// slipped in.
std::vector<std::string> names(const ThemeList& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.theme.name);
    return out;
}

void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    // Binary mode keeps line endings, the byte order mark and invalid UTF-8 exactly as given.
    std::ofstream(p, std::ios::binary) << text;
}

// Both arguments are pasted in without escaping. The style must be JSON text, and the name must
// need no escapes; a test below uses this to plant a raw byte that is not UTF-8.
std::string family(std::string_view theme_name, std::string_view style) {
    return "{\"name\": \"F\", \"themes\": [{\"name\": \"" + std::string(theme_name) +
           "\", \"style\": " + std::string(style) + "}]}";
}

// Points every folder the loader looks at into a fresh temporary tree.
class ThemeFolders : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("nv-theme-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "NORVALEN_DEV"}) {
            const char* old = std::getenv(v);
            // An empty optional records that the variable was unset, so that TearDown can tell
            // this from an empty value.
            saved[v] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "xdgconfig").c_str(), 1);
        ::unsetenv("NORVALEN_DEV");
        // This folder is passed to the loader as an argument and is separate from XDG_CONFIG_HOME,
        // which points at "xdgconfig".
        config = (root / "config").string();
    }
    // Runs even when a fatal assertion ends the test body early, so the changed environment does
    // not leak into later tests.
    void TearDown() override {
        for (const auto& [k, v] : saved) {
            if (v) ::setenv(k.c_str(), v->c_str(), 1);
            else ::unsetenv(k.c_str());
        }
        fs::remove_all(root);
    }
    fs::path root;
    std::string config;
    std::map<std::string, std::optional<std::string>> saved;
};

TEST(BuiltinThemes, FilesHoldTheDocumentedFamilies) {
    struct Telling {
        const char* file;
        const char* family;
        const char* theme;
        const char* appearance;
        const char* background;
        const char* editor_bg;
        const char* text;
        const char* accent;
    };
    // One row per theme, not per file: drracket.json and catppuccin.json each appear twice because
    // they hold a dark and a light theme.
    const Telling rows[] = {
        {"ovrel-one-dark.json", "Ovrel One Dark", "Ovrel One Dark", "dark", "#0f1015", "#0f1015", "#d7dae0", "#61afef"},
        {"one-dark.json", "One", "One Dark", "dark", "#21252b", "#282c34", "#d7dae0", "#61afef"},
        {"one-light.json", "One Light", "One Light", "light", "#eaeaeb", "#fafafa", "#383a42", "#4078f2"},
        {"drracket.json", "DrRacket", "DrRacket Classic", "light", "#ececec", "#ffffff", "#1d1d1f", "#2a6ad8"},
        {"drracket.json", "DrRacket", "DrRacket Dark", "dark", "#1b1b1b", "#262626", "#e6e6e6", "#5fa8ff"},
        {"catppuccin.json", "Catppuccin", "Catppuccin Mocha", "dark", "#181825", "#1e1e2e", "#cdd6f4", "#89b4fa"},
        {"catppuccin.json", "Catppuccin", "Catppuccin Latte", "light", "#e6e9ef", "#eff1f5", "#4c4f69", "#1e66f5"},
        {"gruvbox.json", "Gruvbox", "Gruvbox Dark", "dark", "#1d2021", "#282828", "#ebdbb2", "#83a598"},
        {"tokyo-night.json", "Tokyo Night", "Tokyo Night", "dark", "#16161e", "#1a1b26", "#c0caf5", "#7aa2f7"},
        {"github-light.json", "GitHub", "GitHub Light", "light", "#f6f8fa", "#ffffff", "#1f2328", "#0969da"},
    };
    for (const Telling& r : rows) {
        SCOPED_TRACE(r.theme);
        auto text = theme::builtin_theme_text(r.file);
        ASSERT_TRUE(text.has_value());
        auto count = [&](std::string_view needle) {
            std::size_t n = 0;
            // Advancing by one byte from each hit counts every occurrence, and the loop ends when
            // find reports npos.
            for (auto at = text->find(needle); at != std::string_view::npos; at = text->find(needle, at + 1)) ++n;
            return n;
        };
        EXPECT_GT(count("\r\n"), 0u);
        // Equal counts mean that no line feed stands without a carriage return. The check above is
        // needed because a text with no line breaks would also give equal counts.
        EXPECT_EQ(count("\n"), count("\r\n"));
        // Parsed without the lenient cleaner, so built-in files must be strict JSON with no
        // comments or trailing commas.
        json doc = json::parse(*text);
        EXPECT_EQ(doc["$schema"], "https://zed.dev/schema/themes/v0.2.0.json");
        EXPECT_EQ(doc["name"], r.family);
        EXPECT_EQ(doc["author"], std::string_view(r.file) == "ovrel-one-dark.json"
                                     ? "Ovrel (based on One Dark Darker)" : "Halvex");
        // Points into doc, which has to stay alive and unchanged while the style is read.
        const json* t = nullptr;
        for (const auto& e : doc["themes"]) if (e["name"] == r.theme) t = &e;
        ASSERT_NE(t, nullptr);
        EXPECT_EQ((*t)["appearance"], r.appearance);
        const json& style = (*t)["style"];
        EXPECT_EQ(style["background"], r.background);
        EXPECT_EQ(style["editor.background"], r.editor_bg);
        EXPECT_EQ(style["text"], r.text);
        EXPECT_EQ(style["text.accent"], r.accent);
        bool ovrel = std::string_view(r.theme) == "Ovrel One Dark";
        // Counts the direct keys of the style object, where "players" and "syntax" are one key
        // each. Adding or removing a key in a built-in file means updating these totals.
        EXPECT_EQ(style.size(), ovrel ? 155u : 53u);
        EXPECT_EQ(style["players"].size(), ovrel ? 8u : 1u);
        EXPECT_EQ(style["syntax"].size(), ovrel ? 41u : 13u);
        EXPECT_EQ(style.contains("norvalen.window.background"), ovrel);
    }
    EXPECT_FALSE(theme::builtin_theme_text("nope.json").has_value());
}

TEST(BuiltinThemes, EmbeddedBytesMatchTheSourceFiles) {
    for (std::string_view file : theme::builtin_theme_files()) {
        // Opened in binary so that the CRLF line endings reach the comparison untouched.
        std::ifstream in(fs::path(NV_SOURCE_DIR) / "assets/themes" / file, std::ios::binary);
        std::string disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto embedded = theme::builtin_theme_text(file);
        ASSERT_TRUE(embedded.has_value()) << file;
        EXPECT_EQ(*embedded, disk) << file;
        // Reads the byte just past the view. A string_view does not promise a terminator there, so
        // this pins down that the embedded data supplies one.
        EXPECT_EQ(embedded->data()[embedded->size()], '\0') << file;
    }
}

TEST_F(ThemeFolders, BuiltinsAloneLoadInOrderAndKeepInvariants) {
    ThemeList list = theme::load_all_themes(config);
    EXPECT_EQ(names(list), kBuiltinNames);
    for (const ThemeEntry& e : list) {
        const Theme& t = e.theme;
        SCOPED_TRACE(t.name);
        // These surfaces must come out fully opaque, whatever alpha the theme file gave them.
        for (Color c : {t.background, t.surface, t.elevated_surface, t.panel, t.title_bar,
                        t.status_bar, t.tab_bar, t.tab_active, t.tab_inactive, t.toolbar,
                        t.editor_bg, t.gutter_bg, t.error_bg, t.warning_bg, t.info_bg,
                        t.success_bg, t.terminal.background}) {
            EXPECT_EQ(c.a, 255);
        }
        EXPECT_FALSE(t.rainbow.empty());
        // The stored style is compact JSON. The search covers string values as well, so a built-in
        // style value containing a space would fail here.
        EXPECT_EQ(e.style_json.find_first_of(" \n"), std::string::npos);
    }
    // Matches the file check above, where only this theme has the "norvalen.window.background"
    // key.
    EXPECT_TRUE(list[0].theme.window_bg.has_value());
    EXPECT_EQ(list[0].theme.background, *theme::parse_hex_color("#0f1015"));
}

TEST_F(ThemeFolders, SourcesLoadInOrderUnderTheDuplicateRule) {
    // Takes the style text as the loader stores it, so the copies written below match what
    // duplicates are compared against. The config path does not exist, which keeps user themes
    // out.
    const std::string gruvbox_style = [] {
        ThemeList l = theme::load_all_themes("/nonexistent");
        for (auto& e : l) if (e.theme.name == "Gruvbox Dark") return e.style_json;
        return std::string();
    }();
    ASSERT_FALSE(gruvbox_style.empty());

    write_file(root / "home/.config/zed/themes/z.json", family("Zed A", R"({"background": "#010101"})"));
    auto ext = root / "data/zed/extensions/installed";
    // ext2 is written before ext1, yet "Ext A" is expected first: the order follows the sorted
    // paths, not the order of creation.
    write_file(ext / "ext2/themes/x.json", family("Ext B", R"({"background": "#020202"})"));
    write_file(ext / "ext1/themes/x.json", family("Ext A", R"({"background": "#030303"})"));
    // An extension without a "themes" folder adds nothing and does not stop the others from
    // loading.
    fs::create_directories(ext / "ext3/no-themes-here");
    // This file lies directly in the installed folder, with no extension or "themes" folder around
    // it, and is still loaded.
    write_file(root / "xdgconfig/zed/extensions/installed/r.json", family("Roam", R"({"background": "#040404"})"));

    auto user = root / "config/themes";
    // A theme is dropped when either its name or its style is already in the list. Here a1 repeats
    // a name with a new style, a2 repeats a style under a new name, and a3 differs in both and
    // stays.
    write_file(user / "a1.json", family("Gruvbox Dark", R"({"background": "#050505"})"));
    write_file(user / "a2.json", family("Gruvbox Copy", gruvbox_style));
    json changed = json::parse(gruvbox_style);
    changed["background"] = "#060606";
    write_file(user / "a3.json", family("Gruvbox Changed", changed.dump()));
    // Trailing commas, comments and a byte order mark are all accepted.
    write_file(user / "b-lenient.json",
               "\xEF\xBB\xBF{// family\n \"themes\": [{\"name\": \"Lenient\", \"style\": {\"text\": \"#070707\",},},],}");
    // The closing bracket and brace of the outer levels are absent, so the file yields no theme at
    // all, not even the complete entry inside it.
    write_file(user / "c-broken.json", "{\"themes\": [{\"name\": \"Broken\", \"style\": {}}");
    write_file(user / "d-notutf8.json", family("Latin1 \xE9", "{}"));
    // "themes" must be an array; a single theme object in its place is ignored.
    write_file(user / "e-notlist.json", R"({"themes": {"name": "Obj", "style": {}}})");
    // The same style in another key order is a duplicate of the first.
    write_file(user / "f-order.json",
               R"({"themes": [{"name": "Order 1", "style": {"text": "#080808", "border": "#090909"}},
                              {"name": "Order 2", "style": {"border": "#090909", "text": "#080808"}},
                              {"name": 5, "style": {}}, {"name": "Order 3", "style": {"text": "#0a0a0a"}}]})");
    // Sorting goes by byte value, so the capital B puts this file ahead of a1.json and "Capital"
    // leads the user themes.
    write_file(user / "B-capital.json", family("Capital", R"({"text": "#0b0b0b"})"));
    // The extension must be exactly ".json" in lower case, at the end, with something before it;
    // this file and the next two each break one part of that.
    write_file(user / "g.JSON", family("Upper ext", R"({"text": "#0c0c0c"})"));
    write_file(user / "h.json.bak", family("Backup", R"({"text": "#0d0d0d"})"));
    write_file(user / ".json", family("Dot only", R"({"text": "#0e0e0e"})"));
    // A folder whose name ends in ".json" is neither read as a file nor searched, so "Inner" must
    // not appear.
    fs::create_directories(user / "sub.json");
    write_file(user / "sub.json/inner.json", family("Inner", R"({"text": "#0f0f0f"})"));

    ThemeList list = theme::load_all_themes(config);
    std::vector<std::string> want = kBuiltinNames;
    // "Order 3" is present although the entry before it has a number as its name: a bad entry is
    // skipped alone and the rest of its file still loads.
    for (const char* n : {"Zed A", "Ext A", "Ext B", "Roam", "Capital", "Gruvbox Changed", "Lenient",
                          "Order 1", "Order 3"})
        want.push_back(n);
    EXPECT_EQ(names(list), want);
    // The built-in entry is the one that stayed.
    EXPECT_EQ(list[7].style_json, gruvbox_style);
    // Where each came from: built in, Zed's folders, the program's own.
    for (const ThemeEntry& e : list) {
        const std::string& n = e.theme.name;
        // Source 1 stands for Zed's folders, 0 for built in and 2 for the program's own. "Gruvbox
        // Changed" gives 2, because the lookup needs the whole name to match.
        const int want_source = n == "Zed A" || n == "Ext A" || n == "Ext B" || n == "Roam" ? 1
                                : std::find(kBuiltinNames.begin(), kBuiltinNames.end(), n) != kBuiltinNames.end() ? 0
                                                                                                                   : 2;
        EXPECT_EQ(e.source, want_source) << n;
    }
}

TEST(ParseThemeFamily, IgnoresTextsThatYieldNothing) {
    ThemeList list;
    // The parser appends to the list it is given, so one shared list shows that none of these
    // texts adds an entry.
    for (const char* text : {"", "[]", "{}", R"({"themes": 3})", "{\"themes\": [", "/* only"})
        theme::parse_theme_family(list, text);
    EXPECT_TRUE(list.empty());
    theme::parse_theme_family(list, "{\"themes\": [1, {\"name\": \"A\", \"style\": {}}]} // end");
    EXPECT_EQ(names(list), std::vector<std::string>{"A"});
    // An empty style is enough for a theme; only the non-object entry before it was skipped.
    EXPECT_EQ(list[0].style_json, "{}");

    // Number kinds survive the file reader: only an integer weight is bold.
    theme::parse_theme_family(list, R"({"themes": [
        {"name": "W1", "style": {"syntax": {"keyword": {"color": "#111111", "font_weight": 700}}}},
        {"name": "W2", "style": {"syntax": {"keyword": {"color": "#111111", "font_weight": 700.0}}}}]})");
    // The two new themes follow "A", at indexes 1 and 2. Both must stay, so 700 and 700.0 may not
    // count as the same style.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[1].theme.syntax.keyword.bold);
    EXPECT_FALSE(list[2].theme.syntax.keyword.bold);
}

TEST(CollectListings, JsonFilesAndThemesDirs) {
    std::vector<std::string> listing{"/d/a.json", "/d/b.JSON", "/d/.json", "/d/c.json.x", "/d/e.json"};
    EXPECT_EQ(theme::collect_json_files(listing), (std::vector<std::string>{"/d/a.json", "/d/e.json"}));
    // A folder that cannot be listed gives an empty result, not an error.
    EXPECT_TRUE(theme::collect_themes_dirs(std::vector<std::string>{"/nonexistent/x"}).empty());
}

TEST_F(ThemeFolders, FindThemeByNameThenDefaultThenCompiledIn) {
    ThemeList list = theme::load_all_themes("/nonexistent");
    EXPECT_EQ(theme::find_theme(list, "Tokyo Night").name, "Tokyo Night");
    // Names match with exact case, so this lookup misses and falls back to the default theme.
    EXPECT_EQ(theme::find_theme(list, "tokyo night").name, "Ovrel One Dark");
    Theme fallback = theme::find_theme(ThemeList{}, "Tokyo Night");
    // With nothing in the list the default comes from compiled-in data, and it must equal the
    // default that the normal load produces.
    EXPECT_EQ(fallback, list[0].theme);
}

TEST_F(ThemeFolders, OverridesOfCursorAndRainbow) {
    // The result is stored by value while the temporary list is still alive, so base does not
    // depend on that list afterwards.
    Theme base = theme::find_theme(theme::load_all_themes("/nonexistent"), "One Dark");
    std::vector<std::string> none;
    EXPECT_EQ(theme::apply_theme_overrides(base, std::nullopt, none), base);
    // An unreadable cursor colour counts as no override and leaves the theme unchanged.
    EXPECT_EQ(theme::apply_theme_overrides(base, "not a colour", none), base);
    EXPECT_EQ(theme::apply_theme_overrides(base, "#123", none).cursor, Color::rgb(0x11, 0x22, 0x33));

    std::vector<std::string> invalid{"red", "#12"};
    // When no entry can be parsed the theme keeps its own colours, so the list never becomes empty
    // through a bad setting.
    EXPECT_EQ(theme::apply_theme_overrides(base, std::nullopt, invalid).rainbow, base.rainbow);
    std::vector<std::string> one{"red", "#445566", "x"};
    // One valid entry is enough to replace the whole list: the result has a single colour, and the
    // theme's own ones are not used to fill it up.
    EXPECT_EQ(theme::apply_theme_overrides(base, std::nullopt, one).rainbow,
              std::vector<Color>{Color::rgb(0x44, 0x55, 0x66)});
}

TEST_F(ThemeFolders, DeveloperFolderReplacesBuiltinTexts) {
    // Without "assets/themes" the folder is not a developer folder.
    ::setenv("NORVALEN_DEV", (root / "dev").c_str(), 1);
    fs::create_directories(root / "dev");
    EXPECT_FALSE(theme::dev_assets_dir().has_value());
    EXPECT_EQ(names(theme::load_all_themes(config)), kBuiltinNames);

    auto assets = root / "dev/assets/themes";
    fs::create_directories(assets);
    // The returned path is the folder named by the variable, not the "assets/themes" folder
    // beneath it.
    EXPECT_EQ(theme::dev_assets_dir(), (root / "dev").string());
    write_file(assets / "one-dark.json", family("One Dark Dev", R"({"text": "#101010"})"));
    write_file(assets / "gruvbox.json", "{ broken");
    write_file(assets / "unrelated.json", family("Unrelated", R"({"text": "#111111"})"));
    std::vector<std::string> want = kBuiltinNames;
    // The replacement takes over the slot of the built-in file with the same file name, whatever
    // theme name it contains. Slot 1 is overwritten, not inserted, so Gruvbox Dark is still at
    // index 7 for the next step.
    want[1] = "One Dark Dev";
    want.erase(want.begin() + 7);  // the broken replacement drops its family
    EXPECT_EQ(names(theme::load_all_themes(config)), want);
    // The file can be read by name, yet "Unrelated" is not in the list above, because loading asks
    // only for the file names of built-in themes.
    EXPECT_EQ(theme::read_dev_theme_file("unrelated.json").has_value(), true);
}

}  // namespace
}  // namespace nv
