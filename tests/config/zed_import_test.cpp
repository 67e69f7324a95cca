/*
 * Checks which values a settings import takes from a foreign file and how it converts them. Each
 * case pairs a text with a function that applies the expected changes to default Settings, and the
 * loop compares the whole struct, so a key taken by mistake fails too. A value that cannot be used
 * leaves its setting at the default, while a file that does not parse or does not exist fails the
 * whole import.
 */
#include "config/zed_import.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace nv {
namespace {

TEST(ZedImport, TakesTheListedKeysOnly) {
    testing::TempDir dir;
    const std::string path = dir.file("settings.json");
    const struct {
        const char* text;
        std::function<void(Settings&)> expect;  // changes from the defaults
    } cases[] = {
        {R"({"ui_font_size": 16})", [](Settings& s) { s.ui_font_size = 15; }},
        // Beyond the float range: not taken.
        {R"({"buffer_font_size": 1e300, "ui_font_size": -1e300, "terminal": {"font_size": 1e39}})",
         [](Settings&) {}},
        {R"({"ui_font_size": 11.5})", [](Settings& s) { s.ui_font_size = 11; }},
        {R"({"ui_font_size": 0, "buffer_font_size": 13.5})",
         [](Settings& s) {
             // The cases fit a ui size taken one lower and held at 11 or more: 16 gives 15, 11.5
             // would give 10.5 and becomes 11, and so does 0. The buffer size is taken unchanged.
             s.ui_font_size = 11;
             s.buffer_font_size = 13.5;
         }},
        {R"({"terminal": {"font_size": 12}, "cursor_blink": false, "colorize_brackets": false})",
         [](Settings& s) {
             s.terminal_font_size = 12;
             s.cursor_blink = false;
             s.rainbow_brackets = false;
         }},
        {R"({"autosave": {"after_delay": {"milliseconds": 50}}})",
         [](Settings& s) {
             // A usable delay also turns autosave on. 50 is raised to 100 and 1500 passes
             // unchanged, while a fraction or a negative number leaves both settings alone.
             s.autosave = true;
             s.autosave_delay_ms = 100;
         }},
        {R"({"autosave": {"after_delay": {"milliseconds": 1500}}})",
         [](Settings& s) {
             s.autosave = true;
             s.autosave_delay_ms = 1500;
         }},
        {R"({"autosave": {"after_delay": {"milliseconds": 1500.5}}})", [](Settings&) {}},
        {R"({"autosave": {"after_delay": {"milliseconds": -1}}})", [](Settings&) {}},
        {R"({"autosave": "on_focus_change"})", [](Settings&) {}},
        {R"({"cursor_shape": "hollow"})", [](Settings&) {}},
        {R"({"cursor_shape": "underline"})", [](Settings& s) { s.cursor_shape = CursorShape::Underline; }},
        {R"({"indent_guides": {"enabled": true}})", [](Settings&) {}},
        {R"({"indent_guides": {"enabled": false}})", [](Settings& s) { s.indent_style = IndentStyle::Off; }},
        {R"({"buffer_font_size": "12", "terminal": 3})", [](Settings&) {}},
        {"{\"buffer_font_size\": 12,\n}", [](Settings& s) { s.buffer_font_size = 12; }},
        {R"([{"buffer_font_size": 12}])", [](Settings&) {}},
    };
    for (const auto& c : cases) {
        testing::write_file(path, c.text);
        Settings expected;
        c.expect(expected);
        auto got = recovery::import_zed_settings_from(path);
        // An import that finds nothing to take still succeeds, even for an array at the top level,
        // and gives the defaults.
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, expected) << c.text;
    }
    // A trailing comma passes in the table above, but a comment, a byte order mark and a byte that
    // is not UTF-8 are refused.
    for (const char* text : {"{\"buffer_font_size\": 12 // big\n}", "\xEF\xBB\xBF{}", "{\"a\": \"\xFF\"}"}) {
        testing::write_file(path, text);
        EXPECT_FALSE(recovery::import_zed_settings_from(path)) << text;
    }
    EXPECT_FALSE(recovery::import_zed_settings_from(dir.file("missing.json")));
}

}  // namespace
}  // namespace nv
