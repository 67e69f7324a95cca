/*
 * Drives a Vim session with typed key strings and checks what lands in the registers, the
 * clipboard and the text. Each test builds its own Session from text with a marked caret, so no
 * register carries over between tests. The register tests follow one yank through to a later
 * paste, where the clipboard and the unnamed register may disagree. The macro tests record or
 * preset a register and then replay it.
 */
#include <gtest/gtest.h>

#include "vim_fixture.h"

namespace nv {
namespace {

using vim_test::Session;

VimRegister reg(const Session& s, char32_t name) {
    auto it = s.vim.registers.find(name);
    return it == s.vim.registers.end() ? VimRegister{"<none>", false} : it->second;
}

TEST(VimRegisters, WritesByName) {
    Session s("|foo bar\nbaz");
    s.type("yiw");
    EXPECT_EQ(reg(s, U'"'), (VimRegister{"foo", false}));
    EXPECT_EQ(reg(s, U'0'), (VimRegister{"foo", false}));
    EXPECT_EQ(s.effects, (VimEffects{vim_effect::Yank{"foo"}}));
    EXPECT_EQ(s.vim.yank_flash, (std::pair<std::uint64_t, std::uint64_t>{0, 3}));

    s.effects.clear();
    s.type("w\"ayiw");
    EXPECT_EQ(reg(s, U'a'), (VimRegister{"bar", false}));
    EXPECT_EQ(reg(s, U'"'), (VimRegister{"bar", false}));
    EXPECT_TRUE(s.effects.empty()) << "named registers never reach the clipboard";

    // An uppercase name appends: "bar" plus the yanked line gives "barfoo bar\n", and the result
    // turns linewise. The unnamed register receives just the new line.
    s.type("\"Ayy");
    EXPECT_EQ(reg(s, U'a'), (VimRegister{"barfoo bar\n", true}));
    EXPECT_EQ(reg(s, U'"'), (VimRegister{"foo bar\n", true}));

    s.type("\"_dd");
    EXPECT_EQ(s.doc.buffer.text(), "baz");
    EXPECT_EQ(reg(s, U'"'), (VimRegister{"foo bar\n", true}));
    EXPECT_EQ(s.clipboard, "foo");

    // The unnamed register now takes the deleted line, while register 0 still holds the line from
    // the earlier yy.
    s.type("dd");
    EXPECT_EQ(reg(s, U'"'), (VimRegister{"baz\n", true}));
    EXPECT_EQ(reg(s, U'0'), (VimRegister{"foo bar\n", true})) << "a delete leaves the yank register";
}

TEST(VimRegisters, ClipboardAgainstUnnamed) {
    struct Case {
        const char* name;
        const char* start;
        const char* keys;
        std::optional<std::string> other_program;  // clipboard set before the last key
        const char* expect;
    };
    const std::vector<Case> cases = {
        {"yiw then p pastes the word", "|foo bar", "yiwp", std::nullopt, "ffo|ooo bar"},
        {"another program's text wins", "|foo bar", "yiwp", "XY", "fX|Yoo bar"},
        {"another program's line is linewise", "|foo", "yiwp", "line\n", "foo\n|line"},
        {"a named yank after a clipboard yank", "|foo bar", "yiww\"byiwP", std::nullopt, "foo ba|rbar"},
        {"paste of the same text keeps the flag", "|foo\nx", "yyjp", std::nullopt, "foo\nx\n|foo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.start);
        const std::string keys = c.keys;
        // The paste key is held back so that a case can change the clipboard between the yank and
        // the paste, as another program would.
        s.type(keys.substr(0, keys.size() - 1));
        if (c.other_program) s.clipboard = c.other_program;
        s.type(keys.substr(keys.size() - 1));
        EXPECT_EQ(s.marked(), c.expect);
    }
}

TEST(VimRegisters, ReplayedYankPastesUnnamedNotTheOldClipboard) {
    // The clipboard only changes once the view applies the effects of the
    // whole call; the macro's own P must still see its yank.
    Session s("|foo bar");
    s.clipboard = "OLD";
    s.vim.registers[U'a'] = VimRegister{"yiwwP", false};
    s.type("@a");
    EXPECT_EQ(s.doc.buffer.text(), "foo foobar");
    EXPECT_EQ(s.clipboard, "foo");
    s.type("0");
    s.clipboard = "NEW";
    s.type("P");
    EXPECT_EQ(s.doc.buffer.text(), "NEWfoo foobar") << "text copied elsewhere afterwards still wins";
}

TEST(VimMacros, RecordingAndRepeat) {
    Session s("|a b\nc d");
    // The closing q is not part of the recording, so the register holds "dw". Replayed on "c d" it
    // leaves "d".
    s.type("qadwq");
    EXPECT_EQ(reg(s, U'a').text, "dw");
    s.type("j@a");
    EXPECT_EQ(s.doc.buffer.text(), "b\nd");
    EXPECT_EQ(s.vim.last_change, vim_test::parse_keys_text("dw")) << "a replay keeps the last change";

    Session i("|x");
    i.type("iabc<Esc>");
    EXPECT_EQ(i.vim.last_change, vim_test::parse_keys_text("iabc<Esc>"));

    Session line("|x");
    line.type("qb:wq<CR>iy<Esc>q");
    EXPECT_EQ(reg(line, U'b').text, ":iy\x1b") << "keys typed into the : line are not recorded";
}

TEST(VimMacros, SelfCallingMacroStopsAtTheKeyLimit) {
    Session s("|a");
    // While recording, @a finds nothing to run, so the register ends up as "@a" and the final @a
    // keeps calling itself until the limit ends it.
    s.type("qa@aq@a");
    EXPECT_EQ(s.vim.message, "Macro key limit reached");
    EXPECT_TRUE(s.vim.replay_queue.empty());
    EXPECT_FALSE(s.vim.replaying);
    EXPECT_EQ(s.doc.buffer.text(), "a");
}

TEST(VimMacros, EmptyMacroDoesNothing) {
    Session s("|ab");
    s.type("qaq@a");
    EXPECT_EQ(s.marked(), "|ab");
    EXPECT_TRUE(s.vim.replay_queue.empty());
}

}  // namespace
}  // namespace nv
