/*
 * Checks the completion list, the leader key panel, the context menu and the find panel that open
 * over the editor's text. Box sizes and menu entries are tested by calling their functions
 * directly; the rest runs whole frames and then looks at the drawn vertices, the view's state, its
 * queued events and the keyboard focus. Frame order matters: a popup is drawn before it is
 * clicked, and a click is a hover, a press and a release in separate frames. The key and leader
 * hooks are shared by all tests, so a test that depends on them installs its own.
 */
#include <gtest/gtest.h>

#include "editor_view/context_menu.h"
#include "editor_view/popups.h"
#include "frame_fixture.h"
#include "input_fixture.h"
#include "editor_view/keys.h"
#include "kit/clipboard.h"
#include "kit/menu.h"
#include "theme/chrome_colors.h"

namespace nv::testing {
namespace {

TEST(CompletionPopupBoxTest, BelowAboveAndPushedLeft) {
    // 3 rows: 88 points high, under the line.
    view::PopupBox b = view::completion_popup_box(3, 200, 100, 20, 1000, 600);
    // Rows are 26 points high with 10 points around them: 3 * 26 + 10 = 88. The box starts 2
    // points under the line, 100 + 20 + 2 = 122, and 28 points left of the given x.
    EXPECT_FLOAT_EQ(b.height, 88);
    EXPECT_FLOAT_EQ(b.y, 122);
    EXPECT_FLOAT_EQ(b.x, 172);
    EXPECT_FALSE(b.above);
    // 25 rows show 10; on the last line near the bottom it opens above.
    b = view::completion_popup_box(25, 200, 560, 20, 1000, 600);
    // Ten rows make 10 * 26 + 10 = 270. Under the line the box would end at 560 + 20 + 2 + 270 =
    // 852, past the window's 600, so it goes above.
    EXPECT_FLOAT_EQ(b.height, 270);
    EXPECT_TRUE(b.above);
    EXPECT_FLOAT_EQ(b.y, 560 - 2 - 270);
    // Near the right edge it ends 12 points before the window's edge.
    b = view::completion_popup_box(3, 950, 100, 20, 1000, 600);
    // Unpushed, the left edge would be at 950 - 28 = 922.
    EXPECT_FLOAT_EQ(b.x + b.width, 988);
}

TEST(WhichKeyLayoutTest, ColumnsOf190Points) {
    // 428 points: w = 404, two columns; narrower: one.
    view::WhichKeyLayout l = view::which_key_layout(5, 0, 428, 500);
    // The panel keeps 12 points free on each side, 428 - 24. This is the narrowest width with two
    // columns: at 427 it is 403 wide and has one.
    EXPECT_FLOAT_EQ(l.width, 404);
    EXPECT_EQ(l.columns, 2u);
    // Five entries over two columns round up to three rows, so the height is 3 * 24 + 50 = 122 and
    // the top is at 500 - 12 - 122 = 366.
    EXPECT_EQ(l.rows_per_column, 3u);
    EXPECT_FLOAT_EQ(l.height, 3 * 24 + 50);
    EXPECT_FLOAT_EQ(l.y, 500 - 12 - l.height);
    EXPECT_FLOAT_EQ(l.row_origin(3).x, l.x + 16 + 190) << "the list fills each column top to bottom";
    EXPECT_FLOAT_EQ(l.row_origin(3).y, l.y + 44);
    EXPECT_EQ(view::which_key_layout(5, 0, 427, 500).columns, 1u);
    // The width stops growing at 760, however wide the window.
    EXPECT_FLOAT_EQ(view::which_key_layout(5, 0, 2000, 500).width, 760);
    EXPECT_EQ(view::which_key_title({}), "Space");
    EXPECT_EQ(view::which_key_title({"f"}), "Space f");
    EXPECT_EQ(view::which_key_title({"g", "d"}), "Space g d");
}

class PopupFrameTest : public ViewFrameTest {};

TEST_F(PopupFrameTest, CompletionClosesWithoutFocus) {
    auto v = make_view("(de¦)");
    focus(*v);
    // The 1 is where the typed word starts, just after the bracket; accepting an entry replaces
    // the text from there to the caret.
    v->completion = CompletionPopup{{{"define", true}, {"delay"}}, 1, 0};
    frame(*v);
    // Shows that the list survives a frame with the focus, so its absence below is due to the
    // focus change alone.
    ASSERT_TRUE(v->completion);
    // Any id other than the view's will do.
    gui_.request_focus(12345);
    frame(*v);
    frame(*v);
    EXPECT_FALSE(v->completion) << "moving the focus away closes the list";
}

// A word of the document shows the variable glyph, a word of the language
// the function glyph, each in its syntax colour.
TEST_F(PopupFrameTest, CompletionRowsShowTheirSourcesGlyph) {
    auto v = make_view("(de¦)");
    focus(*v);
    v->completion = CompletionPopup{{{"define", true}, {"delay"}}, 1, 0};
    frame(*v);  // the icon size is baked for the next frame
    Drawn d = frame(*v);
    ImFont* icons = gui_.fonts().font("icons", 15.0f);
    ASSERT_NE(icons, nullptr);
    auto drew_glyph = [&](char32_t c, kit::Rgba color) {
        // The lookup without a fallback returns null for an icon the font lacks. The usual lookup
        // would return a substitute glyph, and the test could then match that instead.
        const ImFontGlyph* g = icons->FindGlyphNoFallback(static_cast<ImWchar>(c));
        if (!g) return false;
        const ImU32 want = kit::to_straight_u32(color);
        return std::any_of(d.vertices.begin(), d.vertices.end(), [&](const ImDrawVert& vx) {
            // The colour alone would also match highlighted text, so the vertex must sit at the
            // glyph's own top left corner in the font texture too.
            return vx.col == want && vx.uv.x == g->U0 && vx.uv.y == g->V0;
        });
    };
    EXPECT_TRUE(drew_glyph(0xEAD3, rgba_of(theme_.syntax.variable.color)));
    EXPECT_TRUE(drew_glyph(0xF866, rgba_of(theme_.syntax.function.color)));
}

TEST_F(PopupFrameTest, WhichKeyPanelAsksTheLeaderTable) {
    settings_.vim_mode = true;
    auto v = make_view("¦(a)");
    int asked = 0;
    // The hook counts its calls through a reference to the local `asked`, so it must not outlive
    // this test.
    view::leader_hints_hook() = [&](const EditorView&) {
        ++asked;
        return std::optional<view::LeaderHints>(view::LeaderHints{{"f"}, {{"f", "Find file", false}, {"g", "Git", true}}});
    };
    Drawn d = frame(*v);
    // Removed straight after the frame; a later test's frame would otherwise call a lambda whose
    // captured counter is gone.
    view::leader_hints_hook() = nullptr;
    EXPECT_GE(asked, 1);
    const ChromeColors c = ChromeColors::from_theme(theme_);
    EXPECT_TRUE(d.has(rgba_of(theme_.text_accent))) << "a group row's label";
    EXPECT_TRUE(d.has(rgba_of(c.border)));
}

TEST(ContextMenuTest, EntriesByKindAndReadOnly) {
    auto labels = [](EditorKind k, bool ro) {
        std::vector<std::string> out;
        // Separators have an empty label and are shown as "-", so the lists below check their
        // place as well.
        for (const view::ContextEntry& e : view::context_menu_entries(k, ro)) out.emplace_back(e.label.empty() ? "-" : e.label);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(labels(EditorKind::Code, false),
              (V{"Go to Definition", "Rename Symbol", "Open Documentation", "Run Selection in REPL", "-", "Cut", "Copy",
                 "Toggle Comment", "Reindent", "Reindent with Style Guide"}));
    // Read-only text loses the entries that would change it: rename, cut, comment and both
    // reindents. Copy stays, and so does the separator, as there are still entries on both sides
    // of it.
    EXPECT_EQ(labels(EditorKind::Code, true),
              (V{"Go to Definition", "Open Documentation", "Run Selection in REPL", "-", "Copy"}));
    // The REPL has no entries above the separator, so the separator goes too.
    EXPECT_EQ(labels(EditorKind::Repl, false), (V{"Cut", "Copy", "Toggle Comment", "Reindent"}));
    EXPECT_EQ(labels(EditorKind::Repl, true), (V{"Copy"}));
}

TEST(ContextMenuTest, ActionsQueueOrEdit) {
    Marked m = parse_marked("(define x 1)\n(f¦ x)");
    EditorView v(m.text, 4);
    v.document.buffer.selection = m.selection;
    view::perform_context_action(v, view::ContextAction::GoToDefinition);
    ASSERT_EQ(v.events.size(), 1u);
    // The first line has 12 characters and a break, so the second starts at 13 and the caret after
    // "(f" is at 15.
    EXPECT_EQ(v.events[0], EditorEvent(editor_event::GoToDefinition{15}));
    view::perform_context_action(v, view::ContextAction::Copy);
    // The copied line ends with a break although it is the last line and has none in the document.
    EXPECT_EQ(clipboard::text(), "(f x)\n") << "an empty selection copies its line";
    view::perform_context_action(v, view::ContextAction::ToggleComment);
    EXPECT_EQ(v.document.buffer.text(), "(define x 1)\n; (f x)");
    // A single undo takes the whole toggle back, and the text is then as it was before the first
    // action.
    v.document.buffer.undo();
    EXPECT_EQ(v.document.buffer.text(), "(define x 1)\n(f x)");
}

}  // namespace
}  // namespace nv::testing

namespace nv::testing {
namespace {

class FindPanelTest : public ViewFrameTest {
protected:
    // Other tests replace hooks with probes of their own.
    void SetUp() override { view::key_hooks() = view::standard_key_hooks(); }
};

TEST_F(FindPanelTest, TypingEnterAndEscapeInTheFindField) {
    auto v = make_view("¦ab ab ab");
    focus(*v);
    // Ctrl+F goes through the key hooks, which is why the fixture installs the standard ones.
    frame(*v, {key(SDLK_f, "c")});
    EXPECT_TRUE(v->find_open);
    frame(*v);  // the field takes the focus
    frame(*v, {typed("ab")});
    EXPECT_EQ(v->find_query, "ab");
    EXPECT_EQ(render(v->document), "¦ab ab ab") << "the text is not typed into";
    EXPECT_EQ(v->find_matches.size(), 3u);
    frame(*v, {key(SDLK_RETURN)});
    // The caret was already at the first match, at 0, so Enter goes on to the one at 3.
    // Shift+Enter then steps back to the first.
    EXPECT_EQ(render(v->document), "ab ‹ab› ab");
    frame(*v, {key(SDLK_RETURN, "s")});
    EXPECT_EQ(render(v->document), "‹ab› ab ab");
    frame(*v, {key(SDLK_ESCAPE)});
    EXPECT_FALSE(v->find_open);
    frame(*v);
    frame(*v, {typed("x")});
    // The selected first match is replaced by the typed letter, which proves both that the text
    // has the focus and that closing the panel kept the selection.
    EXPECT_EQ(render(v->document), "x¦ ab ab") << "the text has the focus again";
}

TEST_F(FindPanelTest, BadPatternPaintsTheQueryInTheErrorColour) {
    auto v = make_view("ab¦");
    v->find_open = true;
    v->use_regex = true;
    // The group is never closed, so this is an error as a regular expression but valid as plain
    // text. Turning use_regex off is therefore enough to clear the error.
    v->find_query = "a(b";
    Drawn d = frame(*v);
    EXPECT_TRUE(v->find_invalid);
    EXPECT_TRUE(d.has(rgba_of(theme_.error)));
    v->use_regex = false;
    frame(*v);  // the field is drawn before this frame's refresh
    d = frame(*v);
    EXPECT_FALSE(v->find_invalid);
    EXPECT_FALSE(d.has(rgba_of(theme_.error)));
}

}  // namespace
}  // namespace nv::testing

namespace nv::testing {
namespace {

TEST_F(PopupFrameTest, APressOnARowAcceptsIt) {
    // This fixture does not install the hooks itself, and an earlier test may have left its own in
    // place.
    view::key_hooks() = view::standard_key_hooks();
    auto v = make_view("(de¦)");
    focus(*v);
    v->completion = CompletionPopup{{{"define", true}, {"delay"}}, 1, 0};
    frame(*v);
    const float ax = v->x_for_column(0, 1);
    const float top = v->text_origin.y + v->line_top(0) - v->scroll.y;
    const view::PopupBox b = view::completion_popup_box(2, ax, top, v->row_height, 1000, 600);
    // The middle of the second row, "delay": 4 points of padding, one row of 26 and half a row.
    const ImVec2 row1(b.x + 4 + 60, b.y + 4 + 26 + 13);
    frame(*v, {}, row1, false);
    frame(*v, {}, row1, true);
    frame(*v, {}, row1, false);
    EXPECT_FALSE(v->completion);
    EXPECT_EQ(render(v->document), "(delay¦)") << "the press is the list's, not the text's";
}

}  // namespace
}  // namespace nv::testing

namespace nv::testing {
namespace {

TEST_F(FindPanelTest, APressOnThePanelLeavesTheText) {
    auto v = make_view("¦(a)\n(b)\n(c)\n(d)\n(e)\n(f)\n(g)\n(h)\n(i)\n(j)\n(k)\n(l)\n(m)\n(n)\n(o)");
    focus(*v);
    v->open_find(true);
    frame(*v);
    frame(*v);
    // The replace field, under the find field.
    const ImVec2 at(rect_.max.x - 22 - 400, rect_.min.y + 8 + 6 + 28 + 4 + 14);
    frame(*v, {}, at, false);
    frame(*v, {}, at, true);
    frame(*v, {}, at, false);
    frame(*v, {}, at, false);
    EXPECT_EQ(v->document.buffer.selection, Selection::single(0, 0));
    EXPECT_NE(gui_.focused(), v->id) << "the replace field took the focus";
    // Id 0 means nothing has the focus. Without this check, a press that merely took the focus
    // from the text would pass.
    EXPECT_NE(gui_.focused(), 0u);
}

}  // namespace
}  // namespace nv::testing

namespace nv::testing {
namespace {

TEST_F(PopupFrameTest, RightClickMenuQueuesOneEventAndCloses) {
    auto v = make_view("(define x 1)\n(f¦ x)");
    focus(*v);
    const ImVec2 at(300, 100);
    frame(*v, {}, at);
    // The frame helper's flag is for the left button, so the right one is set in ImGui's input
    // state directly and must be released the same way.
    ImGui::GetIO().MouseDown[1] = true;
    frame(*v, {}, at);
    ImGui::GetIO().MouseDown[1] = false;
    frame(*v, {}, at);
    // The menu opens at the pointer; 6 points down its first row begins, and 14 more reach the
    // row's middle.
    const ImVec2 first_row(at.x + 40, at.y + 6 + 14);
    // Keeps only the definition requests, so other events queued by these frames do not disturb
    // the comparison.
    auto definitions = [&] {
        std::vector<EditorEvent> out;
        for (const EditorEvent& e : v->events)
            if (std::holds_alternative<editor_event::GoToDefinition>(e)) out.push_back(e);
        return out;
    };
    v->events.clear();
    frame(*v, {}, first_row);
    frame(*v, {}, first_row, true);
    frame(*v, {}, first_row);
    EXPECT_EQ(definitions(), (std::vector<EditorEvent>{editor_event::GoToDefinition{15}}));
    v->events.clear();
    // The same point is pressed again. If the menu were still open, this would queue a second
    // request.
    frame(*v, {}, first_row, true);
    frame(*v, {}, first_row);
    EXPECT_TRUE(definitions().empty()) << "the menu closed after the first choice";
}

}  // namespace
}  // namespace nv::testing
