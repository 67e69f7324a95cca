// Vim in the editor view: the frame's events through the kit's event list
// and the Vim hook, the effects the view applies, the status segments, and
// the command-line and which-key panels as drawn.

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include "editor_view/vim_input.h"
#include "editor_view/vim_popups.h"
#include "theme/chrome_colors.h"
#include "frame_fixture.h"
#include "input_fixture.h"
#include "kit/clipboard.h"

namespace nv::testing {
namespace {

// Drives a view's keyboard handling without painting it. The key hooks are shared by the whole
// process, so the destructor clears them again; otherwise a later test without Vim would still
// have its keys sent there.
class VimInputTest : public EditorInputTest {
protected:
    VimInputTest() { view::key_hooks().vim = view::vim_key_event; }
    ~VimInputTest() override { view::key_hooks() = {}; }

    // Filling the optional vim is what turns Vim on for this view. Both bracket settings are off,
    // so the expected texts hold only what the keys themselves produce.
    std::unique_ptr<EditorView> vim_view(std::string_view marked) {
        auto v = make_view(marked);
        v->vim.emplace();
        settings_.auto_close_brackets = false;
        settings_.match_closing_brackets = false;
        return v;
    }
    // One call handles the whole list in one frame. Mode, pending keys and messages live in the
    // view, so a later call on the same view carries on from there.
    void run_on(EditorView& v, std::vector<kit::InputEvent> input) {
        EditorOptions opts = options();
        frame(std::move(input), [&] { view::handle_keyboard(v, gui_, opts); });
    }
};

// One input and its outcome. In the marked texts ¦ is the caret and ‹ › enclose a selection.
// all_consumed is false where some event is left for the application, such as F5 or an arrow key
// in the command line.
struct TranslationRow {
    const char* name;
    const char* before;
    std::vector<kit::InputEvent> input;
    const char* after;
    VimMode mode;
    bool all_consumed = true;
};

TEST_F(VimInputTest, EventTranslation) {
    // The same word as the paste rows' events carry, so clipboard and event agree.
    clipboard::set_text("clip");
    // Two rows traced: "ia" enters insert mode and types a, Escape steps back onto it and x
    // deletes it, leaving ¦c. In the normal mode paste row the event stands for Ctrl+V, which
    // starts a visual selection on a, and l extends it over b; the text "clip" is not inserted.
    const std::vector<TranslationRow> rows = {
        {"ArrowDown moves like j", "a¦b\ncd", {key(SDLK_DOWN)}, "ab\nc¦d", VimMode::Normal},
        {"Delete deletes like x", "a¦bc", {key(SDLK_DELETE)}, "a¦c", VimMode::Normal},
        {"Home and End", "a¦bc", {key(SDLK_END), key(SDLK_HOME)}, "¦abc", VimMode::Normal},
        {"typed letters are Vim keys", "¦abc", {typed("dw")}, "¦", VimMode::Normal},
        {"an unlisted key does nothing but stays for the application", "a¦b", {key(SDLK_F5)}, "a¦b",
         VimMode::Normal, false},
        {"Ctrl+A selects all through the key map", "a¦b", {key(SDLK_a, "c")}, "‹ab›", VimMode::Normal},
        {"Ctrl+Z undoes through the key map", "a¦b", {typed("x"), key(SDLK_z, "c")}, "a¦b", VimMode::Normal},
        {"typing in insert mode", "¦c", {typed("iab")}, "ab¦c", VimMode::Insert},
        {"a mode change inside one text", "¦c", {typed("ia"), key(SDLK_ESCAPE), typed("x")}, "¦c", VimMode::Normal},
        {"Ctrl+C leaves insert mode", "a¦b", {typed("i"), kit::CopyEvent{}}, "¦ab", VimMode::Normal},
        {"Ctrl+V pastes the clipboard in insert mode", "¦x", {typed("i"), kit::PasteEvent{"clip"}}, "clip¦x",
         VimMode::Insert},
        {"Ctrl+V in normal mode reaches Vim", "¦ab", {kit::PasteEvent{"clip"}, typed("l")}, "‹ab›", VimMode::Visual},
        {"Ctrl+D in insert mode is Vim's", "    a¦b", {typed("i"), key(SDLK_d, "c")}, "  a¦b", VimMode::Insert},
        {"Ctrl+W in insert mode deletes a word", "foo bar¦", {typed("a"), key(SDLK_w, "c")}, "foo ¦", VimMode::Insert},
        {"Backspace in insert mode", "ab¦", {typed("a"), key(SDLK_BACKSPACE)}, "a¦", VimMode::Insert},
        {"replace mode overwrites", "¦abc", {typed("Rxy")}, "xy¦c", VimMode::Replace},
        {"arrows in the command line type nothing", "¦ab", {typed(":"), key(SDLK_DOWN), typed("1"), key(SDLK_RETURN)},
         "¦ab", VimMode::Normal, false},
    };
    for (const TranslationRow& r : rows) {
        SCOPED_TRACE(r.name);
        auto v = vim_view(r.before);
        v->document.buffer.selection = parse_marked(r.before).selection;
        // Clipboard events carry no modifiers: the Ctrl held for them does.
        v->last_modifiers = EditorModifiers{false, true, false, false, true};
        run_on(*v, r.input);
        EXPECT_EQ(render(v->document), r.after);
        EXPECT_EQ(v->vim->mode, r.mode);
        EXPECT_EQ(all_consumed(), r.all_consumed);
    }
}

TEST_F(VimInputTest, InsertTypingIsRecordedForRepeat) {
    auto v = vim_view("¦abc");
    run_on(*v, {typed("Rxy"), key(SDLK_ESCAPE)});
    EXPECT_EQ(render(v->document), "x¦yc");
    // The record holds the keys as typed, from the command that began the change to the closing
    // Escape (\x1b). Below, Tab, Return and Backspace are kept as \t, \r and \b, so a repeat can
    // replay the editing too.
    EXPECT_EQ(v->vim->last_change, VimKeys(U"Rxy\x1b"));
    auto w = vim_view("¦");
    run_on(*w, {typed("ia"), key(SDLK_TAB), key(SDLK_RETURN), key(SDLK_BACKSPACE), key(SDLK_ESCAPE)});
    EXPECT_EQ(w->vim->last_change, VimKeys(U"ia\t\r\b\x1b"));
}

TEST_F(VimInputTest, QuitWriteAndSave) {
    using namespace editor_event;
    struct Row {
        const char* name;
        std::vector<kit::InputEvent> input;
        std::vector<EditorEvent> events;
        // The message left after the input; no message at all compares as the empty string.
        const char* message;
    };
    const std::vector<Row> rows = {
        {"q on a changed document is refused", {typed(":q"), key(SDLK_RETURN)}, {},
         "E37: No write since last change (add ! to override)"},
        {"wq saves, then closes", {typed(":wq"), key(SDLK_RETURN)}, {AppCommand{Save{}}, AppCommand{Close{false}}}, ""},
        {"ZZ saves, then closes", {typed("ZZ")}, {AppCommand{Save{}}, AppCommand{Close{false}}}, ""},
        {"q! closes", {typed(":q!"), key(SDLK_RETURN)}, {AppCommand{Close{true}}}, ""},
        {"Ctrl+S saves", {key(SDLK_s, "c")}, {AppCommand{Save{}}}, ""},
        {"an alias runs its command", {typed(":Run"), key(SDLK_RETURN)}, {AppCommand{RunCommand{"Run"}}}, ""},
        {"gd asks for the definition at the caret", {typed("gd")}, {GoToDefinition{1}}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto v = vim_view("a¦bc");
        // It deletes b and leaves the caret at index 1, the position gd reports. The events are
        // compared as a whole list below, so this edit must add none of its own.
        run_on(*v, {typed("x")});  // a change since the last save
        run_on(*v, r.input);
        EXPECT_EQ(v->events, r.events);
        EXPECT_EQ(v->vim->message.value_or(""), r.message);
    }
    auto saved = vim_view("a¦bc");
    run_on(*saved, {typed(":q"), key(SDLK_RETURN)});
    EXPECT_EQ(saved->events, (std::vector<EditorEvent>{AppCommand{Close{false}}})) << "nothing to lose";
}

TEST_F(VimInputTest, VisibleLinesOfTheViewport) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line\n";
    auto v = vim_view("¦" + text);
    v->text_bottom = 200;  // 10 rows of 20 points
    v->scroll.y = 800;     // from line 40
    run_on(*v, {typed("L")});
    EXPECT_EQ(v->document.buffer.char_to_line(v->document.buffer.selection.head()), 48u);
    run_on(*v, {typed("H")});
    EXPECT_EQ(v->document.buffer.char_to_line(v->document.buffer.selection.head()), 40u);
}

TEST_F(VimInputTest, YankReachesTheClipboard) {
    // The clipboard outlasts a single test, so it is emptied first: "word" can then only come from
    // this yank, which leaves out the space after the word.
    clipboard::set_text("");
    auto v = vim_view("¦word rest");
    run_on(*v, {typed("yiw")});
    EXPECT_EQ(clipboard::text(), "word");
    EXPECT_TRUE(v->vim->yank_flash);
}

TEST_F(VimInputTest, StatusSegments) {
    auto v = make_view("¦ab");
    EXPECT_FALSE(v->vim_status_segments(theme_));
    v = vim_view("¦ab");
    const Theme& t = theme_;
    // The keys run on the one view, so each call starts in the mode the last one left: V switches
    // from visual to linewise without an Escape between. The order of the checks below therefore
    // matters.
    auto label = [&](const char* keys) {
        run_on(*v, {typed(keys)});
        return v->vim_status_segments(t)->label;
    };
    EXPECT_EQ(label(""), (VimStatusSegment{"NORMAL", t.text_accent}));
    EXPECT_EQ(label("v"), (VimStatusSegment{"VISUAL", t.syntax.keyword.color}));
    EXPECT_EQ(label("V"), (VimStatusSegment{"V-LINE", t.syntax.keyword.color}));
    run_on(*v, {key(SDLK_ESCAPE)});
    EXPECT_EQ(label("i"), (VimStatusSegment{"INSERT", t.success}));
    // Ctrl+O allows one normal mode command from insert mode, shown by the parentheses. It takes
    // two Escapes to be back in normal mode.
    run_on(*v, {key(SDLK_o, "c")});
    EXPECT_EQ(v->vim_status_segments(t)->label, (VimStatusSegment{"(INSERT)", t.success}));
    run_on(*v, {key(SDLK_ESCAPE), key(SDLK_ESCAPE)});
    EXPECT_EQ(label("R"), (VimStatusSegment{"REPLACE", t.error}));
    // Ctrl+R waits for a register name, and the pending key is shown as ^R. The first Escape below
    // drops it, the second leaves replace mode.
    run_on(*v, {key(SDLK_r, "c")});
    EXPECT_EQ(v->vim_status_segments(t)->segments, (std::vector<VimStatusSegment>{{"^R", t.text}}));
    run_on(*v, {key(SDLK_ESCAPE), key(SDLK_ESCAPE), typed("qa2d")});
    EXPECT_EQ(v->vim_status_segments(t)->segments,
              (std::vector<VimStatusSegment>{{"recording @a", t.error}, {"2d", t.text}}));
    // Escape drops the pending 2d, but no q has ended the recording, so its segment may still
    // stand in front. The checks from here on read the last segment only.
    run_on(*v, {key(SDLK_ESCAPE), typed(":nope"), key(SDLK_RETURN)});
    EXPECT_EQ(v->vim_status_segments(t)->segments.back(),
              (VimStatusSegment{"E492: Not an editor command: nope", t.error}));
    run_on(*v, {typed(":s/a/b/"), key(SDLK_RETURN)});
    EXPECT_EQ(v->vim_status_segments(t)->segments.back(), (VimStatusSegment{"1 substitution", t.text_muted}));
}

// The panel is 30 points a row plus 58: 23 matches are cut to 8 rows, 8 × 30 + 58 = 298, and 3
// matches give 148. With no matches it is 44 high, less than the formula gives.
TEST(VimCommandLinePanel, Figures) {
    const view::CommandLineLayout all = view::command_line_layout(0, 0, 800, 400, 23);
    EXPECT_EQ(all.rows_shown, 8u);
    EXPECT_FLOAT_EQ(all.panel.height(), 298);
    EXPECT_FLOAT_EQ(all.panel.width(), 560);
    EXPECT_FLOAT_EQ(all.panel.min.y, 48);
    EXPECT_FLOAT_EQ(view::command_line_layout(0, 0, 800, 400, 3).panel.height(), 148);
    EXPECT_FLOAT_EQ(view::command_line_layout(0, 0, 800, 100, 0).panel.height(), 44);
    EXPECT_FLOAT_EQ(view::command_line_layout(0, 0, 800, 100, 0).panel.min.y, 24);
}

// Here Vim is turned on by the setting instead of by filling the view's vim, and whole frames are
// drawn, so the panels can be measured from their vertices.
class VimPanelsTest : public ViewFrameTest {
protected:
    VimPanelsTest() {
        view::key_hooks().vim = view::vim_key_event;
        settings_.vim_mode = true;
    }
    ~VimPanelsTest() override { view::key_hooks() = {}; }
};

TEST_F(VimPanelsTest, CommandLinePanelShowsEightRows) {
    auto v = make_view("(a)");
    focus(*v);
    const kit::Rgba accent = alpha_of(theme_.text_accent, 140);
    EXPECT_FALSE(frame(*v).has(accent));
    // Keys go in with one frame and the panel is measured in the next, here and in the test below.
    frame(*v, {typed(":")});
    // The 1-point outline's vertices lie half a point outside its rectangle.
    const Box outline = frame(*v).of(accent);
    EXPECT_NEAR(outline.bottom - outline.top - 1, 298, 0.01);
    EXPECT_NEAR(outline.width() - 1, 560, 0.01);
    frame(*v, {kit::KeyEvent{SDLK_TAB, {}, true, false}});
    EXPECT_TRUE(frame(*v).has(alpha_of(theme_.text_accent, 40))) << "the selected row";
    frame(*v, {typed("w")});
    const Box two = frame(*v).of(accent);
    EXPECT_NEAR(two.bottom - two.top - 1, 2 * 30 + 58, 0.01) << "wq and wa";
    frame(*v, {kit::KeyEvent{SDLK_ESCAPE, {}, true, false}});
    EXPECT_FALSE(frame(*v).has(accent));
}

// The space menu's 16 chips fill as many columns as the width allows: three columns of up to 6
// rows at 800, two of 8 at 428, one of 16 at 427. A single point of width thus decides between one
// column and two.
TEST_F(VimPanelsTest, WhichKeyPanelColumns) {
    struct Case {
        float width;
        const char* keys;
        float chips_width, chips_height;
    };
    // Chips are 22 wide and 18 high, 190 apart across and 24 down; the
    // vertices of an anti-aliased fill lie half a point inside it.
    for (const Case& c : {Case{800, " ", 2 * 190 + 22, 5 * 24 + 18}, Case{800, " f", 2 * 190 + 22, 2 * 24 + 18},
                          Case{427, " ", 22, 15 * 24 + 18}, Case{428, " ", 190 + 22, 7 * 24 + 18}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " '" << c.keys << "'");
        // The width must be set before the frames are drawn, as it decides the number of columns.
        rect_ = kit::Rect{{0, 0}, {c.width, 500}};
        auto v = make_view("(a)");
        focus(*v);
        frame(*v, {typed(c.keys)});
        const Box chips = frame(*v).of(rgba_of(ChromeColors::from_theme(theme_).hover));
        EXPECT_NEAR(chips.width() + 1, c.chips_width, 0.01);
        EXPECT_NEAR(chips.bottom - chips.top + 1, c.chips_height, 0.01);
    }
}

}  // namespace
}  // namespace nv::testing
