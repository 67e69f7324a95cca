// Random key sequences over Racket text: every key leaves a caret inside
// the text, never on a line break in normal mode, and undoing every change
// brings the original text back.

#include <gtest/gtest.h>

#include <random>

#include "vim_fixture.h"

namespace nv {
namespace {

using vim_test::Session;

constexpr const char* kText =
    "#lang racket/base\n"
    "\n"
    "(define (f x)\n"
    "  (let ([y \"a \\\"b\\\" c\"])\n"
    "    #(1 2 3) #hash((a . 1))\n"
    "    (list->vector '(x y)))) ; done\n"
    "\n"
    "\t(g  (h)   [i]  {j})\n"
    "stra\u00dfe 42 -7 \u00e9t\u00e9";

TEST(VimRandomKeys, CaretStaysValidAndUndoRestoresTheText) {
    // Keys that stay inside this document: no file effects matter here.
    const std::u32string alphabet =
        U"hjklwbeWBE0^$%{}fFtT;,xXdcyp PJu~rm'`ai(\"[gUuv<>=*#nNoOARsSCDY23.q@\x1b\x1b\x1b\r\x08\x01\x18\x12";
    int changed = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Session s(std::string("|") + kText);
        s.clipboard = "clip";
        std::mt19937 rng(seed);
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        VimKeys typed;
        for (int i = 0; i < 600; ++i) {
            const char32_t k = alphabet[pick(rng)];
            typed.push_back(k);
            s.vim.handle_key(s.doc, s.ctx, k);
            const Buffer& b = s.doc.buffer;
            ASSERT_LE(b.selection.head(), b.len_chars()) << vim::keys_display(typed);
            if (s.vim.mode == VimMode::Normal && !s.vim.insert_one_command && b.selection.ranges[0].empty()) {
                const std::uint64_t c = b.selection.head();
                const std::uint64_t line = b.char_to_line(c);
                if (b.line_len(line) > 0) {
                    ASSERT_LT(c, b.line_end(line)) << vim::keys_display(typed);
                }
            }
        }
        for (char32_t k : vim_test::parse_keys_text("<Esc><Esc><Esc><Esc>")) s.vim.handle_key(s.doc, s.ctx, k);
        if (s.doc.buffer.text() != kText) ++changed;
        s.vim.command_line.reset();
        s.vim.recording.reset();
        for (int i = 0; i < 2000 && s.doc.buffer.text() != kText; ++i) {
            s.vim.failed = false;
            s.vim.handle_key(s.doc, s.ctx, U'u');
            if (s.vim.failed) break;
        }
        EXPECT_EQ(s.doc.buffer.text(), kText) << vim::keys_display(typed);
    }
    EXPECT_GT(changed, 30) << "the keys should edit the text";
}

}  // namespace
}  // namespace nv
