/*
 * Works out where a motion leads. motion_target turns a key, its count and its argument into an
 * offset and a range kind, or into nothing when the motion fails; it does not move the caret
 * itself. The helpers scan characters, lines, tokens or search matches for it, with offsets
 * counted in characters. On the way it updates state that later keys rely on: the preferred column
 * for vertical moves, the last find, the last search and the message. plain_move_offset then maps
 * a linewise target to the place where a caret would land.
 */
#include "editor/vim/motions.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "editor/document.h"
#include "editor/lexer.h"
#include "editor/sexp.h"

namespace nv {

namespace {

using i64 = std::int64_t;

bool is_nl(char32_t c) { return c == U'\n'; }

// A line break starts at q: "\n", or the "\r" of "\r\n".
bool break_at(const CharReader& t, std::uint64_t q) {
    return q < t.size() && (t[q] == U'\n' || (t[q] == U'\r' && q + 1 < t.size() && t[q + 1] == U'\n'));
}

// The vertical keys listed here keep the preferred column, so a run of them returns to the same
// column after crossing short lines. Other keys drop it, and the next vertical move takes it from
// the caret.
bool resets_column(char32_t key) {
    return !(key == U'j' || key == U'k' || key == vim_key::ctrl_b || key == vim_key::ctrl_d ||
             key == vim_key::ctrl_f || key == vim_key::ctrl_u);
}

// Keys whose motion counts as failed when the target is the caret itself, such as "h" at the line
// start. Keys left out, such as "0" and "$", succeed in place.
bool needs_movement(char32_t key) {
    switch (key) {
        case vim_key::backspace:
        case vim_key::enter:
        case U' ':
        case U'+':
        case U'-':
        case U'B':
        case U'E':
        case U'W':
        case U'b':
        case U'e':
        case U'h':
        case U'l':
        case U'w':
        case U'{':
        case U'}': return true;
        default: return false;
    }
}

// Steps off the caret first, so that from the end of one word it reaches the end of the next. In
// "ab cd", 0 gives 1 and 1 gives 4. The text must not be empty, since n - 1 would wrap round; the
// caller checks that.
std::uint64_t end_of_word(const CharReader& t, std::uint64_t p, bool big) {
    const std::uint64_t n = t.size();
    if (p + 1 >= n) return n - 1;
    ++p;
    while (p < n && vim::is_white(t[p])) ++p;
    if (p >= n) return n - 1;
    const int cls = vim::char_class(t[p], big);
    while (p + 1 < n && vim::char_class(t[p + 1], big) == cls) ++p;
    return p;
}

std::uint64_t start_of_word_back(const CharReader& t, std::uint64_t p, bool big) {
    if (p == 0) return 0;
    p = std::min<std::uint64_t>(p, t.size()) - 1;
    while (p > 0 && vim::is_white(t[p])) {
        // A break right after a newline is an empty line, which counts as a word and stops the
        // walk. In "a\n\nb", going back from 3 stops at 2.
        if (is_nl(t[p - 1]) && break_at(t, p)) return p;
        --p;
    }
    if (vim::is_white(t[p])) return p;
    const int cls = vim::char_class(t[p], big);
    while (p > 0 && vim::char_class(t[p - 1], big) == cls) --p;
    return p;
}

// Leaves the run of characters under the caret, then the white space before it, and lands on the
// character before that. In "ab cd", 4 goes to 3, then 2, and gives 1. Offset 0 is the result when
// nothing precedes. Unlike the other word motions it does not stop at empty lines.
std::uint64_t end_of_previous_word(const CharReader& t, std::uint64_t p, bool big) {
    if (p < t.size() && !vim::is_white(t[p])) {
        const int cls = vim::char_class(t[p], big);
        while (p > 0 && vim::char_class(t[p - 1], big) == cls) --p;
    }
    p = std::min<std::uint64_t>(p, t.size());
    while (p > 0 && vim::is_white(t[p - 1])) --p;
    return p == 0 ? 0 : p - 1;
}

std::uint64_t paragraph_forward(const Document& doc, std::uint64_t line, std::uint64_t n) {
    const std::uint64_t last = doc.buffer.len_lines() - 1;
    for (std::uint64_t i = 0; i < n; ++i) {
        while (line < last && vim::line_is_blank(doc, line)) ++line;
        while (line < last && !vim::line_is_blank(doc, line)) ++line;
    }
    if (line == last && !vim::line_is_blank(doc, line)) return doc.buffer.line_end(line);
    return doc.buffer.line_to_char(line);
}

std::uint64_t paragraph_backward(const Document& doc, std::uint64_t line, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
        while (line > 0 && vim::line_is_blank(doc, line)) --line;
        while (line > 0 && !vim::line_is_blank(doc, line)) --line;
    }
    return doc.buffer.line_to_char(line);
}

std::string strip_word_marks(std::string p) {
    while (p.starts_with("\\<")) p.erase(0, 2);
    while (p.ends_with("\\>")) p.erase(p.size() - 2);
    return p;
}

// n steps of a search from p over the precomputed matches. A count above
// the number of matches goes round whole cycles, each of which wraps.
std::optional<VimTarget> search_steps(VimState& state, const std::u32string& text, std::uint64_t p, bool forward,
                                      std::uint64_t n) {
    // last_search must be set: "n" and "N" check it first, and "*" and "#" have just assigned it.
    const std::string pattern = *state.last_search;
    const std::vector<std::uint64_t> matches = vim::search_matches(text, pattern);
    if (matches.empty()) {
        state.message = "Pattern not found: " + strip_word_marks(pattern);
        return std::nullopt;
    }
    bool wrapped = false;
    if (n > matches.size()) {
        wrapped = true;
        // The result stays within 1 to the number of matches: with 3 matches, a count of 7 becomes
        // 1 and a count of 6 becomes 3. This also bounds the loop for huge counts.
        n = (n - 1) % matches.size() + 1;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        if (forward) {
            // Strictly after p, so a match starting at the caret is passed over. If it is the only
            // one, the search wraps back to it.
            auto it = std::upper_bound(matches.begin(), matches.end(), p);
            if (it == matches.end()) {
                it = matches.begin();
                wrapped = true;
            }
            p = *it;
        } else {
            auto it = std::lower_bound(matches.begin(), matches.end(), p);
            if (it == matches.begin()) {
                // The wrapped part runs from the end down to p itself.
                if (matches.back() < p) {
                    state.message = "Pattern not found: " + strip_word_marks(pattern);
                    return std::nullopt;
                }
                wrapped = true;
                p = matches.back();
            } else {
                p = *(it - 1);
            }
        }
    }
    if (wrapped)
        state.message = forward ? "search hit BOTTOM, continuing at TOP" : "search hit TOP, continuing at BOTTOM";
    return VimTarget{p, VimRangeKind::Exclusive};
}

}  // namespace

namespace vim {

// Goes to the next word start: past the run of one character class at p, then past white space.
// From white space only the second part applies.
std::uint64_t skip_class_run(const CharReader& t, std::uint64_t p, bool big) {
    const std::uint64_t n = t.size();
    if (p >= n) return n;
    if (!is_white(t[p])) {
        const int cls = char_class(t[p], big);
        while (p < n && char_class(t[p], big) == cls) ++p;
        if (p >= n) return n;
    }
    while (p < n && is_white(t[p])) {
        // An empty line is a stop of its own. In "a\n\nb", 0 gives 2, and from there the next call
        // gives 3.
        if (is_nl(t[p]) && break_at(t, p + 1)) return p + 1;
        ++p;
    }
    return p;
}

// Finds the count-th c on the caret's line, or nothing if there are fewer; there is no partial
// move. Positions are signed because the backward scan may step to -1 on the first line.
std::optional<std::uint64_t> find_char_in_line(const Document& doc, std::uint64_t caret, char32_t key, char32_t c,
                                               std::uint64_t count, bool repeat) {
    const CharReader t = doc.char_reader();
    const Buffer& b = doc.buffer;
    const std::uint64_t line = b.char_to_line(caret);
    const i64 ls = static_cast<i64>(b.line_to_char(line)), le = static_cast<i64>(b.line_end(line));
    const bool till = key == U't' || key == U'T';
    const bool forward = key == U'f' || key == U't';
    i64 pos = static_cast<i64>(caret);
    for (std::uint64_t step = 0; step < std::max<std::uint64_t>(count, 1); ++step) {
        // After "t" or "T" the caret already sits next to the character found, so a repeat must
        // start one further on or it would find the same one. In "a,b,c" with "t," and the caret
        // at 0, the repeat starts at 2, finds the comma at 3 and gives 2.
        const i64 k = (step == 0 && repeat && till) ? 1 : 0;
        if (forward) {
            pos += 1 + k;
            if (pos >= le) return std::nullopt;
            while (pos < le && t[static_cast<std::size_t>(pos)] != c) ++pos;
            if (pos >= le) return std::nullopt;
        } else {
            if (pos - k <= ls) return std::nullopt;
            pos -= 1 + k;
            while (pos >= ls && t[static_cast<std::size_t>(pos)] != c) --pos;
            if (pos < ls) return std::nullopt;
        }
    }
    if (key == U't') --pos;
    if (key == U'T') ++pos;
    return static_cast<std::uint64_t>(pos);
}

// Takes the first paired bracket at or after the caret that starts on this line; its partner may
// be on another line. Brackets without a partner are passed over.
std::optional<std::uint64_t> match_bracket_in_line(const Document& doc, std::uint64_t caret) {
    const TokenView tokens = doc.token_view();
    const std::uint64_t le = doc.buffer.line_end(doc.buffer.char_to_line(caret));
    // The search relies on tokens in text order. It finds the first one ending past the caret, so
    // a token the caret is inside counts too.
    auto it = std::upper_bound(tokens.begin(), tokens.end(), caret,
                               [](std::uint64_t c, const Token& tok) { return c < tok.end; });
    for (; it != tokens.end() && it->start < le; ++it) {
        if ((it->kind != TokenKind::Open && it->kind != TokenKind::Close) || !it->has_partner()) continue;
        const Token& partner = tokens[it->partner];
        // An opening token may be longer than one character, and its last one is the target: a
        // token covering 4 to 6 gives 5.
        if (partner.kind == TokenKind::Open) return partner.end - 1;
        return partner.start;
    }
    return std::nullopt;
}

std::uint64_t first_non_blank(const Document& doc, std::uint64_t line) {
    const Buffer& b = doc.buffer;
    return b.line_to_char(line) + std::min(b.line_indent(line), b.line_len(line));
}

// A line of nothing but white space is blank, and so is an empty one.
bool line_is_blank(const Document& doc, std::uint64_t line) {
    const CharReader t = doc.char_reader();
    const Buffer& b = doc.buffer;
    for (std::uint64_t p = b.line_to_char(line), e = b.line_end(line); p < e; ++p)
        if (!is_white(t[p])) return false;
    return true;
}

std::uint64_t target_on_line(VimState& state, const Document& doc, std::uint64_t caret, std::uint64_t line,
                             bool operator_pending) {
    const Buffer& b = doc.buffer;
    // Stored only when unset, and kept even if the target line is too short. From column 10 a line
    // of 4 characters gives column 3, yet the next long line gives 10 again.
    if (!state.preferred_column) state.preferred_column = b.char_to_column(caret);
    line = std::min(line, b.len_lines() - 1);
    const std::uint64_t len = b.line_len(line);
    // A caret rests on the last character at most, while an operator may reach the position just
    // after it.
    const std::uint64_t limit = operator_pending ? len : (len == 0 ? 0 : len - 1);
    return b.line_to_char(line) + std::min(*state.preferred_column, limit);
}

// Replaces one character by one, so the length stays the same and offsets in the folded text are
// valid in the original.
std::u32string fold_pattern_chars(std::u32string_view text) {
    std::u32string out(text);
    for (char32_t& c : out) {
        if (c >= U'A' && c <= U'Z')
            c += 32;
        else if (c >= 0xC0)
            c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    }
    return out;
}

std::vector<std::uint64_t> search_matches(const std::u32string& text, const std::string& pattern_text) {
    std::u32string pattern = from_utf8(pattern_text);
    bool whole_word = false;
    if (pattern.size() >= 4 && pattern.starts_with(U"\\<") && pattern.ends_with(U"\\>")) {
        whole_word = true;
        pattern = pattern.substr(2, pattern.size() - 4);
    }
    std::vector<std::uint64_t> out;
    const std::uint64_t m = pattern.size(), n = text.size();
    if (m == 0 || n < m) return out;
    // A pattern without upper-case letters ignores case; a single upper-case letter makes the
    // search exact. The word marks are already removed here.
    const bool fold = std::none_of(pattern.begin(), pattern.end(),
                                   [](char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); });
    std::u32string folded;
    if (fold) {
        folded = fold_pattern_chars(text);
        pattern = fold_pattern_chars(pattern);
    }
    const std::u32string& hay = fold ? folded : text;
    // Moving on by one character also finds overlapping matches: "aa" in "aaa" gives 0 and 1. The
    // offsets come out in rising order, which the binary searches in search_steps need.
    for (std::size_t s = hay.find(pattern); s != std::u32string::npos; s = hay.find(pattern, s + 1)) {
        if (whole_word) {
            if (s > 0 && !document::is_delimiter(text[s - 1])) continue;
            if (s + m < n && !document::is_delimiter(text[s + m])) continue;
        }
        out.push_back(s);
    }
    return out;
}

std::uint64_t plain_move_offset(const Document& doc, const vim_action::Motion& m, const VimTarget& target) {
    if (target.kind != VimRangeKind::Linewise) return target.offset;
    // "gg" is handled as "G", so that both land on the first non-blank. Linewise keys not in the
    // list, such as "j" and "k", keep the column already in their offset.
    const char32_t key = m.key == U'g' && m.argument == U'g' ? U'G' : m.key;
    switch (key) {
        case vim_key::enter:
        case U'\'':
        case U'+':
        case U'-':
        case U'G':
        case U'H':
        case U'L':
        case U'M':
        case U'_': return first_non_blank(doc, doc.buffer.char_to_line(target.offset));
        default: return target.offset;
    }
}

}  // namespace vim

// An empty result means that the motion failed. count stays optional because "G", "gg" and "%"
// behave differently without one, and operator_pending widens or empties some ranges. Some state
// is set before the outcome is known, so even a failed motion can change it.
std::optional<VimTarget> VimState::motion_target(Document& doc, std::uint64_t first_visible,
                                                 std::uint64_t last_visible, std::uint64_t caret, char32_t key,
                                                 std::optional<char32_t> argument, std::optional<std::uint32_t> count,
                                                 bool operator_pending, VimEffects& effects) {
    using K = VimRangeKind;
    const Buffer& b = doc.buffer;
    // Characters are read from the rope where a motion scans them, so line
    // motions cost nothing after an edit.
    const CharReader chars = doc.char_reader();
    const auto t = [&]() -> const CharReader& { return chars; };
    const std::uint64_t N = b.len_chars();
    caret = std::min(caret, N);
    const std::uint64_t n = std::max<std::uint64_t>(count.value_or(1), 1);
    const i64 sn = static_cast<i64>(n);
    const std::uint64_t L = b.char_to_line(caret);
    const std::uint64_t last_line = b.len_lines() - 1;
    const std::uint64_t ls = b.line_to_char(L), le = b.line_end(L);
    if (resets_column(key)) preferred_column.reset();
    // The view's lines may be a frame old; a shorter text bounds them.
    last_visible = std::min(last_visible, last_line);
    first_visible = std::min(first_visible, last_visible);
    auto line_at = [&](i64 l) { return static_cast<std::uint64_t>(std::clamp<i64>(l, 0, static_cast<i64>(last_line))); };
    auto start_of = [&](std::uint64_t l) { return b.line_to_char(l); };
    auto last_char_of = [&](std::uint64_t l) {
        const std::uint64_t s = b.line_to_char(l), e = b.line_end(l);
        return e > s ? e - 1 : s;
    };
    auto page = [&](bool half) {
        i64 v = static_cast<i64>(last_visible) - static_cast<i64>(first_visible);
        if (v < 3) v = 2;
        return half ? v / 2 : std::max<i64>(v - 2, 1) * sn;
    };

    std::optional<VimTarget> r;
    switch (key) {
        case U'h':
        case vim_key::backspace:
            r = VimTarget{static_cast<std::uint64_t>(std::max(static_cast<i64>(caret) - sn, static_cast<i64>(ls))),
                          K::Exclusive};
            break;
        case U'l':
        case U' ': {
            // An exclusive range must reach the line end for an operator to take the last
            // character, while a plain caret stops on it. The tests keep an empty line at its
            // start and avoid subtracting from 0.
            const std::uint64_t limit = operator_pending ? le : std::max(le == 0 ? 0 : le - 1, ls);
            r = VimTarget{std::min(caret + n, std::max(limit, ls)), K::Exclusive};
            break;
        }
        case U'0': r = VimTarget{ls, K::Exclusive}; break;
        case U'^': r = VimTarget{vim::first_non_blank(doc, L), K::Exclusive}; break;
        case U'|': r = VimTarget{ls + std::min(n - 1, b.line_len(L)), K::Exclusive}; break;
        case U'$': {
            // An operator on an empty line's "$" takes nothing, not the break.
            const std::uint64_t line = std::min(L + n - 1, last_line);
            const bool empty = b.line_len(line) == 0;
            r = VimTarget{last_char_of(line), empty && operator_pending ? K::Exclusive : K::Inclusive};
            break;
        }
        case U'j':
            // Only a start on the last line fails; a count that is too large is held to the last
            // line.
            if (L == last_line) return std::nullopt;
            r = VimTarget{vim::target_on_line(*this, doc, caret, line_at(static_cast<i64>(L) + sn), operator_pending),
                          K::Linewise};
            break;
        case U'k':
            if (L == 0) return std::nullopt;
            r = VimTarget{vim::target_on_line(*this, doc, caret, line_at(static_cast<i64>(L) - sn), operator_pending),
                          K::Linewise};
            break;
        case vim_key::enter:
        case U'+': r = VimTarget{start_of(line_at(static_cast<i64>(L) + sn)), K::Linewise}; break;
        case U'-': r = VimTarget{start_of(line_at(static_cast<i64>(L) - sn)), K::Linewise}; break;
        case U'_': r = VimTarget{vim::first_non_blank(doc, std::min(L + n - 1, last_line)), K::Linewise}; break;
        case U'G':
            r = VimTarget{start_of(count ? std::min<std::uint64_t>(*count == 0 ? 0 : *count - 1, last_line) : last_line),
                          K::Linewise};
            break;
        case U'%':
            if (count) {
                const std::uint64_t pct = std::min<std::uint64_t>(*count, 100);
                const std::uint64_t line = (pct * last_line + 99) / 100;
                r = VimTarget{vim::first_non_blank(doc, line), K::Linewise};
            } else if (auto m = vim::match_bracket_in_line(doc, caret)) {
                r = VimTarget{*m, K::Inclusive};
            }
            break;
        case U'H':
            r = VimTarget{start_of(std::min(first_visible + n - 1, last_visible)), K::Linewise};
            break;
        case U'M': r = VimTarget{start_of((first_visible + last_visible) / 2), K::Linewise}; break;
        case U'L':
            r = VimTarget{start_of(static_cast<std::uint64_t>(std::max(static_cast<i64>(last_visible) - (sn - 1),
                                                                       static_cast<i64>(first_visible)))),
                          K::Linewise};
            break;
        case U'w':
        case U'W': {
            std::uint64_t p = caret;
            for (std::uint64_t i = 0; i < n && p < N; ++i) p = vim::skip_class_run(t(), p, key == U'W');
            r = VimTarget{std::min(p, N), K::Exclusive};
            break;
        }
        case U'e':
        case U'E': {
            // Also protects end_of_word and the N - 1 below, which need at least one character.
            if (N == 0) return std::nullopt;
            std::uint64_t p = caret;
            for (std::uint64_t i = 0; i < n; ++i) p = end_of_word(t(), p, key == U'E');
            r = VimTarget{std::min(p, N - 1), K::Inclusive};
            break;
        }
        case U'b':
        case U'B': {
            std::uint64_t p = caret;
            for (std::uint64_t i = 0; i < n && p > 0; ++i) p = start_of_word_back(t(), p, key == U'B');
            r = VimTarget{p, K::Exclusive};
            break;
        }
        case U'}': r = VimTarget{paragraph_forward(doc, L, n), K::Exclusive}; break;
        case U'{': r = VimTarget{paragraph_backward(doc, L, n), K::Exclusive}; break;
        case U'f':
        case U't':
        case U'F':
        case U'T': {
            if (!argument) return std::nullopt;
            // Stored before the search, so ";" and "," can repeat a find that failed here.
            last_find = VimFind{key, *argument};
            auto p = vim::find_char_in_line(doc, caret, key, *argument, n, false);
            if (p) r = VimTarget{*p, (key == U'f' || key == U't') ? K::Inclusive : K::Exclusive};
            break;
        }
        case U';':
        case U',': {
            if (!last_find) return std::nullopt;
            char32_t k = last_find->key;
            // The reversed key is local; last_find keeps its direction, so "," followed by ";"
            // goes the original way again.
            if (key == U',') k = k == U'f' ? U'F' : k == U'F' ? U'f' : k == U't' ? U'T' : U't';
            auto p = vim::find_char_in_line(doc, caret, k, last_find->character, n, true);
            if (p) r = VimTarget{*p, (k == U'f' || k == U't') ? K::Inclusive : K::Exclusive};
            break;
        }
        case U'\'':
        case U'`': {
            if (!argument) return std::nullopt;
            auto it = marks.find(*argument);
            if (it == marks.end()) return std::nullopt;
            // The text may have become shorter than the stored offset.
            const std::uint64_t off = std::min(it->second, N);
            if (key == U'`')
                r = VimTarget{off, K::Exclusive};
            else
                r = VimTarget{vim::first_non_blank(doc, b.char_to_line(off)), K::Linewise};
            break;
        }
        case U'n':
        case U'N': {
            if (!last_search) return std::nullopt;
            // "N" reverses the direction for this search only; the stored direction stays.
            r = search_steps(*this, b.rope.to_chars(), caret, key == U'n' ? last_search_forward : !last_search_forward, n);
            break;
        }
        case U'*':
        case U'#': {
            auto word = doc.word_at(caret);
            if (!word) return std::nullopt;
            // The marks make search_matches accept whole words only. Stored as the last search,
            // the pattern also serves later "n" and "N".
            last_search = "\\<" + b.slice_to_string(word->first, word->second) + "\\>";
            last_search_forward = key == U'*';
            r = search_steps(*this, b.rope.to_chars(), caret, last_search_forward, n);
            break;
        }
        case vim_key::ctrl_d:
        case vim_key::ctrl_u:
        case vim_key::ctrl_f:
        case vim_key::ctrl_b: {
            const bool half = key == vim_key::ctrl_d || key == vim_key::ctrl_u;
            const bool down = key == vim_key::ctrl_d || key == vim_key::ctrl_f;
            const i64 lines = page(half);
            r = VimTarget{vim::target_on_line(*this, doc, caret, line_at(static_cast<i64>(L) + (down ? lines : -lines)),
                                              operator_pending),
                          K::Linewise};
            // The effect carries the full page distance even when the target line was held to the
            // first or last line.
            effects.emplace_back(vim_effect::Scroll{3, down ? lines : -lines});
            break;
        }
        case U'g': {
            if (!argument) return std::nullopt;
            switch (*argument) {
                case U'_': {
                    const std::uint64_t line = std::min(L + n - 1, last_line);
                    std::uint64_t s = b.line_to_char(line), e = b.line_end(line);
                    while (e > s && vim::is_white(t()[e - 1])) --e;
                    // On a blank line nothing is left after trimming, so an operator gets an empty
                    // range at the line start.
                    r = VimTarget{e > s ? e - 1 : s, e == s && operator_pending ? K::Exclusive : K::Inclusive};
                    break;
                }
                case U'0': r = VimTarget{ls, K::Exclusive}; break;
                case U'g':
                    r = VimTarget{count ? start_of(std::min<std::uint64_t>(*count == 0 ? 0 : *count - 1, last_line)) : 0,
                                  K::Linewise};
                    break;
                case U'e':
                case U'E': {
                    std::uint64_t p = caret;
                    for (std::uint64_t i = 0; i < n; ++i) p = end_of_previous_word(t(), p, *argument == U'E');
                    r = VimTarget{p, K::Inclusive};
                    break;
                }
                default: return std::nullopt;
            }
            break;
        }
        default: return std::nullopt;
    }
    // Failing here tells the caller that nothing moved, as with "b" at offset 0 or "l" on the last
    // character.
    if (r && needs_movement(key) && r->offset == caret) return std::nullopt;
    // The line motions move by lines: staying on the caret's line is no move,
    // whichever column the caret had.
    if (r && (key == vim_key::enter || key == U'+' || key == U'-') && b.char_to_line(r->offset) == L)
        return std::nullopt;
    return r;
}

}  // namespace nv
