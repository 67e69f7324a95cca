// Visual mode, insert-mode keys, the command line, the Space leader, macros
// and repeat, each as rows of (text with caret, keys) -> (text with caret,
// mode, message, failed) on a real Document.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/vim/command_line.h"
#include "editor/vim/state.h"
#include "vim_fixture.h"

namespace nv {
namespace {

using vim_test::Session;

// Expected outcome of one row. The defaults describe a quiet command: Normal mode at the end, no
// message and no failure. A null message is itself checked, since the row then fails if any
// message was set.
struct ModeRow {
    const char* name;
    const char* start;
    const char* keys;
    const char* expect;
    VimMode mode = VimMode::Normal;
    const char* message = nullptr;
    bool failed = false;
};

// Builds a fresh Session per row, so registers, marks and macros from one row cannot reach the
// next.
void run_mode_rows(const std::vector<ModeRow>& rows) {
    for (const ModeRow& r : rows) {
        SCOPED_TRACE(r.name);
        Session s(r.start);
        s.type(r.keys);
        EXPECT_EQ(s.marked(), r.expect);
        EXPECT_EQ(s.vim.mode, r.mode);
        if (r.message) EXPECT_EQ(s.vim.message.value_or("<none>"), r.message);
        else EXPECT_FALSE(s.vim.message) << *s.vim.message;
        EXPECT_EQ(s.vim.failed, r.failed);
    }
}

// How many undo steps the keys took, undone one "u" at a time until the
// starting text comes back.
int undo_steps(Session& s, const std::string& start_text) {
    int steps = 0;
    // The cap ends the loop when "u" stops bringing the text closer to the start; the result is
    // then 50, which fails the callers that expect 1. Text that already equals the start gives 0.
    while (s.doc.buffer.text() != start_text && steps < 50) {
        s.type("u");
        ++steps;
    }
    return steps;
}

// Rows that need a closer look: in "Vjd" on the last two lines the break after "a" goes too, or an
// empty line would remain. In "vkd" the k has no line above it, yet d still deletes the one
// selected character, and the row expects failed to be set at the end. In "vlohd" the o puts the
// head back on c, h moves it to b, and so b, c and d are deleted.
TEST(VimVisual, Table) {
    run_mode_rows({
        {"d on a one-character selection", "a|bc", "vd", "a|c"},
        {"d over two characters", "|abc", "vld", "|c"},
        {"V d over the last two lines takes the break before them", "a\n|b\nc", "Vjd", "|a"},
        {"V d over the first line", "|a\nb", "Vd", "|b"},
        {"o then a motion moves the other end", "ab|cde", "vlohd", "a|e"},
        {"iw selects the word around the head", "(foo b|ar baz)", "viwd", "(foo | baz)"},
        {"ip stays charwise", "|a\nb\n\nc", "vipd", "|\nc"},
        {"J joins every selected line", "|a\nb\nc\nd", "VjjJ", "a b| c\nd"},
        {"J on one line joins it with the next", "|a\nb\nc", "vJ", "a| b\nc"},
        {"r keeps line breaks", "|ab\ncd", "vjrx", "|xx\nxd"},
        {"p in V-LINE with a word puts it on its own line", "|word\nl1\nl2", "yiwjVp", "word\nwor|d\nl2"},
        {"p over a charwise selection", "|ab cd", "yiwwvep", "ab a|b"},
        {"y leaves the caret at the start", "a|bc", "vly", "a|bc"},
        {"c enters insert mode", "a|bc", "vlc", "a|", VimMode::Insert},
        {"U upper-cases the selection", "|abc", "vlU", "|ABc"},
        {"D deletes whole lines from charwise", "a\nb|c\nd", "vD", "a\n|d"},
        {"v in V-LINE switches to charwise", "|abc\nd", "Vvd", "|bc\nd"},
        {"Esc leaves visual mode", "a|bc", "vl<Esc>", "ab|c"},
        {"a motion without target keeps the selection", "|ab", "vkd", "|b", VimMode::Normal, nullptr, true},
    });
}

TEST(VimVisual, ColonOpensTheRangeLineWithMarks) {
    Session s("l0\nl1\n|l2\nl3\nl4\nl5");
    s.type("Vjj:");
    ASSERT_TRUE(s.vim.command_line);
    EXPECT_EQ(s.vim.command_line->text, "'<,'>");
    EXPECT_EQ(s.vim.mode, VimMode::Normal);
    // A line takes three characters with its break, so l2 starts at 6 and l4 covers 12 to 14.
    // V-LINE marks reach whole lines, although the caret stood at the start of l4.
    EXPECT_EQ(s.vim.marks.at(U'<'), 6u);
    EXPECT_EQ(s.vim.marks.at(U'>'), 14u);  // the last selected character: the line break of l4
    // The range typed by ":" is still in the line, so the keys complete "'<,'>s/l/x/g". Lines l2
    // to l4 hold one l each, which makes three substitutions and leaves l0, l1 and l5 alone.
    s.type("s/l/x/g<CR>");
    EXPECT_EQ(s.doc.buffer.text(), "l0\nl1\nx2\nx3\nx4\nl5");
    EXPECT_EQ(s.vim.message, "3 substitutions");
}

// The charwise selection ended by Esc is the one to remember. The V-LINE join that follows must
// leave that record as it was, which the anchor and the mode, Visual rather than VisualLine, both
// show.
TEST(VimVisual, GvDoesNotReselectAfterJoin) {
    Session s("|a\nb\nc\nd");
    s.type("vl<Esc>");
    const std::optional<VimLastVisual> before = s.vim.last_visual;
    s.type("VjjJ");
    ASSERT_TRUE(s.vim.last_visual);
    EXPECT_EQ(s.vim.last_visual->anchor, before->anchor);
    EXPECT_EQ(s.vim.last_visual->mode, VimMode::Visual);
}

TEST(VimVisual, EachChangeIsOneUndoStep) {
    // "yiwjVp" also yanks and moves, which must not add undo steps, and "vlc-<Esc>" joins a
    // deletion and the typing after it into a single step.
    for (const char* keys : {"Vjd", "vjrx", "yiwjVp", "vlc-<Esc>"}) {
        SCOPED_TRACE(keys);
        Session s("|ab\ncd\nef");
        const std::string start = s.doc.buffer.text();
        s.type(keys);
        // Without a change undo_steps() would return 0, so this stops first with a clearer
        // failure.
        ASSERT_NE(s.doc.buffer.text(), start);
        EXPECT_EQ(undo_steps(s, start), 1);
    }
}

// In "iab<Esc>." the Esc leaves the caret on b in "abx"; the repeat inserts "ab" before that b,
// giving "aabbx", and steps left again to index 2. "A<C-o>0x" spends its one command on the motion
// 0, so x is typed as text instead of deleting. "Rxyz" on "ab" overwrites two characters and has
// none left for z, which is added at the line end. Ctrl+D on four spaces takes two of them and the
// caret stays after the same letter.
TEST(VimInsert, Table) {
    run_mode_rows({
        {"Esc at a line start stays", "ab\n|cd", "i<Esc>", "ab\n|cd"},
        {"Esc moves one left", "ab|c", "i<Esc>", "a|bc"},
        {"typed keys and repeat", "|x", "iab<Esc>.", "aa|bbx"},
        {"Ctrl+O runs one command and returns to insert", "ab\nc|d", "A<C-o>dd", "|ab", VimMode::Insert},
        {"after Ctrl+O and a motion the next key is typed", "abc|", "A<C-o>0x", "x|abc", VimMode::Insert},
        {"Ctrl+O then Esc returns to insert at once", "ab|c", "i<C-o><Esc>", "ab|c", VimMode::Insert},
        {"Ctrl+R Esc only cancels the wait", "|ab", "i<C-r><Esc>", "|ab", VimMode::Insert},
        {"Ctrl+D removes a tab", "\t|ab", "a<C-d>", "a|b", VimMode::Insert},
        {"Ctrl+D removes two of four spaces", "    a|b", "a<C-d>", "  ab|", VimMode::Insert},
        {"Ctrl+D on an unindented line", "a|b", "i<C-d>", "a|b", VimMode::Insert},
        {"Ctrl+T indents by two", "a|b", "i<C-t>", "  a|b", VimMode::Insert},
        {"Ctrl+U deletes to the first non-blank", "  ab|c", "i<C-u>", "  |c", VimMode::Insert},
        {"Ctrl+U inside the indentation", "  |  ab", "i<C-u>", "|  ab", VimMode::Insert},
        {"Ctrl+E copies from the line below", "|a\nxyz", "i<C-e><C-e>", "xy|a\nxyz", VimMode::Insert},
        {"Ctrl+E on the last line", "a\n|b", "i<C-e>", "a\n|b", VimMode::Insert},
        {"Ctrl+E past the end of the line below", "abc|\nx", "A<C-e>", "abc|\nx", VimMode::Insert},
        {"Ctrl+Y on the first line", "|ab", "i<C-y>", "|ab", VimMode::Insert},
        {"Ctrl+Y copies from the line above", "xyz\na|b", "i<C-y>", "xyz\nay|b", VimMode::Insert},
        {"Backspace and Ctrl+W", "foo bar|", "A<BS><C-w>", "foo |", VimMode::Insert},
        {"Enter splits the line", "ab|c", "i<CR>", "ab\n|c", VimMode::Insert},
        {"Replace overwrites, then inserts at the line end", "|ab", "Rxyz<Esc>", "xy|z"},
        {"Esc ends replace mode", "a|bc", "Rx<Esc>", "a|xc"},
    });
}

TEST(VimInsert, EscKeepsOnlyThePrimaryCaret) {
    Session s("|ab\ncd");
    s.type("i");
    // Two carets, at 1 and 4, with the second one as primary. Esc drops the caret at 1 and moves
    // the primary one left, from 4 to 3, which is the start of "cd".
    s.doc.buffer.selection = Selection{{SelectionRange{1, 1}, SelectionRange{4, 4}}, 1};
    s.type("<Esc>");
    EXPECT_EQ(s.doc.buffer.selection, Selection::single(3, 3));
}

TEST(VimInsert, CtrlRInsertsRegistersWithoutPairing) {
    Session s("|(x) y");
    s.ctx.auto_close_brackets = true;
    s.type("\"ayiwwyiw");  // a holds "(", the unnamed register "x"
    // With auto_close_brackets on, a typed "(" could gain a ")". The expected ending "(x" shows
    // that register text goes in as it is, first the "(" from a and then x.
    s.type("A <C-r>a<C-r><C-w><Esc>");
    EXPECT_EQ(s.doc.buffer.text(), "(x) y (x");
}

TEST(VimInsert, InsertionIsOneUndoStepAndRepeats) {
    Session s("|x");
    s.type("iabc<Esc>");
    // The recorded change is the raw key sequence with its closing Esc as code 27, so the same
    // parser builds the value to compare with. Without that Esc a repeat would stay in insert
    // mode.
    EXPECT_EQ(s.vim.last_change, vim_test::parse_keys_text("iabc<Esc>"));
    EXPECT_EQ(undo_steps(s, "x"), 1);
}

// Ctrl+O closes the insertion as far as repeat is concerned: last_change ends in an Esc that was
// not typed. insert_one_command stays set while the single command is awaited, and that flag turns
// the label into "(INSERT)".
TEST(VimInsert, CtrlOEndsTheInsertionForRepeat) {
    Session s("abc|");
    s.type("A<C-o>");
    EXPECT_EQ(s.vim.last_change, vim_test::parse_keys_text("A<Esc>"));
    EXPECT_TRUE(s.vim.insert_one_command);
    EXPECT_STREQ(vim_mode_label(s.vim.mode, s.vim.insert_one_command), "(INSERT)");
}

// Reduces the rows to their command names in the order received, so the comparisons check order as
// well as content.
std::vector<std::string> commands_of(const std::vector<ExCommandHelp>& rows) {
    std::vector<std::string> out;
    for (const ExCommandHelp& r : rows) out.emplace_back(r.command);
    return out;
}

// Matching goes by prefix, ignores case and drops blanks around the typed text: "W" finds what "w"
// finds, and " te " finds Test and Terminal. A fully typed name is not offered again, so "wq"
// gives nothing. The same line opened by "/" is a search and has no completions.
TEST(VimCommandLine, Completions) {
    using V = std::vector<std::string>;
    auto table = vim::ex_command_table();
    EXPECT_EQ(vim::collect_ex_completions(table, "").size(), 23u);
    EXPECT_EQ(commands_of(vim::collect_ex_completions(table, "w")), (V{"wq", "wa"}));
    EXPECT_EQ(commands_of(vim::collect_ex_completions(table, "W")), (V{"wq", "wa"}));
    EXPECT_EQ(commands_of(vim::collect_ex_completions(table, "wq")), V{});
    EXPECT_EQ(commands_of(vim::collect_ex_completions(table, "s")), (V{"s/", "Stepper", "Settings"}));
    EXPECT_EQ(commands_of(vim::collect_ex_completions(table, " te ")), (V{"Test", "Terminal"}));
    Session s("|a");
    s.type("/");
    EXPECT_TRUE(vim::ex_completions(s.vim).empty());
}

TEST(VimCommandLine, CyclingAndChoosingRows) {
    Session s("|a");
    s.type(":<Tab>");
    EXPECT_EQ(s.vim.completion_index, 0u);
    s.type("<Tab>");
    EXPECT_EQ(s.vim.completion_index, 1u);
    // From row 1 the first Ctrl+P goes to row 0 and the second wraps to 22, the last of the 23
    // rows an empty line offers. Enter then runs the chosen row instead of the empty text.
    s.type("<C-p><C-p>");
    EXPECT_EQ(s.vim.completion_index, 22u);  // "Docs", the last row
    s.type("<CR>");
    EXPECT_FALSE(s.vim.command_line);
    ASSERT_EQ(s.effects.size(), 1u);
    EXPECT_EQ(s.effects[0], VimEffect{vim_effect::AppCommand{"SearchDocs"}});

    Session t("|a");
    // A chosen row that still needs arguments is only copied into the line, which stays open so
    // the pattern can be typed after "%s/".
    t.type(":%s<Tab><CR>");
    ASSERT_TRUE(t.vim.command_line);
    EXPECT_EQ(t.vim.command_line->text, "%s/");
    t.type("a/b/<CR>");
    EXPECT_EQ(t.doc.buffer.text(), "b");

    Session u("|a");
    u.type(":w<Tab>x");  // typing clears the selection
    EXPECT_FALSE(u.vim.completion_index);
    EXPECT_EQ(u.vim.command_line->text, "wx");
}

// Like ModeRow, but with the effects the row must produce. The list is compared as a whole and in
// order, so an empty one means that the command must not ask the application for anything.
struct ExRow {
    const char* name;
    const char* start;
    const char* keys;
    const char* expect;
    const char* message = nullptr;
    std::vector<VimEffect> effects = {};
};

TEST(VimCommandLine, ExCommands) {
    using namespace vim_effect;
    // Fifty lines indented by two spaces, so a jump that lands on the first non-blank shows as
    // column 2 and not 0.
    const std::string fifty = [] {
        std::string t;
        for (int i = 0; i < 50; ++i) t += "  l" + std::to_string(i) + "\n";
        return t;
    }();
    // Line numbers differ at the two ends: 7 in a two-line text goes to the last line, but the
    // twenty-digit number, which is too large for 64 bits, goes to the first. In ":s/aa/x/g" on
    // "aaa" the match at 0 uses two characters and the single a left over cannot match, so the
    // count is 1. With "#" as delimiter "/" is an ordinary pattern character. After a Backspace
    // has closed the empty line, the l is a Normal mode motion again.
    const std::vector<ExRow> rows = {
        {"w", "|a", ":w<CR>", "|a", nullptr, {Save{}}},
        {"wq saves then closes", "|a", ":wq<CR>", "|a", nullptr, {Save{}, Close{false}}},
        {"q", "|a", ":q<CR>", "|a", nullptr, {Close{false}}},
        {"q!", "|a", ":q!<CR>", "|a", nullptr, {Close{true}}},
        {"x", "|a", ":x<CR>", "|a", nullptr, {Save{}, Close{false}}},
        {"an alias", "|a", ":Run<CR>", "|a", nullptr, {AppCommand{"Run"}}},
        {"aliases are exact", "|a", ":tests<CR>", "|a", "E492: Not an editor command: tests"},
        {"arguments are not supported", "|a", ":e foo.rkt<CR>", "|a", "E492: Not an editor command: e foo.rkt"},
        {"noh only closes", "|a", ":noh<CR>", "|a"},
        {"$ to the last line's first non-blank", "|a\n  b", ":$<CR>", "a\n  |b"},
        {"0 is the first line", "a\n|b", ":0<CR>", "|a\nb"},
        {"1 is the first line", "a\n|b", ":1<CR>", "|a\nb"},
        {"a huge number is the first line", "a\n|b", ":99999999999999999999<CR>", "|a\nb"},
        {"past the end is the last line", "|a\n b", ":7<CR>", "a\n |b"},
        {"%s first of each line", "|aa\naa", ":%s/a/b/<CR>", "|ba\nba", "2 substitutions"},
        {"%s g every match", "|aa\naa", ":%s/a/b/g<CR>", "|bb\nbb", "4 substitutions"},
        {"s without the closing delimiter", "aa\n|aa", ":s/a/b<CR>", "aa\n|ba", "1 substitution"},
        {"s with # delimiters", "|a/b", ":s#/#-#<CR>", "a|-b", "1 substitution"},
        {"matches do not overlap", "|aaa", ":s/aa/x/g<CR>", "|xa", "1 substitution"},
        {"s with no second delimiter", "|a", ":s/a<CR>", "|a", "E486: Pattern not found"},
        {"s without a match", "|a", ":s/z/y/<CR>", "|a", "E486: Pattern not found: z"},
        {"an empty pattern does nothing", "|a", ":s//y/<CR>", "|a"},
        {"Esc cancels", "|a", ":w<Esc>", "|a"},
        {"Backspace on an empty line cancels", "|ab", ":<BS>l", "a|b"},
        {"Backspace removes a character", "|a", ":wx<BS><CR>", "|a", nullptr, {Save{}}},
        {"search forward", "|ab ab", "/ab<CR>", "ab |ab"},
        {"search backward wraps", "ab |ab", "?ab<CR>", "|ab ab"},
        {"an empty search with no pattern", "|ab", "/<CR>", "|ab"},
        {"an empty search repeats the last", "|ab ab ab", "/ab<CR>/<CR>", "ab ab |ab"},
    };
    for (const ExRow& r : rows) {
        SCOPED_TRACE(r.name);
        Session s(r.start);
        s.type(r.keys);
        EXPECT_EQ(s.marked(), r.expect);
        // No row may leave the line open, whether its keys ran it or cancelled it.
        EXPECT_FALSE(s.vim.command_line);
        if (r.message) EXPECT_EQ(s.vim.message.value_or("<none>"), r.message);
        else EXPECT_FALSE(s.vim.message) << *s.vim.message;
        EXPECT_EQ(s.effects, r.effects);
    }
    Session s(fifty);
    s.type(":42<CR>");
    EXPECT_EQ(s.doc.buffer.char_to_line(s.doc.buffer.selection.head()), 41u);
    EXPECT_EQ(s.doc.buffer.char_to_column(s.doc.buffer.selection.head()), 2u);
}

// Three matches on two lines still come back with one "u", so a substitution must reach the undo
// history as a single change.
TEST(VimCommandLine, SubstitutionIsOneUndoStep) {
    Session s("|a a\na");
    s.type(":%s/a/bb/g<CR>");
    EXPECT_EQ(s.doc.buffer.text(), "bb bb\nbb");
    EXPECT_EQ(undo_steps(s, "a a\na"), 1);
}

// Recording keeps the ":" that opened the line but not "noh" or the Enter typed into it, so
// register a ends up holding one character. The final q still stops the recording, as the line has
// closed by then.
TEST(VimCommandLine, KeysTypedIntoTheLineAreNotRecorded) {
    Session s("|a");
    s.type("qa:noh<CR>q");
    EXPECT_EQ(s.vim.registers.at(U'a').text, ":");
}

// Missing hints give an empty list, so a closed popup shows as a difference in rows rather than as
// a crash.
std::vector<std::string> hint_keys(const VimState& state) {
    std::vector<std::string> out;
    if (auto hints = vim::leader_hints(state))
        for (const LeaderHint& h : hints->rows) out.push_back(h.key);
    return out;
}

// The hints follow from the pending keys alone. The keys field leaves out the leader itself and
// holds just "f" after Space f. A count before Space keeps the 16 rows, while a register prefix
// gives no hints.
TEST(VimLeader, WhichKeyRows) {
    using V = std::vector<std::string>;
    Session s("|a");
    EXPECT_FALSE(vim::leader_hints(s.vim));
    s.type("<Space>");
    EXPECT_EQ(hint_keys(s.vim), (V{"e", "E", " ", "/", ",", ":", "?", "f", "b", "c", "r", "s", "t", "u", "x", "q"}));
    s.type("f");
    const auto hints = vim::leader_hints(s.vim);
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->keys, "f");
    ASSERT_EQ(hints->rows.size(), 7u);
    EXPECT_EQ(hints->rows[0], (LeaderHint{"f", "Find files", false}));
    // No row under "f" has this key, so pending is emptied and failed is set; otherwise the next
    // key would still be read as part of the leader sequence.
    s.type("z");  // no row: the keys are dropped
    EXPECT_TRUE(s.vim.pending.empty());
    EXPECT_TRUE(s.vim.failed);
    EXPECT_FALSE(vim::leader_hints(s.vim));

    Session groups("|a");
    groups.type("<Space>");
    // Index 7 is "f" in the row list checked above, a key that opens more rows instead of running
    // a command.
    EXPECT_TRUE(vim::leader_hints(groups.vim)->rows[7].group);  // "+file"

    Session counted("|a");
    counted.type("2<Space>");
    EXPECT_EQ(hint_keys(counted.vim).size(), 16u);
    Session registered("|a");
    registered.type("\"a<Space>");
    EXPECT_FALSE(vim::leader_hints(registered.vim));
}

TEST(VimLeader, RowsRun) {
    Session s("|(a)\n(b)\n(c)");
    // The count given before the leader reaches the command behind it: 2 comments the caret line
    // and the one below, and "(c)" stays as it is.
    s.type("2<Space>cc");
    EXPECT_EQ(s.doc.buffer.text(), "; (a)\n; (b)\n(c)");
    s.type("<Space>ff");
    EXPECT_EQ(s.effects.back(), VimEffect{vim_effect::AppCommand{"QuickOpen"}});
}

// The nested row shows the order of replay. Recording b deletes a and goes to the end; recording a
// runs b, which deletes b, and then x deletes f, leaving "cde". Replaying a deletes c, jumps to e
// and deletes it, leaving "d". In "qaxxqqAxq@a" register a holds just x, so the replay deletes d
// alone; appended keys would delete d, e and f. In "qajxq@a" the j fails on the last line and the
// x behind it is dropped.
TEST(VimMacros, Table) {
    run_mode_rows({
        {"record and replay", "|abcdef", "qaxq@a", "|cdef"},
        {"@@ repeats the last macro", "|abcdef", "qaxq@a@@", "|def"},
        {"a count runs the macro n times", "|abcdef", "qaxq3@a", "|ef"},
        {"@@ before any macro replays q", "|abcdef", "qqxq@@", "|cdef"},
        {"qA replaces register a", "|abcdef", "qaxxqqAxq@a", "|ef"},
        {"an empty macro does nothing", "|ab", "qaq@a", "|ab"},
        {"a missing register does nothing", "|ab", "@z", "|ab"},
        {"a failing key stops the macro", "|ab\ncd", "qajxq@a", "ab\n|d", VimMode::Normal, nullptr, true},
        {"a nested macro runs before the rest", "|abcdef", "qbx$q0qa@bxq0@a", "|d"},
        {". after 3dw", "|a b c d e f g", "3dw.", "|g"},
        {"2. runs dw twice", "|a b c d e", "dw2.", "|d e"},
        {". after an insertion", "|x", "iab<Esc>.", "aa|bbx"},
        {"yw does not change what . repeats", "|a b c d", "dwyw.", "|c d"},
        {". repeats a V-LINE change on as many lines", "|a\nb\nc\nd\ne\nf\ng\nh", "Vjjdj.", "d\n|h"},
        {". after a visual change at an empty line", "|abc\n\nx", "vd+.", "bc\n|x"},
        {". after a visual change of an empty text", "|", "vd.", "|"},
        {"a self-running macro stops at the key limit", "|ab", "qa@aq@a", "|ab", VimMode::Normal,
         "Macro key limit reached"},
    });
}

// A rebuilt selection never starts its head before the caret, nor left of
// its line's start, whatever size was recorded.
TEST(VimMacros, RebuiltVisualSpanStaysAtTheCaret) {
    struct Case {
        VisualSpan span;
        const char* start;
        const char* expect;
    };
    // The zero span still deletes the character under the caret, c. {1, 0, false} ends on the
    // empty line and takes its break, leaving "cd". {0, 9, false} reaches past the line's end, so
    // b and c go but the break stays. {2, 1, true} asks for more lines than there are and stops at
    // the last one.
    for (const Case& c : {Case{{0, 0, false}, "ab|c\nd", "a|b\nd"}, Case{{1, 0, false}, "|ab\n\ncd", "|cd"},
                          Case{{0, 9, false}, "a|bc\nd", "|a\nd"}, Case{{2, 1, true}, "a\n|b", "|a"}}) {
        SCOPED_TRACE(c.start);
        Session s(c.start);
        // The change and its span are set by hand, so "." has to build the selection from the
        // numbers alone, with no earlier visual command in the session.
        s.vim.last_change = VimKeys(U"d");
        s.vim.last_visual_span = c.span;
        s.type(".");
        EXPECT_EQ(s.marked(), c.expect);
        EXPECT_EQ(s.vim.mode, VimMode::Normal);
    }
}

// The first yiw yanks "cd", then j fails on the last line and the second yiw does not run. The one
// Yank effect must still come out although the macro as a whole failed.
TEST(VimMacros, AFailedKeyKeepsTheEffectsBeforeIt) {
    Session s("ab\n|cd");
    s.vim.registers[U'a'] = VimRegister{"yiwjyiw", false};
    s.type("@a");
    EXPECT_TRUE(s.vim.failed);
    ASSERT_EQ(s.effects.size(), 1u);
    EXPECT_EQ(s.effects[0], VimEffect{vim_effect::Yank{"cd"}});
}

TEST(VimMacros, RegisterHoldsTheRecordedKeys) {
    Session s("|ab");
    s.type("qAi-<Esc>q");
    // The upper-case name is stored under a lower-case one. Esc is kept as \x1b, and the q that
    // ends the recording is not part of the text.
    EXPECT_EQ(s.vim.registers.at(U'a'), (VimRegister{"i-\x1b", false}));
    EXPECT_FALSE(s.vim.recording);
}

TEST(VimMacros, ReplayDoesNotReplaceTheLastChange) {
    Session s("|abcdef");
    s.type("qaxq");
    // Sets a last change that differs from the macro's x, so the comparison below would notice if
    // the replay had put its own x there.
    s.type("dl");
    const VimKeys change = s.vim.last_change;
    s.type("@a");
    EXPECT_EQ(s.vim.last_change, change);
    // After a replay the flag, the queue and the budget must be back at rest, or the next typed
    // key would be treated as part of the macro or start with less room.
    EXPECT_FALSE(s.vim.replaying);
    EXPECT_TRUE(s.vim.replay_queue.empty());
    EXPECT_EQ(s.vim.insertion_budget, VimState::kInsertionBudget);
}

// A paste adds 100,001 bytes, and 8 MiB is 8,388,608 bytes, so 83 pastes fit and the 84th does
// not; with the starting line that makes about 84 lines. The budget covers the whole replay, since
// one paste alone is far below it.
TEST(VimMacros, GrowthPastTheBudgetStopsTheReplay) {
    const std::string line(100'000, 'x');
    Session s("|" + line);
    s.type("yy");
    s.vim.registers[U'a'] = VimRegister{"p", false};
    s.type("200@a");
    const std::uint64_t lines = s.doc.buffer.len_lines();
    EXPECT_TRUE(s.vim.failed);
    EXPECT_GT(lines, 80u);
    EXPECT_LT(lines, 90u);  // 8 MiB of 100,001-byte lines, not 200
    EXPECT_FALSE(s.vim.replaying);
    EXPECT_EQ(s.vim.insertion_budget, VimState::kInsertionBudget);
    // The paste that does not fit is refused as a whole, so the last line is complete and not cut
    // off at the limit.
    EXPECT_EQ(s.doc.buffer.line_text(lines - 1), line);
}

TEST(VimLimits, LongCountAndHugePaste) {
    Session s("|abcdefghij");
    // One digit and 127 zeros make 128 pending keys, which are still kept. The next key goes over
    // the limit: it clears them all with a message, and the x deletes nothing.
    s.type("1" + std::string(127, '0'));
    EXPECT_EQ(s.vim.pending.size(), 128u);
    s.type("x");
    EXPECT_TRUE(s.vim.pending.empty());
    EXPECT_EQ(s.vim.message, "Command count is too long");
    EXPECT_EQ(s.doc.buffer.text(), "abcdefghij");

    Session p("|abcdefghij");
    // The capped count gives 1,000,000 bytes, which fits in the limit. The 100-letter word below
    // would need 10,000,000 bytes, so that paste is refused entirely and the text stays as it was.
    p.type("yiw2000000p");
    EXPECT_EQ(p.doc.buffer.text().size(), 10u + 10u * 100'000u);  // the count stops at 100,000

    const std::string word(100, 'w');
    Session big("|" + word);
    big.type("yiw100000p");
    EXPECT_EQ(big.doc.buffer.text(), word);
    EXPECT_EQ(big.vim.message, "Repeated insertion exceeds the 8 MiB command limit");
    EXPECT_TRUE(big.vim.failed);
}

}  // namespace
}  // namespace nv
