// The editor's key map, driven through the kit's event list headlessly.

#include "editor_view/keys.h"
#include "kit/clipboard.h"

#include "frame_fixture.h"
#include "input_fixture.h"

namespace nv::testing {
namespace {

using Events = std::vector<EditorEvent>;

struct KeyCase {
    const char* name;
    EditorKind kind;
    const char* before;
    std::vector<kit::InputEvent> input;
    const char* after;
    Events queued = {};
};

class KeysTest : public EditorInputTest {
protected:
    // Hooks set by a test never outlive it, even when it fails midway.
    ~KeysTest() override { view::key_hooks() = {}; }

    // Runs the input in one frame and returns the view.
    std::unique_ptr<EditorView> run(const char* before, std::vector<kit::InputEvent> input,
                                    EditorKind kind = EditorKind::Code) {
        auto v = make_view(before, kind);
        run_on(*v, std::move(input), kind);
        return v;
    }
    void run_on(EditorView& v, std::vector<kit::InputEvent> input, EditorKind kind = EditorKind::Code) {
        EditorOptions opts = options(kind);
        frame(std::move(input), [&] { view::handle_keyboard(v, gui_, opts); });
    }
};

TEST_F(KeysTest, KeyMapTable) {
    const EditorKind C = EditorKind::Code, R = EditorKind::Repl;
    using namespace editor_event;
    const std::vector<KeyCase> rows = {
        // Horizontal moves: characters, words, s-expressions, extending with Shift.
        {"left", C, "(a¦ b)", {key(SDLK_LEFT)}, "(¦a b)"},
        {"shift+right extends", C, "a¦bc", {key(SDLK_RIGHT, "s")}, "a‹b›c"},
        {"ctrl+right word", C, "¦foo bar", {key(SDLK_RIGHT, "c")}, "foo¦ bar"},
        {"ctrl+shift+left word extends", C, "foo bar¦", {key(SDLK_LEFT, "cs")}, "foo ›bar‹"},
        {"ctrl+alt+right s-expression", C, "¦(a b) c", {key(SDLK_RIGHT, "ca")}, "(a b)¦ c"},
        {"ctrl+alt+left s-expression", C, "(a b)¦ c", {key(SDLK_LEFT, "ca")}, "¦(a b) c"},
        {"alt+shift+right expands, left shrinks", C, "(a b¦c)",
         {key(SDLK_RIGHT, "as"), key(SDLK_RIGHT, "as"), key(SDLK_LEFT, "as")}, "(a ‹bc›)"},
        // Vertical: Cmd to the document ends, Cmd+Alt adds carets, Alt moves or copies lines.
        {"ctrl+up document start", C, "ab\ncd¦", {key(SDLK_UP, "c")}, "¦ab\ncd"},
        {"ctrl+shift+down extends to end", C, "a¦b\ncd", {key(SDLK_DOWN, "cs")}, "a‹b\ncd›"},
        {"ctrl+alt+down adds a caret below", C, "ab¦\ncd", {key(SDLK_DOWN, "ca")}, "ab¦\ncd¦"},
        {"alt+down moves the line", C, "a¦a\nbb", {key(SDLK_DOWN, "a")}, "bb\na¦a"},
        {"alt+shift+down copies the line", C, "a¦a\nbb", {key(SDLK_DOWN, "as")}, "aa\na¦a\nbb"},
        {"down keeps the goal column over a short line", C, "abcd¦\nx\nabcdef",
         {key(SDLK_DOWN), key(SDLK_DOWN)}, "abcd\nx\nabcd¦ef"},
        {"up from line 0 goes to offset 0", C, "ab¦c", {key(SDLK_UP)}, "¦abc"},
        // Escape: extra carets go, then the selection collapses to its head.
        {"escape keeps the primary caret", C, "¦a¦b¦", {key(SDLK_ESCAPE)}, "¦ab"},
        {"escape collapses to the head", C, "‹ab›c", {key(SDLK_ESCAPE)}, "ab¦c"},
        // Editing keys.
        {"tab reindents", C, "(define x\n¦1)", {key(SDLK_TAB)}, "(define x\n  ¦1)"},
        {"shift+tab does nothing", C, "(define x\n¦1)", {key(SDLK_TAB, "s")}, "(define x\n¦1)"},
        {"backspace", C, "ab¦", {key(SDLK_BACKSPACE)}, "a¦"},
        {"ctrl+backspace word", C, "foo bar¦", {key(SDLK_BACKSPACE, "c")}, "foo ¦"},
        {"ctrl+alt+backspace s-expression", C, "x (a b)¦", {key(SDLK_BACKSPACE, "ca")}, "x ¦"},
        {"delete", C, "¦ab", {key(SDLK_DELETE)}, "¦b"},
        {"ctrl+delete word", C, "¦foo bar", {key(SDLK_DELETE, "c")}, "¦ bar"},
        {"ctrl+alt+delete s-expression", C, "¦(a b) x", {key(SDLK_DELETE, "ca")}, "¦ x"},
        {"enter reindents the new line", C, "(let ()¦)", {key(SDLK_RETURN)}, "(let ()\n  ¦)"},
        {"ctrl+enter opens a line below", C, "(a¦ b)\nc", {key(SDLK_RETURN, "c")}, "(a b)\n¦\nc"},
        {"ctrl+shift+enter opens a line above", C, "a\nb¦c", {key(SDLK_RETURN, "cs")}, "a\n¦\nbc"},
        {"home smart start, end", C, "  ab¦c", {key(SDLK_HOME)}, "  ¦abc"},
        {"shift+end extends", C, "a¦bc\nd", {key(SDLK_END, "s")}, "a‹bc›\nd"},
        {"ctrl+end document end", C, "¦ab\ncd", {key(SDLK_END, "c")}, "ab\ncd¦"},
        {"ctrl+backslash inserts a lambda, unpaired", C, "(¦)", {key(SDLK_BACKSLASH, "c")}, "(λ¦)"},
        {"ctrl+slash comments the line", C, "a¦b", {key(SDLK_SLASH, "c")}, "; a¦b"},
        {"ctrl+slash twice uncomments", C, "a¦b", {key(SDLK_SLASH, "c"), key(SDLK_SLASH, "c")}, "a¦b"},
        {"ctrl+a selects all", C, "a¦b", {key(SDLK_a, "c")}, "‹ab›"},
        {"ctrl+d selects the word, then the next one", C, "x¦ y x", {key(SDLK_d, "c"), key(SDLK_d, "c")},
         "‹x› y ‹x›"},
        {"ctrl+shift+l selects every occurrence", C, "‹x› x x", {key(SDLK_l, "cs")}, "‹x› ‹x› ‹x›"},
        {"ctrl+shift+k deletes the line", C, "a\nb¦b\nc", {key(SDLK_k, "cs")}, "a\n¦c"},
        {"ctrl+alt+k kills the datum", C, "(f ¦(a b) c)", {key(SDLK_k, "ca")}, "(f ¦ c)"},
        {"ctrl+alt+t transposes", C, "(a ¦b)", {key(SDLK_t, "ca")}, "(b a¦)"},
        {"ctrl+i reindents everything", C, "(a\nb¦)", {key(SDLK_i, "c")}, "(a\n b¦)"},
        {"typing, undo, redo", C, "¦", {typed("x"), key(SDLK_z, "c"), key(SDLK_z, "cs")}, "x¦"},
        {"ctrl+y redoes", C, "¦", {typed("x"), key(SDLK_z, "c"), key(SDLK_y, "c")}, "x¦"},
        // Typed text and pairing.
        {"open paren pairs", C, "¦", {typed("(")}, "(¦)"},
        {"close paren types over", C, "(a¦)", {typed(")")}, "(a)¦"},
        {"input-method commit", C, "¦", {kit::ImeCommitEvent{"é"}}, "é¦"},
        {"paste replaces the selection", C, "‹ab›c", {kit::PasteEvent{"x\r\ny"}}, "x\ny¦c"},
        {"cut removes the selection", C, "a‹b›c", {kit::CutEvent{}}, "a¦c"},
        // Requests for the owner, whatever the modifiers.
        {"f12 go to definition", C, "ab¦c", {key(SDLK_F12, "cs")}, "ab¦c", {GoToDefinition{2}}},
        {"f1 documentation, f2 rename", C, "a¦", {key(SDLK_F1, "a"), key(SDLK_F2)}, "a¦",
         {Documentation{1}, Rename{1}}},
        // The REPL input: history on the edge rows and with Ctrl, submit when complete.
        {"repl up on the first row", R, "(a¦)", {key(SDLK_UP)}, "(a¦)", {HistoryPrevious{}}},
        {"repl ctrl+up anywhere", R, "a\nb¦", {key(SDLK_UP, "c")}, "a\nb¦", {HistoryPrevious{}}},
        {"repl down on the last row", R, "a¦", {key(SDLK_DOWN)}, "a¦", {HistoryNext{}}},
        {"repl up inside moves", R, "ab\ncd¦", {key(SDLK_UP)}, "ab¦\ncd"},
        {"repl shift+up never walks history", R, "ab¦", {key(SDLK_UP, "s")}, "›ab‹"},
        {"repl enter submits a complete form", R, "(+ 1 2)¦", {key(SDLK_RETURN)}, "(+ 1 2)¦", {SubmitInput{}}},
        {"repl enter inside an open form inserts a line", R, "(define x¦", {key(SDLK_RETURN)},
         "(define x\n  ¦"},
        {"repl alt+enter never submits", R, "(+ 1 2)¦", {key(SDLK_RETURN, "a")}, "(+ 1 2)\n¦"},
    };
    for (const KeyCase& row : rows) {
        auto v = run(row.before, row.input, row.kind);
        EXPECT_EQ(render(v->document), row.after) << row.name;
        EXPECT_EQ(v->events, row.queued) << row.name;
        EXPECT_TRUE(all_consumed()) << row.name << ": a handled event must be consumed";
    }
}

TEST_F(KeysTest, UnhandledEventsStayForTheApplication) {
    // Keys no row names, releases, modifier-only presses and control text
    // (Tab arrives as a key: a typed tab character does nothing).
    // Ctrl+Shift+F, Ctrl+Shift+D, Ctrl+Shift+H and Ctrl+Tab are the
    // application's (project search, debug, docs, tabs).
    auto v = run("a¦b", {key(SDLK_F5), key(SDLK_q, "c"), key(SDLK_a, "c", false), key(SDLK_LCTRL, "c"),
                        key(SDLK_BACKSLASH), typed("\x01"), typed("\t"), key(SDLK_SPACE), key(SDLK_f, "cs"),
                        key(SDLK_d, "cs"), key(SDLK_h, "cs"), key(SDLK_TAB, "c"), key(SDLK_TAB, "cs")});
    EXPECT_EQ(render(v->document), "a¦b");
    for (std::size_t i = 0; i < gui_.events().size(); ++i) EXPECT_FALSE(gui_.events().consumed(i)) << i;

    // Escape with nothing to collapse is left alone too.
    auto w = run("ab¦", {key(SDLK_ESCAPE)});
    EXPECT_FALSE(gui_.events().consumed(0));

    // An event another handler consumed earlier in the frame is not acted on.
    auto x = make_view("a¦");
    frame({typed("z")}, [&] {
        gui_.events().consume(0);
        view::handle_keyboard(*x, gui_, options());
    });
    EXPECT_EQ(render(x->document), "a¦");
}

TEST_F(KeysTest, ReadOnlyViewsCopyAndSelectAllOnly) {
    auto v = make_view("a‹bc›d");
    v->read_only = true;
    clipboard::set_text("");
    frame({kit::CopyEvent{}, typed("x"), key(SDLK_BACKSPACE), kit::CutEvent{}, kit::PasteEvent{"p"}, key(SDLK_a, "c")},
          [&] { view::handle_keyboard(*v, gui_, options()); });
    EXPECT_EQ(clipboard::text(), "bc");
    EXPECT_EQ(render(v->document), "‹abcd›");
    std::vector<bool> consumed;
    for (std::size_t i = 0; i < gui_.events().size(); ++i) consumed.push_back(gui_.events().consumed(i));
    EXPECT_EQ(consumed, (std::vector<bool>{true, false, false, false, false, true}));
}

TEST_F(KeysTest, CopyAndCutGoThroughTheImageTableThenTheClipboard) {
    std::vector<std::string> published;
    view::key_hooks().publish_images = [&](EditorView&, std::string_view t) { published.emplace_back(t); };
    auto v = make_view("ab¦\ncd");
    frame({kit::CopyEvent{}}, [&] { view::handle_keyboard(*v, gui_, options()); });
    // An empty range copies its whole line.
    EXPECT_EQ(clipboard::text(), "ab\n");
    frame({kit::CutEvent{}}, [&] { view::handle_keyboard(*v, gui_, options()); });
    EXPECT_EQ(render(v->document), "¦cd");
    EXPECT_EQ(published, (std::vector<std::string>{"ab\n", "ab\n"}));

    // A paste whose images cannot be settled is dropped; otherwise the
    // settled text is what goes in.
    view::key_hooks().remap_pasted = [](EditorView&, std::string_view t) -> std::optional<std::string> {
        if (t == "full") return std::nullopt;
        return std::string(t) + "!";
    };
    frame({kit::PasteEvent{"full"}, kit::PasteEvent{"ok"}}, [&] { view::handle_keyboard(*v, gui_, options()); });
    EXPECT_EQ(render(v->document), "ok!¦cd");
}

TEST_F(KeysTest, PageKeysMoveAPageAndScrollByIt) {
    // 400 points of 20-point rows: 20 rows, a page is 18.
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line\n";
    auto v = make_view(text);
    v->scroll.y = 100;
    EXPECT_EQ(view::page_rows(*v), 18);
    run_on(*v, {key(SDLK_PAGEDOWN)});
    EXPECT_EQ(v->document.buffer.selection.head(), v->document.buffer.line_to_char(18));
    EXPECT_FLOAT_EQ(v->scroll.y, 460);
    run_on(*v, {key(SDLK_PAGEUP, "s")});
    EXPECT_EQ(v->document.buffer.selection.primary_range(), (SelectionRange{v->document.buffer.line_to_char(18), 0}));
    EXPECT_FLOAT_EQ(v->scroll.y, 100);
    // A view shorter than three rows still pages by one.
    v->text_bottom = 30;
    EXPECT_EQ(view::page_rows(*v), 1);
}

TEST_F(KeysTest, GoalColumnClearedByHorizontalKeysOnly) {
    auto v = make_view("abcdef¦\nx\nabcdefgh");
    run_on(*v, {key(SDLK_DOWN)});
    ASSERT_TRUE(v->goal_column.has_value());
    run_on(*v, {key(SDLK_PAGEDOWN)});
    EXPECT_TRUE(v->goal_column.has_value());
    run_on(*v, {key(SDLK_LEFT)});
    EXPECT_FALSE(v->goal_column.has_value());
    v->goal_column = 3;
    run_on(*v, {typed("q")});
    EXPECT_FALSE(v->goal_column.has_value());
}

TEST_F(KeysTest, CompletionListKeys) {
    using editor_event::HistoryPrevious;
    auto open = [](EditorView& v) { v.completion = CompletionPopup{{{"define"}, {"define-values"}, {"defer"}}, 1, 0}; };
    auto v = make_view("(d¦e)");
    open(*v);
    run_on(*v, {key(SDLK_UP)});
    EXPECT_EQ(v->completion->selected, 2u) << "up from the first row wraps to the last";
    run_on(*v, {key(SDLK_DOWN), key(SDLK_DOWN)});
    EXPECT_EQ(v->completion->selected, 1u);
    run_on(*v, {key(SDLK_TAB)});
    EXPECT_FALSE(v->completion.has_value());
    EXPECT_EQ(render(v->document), "(define-values¦e)");

    // Escape with any modifiers closes the list only.
    auto w = make_view("‹ab›");
    open(*w);
    run_on(*w, {key(SDLK_ESCAPE, "s")});
    EXPECT_FALSE(w->completion.has_value());
    EXPECT_EQ(render(w->document), "‹ab›");

    // Ctrl+Down is not a list key: the caret goes to the document's end.
    auto x = make_view("¦a\nb");
    open(*x);
    run_on(*x, {key(SDLK_DOWN, "c")});
    EXPECT_EQ(render(x->document), "a\nb¦");
    EXPECT_EQ(x->completion->selected, 0u);

    // Enter accepts too, and Backspace refreshes an open list (not forced).
    std::vector<bool> refreshes;
    view::key_hooks().update_completions = [&](EditorView&, const EditorOptions&, bool forced) {
        refreshes.push_back(forced);
    };
    auto y = make_view("(de¦)");
    open(*y);
    run_on(*y, {key(SDLK_BACKSPACE), key(SDLK_SPACE, "c")});
    EXPECT_EQ(refreshes, (std::vector<bool>{false, true}));
    run_on(*y, {key(SDLK_RETURN)});
    EXPECT_EQ(render(y->document), "(define¦)");
}

TEST_F(KeysTest, FindBarKeysGoThroughItsHooks) {
    std::vector<std::string> calls;
    view::key_hooks().open_find = [&](EditorView& v, bool replace) {
        v.find_open = true;
        calls.push_back(replace ? "open+replace" : "open");
    };
    view::key_hooks().goto_find_match = [&](EditorView&, bool fwd) { calls.push_back(fwd ? "next" : "prev"); };
    auto v = make_view("‹ab›");
    run_on(*v, {key(SDLK_f, "c"), key(SDLK_f, "ca"), key(SDLK_g, "c"), key(SDLK_g, "cs"), key(SDLK_F3),
                key(SDLK_F3, "s"), key(SDLK_h, "c")});
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "open+replace", "next", "prev", "next", "prev", "open+replace"}));
    // Escape closes the find bar only; a second one collapses the selection.
    run_on(*v, {key(SDLK_ESCAPE)});
    EXPECT_FALSE(v->find_open);
    EXPECT_EQ(render(v->document), "‹ab›");
    run_on(*v, {key(SDLK_ESCAPE)});
    EXPECT_EQ(render(v->document), "ab¦");
}

TEST_F(KeysTest, VimHookTakesEventsFirstWhileVimIsOn) {
    int seen = 0;
    view::key_hooks().vim = [&](EditorView&, kit::GuiContext&, const EditorOptions&, const kit::InputEvent& e) {
        ++seen;
        // Vim takes the text, lets the keys through
        return std::holds_alternative<kit::TextEvent>(e) ? view::VimKeyOutcome::Taken : view::VimKeyOutcome::Ordinary;
    };
    auto v = make_view("¦ab");
    run_on(*v, {typed("x")});
    EXPECT_EQ(seen, 0) << "no Vim state, no Vim hook";
    v->vim = VimState{};
    run_on(*v, {typed("x"), key(SDLK_RIGHT)});
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(render(v->document), "xa¦b") << "the text went to Vim, the arrow to the key map";
    EXPECT_TRUE(all_consumed());
}

// A press the application claims for a command is left to it, whatever the
// key map would do with it; Ctrl+G stays the next match while find is open.
TEST_F(KeysTest, PressesTheApplicationClaimsAreLeftToIt) {
    view::key_hooks().application_shortcut = [](const EditorView&, const kit::KeyEvent& k) {
        return k.key == SDLK_k || k.key == SDLK_g || k.key == SDLK_i;
    };
    std::vector<std::string> calls;
    view::key_hooks().goto_find_match = [&](EditorView&, bool fwd) { calls.push_back(fwd ? "next" : "prev"); };
    auto v = run("a\nb¦b\nc", {key(SDLK_k, "cs"), key(SDLK_i, "c"), key(SDLK_g, "c"), key(SDLK_a, "c")});
    EXPECT_EQ(render(v->document), "‹a\nbb\nc›") << "only Ctrl+A acted";
    EXPECT_TRUE(calls.empty());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(gui_.events().consumed(i)) << i;
    v->find_open = true;
    run_on(*v, {key(SDLK_g, "c")});
    EXPECT_EQ(calls, std::vector<std::string>{"next"});
}

TEST_F(KeysTest, ModifiersAreKeptFromEveryKeyEvent) {
    auto v = make_view("¦");
    run_on(*v, {key(SDLK_LSHIFT, "s"), key(SDLK_F5, "ca")});
    EXPECT_EQ(v->last_modifiers, (EditorModifiers{true, true, false, false, true}));
}

// The whole frame: keys reach the map only while the view has focus, and
// what it handles is consumed so the application's shortcuts skip it.
class KeysThroughShowTest : public ViewFrameTest {};

TEST_F(KeysThroughShowTest, FocusedViewConsumesWhatItHandles) {
    auto v = make_view("¦");
    frame(*v, {typed("a"), key(SDLK_q, "c")});
    EXPECT_EQ(render(v->document), "¦") << "no focus, no input";
    EXPECT_FALSE(gui_.events().consumed(0));
    focus(*v);
    frame(*v, {typed("("), key(SDLK_q, "c"), key(SDLK_LEFT, "s")});
    EXPECT_EQ(render(v->document), "›(‹)");
    EXPECT_TRUE(gui_.events().consumed(0));
    EXPECT_FALSE(gui_.events().consumed(1)) << "Ctrl+Q is the application's";
    EXPECT_TRUE(gui_.events().consumed(2));
}

}  // namespace
}  // namespace nv::testing
