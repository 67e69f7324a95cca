// Runs the same keys here and in a real vim and compares the text and the
// caret. vim runs without any user setup, with settings that make its words
// and indentation those of Racket text here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/utf8.h"
#include "vim_fixture.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using vim_test::Session;

// The keyword set is the printable ASCII range minus the quotes, brackets, comma, semicolon and
// backquote, so list->vector is one word to w and e. The two literals join into one set command,
// so the blank that ends the first has to stay. nofixendofline keeps vim from adding a final line
// break that the compared text does not have.
constexpr const char* kVimSettings =
    "set iskeyword=33-126,^34,^39,^40,^41,^44,^59,^91,^93,^96,^123,^125,128-255 shiftwidth=2 expandtab "
    "nojoinspaces ignorecase smartcase nrformats= noautoindent nofixendofline";

bool have_vim() { return std::system("command -v vim >/dev/null 2>&1") == 0; }

// Binary mode keeps CR LF as two bytes, so texts compare byte for byte. A file that cannot be
// opened gives an empty string, which is why run_vim tests that its files exist first.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A vim double-quoted string holding the keys.
std::string vim_string(const VimKeys& keys) {
    // The result is pasted into a line of the script, so a raw control key such as a line break
    // would split that line; those keys go in as escapes.
    std::string out = "\"";
    for (char32_t k : keys) {
        // Two hex digits are written for each control key because vim reads at most two after \x.
        // Esc followed by the key b becomes \x1bb, which vim takes as Esc and then b.
        if (k < 32 || k == 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(k));
            out += buf;
        } else if (k == U'"' || k == U'\\') {
            out += '\\';
            out += static_cast<char>(k);
        } else {
            // Other keys go in as UTF-8, the encoding of the rest of the script.
            utf8::append(out, k);
        }
    }
    return out + "\"";
}

struct Outcome {
    std::string text;
    std::uint64_t caret = 0;
};

// The caret as a character offset from vim's line and byte column.
std::uint64_t char_offset(const std::string& text, std::uint64_t line, std::uint64_t col) {
    std::size_t start = 0;
    for (std::uint64_t l = 1; l < line; ++l) {
        const std::size_t nl = text.find('\n', start);
        // A line number past the last break stays on the last line found.
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    // Vim's column starts at 1; a column of 0 counts as the line start, and the end is clamped to
    // the text.
    const std::size_t end = std::min(text.size(), start + (col > 0 ? col - 1 : 0));
    return utf8::count_chars(std::string_view(text).substr(0, end));
}

// Puts the text and a script into dir, lets vim source the script, and reads back what vim wrote.
// The caret is a character offset into text. Returns nullopt when vim could not be started or left
// no complete result.
std::optional<Outcome> run_vim(const fs::path& dir, const std::string& text, std::uint64_t caret,
                               const VimKeys& keys) {
    const fs::path in = dir / "in.rkt", out = dir / "out.rkt", pos = dir / "pos", script = dir / "s.vim";
    // The directory serves case after case. Results left from the previous case would pass the
    // existence test below even if vim wrote nothing this time.
    fs::remove(out);
    fs::remove(pos);
    write_file(in, text);
    const std::u32string chars = utf8::decode(text);
    std::uint64_t line = 1;
    std::size_t line_start = 0;
    // Finds the line, counted from 1, and the offset where it starts. For "ab\ncd" with caret 4,
    // line ends as 2 and line_start as 3.
    for (std::size_t i = 0; i < caret && i < chars.size(); ++i)
        if (chars[i] == U'\n') {
            ++line;
            line_start = i + 1;
        }
    // cursor() wants a byte column, so the part of the line before the caret is encoded and its
    // bytes counted. With caret 4 in "ab\ncd" that part is "c", which gives cursor(2, 2).
    const std::string before = utf8::encode(std::u32string_view(chars).substr(line_start, caret - line_start));
    std::ostringstream s;
    // The order matters: the settings must hold before the keys run, and the x flag of feedkeys
    // runs the keys at once, so the position and the text written after it are the final ones. The
    // t flag treats the keys as typed.
    s << kVimSettings << "\n"
      << "call cursor(" << line << ", " << before.size() + 1 << ")\n"
      << "call feedkeys(" << vim_string(keys) << ", 'xt')\n"
      << "call writefile([line('.'), col('.')], '" << pos.string() << "')\n"
      << "w! " << out.string() << "\n"
      << "qa!\n";
    write_file(script, s.str());
    // -u NONE skips the user's vimrc and -i NONE the viminfo file, so registers and marks do not
    // carry over from one case to the next. The timeout ends a vim that waits for more input, and
    // the test goes on with nullopt.
    const std::string cmd = "timeout 20 vim -u NONE -N -i NONE -es '" + in.string() + "' -c 'source " +
                            script.string() + "' >/dev/null 2>&1 </dev/null";
    // vim exits with 1 after an error such as pasting an empty register;
    // what it wrote still counts.
    const int rc = std::system(cmd.c_str());
    // Only a negative status, where no shell could be started, counts as a failure by itself;
    // otherwise the two files decide.
    if (rc < 0 || !fs::exists(out) || !fs::exists(pos)) return std::nullopt;
    Outcome o;
    o.text = read_file(out);
    // writefile puts the line and the column on separate lines, and the stream skips the break
    // between them.
    std::istringstream p(read_file(pos));
    std::uint64_t l = 0, c = 0;
    p >> l >> c;
    o.caret = char_offset(o.text, l, c);
    return o;
}

struct Case {
    std::string start;  // caret marked with "|"
    std::string keys;
    bool caret = true;  // false where this editor places the caret differently on purpose
};

// Feeds one parsed key list to a new Session and to a new vim process, so both get the same keys
// and no state is left from an earlier case.
void compare(const fs::path& dir, const Case& c) {
    SCOPED_TRACE(c.keys);
    const VimKeys keys = vim_test::parse_keys_text(c.keys);
    Session s(c.start);
    for (char32_t k : keys) s.vim.handle_key(s.doc, s.ctx, k);
    const std::string text = Session::strip(c.start);
    // The first bar in the decoded text gives the caret in characters, and 0 is used if there is
    // none. A bar put in front of a whole file therefore gives 0, whatever bars the file itself
    // holds.
    const auto mark = utf8::decode(c.start).find(U'|');
    auto vim = run_vim(dir, text, mark == std::u32string::npos ? 0 : mark, keys);
    // The assertion leaves only this function, so the caller's loop goes on with its next case.
    ASSERT_TRUE(vim) << "vim did not run";
    EXPECT_EQ(s.doc.buffer.text(), vim->text) << "start: " << c.start;
    // An offset means the same place only in equal texts, and keys that end in a selection, such
    // as viw, leave no Normal mode caret to compare.
    if (c.caret && s.vim.mode == VimMode::Normal && s.doc.buffer.text() == vim->text) {
        EXPECT_EQ(s.doc.buffer.selection.head(), vim->caret) << "start: " << c.start;
    }
}

// Gives each test a scratch directory named after the process, so test processes running at the
// same time do not overwrite each other's scripts and results.
class AgainstVim : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp before dir_ is set.
        if (!have_vim()) GTEST_SKIP() << "vim is not installed; the comparison with vim is skipped";
        dir_ = fs::temp_directory_path() / ("nv-vim-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // gtest calls TearDown after a skipped SetUp too; dir_ is then still empty and there is
        // nothing to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(AgainstVim, Rows) {
    // No row states a result, since vim supplies it. For "jddkP" on x, y, z the y is cut, k goes
    // up to x, and P puts y above it, giving y, x, z. Keep literals such as "\x1b" "b." split: C++
    // takes every hex digit after \x, so a joined b would become part of the escape.
    const std::vector<Case> cases = {
        {"ab\nc|d", "5h"},
        {"ab|c\nxyz", "5h"},
        {"ab|c\nxyz", "d5h"},
        {"ab|c\nxyz", "5X"},
        {"a|bc\nd", "9l"},
        {"|abc\nd", "$l"},
        {"a\n|bc\nde", "3$"},
        {"|(foo) bar", "w"},
        {"(|foo) bar", "w"},
        {"|(foo) bar", "W"},
        {"|ab\n\ncd", "w"},
        {"|list->vector x", "e"},
        {"a|b\n\ncd", "e"},
        {"ab\n\n|cd", "b"},
        {"foo ba|r", "b"},
        {"foo |bar", "ge"},
        {"abc|d\nx\nabcdef", "j"},
        {"abc|d\nx\nabcdef", "jj"},
        {"a\nb|c", "5k"},
        {"  a\n|b", "-"},
        {"|a\n  b\nc", "2G"},
        {"a\nb|c", "gg"},
        {"|(a (b) c)", "%"},
        {"(a (b) c|)", "%"},
        {"|a-b-c", "f-;"},
        {"|axbxc", "tx;"},
        {"|abxx", "2tx"},
        {"a-b-|c", "F-"},
        {"a-b-|c", "F-,"},
        {"|a\nb\n\nc", "}"},
        {"  ab|c\nd", "maj'a"},
        {"|list lists list", "*"},
        {"|list lists list", "**"},
        {"|list x list", "#"},
        {"|Foo x foo Foo", "/Foo\r"},
        {"|ab ab", "?ab\r"},
        {"|x a a a", "/a\r4n"},
        {"|foo bar", "diw"},
        {"foo | bar", "diw"},
        {"|foo bar", "daw"},
        {"foo |bar", "daw"},
        {"|foo", "daw"},
        {"(x \"a\\\"b|c\" d)", "di\""},
        {"x |\"ab\"  y", "da\""},
        {"(a (b |c) d)", "di("},
        {"(a (b |c) d)", "d2i("},
        {"x (a |b) y", "da("},
        {"(\n  |x\n  )", "di(", false},
        {"[a (|b)]", "di["},
        {"a |bc\n  d", "dw"},
        {"|a b c d", "3dw"},
        {"|foo bar", "cwX\x1b"},
        {"fo|o bar", "cwX\x1b"},
        {"foo| bar", "cwX\x1b"},
        {"|a b c", "c2wX\x1b"},
        {"a\nb\n|c", "dd"},
        {"|abc", "dd"},
        {"|a\nb\nc", "2dd"},
        {"|a\nb\nc", "dj"},
        {"a\n|b\nc", "dG"},
        {"|a\nb", ">>"},
        {" |a", "<<"},
        {"|AbC d", "guu"},
        {"|foo bar", "gUiw"},
        {"a|b\nc", "yyp"},
        {"a\nb|c", "yk"},
        {"a\n|b", "yyp"},
        {"a\n|b", "yyP"},
        {"|ab", "ylp"},
        {"|ab", "yl3p"},
        {"|foo bar baz", "yiwwyiwP"},
        {"|foo bar baz", "yiww\"byiwP"},
        {"|foo bar baz", "\"ayiww\"Ayiw$\"ap"},
        {"|foo\nbar", "\"_ddp"},
        {"a|bc\nd", "3x"},
        {"a|b", "~"},
        {"|abcd", "3~"},
        {"|abc", "sX\x1b"},
        {"a|bc\nd", "D"},
        {"a|bc", "CX\x1b"},
        {"|a\nb\nc\nd", "3J"},
        {"|a \n  b", "gJ"},
        {"|abcd", "xxx5u"},
        {"|abc", "xxuu\x12"},
        {"a|bc", "3rx"},
        {"|abc", "2rx"},
        {"a|bc", "r\r"},
        {"|abc", "r\x1b"},
        {"|ab", "AX\x1b"},
        {"  a|b", "IX\x1b"},
        {"  a|b", "gIX\x1b"},
        // gi resumes where Insert mode was left (the "^" mark), not where it began.
        {"|abc def\nxyz", "aXY\x1bjgiZ\x1b"},
        {"abc |def\nxyz", "iQ\x1b" "0jgiR\x1b"},
        {"|a b c d e f g", "3dw."},
        {"|a b c d", "dwyw."},
        {"|x", "iab\x1b."},
        {"|a b\nc d", "qadwjq@a"},
        {"(foo |bar) baz", "de"},
        {"(foo |bar) baz", "dE"},
        {"(foo |bar) baz", "d$"},
        {"  (foo |bar)", "d0"},
        {"  (foo |bar)", "d^"},
        {"ab\n|cd", "db"},
        {"(a b) |c", "dB"},
        {"(foo |bar) baz", "dt)"},
        {"(foo |bar) baz", "df)"},
        {"(foo |bar) baz", "dT("},
        {"(foo |bar) baz", "dF("},
        {"x |(a (b) c) y", "d%"},
        {"(foo |bar) baz", "c$new\x1b"},
        {"|a\nb\n\nc", "d}"},
        {"a\n\nb\n|c", "d{"},
        {"  ab|c", "d_"},
        {"|abcdef", "4|"},
        {"abc|def", "d3|"},
        {"  abc  |", "g_"},
        {"|abc  \nd", "dg_"},
        {"foo-bar ba|z", "gE"},
        {"foo bar |baz", "dge"},
        {"|a\nb\nc", "yy2p"},
        {"|a\nb\nc", "yj2P"},
        {"|abc def", "gUU"},
        {"|Abc Def", "g~~"},
        {"|abc\ndef", "g~j"},
        {"|abc\ndef", "gUj"},
        {"ab|c", "5~"},
        {"|abc", "x."},
        {"|abc\nabc", "xj."},
        {"|abcdef", "2x.."},
        {"|a\nb\nc\nd", "J."},
        {"|a\n    b", "gJ"},
        {"|a\n\nb", "J"},
        {"|abc\nd", "2r-j."},
        {"|foo\nbar", "ddp"},
        {"|foo\nbar", "ddP"},
        {"|foo\nbar\nbaz", "yyjjp"},
        {"|foo\nbar", "ywjP"},
        {"|foo bar", "yeP"},
        {"|a\nb\nc", "jmaggd'a"},
        {"|a b c", "wmagg`ax"},
        {"|one two", "wcwx\x1b" "b."},
        {"|(a) (b)", "ci(x\x1bw."},
        {"|a  \n  b", "3>>"},
        {"|  a\n  b", "2<<"},
        {"|  a\n  b", "<j"},
        {"|  a\n  b", ">j"},
        {"|a\n\nb", ">ip"},
        {"|x\ny\nz", "jddkP"},
        {"|ab cd", "wyiw0P"},
        {"|ab", "ylvp"},
        {"|abc", "lDp"},
        {"|abc", "$xp"},
        {"a|b\nc", "-"},
        {"a\nb|c", "+"},
        {"a\nb|c", "\r"},
    };
    for (const Case& c : cases) compare(dir_, c);
}

// Longer sequences over distribution files, their final line break removed.
TEST_F(AgainstVim, DistributionFiles) {
    // Paths of a system-wide Racket install; the loop below passes over those that do not exist.
    const std::vector<std::string> files = {
        "/usr/share/racket/collects/racket/private/list-predicates.rkt",
        "/usr/share/racket/collects/racket/bool.rkt",
        "/usr/share/racket/collects/racket/function.rkt",
        "/usr/share/racket/collects/racket/dict.rkt",
        "/usr/share/racket/collects/racket/path.rkt",
        "/usr/share/racket/collects/racket/vector.rkt",
        "/usr/share/racket/collects/racket/system.rkt",
        "/usr/share/racket/collects/racket/date.rkt",
    };
    // Each step finds its target in all three files: vim drops the keys
    // typed ahead after a failing command, a typist's keys would still come.
    const std::vector<std::string> sequences = {
        "jjwdwjjwcwfoo\x1b" "3jddp",
        "/define\rnnwyiwGp",
        "5jf(%x;dt)u",
        "/(define (\rwwdi(bdaw.",
        "3jwwgUiwjjx~~~",
        "/(define\r>>j>>k<<3dd",
        "4jA ; note\x1b" "jI;\x1bjj$xbbde",
        "*n#Nyy3jP",
        "jjdap}",
        "12j0d2wwP",
        "/(define\rf(yi(jjp2uu",
        "Gkk$F(ci(new\x1b" "0D",
        "/(provide\r3wd$jjdd.P",
        "/(define\rwwyawwviw",
        "/(define (\rjjwcwx\x1b" "jj0.nn.",
        "/(define (\rww\"ayiwjj\"Ayiw$\"ap",
        "/(define (\r3J2jgJu",
        "/(define (\rfdgUe;~w5x",
        "/(provide\rdi(P2ww.",
        "/(define (\rwyy5jp3kdd",
        "/(define (\rqawdwnq2@a",
        "/(define (\rf(%%xu\x12",
        "/(define (\rwd%P",
    };
    // Counts the comparisons, so that a machine without these files reports a skip and not a pass
    // that compared nothing.
    int ran = 0;
    for (const std::string& f : files) {
        if (!fs::exists(f)) continue;
        // With a final break left in, G would reach an empty last line here, while vim has no such
        // line.
        std::string text = read_file(f);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        for (const std::string& keys : sequences) {
            // Adds the file to the failure message; compare adds the keys.
            SCOPED_TRACE(f);
            compare(dir_, Case{"|" + text, keys});
            ++ran;
        }
    }
    if (ran == 0) GTEST_SKIP() << "no distribution Racket files found";
}

}  // namespace
}  // namespace nv
