/*
 * Turns a marked text and a key string into a running Vim session and reads the outcome back as
 * marked text, so a test can state both sides as plain strings. Building a Session removes the
 * first "|" and places the caret where it stood. type() then decodes the key notation and hands
 * the code points one by one to the Vim state, which edits the document in place, and marked()
 * writes the caret back in. Effects pile up over the session's life, so a test that types several
 * times sees them together.
 */
#pragma once

// Runs Vim keys on a real Document. Texts mark the caret with "|"; keys
// write named keys as <Esc> <CR> <BS> <Tab> <Space> and Ctrl keys as <C-x>.

#include <string>
#include <string_view>

#include "editor/document.h"
#include "editor/vim/state.h"

namespace nv::vim_test {

inline VimKeys parse_keys_text(std::string_view text) {
    VimKeys out;
    const VimKeys chars = vim::from_utf8(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] == U'<') {
            const std::size_t close = chars.find(U'>', i);
            if (close != VimKeys::npos && close > i + 1) {
                const VimKeys name = chars.substr(i + 1, close - i - 1);
                char32_t key = 0;
                if (name == U"Esc") key = 27;
                else if (name == U"CR") key = 13;
                else if (name == U"BS") key = 8;
                else if (name == U"Tab") key = 9;
                else if (name == U"Space") key = U' ';
                else if (name == U"lt") key = U'<';
                else if (name.size() == 3 && name.starts_with(U"C-")) key = name[2] & 0x1F;
                // The low five bits give the control code: "C-d" holds d, 0x64, and 0x64 & 0x1F is
                // 4. An unknown name leaves key at 0, so its "<" is typed as a plain character and
                // the rest follows.
                if (key != 0) {
                    out.push_back(key);
                    i = close;
                    continue;
                }
            }
        }
        out.push_back(chars[i]);
    }
    return out;
}

struct Session {
    Document doc;
    VimState vim;
    VimKeyContext ctx;
    VimEffects effects;
    std::optional<std::string> clipboard;

    explicit Session(std::string_view marked) : doc(strip(marked)) {
        // The index counts code points, as the buffer does, while strip() works on bytes; both
        // remove the same marker, so the index fits the stripped text.
        const auto caret = vim::from_utf8(marked).find(U'|');
        const std::uint64_t c = caret == VimKeys::npos ? 0 : caret;
        doc.buffer.selection = Selection::single(c, c);
        // The reader captures this, so a Session has to stay at the address where it was built.
        ctx.read_clipboard = [this] { return clipboard; };
        ctx.first_visible_line = 0;
        ctx.last_visible_line = doc.buffer.len_lines() - 1;
        ctx.auto_close_brackets = false;
        ctx.match_closing_brackets = false;
    }

    static std::string strip(std::string_view marked) {
        std::string s(marked);
        if (auto p = s.find('|'); p != std::string::npos) s.erase(p, 1);
        return s;
    }

    // Feeds the keys; the Yank effects reach the clipboard after each key, as
    // the view applies them.
    void type(std::string_view keys) {
        for (char32_t k : parse_keys_text(keys)) {
            VimEffects e = vim.handle_key(doc, ctx, k);
            for (const VimEffect& v : e)
                if (const auto* y = std::get_if<vim_effect::Yank>(&v)) clipboard = y->text;
            effects.insert(effects.end(), e.begin(), e.end());
        }
    }

    std::string marked() const {
        VimKeys chars = vim::from_utf8(doc.buffer.text());
        chars.insert(std::min<std::size_t>(doc.buffer.selection.head(), chars.size()), 1, U'|');
        return vim::to_utf8(chars);
    }
};

}  // namespace nv::vim_test
