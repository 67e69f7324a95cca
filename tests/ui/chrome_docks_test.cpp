// Headless rules of the window chrome: the dock tab menu and its requests,
// problems lists and summaries, status bar texts, tab drop slots and paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "config/recents.h"
#include "kit/icons.h"
#include "ui/dock_panel.h"
#include "ui/docks.h"
#include "ui/problems.h"
#include "ui/status_bar.h"
#include "ui/tab_strip.h"

namespace nv {
namespace {

using K = PanelItem::Kind;
// Panels other than terminals are told apart by kind, so their id stays 0 and two such items of
// one kind compare equal.
PanelItem item(K k, std::uint64_t id = 0) { return PanelItem{k, id}; }

// Flattens the menu into one list of strings, with separators kept as "--", so a single comparison
// covers the entries, their order and the place of the separator.
std::vector<std::string> labels(DockSide side, const PanelItem& it) {
    std::vector<std::string> out;
    for (const kit::menu::Item& m : docks::panel_menu_model(side, it)) out.push_back(m.separator ? "--" : m.label);
    return out;
}

TEST(DockMenu, EntriesLeaveOutTheCurrentDockAndCloseOnlyTerminals) {
    using V = std::vector<std::string>;
    EXPECT_EQ(labels(DockSide::Bottom, item(K::Problems)), (V{"Move to Left Sidebar", "Move to Right Sidebar"}));
    EXPECT_EQ(labels(DockSide::Left, item(K::Files)), (V{"Move to Right Sidebar", "Move to Bottom Panel"}));
    EXPECT_EQ(labels(DockSide::Bottom, item(K::Terminal, 4)),
              (V{"Move to Left Sidebar", "Move to Right Sidebar", "--", "Close Terminal"}));

    // A pick fills in its request; the separator picks nothing.
    std::optional<docks::PanelMoveRequest> move;
    std::optional<std::uint64_t> close;
    // The number is a row of the menu listed above, and the separator takes up a row too: 0 is
    // left, 1 is right, 2 the separator and 3 Close Terminal. The request carries the item along
    // with the target side.
    docks::apply_choice({1}, DockSide::Bottom, item(K::Terminal, 4), move, close);
    EXPECT_EQ(move, (docks::PanelMoveRequest{item(K::Terminal, 4), DockSide::Right}));
    // Cleared so that the request from the pick before cannot be mistaken for one made by the
    // separator.
    move.reset();
    docks::apply_choice({2}, DockSide::Bottom, item(K::Terminal, 4), move, close);
    EXPECT_FALSE(move);
    EXPECT_FALSE(close);
    docks::apply_choice({3}, DockSide::Bottom, item(K::Terminal, 4), move, close);
    // The request holds the terminal's id, 4, and not the row that was picked, 3.
    EXPECT_EQ(close, 4u);
}

TEST(DockMenu, MovesAppendToTheTargetAndCloseEmptiedDocks) {
    // The only tab of a dock: that dock closes, the target opens showing it.
    Layout l = Layout::default_layout();
    l.bottom.open = true;
    docks::apply_move(l, {item(K::Problems), DockSide::Left});
    EXPECT_FALSE(l.bottom.open);
    EXPECT_EQ(l.left.items.back(), item(K::Problems));
    // Index 3 is where the appended tab lands, so this number depends on the default layout having
    // three tabs on the left. Adding a default tab there changes it.
    EXPECT_EQ(l.left.active, 3u);
    EXPECT_TRUE(l.left.open);

    // Files in both sidebars, moved right: one copy left, at the right's end.
    l = Layout::default_layout();
    // The second copy goes to the front of the right dock on purpose. A move that merely noticed
    // the tab was already there would leave it at index 0 and fail the check on the last item.
    l.right.items.insert(l.right.items.begin(), item(K::Files));
    docks::apply_move(l, {item(K::Files), DockSide::Right});
    EXPECT_EQ(std::count(l.right.items.begin(), l.right.items.end(), item(K::Files)), 1);
    EXPECT_EQ(l.right.items.back(), item(K::Files));
    EXPECT_FALSE(l.find_panel(item(K::Files))->first == DockSide::Left);

    // Close Terminal on the bottom dock's last tab.
    l = Layout::default_layout();
    l.bottom.items = {item(K::Terminal, 8)};
    l.bottom.open = true;
    // No terminal is added here, so id 8 is known to the layout alone. The tab must go and the
    // emptied dock must close all the same.
    Terminals none;
    kit::IdMemory memory;
    docks::apply_close(l, none, memory, 8);
    EXPECT_TRUE(l.bottom.items.empty());
    EXPECT_FALSE(l.bottom.open);
}

TEST(DockFrame, ShownItemTitlesAndCompactTabs) {
    // Two items make 0 and 1 the valid indexes, so 5 points past the end. The fallback needs at
    // least one item; an empty list gives no shown item.
    DockState d{true, 200, {item(K::Files), item(K::Search)}, 5};
    EXPECT_EQ(sidebar::shown_item(d), item(K::Files)) << "an out-of-range active shows the first item";
    d.items.clear();
    EXPECT_FALSE(sidebar::shown_item(d));
    // The left dock is always compact; elsewhere the active tab and terminals stay full.
    EXPECT_FALSE(sidebar::full_tab(0, true, true, item(K::Files)));
    // Outside the left dock either of the two flags is enough for a full tab, while a terminal
    // needs neither. The calls set the flags one at a time to show that.
    EXPECT_TRUE(sidebar::full_tab(2, true, false, item(K::Problems)));
    EXPECT_FALSE(sidebar::full_tab(2, false, false, item(K::Problems)));
    EXPECT_TRUE(sidebar::full_tab(2, false, true, item(K::Problems)));
    EXPECT_TRUE(sidebar::full_tab(1, false, false, item(K::Terminal, 1)));
}

EditorView view_with(std::string_view text) { return EditorView(text, 1); }

// Start and end are offsets into the document text, not line numbers. Fields not set here keep
// their defaults, so a test that needs hide_while_editing sets it afterwards.
Diagnostic diag(std::uint64_t start, std::uint64_t end, DiagnosticSeverity s, std::string m) {
    Diagnostic d;
    d.start = start;
    d.end = end;
    d.severity = s;
    d.message = std::move(m);
    return d;
}

TEST(Problems, SortedByStartThenKindWithFirstLines) {
    EditorView v = view_with("(define x 1)\n(check-expect x 2)\n(f)\n");
    v.diagnostics = {diag(20, 22, DiagnosticSeverity::Warning, "unused"),
                     diag(20, 22, DiagnosticSeverity::Error, "x: unbound\r\nmore"),
                     diag(1, 7, DiagnosticSeverity::Warning, "  shadowed  ")};
    // The flag at the end marks a failure: the first result is listed and the second is left out,
    // so three diagnostics and two results make four problems. Text is cut at the first line break
    // and trimmed, so "  expected 2\n  got 1" becomes "expected 2" and a carriage return does not
    // survive.
    v.test_results = {TestResult{"  expected 2\n  got 1", 13, 31, true}, TestResult{"", 0, 12, false}};
    const auto list = problems::collect_for_document(v);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].text, "shadowed");
    EXPECT_EQ(list[0].line, 0u);
    EXPECT_EQ(list[1].kind, problems::ProblemKind::FailedTest);
    EXPECT_EQ(list[1].text, "expected 2");
    EXPECT_EQ(list[2].kind, problems::ProblemKind::Error) << "at one offset the error comes before the warning";
    EXPECT_EQ(list[2].text, "x: unbound");
    EXPECT_EQ(list[2].line, 1u);
    EXPECT_EQ(list[3].kind, problems::ProblemKind::Warning);

    // A Check Syntax error around the caret being edited is held back.
    v.diagnostics = {diag(1, 7, DiagnosticSeverity::Error, "bad")};
    v.diagnostics[0].hide_while_editing = true;
    // Failed tests are not held back by the caret, so the earlier one would keep the list from
    // being empty.
    v.test_results.clear();
    // Offset 3 lies within the error's range of 1 to 7. Holding back takes both this and the flag
    // on the diagnostic.
    v.editing_at = 3;
    EXPECT_TRUE(problems::collect_for_document(v).empty());
}

TEST(Problems, SummaryAndChips) {
    using P = problems::Problem;
    using PK = problems::ProblemKind;
    // Builds problems that differ in kind alone, since the summary and the chips are counted by
    // kind.
    auto of = [](std::initializer_list<PK> kinds) {
        std::vector<P> out;
        for (PK k : kinds) out.push_back(P{"m", 0, 1, 0, k});
        return out;
    };
    // The summary has a fixed order of errors, warnings, failed tests, whatever the order of the
    // list. Kinds with a count of zero are left out, and a count of one takes the singular.
    const struct {
        std::vector<P> list;
        const char* text;
    } cases[] = {
        {{}, ""},
        {of({PK::Warning, PK::Warning}), "2 warnings"},
        {of({PK::FailedTest, PK::Warning, PK::Error}), "1 error, 1 warning, 1 failed test"},
        {of({PK::Error, PK::Error, PK::Warning, PK::FailedTest}), "2 errors, 1 warning, 1 failed test"},
        {of({PK::FailedTest, PK::FailedTest, PK::FailedTest}), "3 failed tests"},
    };
    for (const auto& c : cases) EXPECT_EQ(problems::summary_text(c.list), c.text);

    Theme t;
    // The two colours differ so that the chip's colour shows which theme entry it came from;
    // failed tests share the error colour.
    t.error = Color{200, 0, 0, 255};
    t.warning = Color{200, 200, 0, 255};
    const PK order[] = {PK::Error, PK::Warning, PK::FailedTest};
    EXPECT_TRUE(problems::kind_chips({}, order, t).empty());
    // The order names three kinds but the list holds one, so one chip with a count of 2 comes out
    // rather than three with zeros.
    auto chips = problems::kind_chips(of({PK::FailedTest, PK::FailedTest}), order, t);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].count, 2u);
    EXPECT_EQ(chips[0].colour, t.error);
    EXPECT_EQ(chips[0].glyph, kit::glyph(icons::kProblemFailedTest));
}

TEST(Problems, ProjectListRunsOverDocumentsInTabOrder) {
    std::vector<OpenDocument> docs;
    // The first document has no problems. This makes the expected index 1 prove that entries carry
    // the document's position in the tabs, not a count of the documents that have problems.
    docs.push_back(OpenDocument{EditorView("(a)\n", 1)});
    docs.push_back(OpenDocument{EditorView("(b)\n(c)\n(d)\n", 2)});
    docs[1].path = "/tmp/p/b.rkt";
    docs[1].editor.diagnostics = {diag(8, 11, DiagnosticSeverity::Error, "d"), diag(0, 3, DiagnosticSeverity::Error, "b"),
                                  diag(4, 7, DiagnosticSeverity::Warning, "c")};
    const auto list = sidebar::collect_project_problems(docs);
    ASSERT_EQ(list.size(), 3u);
    for (const auto& e : list) {
        EXPECT_EQ(e.document_index, 1u);
        EXPECT_EQ(e.document_name, "b.rkt");
    }
    EXPECT_EQ(list[0].problem.text, "b");
    EXPECT_EQ(list[2].problem.line, 2u);
}

TEST(StatusBar, MemoryAndCaretTexts) {
    // Below 1024 the number stays in MB; from there it is GB with one decimal, and a decimal of
    // zero is dropped. 2040 / 1024 is about 1.99, which rounds to 2.0 and shows as "2 GB". 1280 /
    // 1024 is exactly 1.25, a tie that goes down to 1.2.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 MB"}, {1023, "1023 MB"}, {1024, "1 GB"}, {1536, "1.5 GB"}, {2040, "2 GB"}, {2048, "2 GB"}, {1280, "1.2 GB"},
    };
    for (const auto& [mb, text] : sizes) EXPECT_EQ(status::format_memory_mb(mb), text) << mb;
    EXPECT_EQ(status::memory_tooltip(2048),
              "Memory the running program is using (limit 2 GB, change it in Settings → Racket)");
    EXPECT_EQ(status::memory_tooltip(std::nullopt),
              "Memory the running program is using (no limit, change it in Settings → Racket)");

    // The arguments are cursor count, line, column and selected length. The count appears for more
    // than one cursor, and the brackets appear when something is selected.
    EXPECT_EQ(status::caret_text(2, 1, 1, 0), "2 cursors  Ln 1, Col 1");
    EXPECT_EQ(status::caret_text(1, 12, 5, 0), "Ln 12, Col 5");
    EXPECT_EQ(status::caret_text(1, 3, 4, 17), "Ln 3, Col 4 (17 selected)");

    // From a view: a backwards range of 17 characters, on the second line.
    EditorView v("(define (f x)\n  (* x x)) ; seventeen\n", 1);
    // The second line starts at offset 14, where the moving end of the range lies, giving Ln 2,
    // Col 1. The length is 31 - 14 = 17 although the range runs backwards.
    v.document.buffer.selection.set_primary(31, 14);
    EXPECT_EQ(status::caret_text(v), "Ln 2, Col 1 (17 selected)");
    v.vim = VimState{};
    v.vim->mode = VimMode::Visual;
    // Offset 16 is two past the line start, so column 3. The selected count still comes from the
    // buffer's range and stays at 17.
    v.vim->visual_head = 16;
    EXPECT_EQ(status::caret_text(v), "Ln 2, Col 3 (17 selected)") << "Visual mode shows Vim's cursor";
}

TEST(StatusBar, BreadcrumbPartsAndLanguageLabels) {
    using V = std::vector<std::string>;
    // The parts are the project's name and then the folders below its root, without the file name.
    // A file outside the root leaves just the project's name, and a missing root or file gives no
    // parts.
    EXPECT_EQ(status::path_segments("/w/proj", "proj", "/w/proj/src/game/main.rkt"), (V{"proj", "src", "game"}));
    EXPECT_EQ(status::path_segments("/w/proj", "proj", "/w/proj/main.rkt"), (V{"proj"}));
    EXPECT_EQ(status::path_segments("/w/proj", "proj", "/elsewhere/a.rkt"), (V{"proj"}));
    EXPECT_TRUE(status::path_segments("/w/proj", "proj", std::nullopt).empty());
    EXPECT_TRUE(status::path_segments(std::nullopt, "", "/w/a.rkt").empty());

    // The last definition starting at or before the caret, also between and
    // after definitions; none before the first; a nested item does not count.
    Document defs("#lang racket\n(define (f x)\n  x)\n\n(module m racket (define inner 1))\n\n(define g\n");
    const std::vector<OutlineItem> outline = *defs.outline();
    struct {
        const char* at;
        std::optional<std::string> named;
    } cases[] = {
        {"#lang", std::nullopt},   {"(define (f", "f"},  {"x)\n\n", "f"}, {")\n\n(module", "f"},
        {"\n(module", "f"}, {"inner", "m"}, {"\n(define g", "m"}, {"g\n", "g"},
    };
    // Each case is placed by the first match of its string, so the strings are long enough to be
    // unambiguous. For example "x)\n" would match at 24, in the header of f, while "x)\n\n"
    // matches at 29, in its body.
    const std::string text = defs.buffer.text();
    for (const auto& c : cases) {
        const std::size_t at = text.find(c.at);
        ASSERT_NE(at, std::string::npos) << c.at;
        EXPECT_EQ(status::definition_at(outline, at), c.named) << c.at;
    }
    // The last definition has no closing bracket, yet it is in the outline and holds up to the
    // very end of the text.
    EXPECT_EQ(status::definition_at(outline, text.size()), "g");

    OpenDocument d{EditorView("#lang htdp/bsl\n(+ 1 2)\n", 1)};
    EXPECT_EQ(racket_ui::language_short_label(d), "#lang htdp/bsl");
    EXPECT_EQ(racket_ui::language_icon(d), icons::kTeaching);
    // The text still opens with its #lang line, but a language set on the document decides the
    // label.
    d.language = Language::IntermediateLambda;
    EXPECT_EQ(racket_ui::language_short_label(d), "ISL+");
    d.language = Language::R5rs;
    EXPECT_EQ(racket_ui::language_short_label(d), "R5RS");
    EXPECT_EQ(racket_ui::language_icon(d), icons::kCode);
    OpenDocument plain{EditorView("(+ 1 2)\n", 2)};
    EXPECT_EQ(racket_ui::language_short_label(plain), "Racket");
    EXPECT_EQ(racket_ui::language_icon(plain), icons::kCode);
}

// Each pair is a tab's left and right edge; the height is the same for all, since slots depend on
// x alone.
std::vector<kit::Rect> tabs_at(std::initializer_list<std::pair<float, float>> xs) {
    std::vector<kit::Rect> out;
    for (auto [a, b] : xs) out.push_back(kit::Rect{{a, 0}, {b, 30}});
    return out;
}

TEST(TabStrip, DropSlotsOfThreeTabs) {
    // A [0,100) B [102,202) C [204,304): midpoints 50, 152, 254.
    const auto r = tabs_at({{0, 100}, {102, 202}, {204, 304}});
    // A slot is a gap in the strip as it stands before the move: 0 is in front of A and 3 is
    // behind C.
    const struct {
        std::size_t tab;
        float x;
        std::size_t slot;
        bool real;
    } cases[] = {
        {0, 280, 3, true},   // A right of C's middle: to the end
        {1, 120, 1, false},  // B on its own left half
        {1, 220, 2, false},  // B on C's left half: stays between A and C
        {2, 10, 0, true},    // C left of A's middle: to the front
        {0, 40, 0, false},
    };
    // The slot is the number of midpoints left of x: 220 is past 50 and 152, so slot 2. The gaps
    // on either side of a tab are its own place, so slots 1 and 2 are no move for tab 1.
    for (const auto& c : cases) {
        EXPECT_EQ(chrome::tabs::drop_slot(r, c.x), c.slot) << c.x;
        EXPECT_EQ(chrome::tabs::is_real_move(c.slot, c.tab), c.real) << c.x;
    }
    // At the ends the indicator sits one unit outside the tabs, half the gap of 2 between them: 0
    // - 1 and 304 + 1.
    EXPECT_FLOAT_EQ(chrome::tabs::indicator_x(r, 0), -1);
    EXPECT_FLOAT_EQ(chrome::tabs::indicator_x(r, 3), 305);
}

TEST(TabStrip, MovesKeepTheActiveDocument) {
    auto docs = [] {
        std::vector<OpenDocument> d;
        for (std::uint64_t i = 1; i <= 3; ++i) {
            d.push_back(OpenDocument{EditorView("", static_cast<std::uint32_t>(i))});
            d.back().id = i;
        }
        return d;
    };
    auto ids = [](const std::vector<OpenDocument>& d) {
        std::vector<std::uint64_t> out;
        for (const auto& x : d) out.push_back(x.id);
        return out;
    };
    auto d = docs();
    std::size_t active = 0;
    // Slot 3 counts A itself. Once A is taken out the tabs behind it shift down by one, so it ends
    // up at index 2.
    chrome::tabs::move_document(d, active, 0, 3);
    EXPECT_EQ(ids(d), (std::vector<std::uint64_t>{2, 3, 1}));
    EXPECT_EQ(active, 2u) << "A is still the active document";

    d = docs();
    active = 0;
    chrome::tabs::move_document(d, active, 2, 0);
    EXPECT_EQ(ids(d), (std::vector<std::uint64_t>{3, 1, 2}));
    // The active document was not the one moved, but C arriving in front of it pushes it from 0 to
    // 1.
    EXPECT_EQ(active, 1u);

    d = docs();
    active = 7;  // names no document: stays as it is
    chrome::tabs::move_document(d, active, 1, 2);
    EXPECT_EQ(ids(d), (std::vector<std::uint64_t>{1, 2, 3})) << "not a real move";
    EXPECT_EQ(active, 7u);
}

TEST(TabStrip, OpenTabsListShowsEachFilesIconAndSelectsTheActiveOne) {
    std::vector<OpenDocument> docs;
    for (const char* path : {"/p/main.rkt", "/p/notes.md", ""}) {
        docs.push_back(OpenDocument{EditorView("", static_cast<std::uint32_t>(docs.size() + 1))});
        // The empty string leaves the path unset, which is what gives the third row its "Untitled"
        // label.
        if (*path) docs.back().path = path;
    }
    // A distinct fake picture per icon name.
    std::vector<std::string> names;
    const chrome::tabs::IconTexture texture = [&](const file_icons::SvgIcon& icon) {
        auto at = std::find(names.begin(), names.end(), icon.name);
        // The iterator is taken from insert because growing the vector may invalidate the one from
        // find. The same name finds the same place again, so equal icons give equal ids across
        // calls.
        if (at == names.end()) at = names.insert(names.end(), std::string(icon.name));
        // One is added so that the first name does not become a zero id, which stands for no
        // picture.
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(at - names.begin() + 1));
    };
    auto picture_of = [&](std::string_view file) { return texture(file_icons::icon_for_file(file)); };

    const kit::menu::Model model = chrome::tabs::open_tabs_model(docs, 1, texture);
    ASSERT_EQ(model.size(), 3u);
    const char* labels[] = {"main.rkt", "notes.md", "Untitled"};
    for (size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(model[i].label, labels[i]);
        EXPECT_EQ(model[i].image, picture_of(labels[i])) << labels[i];
        EXPECT_EQ(model[i].selected, i == 1) << labels[i];
        // The active row is marked by selection, not by a tick.
        EXPECT_FALSE(model[i].checked) << labels[i];
        EXPECT_TRUE(model[i].choosable()) << labels[i];
    }
    EXPECT_NE(model[0].image, model[1].image) << "a Racket file and a Markdown file have icons of their own";

    // Without pictures (no renderer) the rows show the file glyph; an active
    // index past the list selects none.
    const kit::menu::Model bare =
        chrome::tabs::open_tabs_model(docs, 3, [](const file_icons::SvgIcon&) { return ImTextureID{}; });
    for (const kit::menu::Item& row : bare) {
        EXPECT_EQ(row.image, nullptr) << row.label;
        EXPECT_EQ(row.icon, icons::kFile) << row.label;
        EXPECT_FALSE(row.selected) << row.label;
    }
}

TEST(Paths, HomeShortenedToTilde) {
    const std::optional<std::string> home = "/home/dev";
    EXPECT_EQ(projects::display_path_in("/home/dev/src/game", home), "~/src/game");
    // The home path has to end at a folder boundary: "/home/dev" is a prefix of this text but not
    // a parent folder.
    EXPECT_EQ(projects::display_path_in("/home/dev2/x", home), "/home/dev2/x");
    // The home folder itself is shown in full; shortening needs something below it.
    EXPECT_EQ(projects::display_path_in("/home/dev", home), "/home/dev");
    EXPECT_EQ(projects::display_path_in("/srv/a.rkt", home), "/srv/a.rkt");
    // A trailing slash on the home path changes nothing, and without a home path the text is
    // returned as it came.
    EXPECT_EQ(projects::display_path_in("/home/dev/a", std::optional<std::string>("/home/dev/")), "~/a");
    EXPECT_EQ(projects::display_path_in("/home/dev/a", std::nullopt), "/home/dev/a");
}

}  // namespace
}  // namespace nv
