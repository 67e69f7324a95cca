/*
 * Types key strings into an editor session and compares the result with expected values written in
 * the tests, so no real vim is needed. Most cases are table rows that run_rows plays, each in its
 * own Session, with "|" marking the caret in both the start and the expected text. Tests that need
 * a set window, a long text, a selection or several checks along the way drive a Session directly.
 * Effects and the failed flag build up within a Session, so a test that looks at a second step
 * clears them first.
 */
#include <gtest/gtest.h>

#include "editor/vim/state.h"
#include "vim_fixture.h"

namespace nv {
namespace {

using vim_test::Session;

// One table case. The defaults describe a command that succeeds quietly: it ends in Normal mode,
// sets no message and does not fail. The fields are filled by position, so a row that checks
// effects has to spell out those before it.
struct Row {
    const char* name;
    const char* start;
    const char* keys;
    const char* expect;
    VimMode mode = VimMode::Normal;
    // Null is a check too: the row then fails if any message was set.
    const char* message = nullptr;
    bool failed = false;
    std::optional<VimRegister> unnamed = std::nullopt;
    // nullopt leaves the effects unchecked, while an empty VimEffects{} demands that the keys
    // caused none.
    std::optional<VimEffects> effects = std::nullopt;
};

// Uses EXPECT checks throughout, so a failing row does not stop the rows after it; the trace gives
// its name.
void run_rows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Session s(r.start);
        // Cleared so that the flag speaks for the typed keys alone. It covers the whole key
        // string: in the "marks" row the second j fails, and the jump back after it leaves the
        // flag set.
        s.vim.failed = false;
        s.type(r.keys);
        EXPECT_EQ(s.marked(), r.expect);
        EXPECT_EQ(s.vim.mode, r.mode);
        // The fallback text makes a missing message show up as a readable mismatch where one was
        // expected.
        if (r.message)
            EXPECT_EQ(s.vim.message.value_or("<none>"), r.message);
        else
            EXPECT_FALSE(s.vim.message) << *s.vim.message;
        EXPECT_EQ(s.vim.failed, r.failed);
        if (r.unnamed) {
            // The unnamed register is stored under the double quote character. It is looked up
            // with find, since it may have no entry when nothing was yanked or deleted.
            auto it = s.vim.registers.find(U'"');
            EXPECT_EQ(it == s.vim.registers.end() ? VimRegister{"<none>"} : it->second, *r.unnamed);
        }
        if (r.effects) {
            EXPECT_EQ(s.effects, *r.effects);
        }
    }
}

// The rows tell two kinds of standstill apart: a motion with no target sets failed, while one that
// is cut short still succeeds. Thus 5h from column 2 reaches column 0, but h at column 0 fails.
// Search counts go round the text: "x a a a" has matches at 2, 4 and 6, /a goes to 2, and 4n steps
// through 4, 6, 2 and ends on 4. 99999 is a multiple of 3, so 99999n ends where it began.
TEST(VimMotions, Table) {
    run_rows({
        {"h stops at the line start", "ab\nc|d", "5h", "ab\n|cd"},
        {"5h at column 2 of line 0 stays on the line", "ab|c\nxyz", "5h", "|abc\nxyz"},
        {"h at line start has no target", "ab\n|cd", "h", "ab\n|cd", VimMode::Normal, nullptr, true},
        {"l stops on the last character", "a|bc\n", "9l", "ab|c\n"},
        {"$ then l keeps the last character", "|abc\nd", "$l", "ab|c\nd", VimMode::Normal, nullptr, true},
        {"$ on an empty line stays", "a\n|\nb", "$", "a\n|\nb"},
        {"3$ on the second-last line", "a\n|bc\nde", "3$", "a\nbc\nd|e"},
        {"w over delimiters", "|(foo) bar", "w", "(|foo) bar"},
        {"w from foo reaches the parenthesis", "(|foo) bar", "w", "(foo|) bar"},
        {"W skips the delimiters", "|(foo) bar", "W", "(foo) |bar"},
        {"w stops on an empty line", "|ab\n\ncd", "w", "ab\n|\ncd"},
        {"w stops on an empty CRLF line", "|ab\r\n\r\ncd", "w", "ab\r\n|\r\ncd"},
        {"b stops on an empty CRLF line", "ab\r\n\r\n|cd", "b", "ab\r\n|\r\ncd"},
        {"w on the last word goes past the end, caret clamps", "ab |cd", "w", "ab c|d"},
        {"e ends the word", "|list->vector x", "e", "list->vecto|r x"},
        {"e skips an empty line", "a|b\n\ncd", "e", "ab\n\nc|d"},
        {"e on an empty text has no target", "|", "e", "|", VimMode::Normal, nullptr, true},
        {"b stops on an empty line", "ab\n\n|cd", "b", "ab\n|\ncd"},
        {"b to the word start", "foo ba|r", "b", "foo |bar"},
        {"ge to the previous word end", "foo |bar", "ge", "fo|o bar"},
        {"ge skips an empty line", "ab\n\n|cd", "ge", "a|b\n\ncd"},
        {"j keeps the column and clamps to a shorter line", "abc|d\nx\nabcdef", "j", "abcd\n|x\nabcdef"},
        {"j twice comes back to the remembered column", "abc|d\nx\nabcdef", "jj", "abcd\nx\nabc|def"},
        {"j on the last line has no target", "a\n|b", "j", "a\n|b", VimMode::Normal, nullptr, true},
        {"k on line 0 has no target", "|a\nb", "k", "|a\nb", VimMode::Normal, nullptr, true},
        {"5k from line 1 goes to line 0", "a\nb|c", "5k", "|a\nbc"},
        {"- goes to the first non-blank", "  a\n|b", "-", "  |a\nb"},
        {"5- from line 1", "  a\n|b", "5-", "  |a\nb"},
        {"G to the last line", "|a\n  b", "G", "a\n  |b"},
        {"2G", "|a\n  b\nc", "2G", "a\n  |b\nc"},
        {"gg", "a\nb|c", "gg", "|a\nbc"},
        {"% to the partner", "|(a (b) c)", "%", "(a (b) c|)"},
        {"% back to the opener", "(a (b) c|)", "%", "|(a (b) c)"},
        {"% after the last bracket has no target", "(a)| b", "%", "(a)| b", VimMode::Normal, nullptr, true},
        {"f and ;", "|a-b-c", "f-;", "a-b|-c"},
        {"t then ; moves on", "|axbxc", "tx;", "ax|bxc"},
        {"2tx with the x side by side", "|abxx", "2tx", "ab|xx"},
        {"F backward", "a-b-|c", "F-", "a-b|-c"},
        {"T at the line start fails", "|abc", "Ta", "|abc", VimMode::Normal, nullptr, true},
        {"f then Esc is dropped", "|abc", "f<Esc>", "|abc", VimMode::Normal, nullptr, true},
        {"} to the blank line", "|a\nb\n\nc", "}", "a\nb\n|\nc"},
        {"} on the last paragraph goes to the end", "|a\nbc", "}", "a\nb|c"},
        {"{ back", "a\n\nb\n|c", "{", "a\n|\nb\nc"},
        {"marks", "ab|c\nd", "majj`a", "ab|c\nd", VimMode::Normal, nullptr, true},
        {"'a goes to the first non-blank", "  ab|c\nd", "maj'a", "  |abc\nd"},
        {"* skips a longer word", "|list lists list", "*", "list lists |list"},
        {"* again wraps", "|list lists list", "**", "|list lists list", VimMode::Normal,
         "search hit BOTTOM, continuing at TOP"},
        {"# backward wraps", "|list x list", "#", "list x |list", VimMode::Normal,
         "search hit TOP, continuing at BOTTOM"},
        {"smart case: lower matches upper", "|foo x FOO", "/foo<CR>", "foo x |FOO", VimMode::Normal,
         nullptr},
        {"smart case: upper is exact", "|Foo x foo Foo", "/Foo<CR>", "Foo x foo |Foo"},
        {"? from offset 0 wraps to the end", "|ab ab", "?ab<CR>", "ab |ab", VimMode::Normal,
         "search hit TOP, continuing at BOTTOM"},
        {"a count above the matches", "|x a a a", "/a<CR>4n", "x a |a a", VimMode::Normal,
         "search hit BOTTOM, continuing at TOP"},
        {"99999n on three matches", "|x a a a", "/a<CR>99999n", "x |a a a", VimMode::Normal,
         "search hit BOTTOM, continuing at TOP"},
        {"pattern longer than the text", "|ab", "/abc<CR>", "|ab", VimMode::Normal, "Pattern not found: abc",
         true},
        {"H M L", "a\nb\n|c\nd\ne", "H", "|a\nb\nc\nd\ne"},
        {"L with a count above the window", "a\n|b\nc", "9L", "|a\nb\nc"},
        {"M", "|a\nb\nc\nd\ne", "M", "a\nb\n|c\nd\ne"},
        {"a mark past the end is clamped", "ab\ncd|ef", "madd`a", "a|b"},
        {"Ctrl+U on line 0 stays on the line", "ab|c\nd", "<C-u>", "ab|c\nd"},
        {"Ctrl+B on line 0 stays on the line", "ab|c\nd", "<C-b>", "ab|c\nd"},
        {"- on line 0 has no target", "a|b", "-", "a|b", VimMode::Normal, nullptr, true},
        {"Esc in Visual", "a|bc", "vl<Esc>", "ab|c"},
    });
}

// The percentage is rounded up: 50 percent of 101 lines is 50.5, so the target is the 51st line,
// which has index 50. Rounding down would give index 49.
TEST(VimMotions, FiftyPercentOfOneHundredAndOneLines) {
    std::string text;
    // The blank in front of each line shows that the caret goes to the first non-blank, column 1,
    // and not to the line start.
    for (int i = 0; i < 101; ++i) text += " l" + std::to_string(i) + "\n";
    // A final break would count as one more, empty line and make 102.
    text.pop_back();
    Session s("|" + text);
    s.type("50%");
    EXPECT_EQ(s.doc.buffer.char_to_line(s.doc.buffer.selection.head()), 50u);
    EXPECT_EQ(s.doc.buffer.char_to_column(s.doc.buffer.selection.head()), 1u);
}

TEST(VimMotions, StaleVisibleLinesStayInTheText) {
    for (const char* keys : {"H", "M", "L", "<C-d>", "<C-f>", "3H"}) {
        SCOPED_TRACE(keys);
        Session s("a\n|b\nc");
        s.ctx.first_visible_line = 50;
        s.ctx.last_visible_line = 90;
        s.type(keys);
        EXPECT_LE(s.doc.buffer.char_to_line(s.doc.buffer.selection.head()), 2u);
    }
}

TEST(VimMotions, PagesScrollAndKeepColumn) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line\n";
    // The caret starts in column 2, and every line it may land on is long enough to keep that
    // column.
    Session s("li|ne\n" + text);
    s.ctx.first_visible_line = 0;
    s.ctx.last_visible_line = 20;
    s.type("<C-d>");
    EXPECT_EQ(s.doc.buffer.char_to_line(s.doc.buffer.selection.head()), 10u);
    EXPECT_EQ(s.doc.buffer.char_to_column(s.doc.buffer.selection.head()), 2u);
    // Stops the test here if there is no effect, since the next line reads the first one.
    ASSERT_EQ(s.effects.size(), 1u);
    EXPECT_EQ(s.effects[0], (VimEffect{vim_effect::Scroll{3, 10}}));
    // New effects are added behind the old ones; without this, at(0) below would still find the
    // Ctrl+D scroll.
    s.effects.clear();
    s.type("<C-b>");
    EXPECT_EQ(s.doc.buffer.char_to_line(s.doc.buffer.selection.head()), 0u);
    EXPECT_EQ(s.effects.at(0), (VimEffect{vim_effect::Scroll{3, -18}}));
}

// Quotes pair up from the start of the line. In "\"a|\" \"b" they stand at 0, 2 and 4, so a caret
// on 2 belongs to the pair 0 and 2, and the a between them goes. The quote at 4 has no partner, so
// a caret after such a quote has no range and the command fails. For brackets the count climbs
// outward: in (a (b c) d) a count of 2 empties the outer pair, and 3 fails because only two pairs
// enclose the caret.
TEST(VimObjects, Table) {
    run_rows({
        {"diw on the first character", "|foo bar", "diw", "| bar"},
        {"diw on white space takes the run", "foo | bar", "diw", "foo|bar"},
        {"daw takes the trailing blanks", "|foo bar", "daw", "|bar"},
        {"daw on the last word takes the blanks before", "foo |bar", "daw", "fo|o"},
        {"daw on the only word", "|foo", "daw", "|"},
        {"daw on white space is like iw", "foo | bar", "daw", "foo|bar"},
        {"diw on an empty line deletes nothing", "a\n|\nb", "diw", "a\n|\nb"},
        {"diw on an empty CRLF line keeps the break", "a\r\n|\r\nb", "diw", "a\r\n|\r\nb"},
        {"diw at a CRLF line end keeps the break", "a |b\r\nc", "diw", "a| \r\nc"},
        {"di( after an opener ending a CRLF line", "(\r\n  |x\r\n  )", "di(", "(\r\n|  )"},
        {"di\" skips the escaped quote", "(x \"a\\\"b|c\" d)", "di\"", "(x \"|\" d)"},
        {"da\" takes the blanks after", "x |\"ab\"  y", "da\"", "x |y"},
        {"ci\" on the second of three quotes", "\"a|\" \"b", "di\"", "\"|\" \"b"},
        {"after the last odd quote: no range", "\"a\" \"b|c", "di\"", "\"a\" \"b|c", VimMode::Normal, nullptr,
         true},
        {"di( takes the innermost", "(a (b |c) d)", "di(", "(a (|) d)"},
        {"d2i( takes the next", "(a (b |c) d)", "d2i(", "(|)"},
        {"count above the depth", "(a (b |c) d)", "d3i(", "(a (b |c) d)", VimMode::Normal, nullptr, true},
        {"da( takes the brackets", "x (a |b) y", "da(", "x | y"},
        {"di( over lines leaves the closing indentation", "(\n  |x\n  )", "di(", "(\n|  )"},
        {"di( inside #(", "#(a |b)", "di(", "#(|)"},
        {"di[ sees square brackets only", "[a (|b)]", "di[", "[|]"},
        {"di( inside #hash(", "#hash(x |y)", "di(", "#hash(|)"},
        {"a caret on the # is outside", "|#(a)", "di(", "|#(a)", VimMode::Normal, nullptr, true},
        {"dip on blank lines", "a\n\n|\n\nb", "dip", "a\n|b"},
        {"dap takes the blank lines after", "|a\nb\n\nc", "dap", "|c"},
        {"dap at the end of the text", "a\n\n|b\nc", "dap", "a\n|"},
    });
}

// A linewise register ends in a line break even when the text had none there. dd on the last line
// of "a\nb\nc" removes the break before the c, yet stores "c\n" with the linewise flag set, so a
// later p can put it in as a whole line. The yank effect carries the same text as the register. In
// the case change of straße the result has six characters like the original, so offsets after the
// word stay valid.
TEST(VimOperators, Table) {
    run_rows({
        {"dw on the last word of a line keeps the break", "a |bc\n  d", "dw", "a| \n  d"},
        {"3dw", "|a b c d", "3dw", "|d", VimMode::Normal, nullptr, false, VimRegister{"a b c ", false},
         VimEffects{vim_effect::Yank{"a b c "}}},
        {"d5h at column 2 deletes to the line start", "ab|c\nxyz", "d5h", "|c\nxyz"},
        {"cw on a word keeps the space", "|foo bar", "cwX<Esc>", "|X bar", VimMode::Normal, nullptr, false,
         VimRegister{"foo", false}},
        {"cw on the last character", "fo|o bar", "cwX<Esc>", "fo|X bar"},
        {"cw on white space is like dw", "foo| bar", "cwX<Esc>", "foo|Xbar"},
        {"c2w", "|a b c", "c2wX<Esc>", "|X c"},
        {"dd on the last line of three", "a\nb\n|c", "dd", "a\n|b", VimMode::Normal, nullptr, false,
         VimRegister{"c\n", true}, VimEffects{vim_effect::Yank{"c\n"}}},
        {"dd on the only line", "|abc", "dd", "|"},
        {"dd keeps the final line break", "a\n|b\n", "dd", "a\n|"},
        {"dd of the first of two lines with a final break", "|a\nb\n", "dd", "|b\n"},
        {"2dd", "|a\nb\nc", "2dd", "|c"},
        {"dj", "|a\nb\nc", "dj", "|c"},
        {"dG", "a\n|b\nc", "dG", "|a"},
        {"cc keeps the indent as spaces", "\t  |ab\nc", "ccX<Esc>", "   |X\nc"},
        {">> on a blank line changes nothing", "|  \nb", ">>", " | \nb"},
        {">>", "|a\nb", ">>", "  |a\nb"},
        {"<< removes one space", " |a", "<<", "|a"},
        {"3>>", "|a\n\nb\nc", "3>>", "  |a\n\n  b\nc"},
        {"guu", "|AbC d", "guu", "|abc d"},
        {"gUiw", "|foo bar", "gUiw", "|FOO bar"},
        {"g~ over ß keeps the length", "|straße x", "g~iw", "|STRASE x"},
        {"yy leaves the caret", "a|b\nc", "yyp", "ab\n|ab\nc"},
        {"yk moves to the line above", "a\nb|c", "yk", "|a\nbc", VimMode::Normal, nullptr, false,
         VimRegister{"a\nbc\n", true}, VimEffects{vim_effect::Yank{"a\nbc\n"}}},
        {"p of a linewise register on the last line", "a\n|b", "yyp", "a\nb\n|b"},
        {"P linewise", "a\n|b", "yyP", "a\n|b\nb"},
        {"charwise p", "|ab", "ylp", "a|ab"},
        {"3p", "|ab", "yl3p", "aaa|ab"},
        {"dd on the empty last line strips the break", "a\nb\n|", "dd", "a\n|b"},
        {"dd on an empty text", "|", "dd", "|"},
        {"yyp on an empty text", "|", "yyp", "\n|"},
        {"yank of an empty range", "|", "yl", "|", VimMode::Normal, nullptr, true},
    });
}

TEST(VimCommands, Table) {
    run_rows({
        {"3x with two characters left", "a|bc\nd", "3x", "|a\nd", VimMode::Normal, nullptr, false,
         VimRegister{"bc", false}},
        {"x on an empty line fails", "|\na", "x", "|\na", VimMode::Normal, nullptr, true, VimRegister{"<none>"},
         VimEffects{}},
        {"5X at column 2", "ab|c\nxyz", "5X", "|c\nxyz"},
        {"X at the line start fails", "a\n|b", "X", "a\n|b", VimMode::Normal, nullptr, true},
        {"~ on the last character", "a|b", "~", "a|B"},
        {"3~", "|abcd", "3~", "ABC|d"},
        {"s", "|abc", "sX<Esc>", "|Xbc"},
        {"D", "a|bc\nd", "D", "|a\nd"},
        {"C", "a|bc", "CX<Esc>", "a|X"},
        {"S keeps the indent", "  a|b", "SX<Esc>", "  |X"},
        {"J with a closing parenthesis", "|(a\n  )", "J", "(a|)"},
        {"J before a closing bracket or brace puts no space", "|(a\n  ]\nb\n}", "JjJ", "(a]\nb|}"},
        {"J drops trailing blanks", "|a  \n  b", "J", "a| b"},
        {"gJ keeps both", "|a \n  b", "gJ", "a |  b"},
        {"3J joins three lines", "|a\nb\nc\nd", "3J", "a b| c\nd"},
        {"J on the last line fails", "a\n|b", "J", "a\n|b", VimMode::Normal, nullptr, true},
        {"J joins lines ended by a lone CR", "|a\r  b\rc", "J", "a| b\rc"},
        {"3J over lone CRs", "|a\rb\rc\rd", "3J", "a b| c\rd"},
        {"J over CR LF", "|a\r\nb", "J", "a| b"},
        {"gJ over a lone CR", "|a\r  b", "gJ", "a|  b"},
        {"$ stops before a lone CR", "|ab\rc", "$", "a|b\rc"},
        {"J onto the empty last line fails", "a\n|b\n", "J", "a\n|b\n", VimMode::Normal, nullptr, true},
        {"5u with three changes", "|abcd", "xxx5u", "|abcd", VimMode::Normal, "Already at oldest change", true},
        {"redo", "|abc", "xxuu<C-r>", "|bc"},
        {"Ctrl+R with nothing", "|abc", "<C-r>", "|abc", VimMode::Normal, "Already at newest change", true},
        {"Ctrl+A on the letter before 9", "|x9", "<C-a>", "x1|0"},
        {"Ctrl+A on -3", "|-3", "<C-a>", "-|2"},
        {"Ctrl+A saturates", "|9223372036854775807", "<C-a>", "922337203685477580|7"},
        {"Ctrl+A without digits", "|abc", "<C-a>", "|abc"},
        {"Ctrl+X after the number", "12| x", "5<C-x>", "|7 x"},
        {"3rx with two left fails", "a|bc", "3rx", "a|bc", VimMode::Normal, nullptr, true},
        {"2rx", "|abc", "2rx", "x|xc"},
        {"r Enter splits the line", "a|bc", "r<CR>", "a\n|c"},
        {"r then Esc changes nothing", "|abc", "r<Esc>", "|abc", VimMode::Normal, nullptr, true, std::nullopt,
         VimEffects{}},
        {"o opens a line", "|a\nb", "oX<Esc>", "a\n|X\nb"},
        {"O opens above", "a\n|b", "OX<Esc>", "a\n|X\nb"},
        {"A appends", "|ab", "AX<Esc>", "ab|X"},
        {"I at the first non-blank", "  a|b", "IX<Esc>", "  |Xab"},
        {"a on an empty line", "|", "aX<Esc>", "|X"},
        {"3 counts on i are ignored", "|a", "3iX<Esc>", "|Xa"},
        {"gI at the line start", "  a|b", "gIX<Esc>", "|X  ab"},
        {"dot repeats 3dw", "|a b c d e f g", "3dw.", "|g"},
        {"yw does not change what dot repeats", "|a b c d", "dwyw.", "|c d"},
        {"dot repeats an insertion", "|x", "iab<Esc>.", "aa|bbx"},
        {"Esc in Normal only clears", "|ab", "<Esc>", "|ab"},
    });
}

// Results these commands give by design where vim gives another.
TEST(VimCommands, DifferencesFromVim) {
    // Example for the mark row: ma stores offset 1 in "abc\nd", and j goes to the d at offset 4.
    // The delete takes offsets 1 to 3 with the line break, leaving "ad". Vim pulls an exclusive
    // end at a line start back to the line before, which would keep the break. Rows like these
    // cannot move to the comparison with a real vim, where the results have to be equal.
    run_rows({
        {"dw on an empty line deletes nothing (vim deletes the line)", "a\n|\nb", "dw", "a\n|\nb"},
        {"ge passes an empty line (vim stops on it)", "ab\n\n|cd", "ge", "a|b\n\ncd"},
        {"dap on a blank line takes the blank lines only", "a\n|\n\nb\nc", "dap", "a\n|b\nc"},
        {"a motion ending at a line start stays exclusive", "a|bc\nd", "majd`a", "a|d"},
        {"d% from the indent to a line end stays charwise", "x\n  |(a\n  b)\nc", "d%", "x\n | \nc"},
        {"J before a closing bracket puts no space", "|(a\n  ]", "J", "(a|]"},
        {"} stops at a line of blanks", "|a\n  \nb", "}", "a\n|  \nb"},
        {"G reaches the empty last line", "|a\n", "G", "a\n|"},
        {"cc keeps the indent", "  |a", "ccb<Esc>", "  |b"},
        {"counts on i are ignored", "|a", "3ib<Esc>", "|ba"},
        {"J drops the trailing blanks", "|a  \nb", "J", "a| b"},
    });
}

TEST(VimCommands, CountTooLong) {
    Session s("|ab");
    // One digit and 127 more make 128 keys, the longest pending command that is still held.
    s.type("1" + std::string(127, '2'));
    EXPECT_EQ(s.vim.pending.size(), 128u);
    // The 129th key is refused together with the whole count: the pending keys are dropped, a
    // message is set, and x deletes nothing.
    s.type("x");
    EXPECT_TRUE(s.vim.pending.empty());
    EXPECT_EQ(s.vim.message, "Command count is too long");
    EXPECT_EQ(s.marked(), "|ab");
}

// The commands here leave their work to the application and only report effects. The whole list is
// compared, so an extra effect fails as well as a missing one, and the order counts: ZZ and :wq
// must report Save before Close. Close holds true for ZQ and false for ZZ, :wq and :q.
TEST(VimCommands, EffectsAndLeader) {
    struct Case {
        const char* keys;
        std::vector<VimEffect> effects;
    };
    const std::vector<Case> cases = {
        {"ZZ", {vim_effect::Save{}, vim_effect::Close{false}}},
        {"ZQ", {vim_effect::Close{true}}},
        {"<C-s>", {vim_effect::Save{}}},
        {"K", {vim_effect::Documentation{}}},
        {"gd", {vim_effect::GoToDefinition{}}},
        {"gr", {vim_effect::Rename{}}},
        {"[b", {vim_effect::AppCommand{"PrevTab"}}},
        {"]b", {vim_effect::AppCommand{"NextTab"}}},
        {"]d", {vim_effect::AppCommand{"NextProblem"}}},
        {"zt", {vim_effect::Scroll{1, 0}}},
        {"zz", {vim_effect::Scroll{0, 0}}},
        {"zb", {vim_effect::Scroll{2, 0}}},
        {"<Space><Space>", {vim_effect::AppCommand{"QuickOpen"}}},
        {"<Space>rr", {vim_effect::AppCommand{"Run"}}},
        {"<Space>cr", {vim_effect::Rename{}}},
        {":wq<CR>", {vim_effect::Save{}, vim_effect::Close{false}}},
        {":q<CR>", {vim_effect::Close{false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each key string gets a new Session, so the list holds only its own effects.
        Session s("|(a)");
        s.type(c.keys);
        EXPECT_EQ(s.effects, c.effects);
    }
}

TEST(VimCommands, LeaderCommentWithCount) {
    Session s("|(a)\n(b)\n(c)\n(d)");
    // The count goes before the leader key and covers the caret line and the two below it, so (d)
    // stays as it is.
    s.type("3<Space>cc");
    EXPECT_EQ(s.doc.buffer.text(), "; (a)\n; (b)\n; (c)\n(d)");
    // A single u has to take back all three lines, so the comment command must record them as one
    // change.
    s.type("u");
    EXPECT_EQ(s.doc.buffer.text(), "(a)\n(b)\n(c)\n(d)");
}

TEST(VimCommands, EachCommandIsOneUndoStep) {
    // Each entry must change the text used below, or the inequality check fails. Entries that
    // insert end with Esc, so that the u typed afterwards is a command and not inserted text.
    const char* cases[] = {"3dw", "dd", "cwxyz<Esc>", "3J", ">>", "guu", "d2i(", "3p", "<C-a>", "2rx", "ixy<CR>z<Esc>",
                           "yyP", "ccq<Esc>", "3.", "~"};
    for (const char* keys : cases) {
        SCOPED_TRACE(keys);
        // The text has something for each command to act on: two bracket levels for d2i(, a number
        // to the right of the caret for Ctrl+A, and enough lines for 3J.
        Session s("(A (b |c) 12)\n  (e f)\n(g)\nh 12\n");
        const std::string before = s.doc.buffer.text();
        // Fills the register that 3p pastes and records the change that "3." repeats. The undo
        // after it restores only the text and keeps both; without this pair those two entries
        // would have nothing to work with.
        s.type("dw");
        s.type("u");
        // The later checks compare with this text, so the test stops if the preparation did not
        // restore it.
        ASSERT_EQ(s.doc.buffer.text(), before);
        s.type(keys);
        // Without this check a command that did nothing would pass, because the undone text would
        // match anyway.
        EXPECT_NE(s.doc.buffer.text(), before);
        // Cleared after the command so that the last check of the loop tells only whether u found
        // something to undo.
        s.vim.failed = false;
        s.type("u");
        EXPECT_EQ(s.doc.buffer.text(), before);
        EXPECT_FALSE(s.vim.failed);
    }
}

TEST(VimCommands, PasteCountAndBudget) {
    // The count stops at 100,000: 2000000p of 10 bytes pastes a megabyte.
    Session s("|0123456789");
    s.type("y$2000000p");
    // 100,000 pasted copies of 10 bytes plus the original 10 make 1,000,010, well below the budget
    // tested next.
    EXPECT_EQ(s.doc.buffer.text().size(), 10u * 100'001);
    EXPECT_FALSE(s.vim.failed);
    // 100 bytes 100,000 times is past the 8 MiB budget: nothing is inserted.
    Session big("|" + std::string(100, 'x'));
    // 100 bytes times 100,000 is 10,000,000, more than the 8,388,608 bytes of 8 MiB. The paste is
    // refused as a whole and not cut to fit, so the text keeps its 100 bytes.
    big.type("y$100000p");
    EXPECT_EQ(big.vim.message, "Repeated insertion exceeds the 8 MiB command limit");
    EXPECT_TRUE(big.vim.failed);
    EXPECT_EQ(big.doc.buffer.text().size(), 100u);
}

TEST(VimCommands, MouseSelectionBecomesVisual) {
    Session s("abcdef");
    // Sets the selection directly in the buffer, as a drag would, while the Vim mode is still
    // Normal. It covers offsets 1 to 3, the letters bcd.
    s.doc.buffer.selection = Selection::single(1, 4);
    // The selection makes d act at once. In plain Normal mode d would stay pending and wait for a
    // motion, and the text would not change.
    s.type("d");
    EXPECT_EQ(s.marked(), "a|ef");
    EXPECT_EQ(s.vim.mode, VimMode::Normal);
}

}  // namespace
}  // namespace nv
