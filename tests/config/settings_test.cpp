/*
 * Checks how settings are read from JSON, written back, limited for use and merged into a file
 * that may already hold something else. The SettingsSave tests share a fixture with a fresh
 * temporary folder: they put bytes at path(), save, and look at the file, its backup and the
 * number of entries. The old file decides the outcome: readable settings are merged over, valid
 * JSON of the wrong form is backed up and then merged over, and malformed JSON is backed up and
 * left as it is. Loading goes through recovery, whose notices tell whether anything had to be
 * salvaged.
 */
#include "config/settings.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/recovery.h"
#include "test_support.h"

namespace nv {
namespace {

using testing::TempDir;

json::Value doc(std::string_view text) { return json::parse(text).value(); }

TEST(Settings, SavingTheDefaultsMatchesTheGoldenFile) {
    TempDir dir;
    // The folders nested/folder do not exist yet, so the save has to create them.
    const std::string path = dir.file("nested/folder/settings.json");
    ASSERT_TRUE(Settings::save_to(path, Settings{}));
    // The comparison is byte for byte. A changed default, a new key or another number format means
    // that the golden file must change too.
    const auto golden = testing::read_file(std::string(NV_SOURCE_DIR) + "/tests/config/golden/settings.json");
    ASSERT_TRUE(golden);
    EXPECT_EQ(testing::read_file(path), *golden);
    // And what it wrote loads back as the defaults without any recovery.
    testing::NoticeGuard notices;
    EXPECT_EQ(recovery::load_settings_from(path), Settings{});
    EXPECT_TRUE(recovery::take_notices().empty());
}

TEST(Settings, ReadsObjectAndArrayForms) {
    EXPECT_EQ(Settings::from_json_value(doc("{}")).value(), Settings{});
    EXPECT_EQ(Settings::from_json_value(doc("[]")).value(), Settings{});

    // Reading does not check ranges, so -3.5 is kept as it is and the usable_ methods deal with it
    // later. Keys are case sensitive: Theme is an unknown key and theme keeps its default. An enum
    // may be written as an object with the name as its key and null as the value.
    auto s = Settings::from_json_value(doc(R"({"wrap_guide_column": null, "buffer_font_size": -3.5,
        "ui_font_size": 18, "Theme": "x", "cursor_shape": {"block": null}, "unknown": [1, {"a": 2}]})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->wrap_guide_column, std::nullopt);
    EXPECT_EQ(s->memory_limit_mb, 256u);
    EXPECT_EQ(s->buffer_font_size, -3.5f);
    EXPECT_EQ(s->ui_font_size, 18.0f);
    EXPECT_EQ(s->theme, "Ovrel One Dark");
    EXPECT_EQ(s->cursor_shape, CursorShape::Block);

    // Array elements follow the declaration order, here theme, buffer_font_size and ui_font_size,
    // and those missing at the end take their defaults.
    auto a = Settings::from_json_value(doc(R"(["Ovrel One Dark", 12, 12])"));
    ASSERT_TRUE(a);
    Settings expected;
    expected.buffer_font_size = 12;
    expected.ui_font_size = 12;
    EXPECT_EQ(*a, expected);

    auto t = Settings::from_json_value(doc(R"({"default_language_settings": {"printing_style": "write", "x": 1}})"));
    ASSERT_TRUE(t && t->default_language_settings);
    EXPECT_EQ(t->default_language_settings->printing_style, PrintingStyle::Write);
}

TEST(Settings, RejectsMembersOfTheWrongForm) {
    // The delay must be written as a whole number, so 1000.0 and 1e3 fail by their form and not by
    // their value. Enum names are lower case, and the object form takes exactly one name with
    // null. null is refused for theme, default_language and rainbow_colors although
    // wrap_guide_column takes it.
    const char* bad[] = {
        R"({"autosave_delay_ms": 1000.0})",
        R"({"autosave_delay_ms": -1})",
        R"({"autosave_delay_ms": 1e3})",
        R"({"cursor_shape": "Block"})",
        R"({"cursor_shape": {"block": 1}})",
        R"({"cursor_shape": {}})",
        R"({"cursor_shape": {"bar": null, "block": null}})",
        R"({"cursor_shape": 2})",
        R"({"indent_style": "none"})",
        R"({"theme": null})",
        R"({"theme": ["a"]})",
        R"({"default_language": null})",
        R"({"rainbow_colors": null})",
        R"({"rainbow_colors": ["#fff", 1]})",
        R"({"vim_mode": "true"})",
        R"({"cursor_color": 5})",
        R"({"default_language_settings": {"tracing": 1}})",
        R"({"default_language_settings": 3})",
        "null",
        "true",
        "42",
        R"("settings")",
    };
    for (const char* text : bad) EXPECT_FALSE(Settings::from_json_value(doc(text))) << text;

    json::Value too_long = json::Value::array();
    for (int i = 0; i < 42; ++i) too_long.push_back(nullptr);
    EXPECT_FALSE(Settings::from_json_value(too_long));
}

TEST(Settings, WritesDeclarationOrderAndNullForNumbersThatAreNotFinite) {
    Settings s;
    s.line_height = std::numeric_limits<float>::quiet_NaN();
    s.cursor_width = std::numeric_limits<float>::infinity();
    // The float nearest to 13.1 is about 13.10000038 when widened to double. The writer has to
    // give the short decimal that stands for the float, not the digits of the double.
    s.ui_font_size = 13.1f;
    const std::string text = s.serialize();
    EXPECT_TRUE(text.starts_with("{\n  \"theme\": \"Ovrel One Dark\",\n  \"buffer_font_size\": 16.0,\n"));
    EXPECT_NE(text.find("\"line_height\": null,"), std::string::npos);
    EXPECT_NE(text.find("\"cursor_width\": null,"), std::string::npos);
    EXPECT_NE(text.find("\"ui_font_size\": 13.1,"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\"default_language_settings\": null\n}"));
}

// Numbers beyond the float range become infinities of their sign (not an
// undefined conversion), are used as the defaults and written as null.
TEST(Settings, NumbersBeyondTheFloatRangeReadAsInfinities) {
    auto s = Settings::from_json_value(json::parse(R"({"buffer_font_size": 1e300, "line_height": -1e300})").value());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->buffer_font_size, std::numeric_limits<float>::infinity());
    EXPECT_EQ(s->line_height, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(s->usable_buffer_font_size(), 16.0f);
    EXPECT_EQ(s->usable_line_height(), 1.6f);
    EXPECT_NE(s->serialize().find("\"buffer_font_size\": null,"), std::string::npos);
}

TEST(Settings, UsableValuesAreClamped) {
    Settings s;
    // The fields keep the raw values and only the usable_ methods correct them. NaN gives the
    // default line height 1.6, while a size of zero or below gives something above zero, and a
    // delay of 0 becomes at least 100.
    s.buffer_font_size = 0;
    s.line_height = std::numeric_limits<float>::quiet_NaN();
    s.cursor_width = -4;
    s.autosave_delay_ms = 0;
    // An unknown name falls back to Module instead of failing, and "sdp" is accepted as a name for
    // SdpVanilla.
    s.default_language = "nonsense";
    EXPECT_GT(s.usable_buffer_font_size(), 0.0f);
    EXPECT_EQ(s.usable_line_height(), 1.6f);
    EXPECT_GT(s.usable_cursor_width(), 0.0f);
    EXPECT_GE(s.usable_autosave_delay_ms(), 100u);
    EXPECT_EQ(s.usable_default_language(), Language::Module);
    s.default_language = "sdp";
    EXPECT_EQ(s.usable_default_language(), Language::SdpVanilla);
}

TEST(MergeJson, MergesObjectsAndReplacesEverythingElse) {
    json::Value base = doc(R"({"a": {"x": 1, "y": [1, 2]}, "b": 1, "keep": true})");
    // Objects merge key by key at each depth, so a.x stays because the second document does not
    // name it. The array [1, 2] is replaced by [3] and not extended, and null is stored as a value
    // and does not delete the key.
    config::merge_json(base, doc(R"({"a": {"y": [3], "z": null}, "b": {"c": 1}})"));
    EXPECT_EQ(base, doc(R"({"a": {"x": 1, "y": [3], "z": null}, "b": {"c": 1}, "keep": true})"));
    json::Value arr = doc("[1, 2]");
    config::merge_json(arr, doc(R"({"k": 1})"));
    EXPECT_EQ(arr, doc(R"({"k": 1})"));
}

// Settings::save against each state of the file on disk.
class SettingsSave : public ::testing::Test {
protected:
    std::string path() const { return dir.file("settings.json"); }
    // The name is spelled out here and not taken from recovery::backup_path, so a change of the
    // naming scheme makes these tests fail.
    std::string backup0() const { return dir.file("settings.json.recovery-0.bak"); }
    // Reads and parses the file anew at each call, so it has to come after the save it checks. It
    // needs a file that exists and parses.
    json::Value on_disk() const { return json::parse(testing::read_file(path()).value()).value(); }
    TempDir dir;
};

TEST_F(SettingsSave, MergesOverAFileThatReadsAndKeepsUnknownKeys) {
    testing::write_file(path(), R"({"vim_mode": true, "mine": 1.50, "default_language_settings": {"extra": 7}})");
    Settings s;
    // With a record on both sides the merge goes down into it, so extra survives next to the
    // members written from the struct.
    s.default_language_settings = TeachingSettings{};
    ASSERT_TRUE(Settings::save_to(path(), s));
    const auto d = on_disk();
    EXPECT_EQ(d["vim_mode"], false);
    EXPECT_EQ(d["mine"], 1.5);
    EXPECT_EQ(d["default_language_settings"]["extra"], 7);
    EXPECT_EQ(d["default_language_settings"]["printing_style"], "constructor");
    // These are the 41 settings keys and mine. A new setting raises the number by one.
    EXPECT_EQ(d.size(), 42u);
    // The file is parsed and written anew, so an unknown key keeps its value but not its spelling:
    // 1.50 comes back as 1.5.
    EXPECT_NE(testing::read_file(path())->find("\"mine\": 1.5,"), std::string::npos);
    EXPECT_FALSE(testing::read_file(backup0()));

    // A null record value replaces the whole member.
    ASSERT_TRUE(Settings::save_to(path(), Settings{}));
    EXPECT_TRUE(on_disk()["default_language_settings"].is_null());
}

TEST_F(SettingsSave, ChangesOnlyWriteTheKeysChangedSinceTheBaseline) {
    // Another instance turned Vim mode on after we read the file.
    Settings baseline;
    ASSERT_TRUE(Settings::save_to(path(), baseline));
    Settings other = baseline;
    other.vim_mode = true;
    ASSERT_TRUE(Settings::save_to(path(), other));

    Settings ours = baseline;
    ours.autosave = true;
    // ours still has vim_mode false from the baseline, so save_to would undo the other instance's
    // change. Here autosave is the one key that differs from the baseline, and vim_mode on disk is
    // left alone.
    ASSERT_TRUE(Settings::save_changes_to(path(), ours, baseline));
    EXPECT_EQ(on_disk()["vim_mode"], true);
    EXPECT_EQ(on_disk()["autosave"], true);
    // Nothing changed: nothing written, not even the other keys back.
    ASSERT_TRUE(Settings::save_changes_to(path(), ours, ours));
    EXPECT_EQ(on_disk()["vim_mode"], true);
    // A missing file gets every key.
    std::filesystem::remove(path());
    ASSERT_TRUE(Settings::save_changes_to(path(), ours, ours));
    EXPECT_EQ(on_disk().size(), Settings::key_count);
}

// One bad member salvaged at start: the first change repairs the file with
// one backup, and later changes make no more.
TEST_F(SettingsSave, TheFirstChangeAfterASalvageRepairsTheFile) {
    testing::NoticeGuard guard;
    const std::string text = R"({"theme": 5, "ui_font_size": 13, "mine": "kept"})";
    testing::write_file(path(), text);
    // The number in theme is replaced by the default and reported in one notice, while
    // ui_font_size keeps its 13.
    const Settings loaded = recovery::load_settings_from(path());
    ASSERT_EQ(recovery::take_notices().size(), 1u);
    Settings ours = loaded;
    for (float size : {15.0f, 16.0f, 17.0f}) {
        // The baseline moves along with each round. The size goes from the default 16 to 15, 16
        // and 17, and the second step counts as a change although 16 is the default, because the
        // comparison is with the state before it.
        Settings before = ours;
        ours.buffer_font_size = size;
        ASSERT_TRUE(Settings::save_changes_to(path(), ours, before));
    }
    EXPECT_EQ(testing::read_file(backup0()), text);
    EXPECT_EQ(testing::count_entries(dir.path()), 2u);  // the file and one backup
    // theme was not among the changes in any round. The repair has to write it all the same, or
    // the next load would have to salvage the file again.
    EXPECT_EQ(on_disk()["theme"], "Ovrel One Dark");
    EXPECT_EQ(on_disk()["ui_font_size"], 13.0);
    EXPECT_EQ(on_disk()["buffer_font_size"], 17.0);
    EXPECT_EQ(on_disk()["mine"], "kept");
    EXPECT_EQ(recovery::load_settings_from(path()), ours);
    EXPECT_TRUE(recovery::take_notices().empty());
}

TEST_F(SettingsSave, AcceptsCleanedUpJsonAndWritesItPlain) {
    const std::pair<const char*, const char*> cases[] = {
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\"vim_mode\": true}", "bom"},
        {"{\"rainbow_colors\": [\"#fff\",], \"mine\": 1,\n}", "trailing commas"},
        {"[\"Ovrel One Dark\", 20]", "array form"},
    };
    for (const auto& [text, what] : cases) {
        testing::write_file(path(), text);
        ASSERT_TRUE(Settings::save_to(path(), Settings{})) << what;
        const auto bytes = testing::read_file(path()).value();
        // Neither a byte order mark nor the old array bracket may be left in front. A merged file
        // starts with auto_close_brackets, while the text from serialize() starts with theme.
        EXPECT_TRUE(bytes.starts_with("{\n  \"auto_close_brackets\"")) << what;
        EXPECT_FALSE(testing::read_file(backup0())) << what;
    }
    EXPECT_EQ(on_disk()["buffer_font_size"], 16.0);  // the array form is replaced by the object form
}

TEST_F(SettingsSave, BacksUpAFileThatIsNotASettingsDocumentThenMerges) {
    for (const char* text : {"42", R"({"theme": 5, "mine": "kept"})"}) {
        // Emptying the folder lets each text find backup number 0 free and keeps the last text's
        // files out of the checks.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        testing::write_file(path(), text);
        ASSERT_TRUE(Settings::save_to(path(), Settings{})) << text;
        EXPECT_EQ(testing::read_file(backup0()), text);
        EXPECT_EQ(on_disk()["theme"], "Ovrel One Dark");
    }
    EXPECT_EQ(on_disk()["mine"], "kept");
}

TEST_F(SettingsSave, RefusesMalformedJsonAfterOneBackup) {
    // The parser refuses an empty file, a comment and a byte that is not UTF-8. Merging would need
    // a parsed document, so the user has to mend the file by hand.
    const char* cases[] = {"", "{\"vim_mode\": true // mine\n}", "{\"theme\": \"\xFF\"}"};
    for (const char* text : cases) {
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        testing::write_file(path(), text);
        // The second attempt must fail in the same way and add no further backup, which the count
        // of two entries after the loop confirms.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto r = Settings::save_to(path(), Settings{});
            ASSERT_FALSE(r);
            const std::string prefix = "Malformed JSON is backed up; fix " + path() + " before saving: ";
            EXPECT_TRUE(r.error().starts_with(prefix)) << r.error();
            // Some reason has to follow the prefix, or the message would not tell the user what to
            // mend.
            EXPECT_GT(r.error().size(), prefix.size());
        }
        EXPECT_EQ(testing::read_file(path()), text);
        EXPECT_EQ(testing::read_file(backup0()), text);
        EXPECT_EQ(testing::count_entries(dir.path()), 2u);
    }
}

TEST_F(SettingsSave, ReadAndFolderErrorsWriteNothing) {
    std::filesystem::create_directory(path());  // settings.json that cannot be read as a file
    EXPECT_FALSE(Settings::save_to(path(), Settings{}));
    EXPECT_TRUE(std::filesystem::is_directory(path()));
    EXPECT_EQ(testing::count_entries(dir.path()), 1u);

    // plain is a file, so no folder can be created below it and the save fails before there is
    // anything to write.
    testing::write_file(dir.file("plain"), "x");
    EXPECT_FALSE(Settings::save_to(dir.file("plain/sub/settings.json"), Settings{}));
}

TEST_F(SettingsSave, AFailedBackupBlocksTheWrite) {
    // One text for each case that calls for a backup: malformed JSON, and valid JSON that does not
    // read as settings.
    for (const char* text : {"not json", R"({"theme": 5})"}) {
        testing::write_file(path(), text);
        testing::open_to_others(dir.path());
        // Without the right to write in the folder no backup can be created there, though the file
        // can still be read. Others keep read and search rights because the child process may run
        // as another user.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_exec |
                                                     std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
        // File modes do not hold root back, so the save runs in a child process. A failed
        // expectation there would not reach this process, so the exit code carries the result: 0
        // for the expected error, 1 for a save that went through, 2 for the wrong message and 99
        // when root could not be dropped.
        const int code = testing::run_unprivileged([&] {
            auto r = Settings::save_to(path(), Settings{});
            if (r) return 1;
            if (r.error().starts_with("Malformed")) return 2;  // must be the backup's own error
            return 0;
        });
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
        if (code == 99) GTEST_SKIP() << "cannot drop root privileges here";
        EXPECT_EQ(code, 0) << text;
        EXPECT_EQ(testing::read_file(path()), text);
        EXPECT_EQ(testing::count_entries(dir.path()), 1u);
    }
}

}  // namespace
}  // namespace nv
