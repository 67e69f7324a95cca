#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/palette.h"
#include "workspace/workspace.h"

namespace nv::palette {
namespace {

using namespace std::chrono_literals;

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
    const PaletteState s = PaletteState::theme_picker("One");
    EXPECT_EQ(s.restore_theme, "One");
    EXPECT_EQ(s.selected, 0u);
    EXPECT_TRUE(s.focus_pending);
}

TEST(PaletteQueryTest, GoToLine) {
    EXPECT_EQ(line_row("42")->line, 41u);
    EXPECT_EQ(line_row("+42")->line, 41u);
    EXPECT_EQ(line_row("18446744073709551615")->line, 18446744073709551614u);
    for (const char* q : {"", "0", "-3", "4x", "+", "-", "++1", "18446744073709551616", "123456789012345678901"})
        EXPECT_FALSE(line_row(q)) << q;
}

TEST(PaletteQueryTest, DisplayPath) {
    const std::optional<std::string> home = "/home/u";
    EXPECT_EQ(display_path("/home/u/src/a.rkt", home), "~/src/a.rkt");
    EXPECT_EQ(display_path("/home/user2/a.rkt", home), "/home/user2/a.rkt");
    EXPECT_EQ(display_path("/tmp/a.rkt", home), "/tmp/a.rkt");
    EXPECT_EQ(display_path("/home/u/a.rkt", std::nullopt), "/home/u/a.rkt");
}

TEST(PaletteRowsTest, CommandsFilteredByMenuAndLabel) {
    Sources src;
    src.commands = commands::table();
    PaletteState s = PaletteState::open(PaletteMode::Commands);
    EXPECT_EQ(build_rows(s, src).size(), src.commands.size());
    s.query = "racket run";
    auto rows = build_rows(s, src);
    ASSERT_FALSE(rows.empty());
    const auto& first = src.commands[std::get<palette_rows::Command>(rows[0]).command];
    EXPECT_EQ(command_text(first), "Racket: Run");
    // The letters matched are the ones drawn highlighted.
    EXPECT_EQ(std::get<palette_rows::Command>(rows[0]).positions,
              (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 8, 9, 10}));
}

TEST(PaletteRowsTest, QuickOpenSaysWhenTheIndexWasCut) {
    Sources src;
    src.root = "/proj";
    src.index = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a.rkt"});
    EXPECT_EQ(empty_state_text(PaletteMode::Files, 0, src), std::nullopt);
    src.index_truncated = true;
    EXPECT_EQ(empty_state_text(PaletteMode::Files, 0, src),
              "Only the first 100,000 files of this folder are searched.");
    EXPECT_EQ(empty_state_text(PaletteMode::Files, 1, src), std::nullopt);
    EXPECT_EQ(empty_state_text(PaletteMode::Commands, 0, src), std::nullopt);
}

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
    EXPECT_FALSE(std::get<palette_rows::File>(rows[0]).positions.empty());
    // Same keys: the cached rows, even if the list itself changed behind it.
    index->push_back("dir/zzfile.rkt");
    s.selected = 500;
    s.query = "zzfile";
    EXPECT_EQ(build_rows(s, src).size(), 1u);
    EXPECT_EQ(s.selected, 0u);  // clamped to the rows
    index->push_back("dir/zzfile2.rkt");
    EXPECT_EQ(build_rows(s, src).size(), 1u);  // cache hit: the stamp did not move
    src.index_stamp = 2;
    EXPECT_EQ(build_rows(s, src).size(), 2u);  // a new stamp: filtered afresh
    // No project: the recent files, matched as shown.
    src.root.reset();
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
    themes[1].source = 2;
    const Buffer text("(define (helper)\n  1)\n(define-thing\n)");
    Sources src;
    src.outline = outline;
    src.outline_buffer = &text;
    src.themes = themes;
    PaletteState s = PaletteState::open(PaletteMode::Symbols, "thing");
    auto rows = build_rows(s, src);
    ASSERT_EQ(rows.size(), 1u);
    const auto& symbol = std::get<palette_rows::Symbol>(rows[0]);
    EXPECT_EQ(symbol.position, 28u);
    EXPECT_EQ(symbol.line, 2u);
    EXPECT_EQ(symbol.positions, (std::vector<std::uint32_t>{7, 8, 9, 10, 11}));
    // Unfiltered rows carry their lines too, and no highlights.
    s.query.clear();
    rows = build_rows(s, src);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<palette_rows::Symbol>(rows[0]).line, 0u);
    EXPECT_TRUE(std::get<palette_rows::Symbol>(rows[0]).positions.empty());
    s = PaletteState::theme_picker("One Dark");
    EXPECT_EQ(build_rows(s, src).size(), 2u);
    s.query = "sol";
    rows = build_rows(s, src);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<palette_rows::Theme>(rows[0]), (palette_rows::Theme{"Solar", "User", {0, 1, 2}}));
}

// The quick-open picks over the Racket installation, indexed as a project.
TEST(PaletteRowsTest, QuickOpenOverRacketTree) {
    Workspace ws = Workspace::open("/usr/share/racket", Repainter{});
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (ws.index_revision() < 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    ASSERT_GE(ws.index_revision(), 1u);
    Sources src;
    src.root = ws.root;
    src.index = ws.files_snapshot();
    src.index_stamp = ws.index_revision();
    ASSERT_GT(src.index->size(), 5000u);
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
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<palette_rows::File>(rows[0]).path, ws.root + "/pkgs/racket-index/Makefile");
    s = PaletteState::open(PaletteMode::Files, "listrkt");
    rows = build_rows(s, src);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(std::get<palette_rows::File>(rows[0]).path.ends_with("/list.rkt"));
}

}  // namespace
}  // namespace nv::palette
