/*
 * Checks how a key sequence is read, without a document: a row's text is decoded to code points,
 * parsed for a mode and a recording flag, and compared with the expected result. That result is a
 * finished command, a request for more keys, or a refusal. The small builders below put the
 * expected commands together so that a row names only the parts that differ from the defaults. The
 * last test covers how keys and modes are displayed and how characters are classed.
 */
#include <gtest/gtest.h>

#include "editor/vim/parser.h"
#include "vim_fixture.h"

namespace nv {
namespace {

using vim_test::parse_keys_text;
using O = VimOperator;

// Pending means that further keys can still complete the command; Invalid means that the sequence
// is refused as it stands.
const VimParse kPending = vim_parse::Pending{};
const VimParse kInvalid = vim_parse::Invalid{};

VimParse motion(char32_t key, std::optional<char32_t> arg = std::nullopt, std::optional<std::uint32_t> count = {},
                std::optional<O> op = {}, std::optional<char32_t> reg = {}) {
    return VimCommand{count, vim_action::Motion{key, arg}, reg, op};
}
VimParse keys(const char32_t* text, std::optional<std::uint32_t> count = {}, std::optional<char32_t> reg = {}) {
    return VimCommand{count, vim_action::Keys{text}, reg, std::nullopt};
}
VimParse lines(O op, std::optional<std::uint32_t> count = {}, std::optional<char32_t> reg = {}) {
    return VimCommand{count, vim_action::Lines{}, reg, op};
}
VimParse object(char32_t key, bool inner, std::optional<O> op = {}) {
    return VimCommand{std::nullopt, vim_action::TextObject{key, inner}, std::nullopt, op};
}
// In visual mode the selection is the target, so the operator comes with an empty key text instead
// of a motion or a text object.
VimParse visual_op(O op, std::optional<std::uint32_t> count = {}) {
    return VimCommand{count, vim_action::Keys{}, std::nullopt, op};
}

// The mode and the recording flag change the reading of equal keys: "q" waits for a register name,
// but is complete while a recording runs, and "i" is a command in Normal mode but the start of a
// text object in Visual mode.
struct Row {
    const char* keys;
    VimParse expect;
    VimMode mode = VimMode::Normal;
    bool recording = false;
};

TEST(VimParser, Table) {
    // Counts before and after an operator multiply, so "2d3w" gives 6, and the product stops at
    // 100000, as 99999 times 99999 does. A lone "0" is a motion, while "10" is a count that waits
    // for its command. "gug" has to stay pending because both "gugu", whole lines, and "gugg", a
    // motion, begin with it. Esc is refused after "d" and "f" but accepted after "r", which passes
    // it on as its argument.
    const std::vector<Row> rows = {
        {"0", motion(U'0')},
        {"1", kPending},
        {"10", kPending},
        {"10j", motion(U'j', {}, 10)},
        {"100000000j", motion(U'j', {}, 100000)},
        {"\"", kPending},
        {"\"a", kPending},
        {"\"ayy", lines(O::Yank, {}, U'a')},
        {"\"%", kInvalid},
        {"2d3w", motion(U'w', {}, 6, O::Delete)},
        {"99999d99999w", motion(U'w', {}, 100000, O::Delete)},
        {"d", kPending},
        {"dd", lines(O::Delete)},
        {"d2d", lines(O::Delete, 2)},
        {"dx", kInvalid},
        {"d<Esc>", kInvalid},
        {"dgg", motion(U'g', U'g', {}, O::Delete)},
        {"gu", kPending},
        {"gug", kPending},
        {"guu", lines(O::Lowercase)},
        {"gugu", lines(O::Lowercase)},
        {"gugg", motion(U'g', U'g', {}, O::Lowercase)},
        {"gUU", lines(O::Uppercase)},
        {"g~g~", lines(O::ToggleCase)},
        {"gcc", lines(O::Comment)},
        {"gcap", object(U'p', false, O::Comment)},
        {"diw", object(U'w', true, O::Delete)},
        {"daw", object(U'w', false, O::Delete)},
        {"di(", object(U'(', true, O::Delete)},
        {"dix", kInvalid},
        {"f", kPending},
        {"fx", motion(U'f', U'x')},
        {"f<Esc>", kInvalid},
        {"'", kPending},
        {"`", kPending},
        {"'a", motion(U'\'', U'a')},
        {"`<lt>", motion(U'`', U'<')},
        {"'1", kInvalid},
        {"i", keys(U"i")},
        {"i", kPending, VimMode::Visual},
        {"iw", object(U'w', true), VimMode::Visual},
        {"q", kPending},
        {"qa", keys(U"qa")},
        {"q", keys(U"q"), VimMode::Normal, true},
        {"zz", keys(U"zz")},
        {"@@", keys(U"@@")},
        {"zx", kInvalid},
        {"ZZ", keys(U"ZZ")},
        {"ZQ", keys(U"ZQ")},
        {"Zx", kInvalid},
        {"rx", keys(U"rx")},
        {"r<Esc>", keys(U"r\x1b")},
        {"3<Space>rr", keys(U"leader:rr", 3)},
        {"<Space>", kPending},
        {"<Space>f", kPending},
        {"<Space>j", kInvalid},
        {"<Space><Space>", keys(U"leader: ")},
        {"d", visual_op(O::Delete), VimMode::Visual},
        {"3>", visual_op(O::IndentRight, 3), VimMode::VisualLine},
        {"<CR>", motion(13)},
        {"<BS>", motion(8)},
        {"<CR>x", kInvalid},
        {"<C-d>", motion(4)},
        {"<C-v>", keys(U"\x16")},
        {"<C-a>", keys(U"\x01")},
        {"g", kPending},
        {"gg", motion(U'g', U'g')},
        {"gv", keys(U"gv")},
        {"gx", kInvalid},
        {"U", kInvalid},
        {"U", keys(U"U"), VimMode::Visual},
        {"o", keys(U"o"), VimMode::Visual},
        {"m", kPending},
        {"ma", keys(U"ma")},
        {"m1", kInvalid},
        {"[b", keys(U"[b")},
        {"[x", kInvalid},
        {"z<CR>", keys(U"z\r")},
        {"xx", kInvalid},
        {"\"_dd", lines(O::Delete, {}, U'_')},
        {"\"a3p", keys(U"p", 3, U'a')},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.keys);
        EXPECT_EQ(vim::parse_keys(parse_keys_text(r.keys), r.mode, r.recording), r.expect);
    }
}

TEST(VimKeys, DisplayAndLabels) {
    EXPECT_EQ(vim::keys_display(parse_keys_text("\"a<Space>d<Esc><C-r><BS><Tab><CR>")), "\"a\u2423d<Esc>^R<BS><Tab><CR>");
    EXPECT_STREQ(vim_mode_label(VimMode::Normal, false), "NORMAL");
    EXPECT_STREQ(vim_mode_label(VimMode::Normal, true), "(INSERT)");
    EXPECT_STREQ(vim_mode_label(VimMode::VisualLine, false), "V-LINE");
    // Class 0 is blank, and the wide space U+3000 belongs to it. The flag moves "(" from class 2
    // to class 1, so it joins the letters around it, while "-" is in class 1 even without the flag
    // and does not split a word.
    EXPECT_EQ(vim::char_class(U'(', false), 2);
    EXPECT_EQ(vim::char_class(U'(', true), 1);
    EXPECT_EQ(vim::char_class(U'\u3000', true), 0);
    EXPECT_EQ(vim::char_class(U'-', false), 1);
}

}  // namespace
}  // namespace nv
