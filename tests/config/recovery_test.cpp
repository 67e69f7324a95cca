/*
 * Exercises how settings and sessions load when their files are missing, damaged or unreadable. A
 * missing file gives defaults or, for settings, an import from Zed. Text that is not JSON, or
 * members that do not fit, lead to a numbered backup beside the file and a notice, and the members
 * that fit are salvaged. A file that cannot be read is left alone, and saving over it is refused
 * until a load succeeds. Notices collect in a shared list that take_notices empties, so the tests
 * take them right after the loads they check.
 */
#include "config/recovery.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/fs.h"

#include "test_support.h"

namespace nv {
namespace {

using testing::TempDir;

TEST(ParseConfigJson, ToleratesByteOrderMarksAndTrailingCommasOnly) {
    // Byte order marks, even doubled, and trailing commas pass; comments, trailing text, empty
    // input and broken UTF-8 do not. A repeated key passes too, unlike in the reader for recent
    // projects.
    const std::pair<std::string, bool> cases[] = {
        {"\xEF\xBB\xBF{\"a\": 1}", true},
        {"\xEF\xBB\xBF\xEF\xBB\xBF[1, 2]", true},
        {"{\"a\": [1, 2,\n ],\n}", true},
        {"{\"a\": 1, \"a\": 2}", true},  // last value wins
        {"{\"a\": 1} // note", false},
        {"{\"a\": /* note */ 1}", false},
        {"{\"a\": 1} x", false},
        {"", false},
        {"{\"a\": \"\xC3\"}", false},
        {"\xFF{}", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(recovery::parse_config_json(text).has_value(), ok) << text;
    EXPECT_EQ(recovery::parse_config_json("{\"a\": 1, \"a\": 2}").value()["a"], 2);
    // Commas inside strings are values, not syntax.
    EXPECT_EQ(recovery::parse_config_json(R"({"a": "x,]", "b": "\",}"})").value()["b"], "\",}");
    // The reader's message carries a position.
    auto e = recovery::parse_config_json("{\n  \"a\": 1 // c\n}");
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().find("line 2"), std::string::npos) << e.error();
}

TEST(WriteBackup, ReusesIdenticalBackupsAndTakesTheNextFreeNumber) {
    TempDir dir;
    const std::string path = dir.file("settings.json");
    EXPECT_EQ(recovery::backup_path(path, 7), dir.file("settings.json.recovery-7.bak"));
    // A name without .json gains it before the recovery suffix.
    EXPECT_EQ(recovery::backup_path(dir.file("session"), 0), dir.file("session.json.recovery-0.bak"));

    // The first text takes number 0, and the same text again returns 0 without a new file. A
    // different text finds 0 taken and gets 1, after which the first text still finds its copy at
    // 0. Four calls leave two files.
    EXPECT_EQ(recovery::write_backup(path, "bad 1").value(), dir.file("settings.json.recovery-0.bak"));
    EXPECT_EQ(recovery::write_backup(path, "bad 1").value(), dir.file("settings.json.recovery-0.bak"));
    EXPECT_EQ(recovery::write_backup(path, "bad 2").value(), dir.file("settings.json.recovery-1.bak"));
    EXPECT_EQ(recovery::write_backup(path, "bad 1").value(), dir.file("settings.json.recovery-0.bak"));
    EXPECT_EQ(testing::read_file(dir.file("settings.json.recovery-1.bak")), "bad 2");
    EXPECT_EQ(testing::count_entries(dir.path()), 2u);
}

TEST(WriteBackup, TenThousandTakenNamesAreTooMany) {
    TempDir dir;
    const std::string path = dir.file("settings.json");
    // Numbers 0 to 9999 hold content that differs from the text to back up, so there is neither a
    // free name nor a copy to reuse.
    for (unsigned n = 0; n < 10000; ++n) testing::write_file(recovery::backup_path(path, n), "other");
    auto r = recovery::write_backup(path, "{oops");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Too many recovery backups");
    EXPECT_EQ(testing::count_entries(dir.path()), 10000u);

    // The loader turns this into the could-not-back-up notice and the defaults.
    testing::NoticeGuard guard;
    testing::write_file(path, "{oops");
    EXPECT_EQ(recovery::load_settings_from(path), Settings{});
    EXPECT_EQ(recovery::take_notices(),
              std::vector<std::string>{"Could not back up " + path +
                                       ": Too many recovery backups. Replacement is blocked until the file can be "
                                       "backed up."});
}

// Gives each test an empty config folder and a separate home, with HOME pointed at the latter, so
// the real user's Zed settings stay out and counting entries in dir sees just the config files and
// their backups. home must stay declared before home_env, whose initializer reads its path.
class Loading : public ::testing::Test {
protected:
    std::string settings() const { return dir.file("settings.json"); }
    std::string session() const { return dir.file("session.json"); }
    // Builds the notice expected after a load that made backup number n; the wording is the same
    // when no field could be recovered.
    std::string recovered(const std::string& path, unsigned n = 0) const {
        return "Recovered valid fields from " + path + ". Original data is preserved at " +
               recovery::backup_path(path, n) + ".";
    }
    TempDir dir;
    TempDir home;
    testing::ScopedEnv home_env{"HOME", home.path()};
    testing::NoticeGuard guard;
};

TEST_F(Loading, RecordsThatReadNeedNoRecovery) {
    // The byte order mark, trailing comma and unknown key are within what a normal read accepts,
    // so there is no backup: two files before, two after.
    testing::write_file(settings(), "\xEF\xBB\xBF{\"ui_font_size\": 13, \"mine\": 1,}");
    testing::write_file(session(), R"({"files": ["/a.rkt"], "extra": {}})");
    EXPECT_EQ(recovery::load_settings_from(settings()).ui_font_size, 13.0f);
    EXPECT_EQ(recovery::load_session(session()).files, std::vector<std::string>{"/a.rkt"});
    EXPECT_TRUE(recovery::take_notices().empty());
    EXPECT_EQ(testing::count_entries(dir.path()), 2u);
}

TEST_F(Loading, MissingFiles) {
    // The session goes first because loading a missing one writes nothing, which the count of 0
    // shows, while loading missing settings creates the file.
    EXPECT_EQ(recovery::load_session(session()), Session{});
    EXPECT_TRUE(recovery::take_notices().empty());
    EXPECT_EQ(testing::count_entries(dir.path()), 0u);

    // No settings.json and no Zed settings: the defaults are written.
    EXPECT_EQ(recovery::load_settings_from(settings()), Settings{});
    EXPECT_TRUE(recovery::take_notices().empty());
    EXPECT_EQ(testing::read_file(settings()), json::write_pretty(Settings{}.serialize_to_value()));
}

TEST_F(Loading, FirstRunImportsZedSettingsAndAgainAfterDeletion) {
    std::filesystem::create_directories(home.file(".config/zed"));
    testing::write_file(home.file(".config/zed/settings.json"), R"({"ui_font_size": 16, "cursor_shape": "block",})");
    Settings s = recovery::load_settings_from(settings());
    EXPECT_EQ(s.ui_font_size, 15.0f);
    EXPECT_EQ(s.cursor_shape, CursorShape::Block);
    EXPECT_EQ(recovery::load_settings_from(settings()), s);  // now read from settings.json

    std::filesystem::remove(settings());
    testing::write_file(home.file(".config/zed/settings.json"), R"({"buffer_font_size": 20})");
    EXPECT_EQ(recovery::load_settings_from(settings()).buffer_font_size, 20.0f);
    // The second import starts from the defaults: the new Zed file sets no UI size, so it is 14
    // and not the 15 of the first import.
    EXPECT_EQ(recovery::load_settings_from(settings()).ui_font_size, 14.0f);
    EXPECT_TRUE(recovery::take_notices().empty());
}

TEST_F(Loading, UnreadableFileGivesDefaultsANoticeAndBlocksSaving) {
    // A folder in place of the file makes the read fail for root as well, which a permission bit
    // would not.
    for (const std::string& path : {settings(), session()}) std::filesystem::create_directory(path);
    EXPECT_EQ(recovery::load_settings_from(settings()), Settings{});
    EXPECT_EQ(recovery::load_session(session()), Session{});
    auto notices = recovery::take_notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[0].starts_with("Could not read " + settings() + ": ")) << notices[0];
    EXPECT_TRUE(notices[1].starts_with("Could not read " + session() + ": ")) << notices[1];
    EXPECT_EQ(testing::count_entries(dir.path()), 2u);

    // Once it can be read again, saving the defaults loaded meanwhile must
    // not replace the user's values; a later load that reads lifts that.
    std::filesystem::remove(settings());
    testing::write_file(settings(), R"({"vim_mode": true})");
    // The failed load above still blocks this path, although the file on disk is valid by now.
    EXPECT_FALSE(Settings::save_to(settings(), Settings{}));
    EXPECT_EQ(testing::read_file(settings()), R"({"vim_mode": true})");
    EXPECT_TRUE(recovery::load_settings_from(settings()).vim_mode);
    EXPECT_TRUE(Settings::save_to(settings(), Settings{}));
}

// A file that is there but cannot be read, for whatever reason: its notice
// names the reason, nothing is backed up (a huge file is not copied), and
// neither file is saved over while it stays that way.
TEST_F(Loading, FilesThatCannotBeReadAreReportedNotCopiedAndNotSavedOver) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        std::string reason;
    } cases[] = {
        {"far too large",
         [](const std::string& p) {
             testing::write_file(p, "");
             fs::resize_file(p, platform::kMaxConfigFileBytes + 1);  // sparse
         },
         "File too large (over 16 MiB)"},
        {"a symbolic link loop", [](const std::string& p) { fs::create_symlink(p, p); }, std::strerror(ELOOP)},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "Not a regular file"},
    };
    for (const Case& c : cases) {
        for (const std::string& path : {settings(), session()}) c.make(path);
        // Takes the type without following links, since following the looping link would fail. The
        // size is read for regular files, and 0 stands for the rest.
        const auto before = [&](const std::string& p) {
            return std::pair{fs::symlink_status(p).type(), fs::is_regular_file(fs::symlink_status(p)) ? fs::file_size(p) : 0};
        };
        const auto settings_before = before(settings()), session_before = before(session());
        EXPECT_EQ(recovery::load_settings_from(settings()), Settings{}) << c.what;
        EXPECT_EQ(recovery::load_session(session()), Session{}) << c.what;
        EXPECT_EQ(recovery::take_notices(),
                  (std::vector<std::string>{"Could not read " + settings() + ": " + c.reason,
                                            "Could not read " + session() + ": " + c.reason}))
            << c.what;
        EXPECT_EQ(testing::count_entries(dir.path()), 2u) << c.what;  // no backup
        EXPECT_FALSE(Settings::save_to(settings(), Settings{})) << c.what;
        EXPECT_FALSE(Session::save(session(), Session{}.serialize())) << c.what;
        EXPECT_EQ(before(settings()), settings_before) << c.what;
        EXPECT_EQ(before(session()), session_before) << c.what;
        // The next case creates its own entries at the same paths, and making a link or a FIFO
        // fails where something already exists.
        for (const std::string& path : {settings(), session()}) fs::remove(path);
    }

    // A file without read permission (for a user that has none to ignore).
    testing::write_file(session(), R"({"files": ["/a.rkt"]})");
    ::chmod(session().c_str(), 0);
    testing::open_to_others(dir.path());
    const int code = testing::run_unprivileged([&] {
        // Code 1 means the load did not give the defaults, 2 that the notice was wrong; 99 is left
        // for the case where root's rights cannot be dropped.
        if (!(recovery::load_session(session()) == Session{})) return 1;
        auto notices = recovery::take_notices();
        if (notices != std::vector<std::string>{"Could not read " + session() + ": " + std::strerror(EACCES)}) return 2;
        return 0;
    });
    if (code == 99) GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(code, 0);
}

TEST_F(Loading, NotJsonIsBackedUpAndGivesTheDefaults) {
    // The first text breaks JSON with a comment and the second is not UTF-8, so no member is taken
    // from either, not even vim_mode.
    const std::string bad_settings = "{\"vim_mode\": true // mine\n}";
    const std::string bad_session = "\xFF\xFE";
    testing::write_file(settings(), bad_settings);
    testing::write_file(session(), bad_session);
    EXPECT_EQ(recovery::load_settings_from(settings()), Settings{});
    EXPECT_EQ(recovery::load_session(session()), Session{});
    EXPECT_EQ(recovery::take_notices(), (std::vector<std::string>{recovered(settings()), recovered(session())}));
    EXPECT_EQ(testing::read_file(recovery::backup_path(settings(), 0)), bad_settings);
    EXPECT_EQ(testing::read_file(recovery::backup_path(session(), 0)), bad_session);
    EXPECT_EQ(testing::read_file(settings()), bad_settings);

    // Loading again reuses the same backups.
    recovery::load_settings_from(settings());
    recovery::load_session(session());
    EXPECT_EQ(testing::count_entries(dir.path()), 4u);

    // Every save of the session is refused the same way, with no new backup.
    auto r = Session::save(session(), Session{}.serialize());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Malformed JSON is backed up; fix " + session() + " before saving: "));
    EXPECT_EQ(testing::read_file(session()), bad_session);
    EXPECT_EQ(testing::count_entries(dir.path()), 4u);
}

TEST_F(Loading, SalvagesTheSettingsMembersThatFit) {
    const std::string text = R"({"buffer_font_size": "big", "ui_font_size": 13, "theme": ["x"], "vim_mode": true,
        "cursor_shape": {"block": null}, "default_language_settings": {"tracing": true, "printing_style": 3},
        "mine": {"a": 1}})";
    testing::write_file(settings(), text);
    // Members are judged one at a time: ui_font_size and vim_mode are taken, while a text as font
    // size and a list as theme leave the defaults. Inside default_language_settings, tracing is
    // kept and printing_style 3 gives Constructor, so one bad inner member does not cost the whole
    // object. The cursor shape is also accepted as an object with a null value.
    Settings s = recovery::load_settings_from(settings());
    EXPECT_EQ(s.buffer_font_size, 16.0f);
    EXPECT_EQ(s.ui_font_size, 13.0f);
    EXPECT_EQ(s.theme, "Ovrel One Dark");
    EXPECT_TRUE(s.vim_mode);
    EXPECT_EQ(s.cursor_shape, CursorShape::Block);
    ASSERT_TRUE(s.default_language_settings);
    EXPECT_TRUE(s.default_language_settings->tracing);
    EXPECT_EQ(s.default_language_settings->printing_style, PrintingStyle::Constructor);
    EXPECT_EQ(recovery::take_notices(), std::vector<std::string>{recovered(settings())});
    EXPECT_EQ(testing::read_file(recovery::backup_path(settings(), 0)), text);
    EXPECT_EQ(testing::read_file(settings()), text);  // loading never writes over it
}

TEST_F(Loading, SalvagesSessionEntriesOneByOne) {
    testing::write_file(session(), R"({
        "active": "two",
        "files": ["/a.rkt", 3, "/b.rkt"],
        "projects": [
            {"project": "/p1", "files": ["/p1/x.rkt"], "active": 1},
            {"project": "/p2", "files": "oops", "active": 2},
            7,
            {"project": null, "files": [], "active": 0}
        ],
        "layout": {"left": {"open": false, "size": 300, "items": ["Files"], "active": 0},
                   "bottom": {"open": true}, "interactions_below": true},
        "zooms": {"/x/a~b.rkt": 1.5, "/y/c.rkt": null, "/z/d.rkt": 2},
        "mine": 1
    })");
    Session s = recovery::load_session(session());
    EXPECT_EQ(recovery::take_notices(), std::vector<std::string>{recovered(session())});
    EXPECT_EQ(s.active, 0u);
    EXPECT_EQ(s.files, (std::vector<std::string>{"/a.rkt", "/b.rkt"}));
    ASSERT_EQ(s.projects.size(), 3u);
    // The entry 7 is dropped whole, but /p2 loses just its unusable files and keeps active 2,
    // although its list is now empty. A null project is valid and reads as nullopt.
    EXPECT_EQ(s.projects[0], (ProjectSession{"/p1", {"/p1/x.rkt"}, 1}));
    EXPECT_EQ(s.projects[1], (ProjectSession{"/p2", {}, 2}));
    EXPECT_EQ(s.projects[2], (ProjectSession{std::nullopt, {}, 0}));
    EXPECT_EQ(s.zooms, (std::map<std::string, float>{{"/x/a~b.rkt", 1.5f}, {"/z/d.rkt", 2.0f}}));
    // The left dock comes entirely from the file, which gives all four of its members. The bottom
    // one gives open alone and takes the rest from the default, as does the right dock, which the
    // file does not mention.
    Layout expected = Layout::default_layout();
    expected.left = DockState{false, 300, {PanelItem{PanelItem::Kind::Files, 0}}, 0};
    expected.bottom.open = true;  // a member salvaged into the default dock
    expected.interactions_below = true;
    EXPECT_EQ(s.layout, expected);

    // The next save merges over the damaged file: valid again, and the key
    // the program does not know stays.
    ASSERT_TRUE(Session::save(session(), s.serialize()));
    auto d = json::parse(testing::read_file(session()).value()).value();
    EXPECT_EQ(d["active"], 0);
    EXPECT_EQ(d["mine"], 1);
    EXPECT_EQ(recovery::load_session(session()), s);
    EXPECT_TRUE(recovery::take_notices().empty());
}

TEST(Salvage, KeysWithSlashAndTildeAreEscaped) {
    json::Value d = Session{}.serialize_to_value();
    // In a JSON Pointer a slash separates steps and ~1 stands for a slash, so an unescaped a/b
    // would point at b inside a, and c~1 would turn into c/. The third key is dropped because its
    // value is not a number.
    auto user = json::parse(R"({"zooms": {"a/b": 2, "c~1": 3, "~0/": "x"}})").value();
    recovery::salvage_session_fields(d, "", user);
    EXPECT_EQ(d["zooms"], json::parse(R"({"a/b": 2.0, "c~1": 3.0})").value());
}

}  // namespace
}  // namespace nv
