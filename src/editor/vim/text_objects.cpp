/*
 * Finds the text range that an object such as a word, quoted string, bracket pair or paragraph
 * covers around the caret. text_object_range picks a finder by the object key, and the finder
 * returns a half-open range or nothing. Words and quotes are found by scanning characters,
 * brackets through the lexer's tokens, and paragraphs by whole lines. The document is only read,
 * and its tokens must be current for brackets to match.
 */
#include "editor/vim/text_objects.h"

#include <algorithm>

#include "editor/document.h"
#include "editor/vim/motions.h"
#include "editor/vim/state.h"

namespace nv {

namespace {

bool is_blank(char32_t c) { return c == U' ' || c == U'\t'; }

// A line break starts at q: "\n", or the "\r" of "\r\n".
bool break_at(const CharReader& t, std::uint64_t q) {
    return q < t.size() && (t[q] == U'\n' || (t[q] == U'\r' && q + 1 < t.size() && t[q + 1] == U'\n'));
}

// Grows a run of one character class in both directions from the caret, without crossing a line
// break. A caret past the end is moved to the last character, an empty document has no word, and a
// caret on a line break gives an empty range there.
std::optional<VimObjectRange> word_object(const Document& doc, std::uint64_t caret, bool inner, bool big) {
    const CharReader t = doc.char_reader();
    const std::uint64_t N = t.size();
    if (N == 0) return std::nullopt;
    const std::uint64_t p = std::min(caret, N - 1);
    if (break_at(t, p)) return VimObjectRange{p, p, false};
    const int cls = vim::char_class(t[p], big);
    auto same = [&](std::uint64_t q) { return !break_at(t, q) && vim::char_class(t[q], big) == cls; };
    std::uint64_t s = p, e = p + 1;
    while (s > 0 && same(s - 1)) --s;
    while (e < N && same(e)) ++e;
    // On white space the run itself is the object, with or without inner.
    if (inner || cls == 0) return VimObjectRange{s, e, false};
    std::uint64_t after = e;
    while (after < N && is_blank(t[after])) ++after;
    // The outer form takes the blanks after the word, or those before it when none follow. In "foo
    // bar", a caret on "foo" gives 0 to 4, and one on "bar" gives 3 to 7.
    if (after > e) return VimObjectRange{s, after, false};
    if (s == 0) return VimObjectRange{s, e, false};
    std::uint64_t before = s;
    while (before > 0 && is_blank(t[before - 1])) --before;
    return VimObjectRange{before, e, false};
}

// Quotes are paired from the start of the caret's line, first with second, third with fourth, so
// the text between two strings is not taken for a string. An unpaired last quote is ignored, and a
// string cannot span lines.
std::optional<VimObjectRange> quote_object(const Document& doc, std::uint64_t caret, bool inner, char32_t q) {
    const CharReader t = doc.char_reader();
    const Buffer& b = doc.buffer;
    const std::uint64_t line = b.char_to_line(caret);
    const std::uint64_t le = b.line_end(line);
    const auto pos = vim::quote_positions(t, b.line_to_char(line), le, q);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pair;
    for (std::size_t i = 0; i + 1 < pos.size(); i += 2)
        if (pos[i] <= caret && caret <= pos[i + 1]) {
            pair = {pos[i], pos[i + 1]};
            break;
        }
    if (!pair)
        for (std::size_t i = 0; i + 1 < pos.size(); i += 2)
            if (pos[i] > caret) {
                pair = {pos[i], pos[i + 1]};
                break;
            }
    if (!pair) return std::nullopt;
    if (inner) return VimObjectRange{pair->first + 1, pair->second, false};
    std::uint64_t e = pair->second + 1;
    while (e < le && is_blank(t[e])) ++e;
    return VimObjectRange{pair->first, e, false};
}

std::optional<VimObjectRange> bracket_object(const Document& doc, std::uint64_t caret, bool inner, char32_t open,
                                             std::uint64_t count) {
    const CharReader t = doc.char_reader();
    const Buffer& b = doc.buffer;
    const auto pairs = vim::enclosing_bracket_pairs(doc.token_view(), t, open, caret);
    if (count == 0) count = 1;
    if (pairs.size() < count) return std::nullopt;
    // Pairs come innermost first, so a count of 2 picks the second pair outward. Fewer pairs than
    // the count give no object.
    const auto [o, c] = pairs[count - 1];
    if (!inner) return VimObjectRange{o, c + 1, false};
    std::uint64_t start = o + 1;
    // A line break right after the opening bracket is left out of the inner range, so the contents
    // start on their own line; "\r\n" counts as two characters.
    if (break_at(t, start)) start += t[start] == U'\r' ? 2 : 1;
    std::uint64_t end = c;
    const std::uint64_t cl = b.char_to_line(c), cls = b.line_to_char(cl);
    auto blank_up_to_close = [&] {
        for (std::uint64_t p = cls; p < c; ++p)
            if (!is_blank(t[p])) return false;
        return true;
    };
    // When only blanks stand before the closing bracket on its line, the range stops at that
    // line's start, which keeps the bracket's indentation. With "(" at 0, a break at 1, "  a" from
    // 2, a break at 5 and "  )" from 6, the inner range is 2 to 6.
    if (start < c && b.char_to_line(start) < cl && blank_up_to_close()) end = cls;
    if (end < start) end = start;
    return VimObjectRange{start, end, false};
}

// A paragraph is a run of lines that are alike in being blank or not, so a caret on a blank line
// selects the blank run.
std::optional<VimObjectRange> paragraph_object(const Document& doc, std::uint64_t caret, bool inner) {
    const Buffer& b = doc.buffer;
    const std::uint64_t last_line = b.len_lines() - 1;
    const std::uint64_t line = b.char_to_line(caret);
    const bool blank = vim::line_is_blank(doc, line);
    std::uint64_t first = line, last = line;
    while (first > 0 && vim::line_is_blank(doc, first - 1) == blank) --first;
    while (last < last_line && vim::line_is_blank(doc, last + 1) == blank) ++last;
    if (!inner && !blank)
        while (last < last_line && vim::line_is_blank(doc, last + 1)) ++last;
    const std::uint64_t end = last < last_line ? b.line_to_char(last + 1) : b.len_chars();
    return VimObjectRange{b.line_to_char(first), end, true};
}

}  // namespace

namespace vim {

std::vector<std::uint64_t> quote_positions(const CharReader& chars, std::uint64_t start, std::uint64_t end,
                                           char32_t quote) {
    std::vector<std::uint64_t> out;
    // A quote right after a backslash is skipped: "a\"b" yields 0 and 5. The test for p == 0
    // avoids reading before the text.
    for (std::uint64_t p = start; p < end && p < chars.size(); ++p)
        if (chars[p] == quote && (p == 0 || chars[p - 1] != U'\\')) out.push_back(p);
    return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> enclosing_bracket_pairs(TokenView tokens,
                                                                             const CharReader& chars,
                                                                             char32_t bracket, std::uint64_t offset) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const Token& tok : tokens) {
        if (tok.kind != TokenKind::Open || !tok.has_partner() || tok.end == 0) continue;
        // The bracket is the last character of its token, so an opening token with a prefix still
        // matches and the pair starts at the bracket itself.
        const std::uint64_t open = tok.end - 1;
        if (open >= chars.size() || chars[open] != bracket) continue;
        const std::uint64_t close = tokens[tok.partner].start;
        // Both ends are included, so a caret on either bracket counts as inside the pair.
        if (open <= offset && offset <= close) out.emplace_back(open, close);
    }
    // Enclosing pairs are nested, so the one that opens last is the innermost; callers index the
    // list by count on that basis.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return out;
}

}  // namespace vim

std::optional<VimObjectRange> VimState::text_object_range(Document& doc, std::uint64_t caret, bool inner,
                                                          char32_t object, std::optional<std::uint32_t> count) const {
    // The count matters only to the bracket objects. Either bracket of a pair, or its letter,
    // leads to the same search by opening bracket.
    const std::uint64_t n = count.value_or(1);
    switch (object) {
        case U'w': return word_object(doc, caret, inner, false);
        case U'W': return word_object(doc, caret, inner, true);
        case U'"':
        case U'\'':
        case U'`': return quote_object(doc, caret, inner, object);
        case U'(':
        case U')':
        case U'b': return bracket_object(doc, caret, inner, U'(', n);
        case U'[':
        case U']': return bracket_object(doc, caret, inner, U'[', n);
        case U'{':
        case U'}':
        case U'B': return bracket_object(doc, caret, inner, U'{', n);
        case U'<':
        case U'>': return bracket_object(doc, caret, inner, U'<', n);
        case U'p': return paragraph_object(doc, caret, inner);
        default: return std::nullopt;
    }
}

}  // namespace nv
