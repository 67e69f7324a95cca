/*
 * Pins down how recent projects and files are parsed, updated, stored and shown with their age.
 * Reading accepts several shapes but gives up both lists on one error; remember_at changes a list
 * in memory; saving merges it with the file on disk, so entries written by another instance are
 * taken in. The file tests work in temporary folders, and the table of age texts passes a fixed
 * current time to stay repeatable.
 */
#include "config/recents.h"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "test_support.h"

namespace nv {
namespace {

using testing::TempDir;

TEST(Recents, ReadsTheAcceptedFormsAndFailsToEmptyLists) {
    const RecentProject a{"/a", 5};
    // A list is accepted under its key in an object or by position in an outer array, projects
    // first, and an entry may be an object or a [path, time] pair. Unknown keys are skipped and
    // duplicate entries are kept. One bad entry, a repeated key, a negative or fractional time, a
    // trailing comma or text after the value empties both lists.
    const struct {
        const char* text;
        std::vector<RecentProject> projects, files;
    } cases[] = {
        {R"({"projects": [], "other": {"x": [1]}})", {}, {}},
        {R"([[{"path": "/a", "opened_at": 5}]])", {a}, {}},
        {R"({"files": [["/a", 5]], "projects": [{"opened_at": 5, "path": "/a", "x": null}]})", {a}, {a}},
        {" \t\r\n{\"projects\": [[\"/a\", 5], [\"/a\", 5]]}\n", {a, a}, {}},
        {R"({"projects": [{"path": "/a"}]})", {}, {}},
        {R"({"projects": [{"path": "/a", "opened_at": -1}]})", {}, {}},
        {R"({"projects": [{"path": "/a", "opened_at": 1.5}]})", {}, {}},
        {R"({"projects": [{"path": "/a", "path": "/b", "opened_at": 1}]})", {}, {}},
        {R"({"projects": [], "projects": []})", {}, {}},
        {R"({"projects": [["/a", 5, 6]]})", {}, {}},
        {R"([[], [], []])", {}, {}},
        {R"({"projects": []} x)", {}, {}},
        {R"({"projects": [["/a", 5]],})", {}, {}},
        {"{\"projects\": [[\"/\xFF\", 5]]}", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        Recents r = Recents::parse(c.text);
        EXPECT_EQ(r.projects, c.projects) << c.text;
        EXPECT_EQ(r.files, c.files) << c.text;
    }
}

TEST(Recents, RememberMovesToTheFrontAndKeeps24) {
    TempDir dir;
    std::vector<RecentProject> list;
    for (int i = 0; i < 30; ++i) list.push_back({fmt::format("/gone/{}", i), 1});
    std::vector<RecentProject> other = list;

    // Entry 5 moves to the front and 29 others follow, of which the first 23 stay: 0 to 4 and 6 to
    // 23.
    Recents::remember_at(list, "/gone/5/", 100);  // missing: kept as given, equal by components
    ASSERT_EQ(list.size(), 24u);
    EXPECT_EQ(list.front(), (RecentProject{"/gone/5/", 100}));
    EXPECT_EQ(list[1].path, "/gone/0");
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& r) { return r.path.starts_with("/gone/5"); }), 1);
    EXPECT_EQ(other.size(), 30u);

    // An existing folder is remembered in canonical form; another spelling
    // of it is the same entry, a different letter case is not.
    std::filesystem::create_directories(dir.file("Proj"));
    std::vector<RecentProject> small;
    Recents::remember_at(small, dir.file("Proj/../Proj"), 1);
    Recents::remember_at(small, dir.file("Proj"), 2);
    // On a case-sensitive file system no folder has this lower-case name, so the path is kept as
    // given and forms a second entry.
    Recents::remember_at(small, dir.file("proj"), 3);
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[0], (RecentProject{dir.file("proj"), 3}));
    EXPECT_EQ(small[1], (RecentProject{std::filesystem::canonical(dir.file("Proj")).string(), 2}));
}

TEST(Recents, SavingMergesWithTheFileNewestFirst) {
    // Another instance wrote its own entries since this list was read.
    TempDir dir;
    const std::string path = dir.file("recent.json");
    Recents theirs;
    theirs.files = {{"/t/new.rkt", 50}, {"/both.rkt", 40}, {"/t/old.rkt", 5}};
    (void)theirs.save_to(path);
    // Both sides know /both.rkt; the later time, 40, wins over 10, which puts it above /o/mine.rkt
    // at 30.
    Recents ours;
    ours.files = {{"/o/mine.rkt", 30}, {"/both.rkt", 10}};
    (void)ours.save_to(path);
    const std::vector<RecentProject> want = {
        {"/t/new.rkt", 50}, {"/both.rkt", 40}, {"/o/mine.rkt", 30}, {"/t/old.rkt", 5}};
    EXPECT_EQ(Recents::load_from(path).files, want);
    // Saving also brings the merged list back into the object in memory.
    EXPECT_EQ(ours.files, want);

    Recents many;
    // The times run from 100 down to 71, newer than the 50 at the top of the file, so these
    // entries come first and the cut falls at the old end.
    for (std::uint64_t i = 0; i < 30; ++i) many.files.push_back({"/m/" + std::to_string(i), 100 - i});
    (void)many.save_to(path);
    const auto merged = Recents::load_from(path).files;
    ASSERT_EQ(merged.size(), Recents::max_entries);
    EXPECT_EQ(merged.front().path, "/m/0");
}

TEST(Recents, SavesTheWrittenFormAndSkipsPathsThatAreNotUtf8) {
    TempDir dir;
    const std::string path = dir.file("cfg/recent.json");
    Recents r;
    r.projects = {{"C:\\x \"q\"", 7}, {"/bad\xFF", 8}};
    // The parent folder cfg does not exist yet, so the save has to create it.
    EXPECT_TRUE(r.save_to(path).has_value());  // one notice ...
    EXPECT_EQ(testing::read_file(path),
              "{\n  \"projects\": [\n    {\n      \"path\": \"C:\\\\x \\\"q\\\"\",\n      \"opened_at\": 7\n    }\n"
              "  ],\n  \"files\": []\n}");
    EXPECT_FALSE(r.save_to(path).has_value());  // ... raised once
    EXPECT_EQ(Recents::load_from(path).projects, (std::vector<RecentProject>{{"C:\\x \"q\"", 7}}));
    EXPECT_TRUE(Recents::load_from(dir.file("missing.json")).projects.empty());
}

TEST(Recents, AFileThatCannotBeReadIsReplacedReadableUnlessFarTooLarge) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string path = dir.file("recent.json");
    // Unreadable: the lists start empty and the next save replaces the file
    // with one the next start can read.
    testing::write_file(path, R"({"projects": [{"path": "/old", "opened_at": 1}]})");
    ::chmod(path.c_str(), 0);
    testing::open_to_others(dir.path());
    // Mode 0 does not stop root, so the read is tried without root's rights and the outcome comes
    // back as a code.
    const int code = testing::run_unprivileged([&] { return Recents::load_from(path).projects.empty() ? 0 : 1; });
    if (code != 99) {
        EXPECT_EQ(code, 0);  // 99: no user without root's rights here
    }
    Recents r;
    Recents::remember_at(r.projects, "/new", 5);
    (void)r.save_to(path);
    EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_read, fs::perms::none);
    // If the test runs as root, the old entry can still be read and merged, but time 5 sorts /new
    // ahead of time 1.
    EXPECT_EQ(Recents::load_from(path).projects.front().path, "/new");

    // Far larger than any list of ours: neither read nor replaced.
    fs::remove(path);
    testing::write_file(path, "");
    fs::resize_file(path, platform::kMaxConfigFileBytes + 1);  // sparse
    EXPECT_TRUE(Recents::load_from(path).projects.empty());
    (void)r.save_to(path);
    EXPECT_EQ(fs::file_size(path), platform::kMaxConfigFileBytes + 1);
}

// A month counts as 30 days, and 365 days still read as 12 months. Fractions are cut off: 119
// seconds is 1 minute.
TEST(Recents, AgeTexts) {
    const std::uint64_t now = 10'000'000'000;
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "just now"},           {59, "just now"},          {60, "1 minute ago"},
        {119, "1 minute ago"},     {120, "2 minutes ago"},    {3599, "59 minutes ago"},
        {3600, "1 hour ago"},      {86399, "23 hours ago"},   {86400, "1 day ago"},
        {172800, "2 days ago"},    {2591999, "29 days ago"},  {2592000, "1 month ago"},
        {5184000, "2 months ago"}, {31536000, "12 months ago"},
    };
    for (const auto& [age, text] : cases) EXPECT_EQ(projects::relative_time_text_at(now - age, now), text) << age;
    // The times are unsigned, so plainly subtracting a time that lies ahead of now would wrap
    // round to a huge age.
    EXPECT_EQ(projects::relative_time_text_at(now + 500, now), "just now");
    EXPECT_EQ(projects::relative_time_text(projects::now_seconds() + 1000), "just now");
}

}  // namespace
}  // namespace nv
