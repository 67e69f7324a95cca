/*
 * Follows a palette query from typed text to chosen row: parse_query settles the mode and the text
 * to match, build_rows turns both into typed rows from a Sources value, and choose applies a row
 * to the App. Sources is filled by hand, so rows can be tested without an App; one test indexes a
 * real Racket tree instead, and the last one edits a document through AppFixture. build_rows also
 * changes the state it is given: it clamps the selection, and it reuses filtered rows while the
 * query and index stamp stay the same.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/palette.h"
#include "app_fixture.h"
#include "workspace/workspace.h"

namespace nv::palette {
namespace {

using namespace std::chrono_literals;

// The prefix is looked for before blanks are trimmed, which is why " :12" stays a command search
// for ":12" while ":12" becomes line mode with "12". Trimming still applies in modes that ignore
// prefixes: ":dark " in Themes loses its blank but keeps its colon.
TEST(PaletteQueryTest, PrefixesPickTheEffectiveMode) {
    struct Case {
        PaletteMode open;
        const char* query;
        PaletteMode mode;
        const char* effective;
    };
    const Case cases[] = {
        {PaletteMode::Commands, ":12", PaletteMode::GoToLine, "12"},
        {PaletteMode::Commands, "@def", PaletteMode::Symbols, "def"},
        {PaletteMode::Files, ">run", PaletteMode::Commands, "run"},
        {PaletteMode::Commands, ">", PaletteMode::Commands, ""},
        {PaletteMode::Commands, " :12", PaletteMode::Commands, ":12"},  // a leading space disables the prefix
        {PaletteMode::GoToLine, "@3", PaletteMode::GoToLine, "@3"},     // only the general modes switch
        {PaletteMode::Themes, ":dark ", PaletteMode::Themes, ":dark"},
        {PaletteMode::Files, "  list  ", PaletteMode::Files, "list"},
    };
    for (const Case& c : cases) {
        const auto [mode, q] = PaletteState::open(c.open, c.query).parse_query();
        EXPECT_EQ(mode, c.mode) << c.query;
        EXPECT_EQ(q, c.effective) << c.query;
    }
    // The picker remembers the theme name it was opened with, so that a preview can be undone, and
    // starts on the first row with focus still to be given.
    const PaletteState s = PaletteState::theme_picker("One");
    EXPECT_EQ(s.restore_theme, "One");
    EXPECT_EQ(s.selected, 0u);
    EXPECT_TRUE(s.focus_pending);
}

// Typed lines count from 1 and the row's line from 0, so "42" gives 41 and "0" has no row, as
// subtracting one would wrap around. The largest 64-bit number still fits; one more must be
// rejected, not wrapped. A single plus sign is allowed, but it needs digits after it.
TEST(PaletteQueryTest, GoToLine) {
    EXPECT_EQ(line_row("42")->line, 41u);
    EXPECT_EQ(line_row("+42")->line, 41u);
    EXPECT_EQ(line_row("18446744073709551615")->line, 18446744073709551614u);
    for (const char* q : {"", "0", "-3", "4x", "+", "-", "++1", "18446744073709551616", "123456789012345678901"})
        EXPECT_FALSE(line_row(q)) << q;
}

// The home folder is replaced only as a whole path component: "/home/user2" starts with the text
// "/home/u" but lies outside it. Without a known home the path is shown unchanged.
TEST(PaletteQueryTest, DisplayPath) {
    const std::optional<std::string> home = "/home/u";
    EXPECT_EQ(display_path("/home/u/src/a.rkt", home), "~/src/a.rkt");
    EXPECT_EQ(display_path("/home/user2/a.rkt", home), "/home/user2/a.rkt");
    EXPECT_EQ(display_path("/tmp/a.rkt", home), "/tmp/a.rkt");
    EXPECT_EQ(display_path("/home/u/a.rkt", std::nullopt), "/home/u/a.rkt");
}

// With a project open, a file outside it shows its whole path, home folder
// and all; one inside it, its path below the folder.
TEST(PaletteQueryTest, FileRowTextOutsideTheProjectIsTheWholePath) {
    Sources src;
    src.home = "/home/u";
    EXPECT_EQ(file_row_text("/home/u/notes/a.rkt", src), "~/notes/a.rkt");
    // The same file loses its tilde once a root is set, since the short home form is used only
    // without a project.
    src.root = "/home/u/proj";
    EXPECT_EQ(file_row_text("/home/u/notes/a.rkt", src), "/home/u/notes/a.rkt");
    EXPECT_EQ(file_row_text("/home/u/proj/src/b.rkt", src), "src/b.rkt");
    EXPECT_EQ(file_row_text("/home/u/project2/c.rkt", src), "/home/u/project2/c.rkt");
    // This root already ends in a separator. Removing the root and then one more character, as for
    // "/home/u/proj", would leave "tc/d.rkt".
    src.root = "/";
    EXPECT_EQ(file_row_text("/etc/d.rkt", src), "etc/d.rkt");
}

// An empty query keeps the whole command table. The words "racket run" must match the menu and the
// label together, although the shown text has a colon between them.
TEST(PaletteRowsTest, CommandsFilteredByMenuAndLabel) {
    Sources src;
    src.commands = commands::table();
    PaletteState s = PaletteState::open(PaletteMode::Commands);
    EXPECT_EQ(build_rows(s, src).size(), src.commands.size());
    s.query = "racket run";
    auto rows = build_rows(s, src);
    ASSERT_FALSE(rows.empty());
    // A command row holds an index into src.commands, so it has to be read against the same table
    // that built it.
    const auto& first = src.commands[std::get<palette_rows::Command>(rows[0]).command];
    EXPECT_EQ(command_text(first), "Racket: Run");
}

TEST(PaletteRowsTest, AnEmptyListSaysWhy) {
    Sources none;
    Sources project;
    project.root = "/proj";
    project.index = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a.rkt"});
    // Copied after root and index are set, so this source differs from the project one only in its
    // truncation flag.
    Sources cut = project;
    cut.index_truncated = true;
    const struct {
        PaletteMode mode;
        const char* query;
        const Sources* src;
        const char* says;
    } cases[] = {
        {PaletteMode::GoToLine, "", &none, "Type a line number"},
        {PaletteMode::GoToLine, "x", &project, "Type a line number"},
        {PaletteMode::Files, "zz", &none, "No recent file matches. Open a folder to search all its files."},
        {PaletteMode::Files, "", &none, "No matches"},  // no recent files yet
        {PaletteMode::Files, "zz", &project, "No matches"},
        {PaletteMode::Files, "zz", &cut, "Only the first 100,000 files of this folder are searched."},
        {PaletteMode::Commands, "qqq", &none, "No matches"},
        {PaletteMode::Symbols, "", &none, "No matches"},
        {PaletteMode::Themes, "qqq", &none, "No matches"},
    };
    // The second argument is the number of rows, zero here. The reason depends on mode, query and
    // source together: "zz" in Files suggests opening a folder without a project, names the file
    // limit when the index was cut, and otherwise just reports no matches.
    for (const auto& c : cases)
        EXPECT_EQ(empty_state_text(c.mode, 0, c.query, *c.src), c.says) << c.query;
    // With one row there is nothing to explain, even though mode, query and source equal those of
    // a case above.
    EXPECT_EQ(empty_state_text(PaletteMode::Files, 1, "zz", none), std::nullopt);
}

// Both inputs are larger than what is shown: 20 recent files against kRecentRows and 200 indexed
// files against kQuickOpenRows. The index holds paths relative to the root, while file rows carry
// full paths, so "dir/file0.rkt" comes back as "/proj/dir/file0.rkt".
TEST(PaletteRowsTest, QuickOpenLimitsAndCache) {
    auto index = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < 200; ++i) index->push_back("dir/file" + std::to_string(i) + ".rkt");
    Sources src;
    for (int i = 0; i < 20; ++i) src.recent_paths.push_back("/r/recent" + std::to_string(i) + ".rkt");
    src.root = "/proj";
    src.index = index;
    src.index_stamp = 1;
    PaletteState s = PaletteState::open(PaletteMode::Files);
    auto rows = build_rows(s, src);
    ASSERT_EQ(rows.size(), kRecentRows);  // the newest recent files, even with a project
    EXPECT_EQ(std::get<palette_rows::File>(rows[0]).path, "/r/recent0.rkt");
    s.query = "file";
    rows = build_rows(s, src);
    ASSERT_EQ(rows.size(), kQuickOpenRows);
    EXPECT_TRUE(std::get<palette_rows::File>(rows[0]).path.starts_with("/proj/dir/file"));
    // The matched positions travel with the row; the label needs them to mark the characters.
    EXPECT_FALSE(std::get<palette_rows::File>(rows[0]).positions.empty());
    // Same keys: the cached rows, even if the list itself changed behind it.
    index->push_back("dir/zzfile.rkt");
    // Far beyond the single row that "zzfile" leaves, to show that build_rows pulls the selection
    // back into range.
    s.selected = 500;
    s.query = "zzfile";
    EXPECT_EQ(build_rows(s, src).size(), 1u);
    EXPECT_EQ(s.selected, 0u);  // clamped to the rows
    // The shared index now holds two matching files, but neither query nor stamp changed. Whoever
    // changes an index must therefore move its stamp, or the palette keeps showing the old rows.
    index->push_back("dir/zzfile2.rkt");
    EXPECT_EQ(build_rows(s, src).size(), 1u);  // cache hit: the stamp did not move
    src.index_stamp = 2;
    EXPECT_EQ(build_rows(s, src).size(), 2u);  // a new stamp: filtered afresh
    // No project: the recent files, matched as shown.
    src.root.reset();
    // With this home the files are shown as "~/recent1.rkt" and so on, and the query only fits
    // that form. It also fits recent10 to recent19, so the first row checks the ranking as well as
    // the match.
    src.home = "/r";
    s.query = "~/recent1";
    rows = build_rows(s, src);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(std::get<palette_rows::File>(rows[0]).path, "/r/recent1.rkt");
}

TEST(PaletteRowsTest, SymbolsAndThemes) {
    std::vector<OutlineItem> outline = {{"helper", 0, 8, 0, OutlineKind::Value},
                                        {"define-thing", 20, 28, 0, OutlineKind::Value}};
    ThemeList themes(2);
    themes[0].theme.name = "One Dark";
    themes[1].theme.name = "Solar";
    // This source number is what makes the row below say "User".
    themes[1].source = 2;
    Sources src;
    src.outline = outline;
    src.themes = themes;
    PaletteState s = PaletteState::open(PaletteMode::Symbols, "thing");
    auto rows = build_rows(s, src);
    ASSERT_EQ(rows.size(), 1u);
    // The row takes 28 from the outline item, not the 20 before it, and stores the kind as a plain
    // byte.
    EXPECT_EQ(std::get<palette_rows::Symbol>(rows[0]),
              (palette_rows::Symbol{"define-thing", 28, static_cast<std::uint8_t>(OutlineKind::Value)}));
    s.query.clear();
    EXPECT_EQ(build_rows(s, src).size(), 2u);
    // Replacing the whole state also drops the symbol query, so both themes are listed until "sol"
    // narrows them.
    s = PaletteState::theme_picker("One Dark");
    EXPECT_EQ(build_rows(s, src).size(), 2u);
    s.query = "sol";
    rows = build_rows(s, src);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<palette_rows::Theme>(rows[0]), (palette_rows::Theme{"Solar", "User"}));
}

// The quick-open picks over the Racket installation, indexed as a project.
TEST(PaletteRowsTest, QuickOpenOverRacketTree) {
    Workspace ws = Workspace::open("/usr/share/racket", Repainter{});
    // Indexing runs in the background, so the test polls until the first revision is published.
    // The deadline keeps a stalled index from hanging the run; the assertion after the loop then
    // reports it.
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (ws.index_revision() < 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    ASSERT_GE(ws.index_revision(), 1u);
    Sources src;
    src.root = ws.root;
    src.index = ws.files_snapshot();
    src.index_stamp = ws.index_revision();
    // Ranking means little on a small list, so a missing or partial installation stops the test
    // here.
    ASSERT_GT(src.index->size(), 5000u);
    // Each query must put its file first, not merely find it. Letters may be spread out: "rktlist"
    // takes r, k and t from "racket" and then "list". A slash or a blank may separate parts of the
    // path, and "^" ties the match to the start.
    const std::pair<const char*, const char*> cases[] = {
        {"rktlist", "collects/racket/list.rkt"},
        {"racket/list", "collects/racket/list.rkt"},
        {"^collects/racket/list", "collects/racket/list.rkt"},
        {"rkt/priv/kw", "collects/racket/private/kw.rkt"},
        {"2htdp/image", "pkgs/htdp-lib/2htdp/image.rkt"},
        {"drracket syncheck", "pkgs/drracket/drracket/syncheck.rkt"},
        {"reference/strings", "pkgs/racket-doc/scribblings/reference/strings.scrbl"},
        {"scribble/manual", "pkgs/scribble-lib/scribble/manual.rkt"},
        {"htdp-beginner", "pkgs/htdp-lib/lang/htdp-beginner.rkt"},
        {"match/match", "collects/racket/match/match.rkt"},
    };
    for (const auto& [q, want] : cases) {
        PaletteState s = PaletteState::open(PaletteMode::Files, q);
        const auto rows = build_rows(s, src);
        ASSERT_FALSE(rows.empty()) << q;
        EXPECT_EQ(std::get<palette_rows::File>(rows[0]).path, ws.root + "/" + want) << q;
    }
    PaletteState s = PaletteState::open(PaletteMode::Files, "Makefile");
    auto rows = build_rows(s, src);
    // Exactly one row is wanted, so looser matches for this name must not slip in beside it.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<palette_rows::File>(rows[0]).path, ws.root + "/pkgs/racket-index/Makefile");
    // The letters skip the dot in "list.rkt". The check covers the file name alone and leaves the
    // folder open.
    s = PaletteState::open(PaletteMode::Files, "listrkt");
    rows = build_rows(s, src);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(std::get<palette_rows::File>(rows[0]).path.ends_with("/list.rkt"));
}

// The margin of 40 takes over below a window width of 660, where 660 - 40 is exactly 620. A width
// of 500 gives 460, and 20 would give -20, so the result stops at zero.
TEST(PaletteRows, WidthIs620OrTheWindowLess40) {
    EXPECT_EQ(palette_width(1200), 620.0f);
    EXPECT_EQ(palette_width(660), 620.0f);
    EXPECT_EQ(palette_width(500), 460.0f);
    EXPECT_EQ(palette_width(20), 0.0f);
}

// The folder ends before its last separator and the name starts after it: in "src/game/main.rkt"
// the folder is characters 0 to 7 and the name starts at 9. Both are zero without a folder, and a
// backslash separates too.
TEST(PaletteRows, AFileRowIsItsNameThenItsFolder) {
    const struct {
        const char* shown;
        std::size_t name_start, folder_end;
    } cases[] = {
        {"src/game/main.rkt", 9, 8},
        {"main.rkt", 0, 0},               // no folder
        {"~/notes/\u00e9t\u00e9.rkt", 8, 7},  // counted in characters
        {"C:\\work\\a.rkt", 8, 7},
    };
    for (const auto& c : cases) {
        const FileRowLabel l = file_row_label(c.shown);
        EXPECT_EQ(l.name_start, c.name_start) << c.shown;
        EXPECT_EQ(l.folder_end, c.folder_end) << c.shown;
    }
}

TEST(PaletteRows, TheLabelMarksMatchesAndLeavesOutLeadingFolderCharacters) {
    Theme theme;
    theme.text_accent = Color{1, 2, 3, 255};
    theme.text_placeholder = Color{9, 9, 9, 255};
    const FileRowLabel l = file_row_label("src/main.rkt");
    const kit::Rgba row{200, 200, 200, 255};
    // "m" of the name (4) and "r" of the folder (1) matched.
    const kit::LayoutJob job = row_label_job({1, 4}, l.chars, theme, l.name_start, l.folder_end, row, 0);
    EXPECT_EQ(job.text, "main.rkt  src");
    ASSERT_FALSE(job.sections.empty());
    EXPECT_EQ(job.sections[0].format.family, "semibold");
    EXPECT_EQ(job.sections[0].format.size, 14.0f);
    EXPECT_EQ(job.sections[1].format.family, "proportional");
    EXPECT_EQ(job.sections[1].format.color, row);
    const kit::LayoutSection& r = job.sections[job.sections.size() - 2];
    EXPECT_EQ(job.text.substr(r.byte_start, r.byte_end - r.byte_start), "r");
    EXPECT_EQ(r.format.family, "semibold");
    EXPECT_EQ(r.format.size, 12.5f);
    EXPECT_EQ(job.sections.back().format.color, (kit::Rgba{9, 9, 9, 255}));

    // Leaving out two characters cuts "sr" from the front of the folder and puts an ellipsis
    // there. With both bounds at zero the text is treated as one name, so no gap or folder
    // follows.
    EXPECT_EQ(row_label_job({}, l.chars, theme, l.name_start, l.folder_end, row, 2).text, "main.rkt  \u2026c");
    EXPECT_EQ(row_label_job({}, l.chars, theme, 0, 0, row, 0).text, "src/main.rkt");
}

// The result is the smallest count that fits, up to the folder's length. The predicate must stay
// true once it turns true, as a label only gets narrower when more is left out. If nothing fits,
// the full length is returned, so 5 characters give 5 and not 7.
TEST(PaletteRows, FolderElisionFindsTheFewestCharacters) {
    // Fits once at least 7 characters are left out.
    const auto fits7 = [](std::size_t k) { return k >= 7; };
    EXPECT_EQ(folder_chars_left_out(30, fits7), 7u);
    EXPECT_EQ(folder_chars_left_out(30, [](std::size_t) { return true; }), 0u);
    EXPECT_EQ(folder_chars_left_out(5, fits7), 5u);  // even all of it is not enough
    EXPECT_EQ(folder_chars_left_out(0, fits7), 0u);
}

class PaletteChoose : public testing::AppFixture {};

TEST_F(PaletteChoose, GoToLineOnALineOrPastTheLastOneAtTheEndOfTheText) {
    App& app = make({file("l.rkt", "one\ntwo\nthree")});
    // Looks the document up again on each call, so every check reads the caret as choose left it.
    const auto caret = [&] { return app.documents.at(0).editor.document.buffer.selection.ranges.at(0).head; };
    // Rows count lines from 0. The text has line starts at 0, 4 and 8 and is 13 characters long,
    // so Line{1} goes to 4, while Line{3} is already past the last line and goes to 13.
    choose(app, palette_rows::Line{1});
    EXPECT_EQ(caret(), 4u);
    choose(app, palette_rows::Line{2});
    EXPECT_EQ(caret(), 8u);
    choose(app, palette_rows::Line{3});
    EXPECT_EQ(caret(), 13u);
    choose(app, palette_rows::Line{99});
    EXPECT_EQ(caret(), 13u);
}

}  // namespace
}  // namespace nv::palette
