/*
 * Checks that dock layouts and sessions survive the trip from struct to JSON and back, and which
 * forms the readers accept or refuse on the way. Inline JSON goes through doc() into the reading
 * functions, and the results are compared with structs built by hand. The tests that save work in
 * a temporary folder and put the old state of the file there first, because Session::save merges
 * with what it finds. Recovery comes in to load a saved file again and to name its backup.
 */
#include "config/session.h"

#include <gtest/gtest.h>

#include "config/recovery.h"
#include "test_support.h"

namespace nv {
namespace {

using testing::TempDir;
using K = PanelItem::Kind;

// The text must be valid JSON, since value() is taken with no check. The rejections tested below
// therefore come from the readers of the form and not from the parser.
json::Value doc(std::string_view text) { return json::parse(text).value(); }

TEST(LayoutJson, ReadsTheWrittenFormAndTheEdgeForms) {
    const Layout d = Layout::default_layout();
    EXPECT_EQ(Layout::from_json(doc("{}")).value(), d);
    EXPECT_EQ(Layout::from_json(json::parse(d.to_json().dump()).value()).value(), d);

    // As an array, a dock is open, size, items and active in that order. "Files" reads as {Files,
    // 0} and {"Terminal": 5} as {Terminal, 5}. The absent bottom takes the default dock and the
    // unknown x is ignored.
    auto no_bottom = Layout::from_json(doc(R"({"left": [true, 200, ["Files", {"Terminal": 5}], 1], "x": 1})"));
    ASSERT_TRUE(no_bottom);
    EXPECT_EQ(no_bottom->left, (DockState{true, 200, {{K::Files, 0}, {K::Terminal, 5}}, 1}));
    EXPECT_EQ(no_bottom->bottom, d.bottom);

    auto dock = DockState::from_json(doc(R"({"open": true, "size": 300, "items": [{"Files": null}], "active": 0,
                                              "width": 9})"));
    ASSERT_TRUE(dock);
    EXPECT_EQ(dock->size, 300.0f);
    EXPECT_EQ(dock->items, (std::vector<PanelItem>{{K::Files, 0}}));

    // active may be neither missing nor negative, item names are case sensitive, Terminal needs
    // its number while Files refuses one, and the array form takes exactly four elements. So a
    // dock without active is an error, although a layout without a dock is not.
    const char* bad_docks[] = {
        R"({"open": true, "size": 1, "items": []})",
        R"({"open": true, "size": 1, "items": [], "active": -1})",
        R"({"open": true, "size": 1, "items": ["files"], "active": 0})",
        R"({"open": true, "size": 1, "items": ["Terminal"], "active": 0})",
        R"({"open": true, "size": 1, "items": [{"Files": 1}], "active": 0})",
        R"({"open": 1, "size": 1, "items": [], "active": 0})",
        R"([true, 1, []])",
        R"([true, 1, [], 0, 0])",
        "3",
    };
    for (const char* text : bad_docks) EXPECT_FALSE(DockState::from_json(doc(text))) << text;
    EXPECT_FALSE(Layout::from_json(doc(R"({"interactions_below": 1})")));
    EXPECT_FALSE(Layout::from_json(doc(R"([{}, {}, {}, true, 1])")));
}

TEST(LayoutJson, WritesSizesAsFractionsAndNeverNull) {
    Layout l = Layout::default_layout();
    // NaN has no JSON number. The size has to be replaced on writing, and no null may appear
    // anywhere in the text.
    l.bottom.size = std::numeric_limits<float>::quiet_NaN();
    const std::string text = l.to_json().dump();
    EXPECT_NE(text.find("\"size\":260.0"), std::string::npos) << text;
    EXPECT_EQ(text.find("null"), std::string::npos);
}

TEST(SessionJson, ReadsObjectAndArrayForms) {
    EXPECT_EQ(Session::from_json_value(doc("{}")).value(), Session{});
    // active stays 3 although files has one entry: the reader does not check the index against the
    // list.
    auto old = Session::from_json_value(doc(R"({"project": "/p", "files": ["/p/a.rkt"], "active": 3})"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->project, "/p");
    EXPECT_EQ(old->active, 3u);
    // In the array form the fifth element holds the projects and the seventh the zooms. A project
    // may be an array too, so ["/q", [], 2] becomes {"/q", {}, 2}.
    auto arr = Session::from_json_value(doc(R"([null, [], 1, {}, [["/q", [], 2]], 0, {"/f": 2}])"));
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->projects, (std::vector<ProjectSession>{{"/q", {}, 2}}));
    EXPECT_EQ(arr->zooms.at("/f"), 2.0f);
    // A zoom beyond the float range reads as an infinity and is not written.
    auto huge = Session::from_json_value(doc(R"({"zooms": {"/f": 1e300, "/g": -1e300}})"));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->zooms.at("/f"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(huge->zooms.at("/g"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(huge->serialize().find("/f"), std::string::npos);

    // An index must be a whole number and not negative, a zoom must be a number, and eight
    // elements are one more than the array form takes.
    const char* bad[] = {
        R"({"active": "1"})",       R"({"active": 1.5})", R"({"current": -1})",
        R"({"zooms": {"/f": null}})", R"({"zooms": []})",   R"({"files": [1]})",
        R"([null, [], 0, {}, [], 0, {}, 1])", R"({"layout": 3})", "true",
    };
    for (const char* text : bad) EXPECT_FALSE(Session::from_json_value(doc(text))) << text;
}

TEST(SessionFile, SavesSortedAndKeepsUnknownKeysButReplacesZooms) {
    TempDir dir;
    const std::string path = dir.file("session.json");
    Session s;
    s.project = "/p";
    s.files = {"/p/a.rkt"};
    s.projects = {ProjectSession{"/p", {"/p/a.rkt"}, 0}};
    s.zooms = {{"/p/a.rkt", 1.25f}, {"/p/b.rkt", 2.0f}};
    ASSERT_TRUE(Session::save(path, s.serialize()));
    const std::string text = testing::read_file(path).value();
    EXPECT_TRUE(text.starts_with("{\n  \"active\": 0,\n  \"current\": 0,\n  \"files\": [\n    \"/p/a.rkt\"\n  ],\n"
                                 "  \"layout\": {\n    \"bottom\": {\n      \"active\": 0,\n"))
        << text;
    EXPECT_TRUE(text.ends_with("  \"zooms\": {\n    \"/p/a.rkt\": 1.25,\n    \"/p/b.rkt\": 2.0\n  }\n}"));

    // Keys the program does not know survive; a zoom dropped from the map
    // is dropped from the file.
    auto d = doc(text);
    d["extra"] = {{"keep", true}};
    testing::write_file(path, json::write_pretty(d));
    s.zooms.erase("/p/b.rkt");
    ASSERT_TRUE(Session::save(path, s.serialize()));
    d = doc(testing::read_file(path).value());
    EXPECT_EQ(d["extra"]["keep"], true);
    // A plain merge adds and overwrites keys but removes none, so it would have kept /p/b.rkt.
    // Comparing the whole object shows that zooms is replaced.
    EXPECT_EQ(d["zooms"], doc(R"({"/p/a.rkt": 1.25})"));
    // The notice list belongs to the whole process. Emptying it first means that a notice found
    // after the load can only come from this load.
    testing::NoticeGuard guard;
    EXPECT_EQ(recovery::load_session(path), s);
    EXPECT_TRUE(recovery::take_notices().empty());
}

TEST(SessionFile, SaveFailuresWriteNothing) {
    TempDir dir;
    const std::string path = dir.file("session.json");
    // save takes text and not a Session, so it has to parse the text itself and refuse it before
    // it creates the file.
    EXPECT_FALSE(Session::save(path, "{not json"));
    EXPECT_FALSE(std::filesystem::exists(path));

    // A folder in the file's place makes the save fail even with good JSON. It is removed again so
    // that the last part can write a file there.
    std::filesystem::create_directory(path);
    EXPECT_FALSE(Session::save(path, Session{}.serialize()));
    std::filesystem::remove(path);

    // A file that is JSON but not a session is backed up, then merged over.
    testing::write_file(path, R"({"active": "text", "mine": 1})");
    ASSERT_TRUE(Session::save(path, Session{}.serialize()));
    EXPECT_EQ(testing::read_file(recovery::backup_path(path, 0)), R"({"active": "text", "mine": 1})");
    auto d = doc(testing::read_file(path).value());
    EXPECT_EQ(d["active"], 0);
    EXPECT_EQ(d["mine"], 1);
}

TEST(SessionFile, PathsThatAreNotUtf8AreSkippedAndReported) {
    Session s;
    s.project = "/ok";
    s.files = {"/ok/a.rkt", "/bad/\xFF.rkt"};
    s.projects = {ProjectSession{"/bad\xFE", {"/x"}, 0}, ProjectSession{"/ok", {"/ok/a.rkt"}, 0}};
    s.zooms = {{"/bad/\xFF.rkt", 2.0f}, {"/ok/a.rkt", std::numeric_limits<float>::infinity()}};
    std::vector<std::string> skipped;
    const std::string text = s.serialize(&skipped);
    // The three are one file, one project path and one zoom key, since the bytes FF and FE do not
    // occur in UTF-8. The infinite zoom is left out as well but does not count, because its path
    // is fine.
    EXPECT_EQ(skipped.size(), 3u);
    auto back = Session::from_json_value(doc(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->files, std::vector<std::string>{"/ok/a.rkt"});
    EXPECT_EQ(back->projects, (std::vector<ProjectSession>{{"/ok", {"/ok/a.rkt"}, 0}}));
    EXPECT_TRUE(back->zooms.empty());
}

}  // namespace
}  // namespace nv
