// Caret motions and the selection commands of a Document: motion targets,
// expand/shrink by syntax, word and symbol lookup, occurrence selection.

#include <unicode/uchar.h>

#include <algorithm>

#include "editor/document.h"
#include "editor/indent.h"
#include "editor/sexp.h"

namespace nv {

namespace {

// Brackets and comments fall to the default, so a selection that covers one of those is never
// treated as a whole word.
bool is_word_like(TokenKind k) {
    switch (k) {
        case TokenKind::Char: case TokenKind::Number: case TokenKind::Boolean:
        case TokenKind::Keyword: case TokenKind::Symbol: case TokenKind::LangName:
            return true;
        default:
            return false;
    }
}

// Word characters of the word motions: anything but delimiters and "#".
bool is_motion_word_char(char32_t c) { return c != U'#' && !document::is_delimiter(c); }

// Word characters of word_at outside word-like tokens.
bool is_text_word_char(char32_t c) {
    // Neither character is alphabetic or a number in Unicode, so without this line a name like
    // my-name in a comment would stop at the dash.
    if (c == U'-' || c == U'_') return true;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// True only when a single word-like token spans exactly [lo, hi). A "foo" found inside the symbol
// foobar fails, because the token ends later than hi.
bool whole_word_at(TokenView tokens, std::uint64_t lo, std::uint64_t hi) {
    const std::size_t i = sexp::token_index_at(tokens, lo);
    return i < tokens.size() && tokens[i].start == lo && tokens[i].end == hi && is_word_like(tokens[i].kind);
}

bool matches_at(const CharReader& chars, std::u32string_view needle, std::uint64_t q) {
    return chars.matches(q, needle);
}

}  // namespace

// Only computes the target and leaves the selection alone, so move_cursors can call it once per
// range. An offset past the end is clamped first, which keeps the character reads below within the
// text.
std::uint64_t Document::motion_target(std::uint64_t offset, Motion motion) {
    const CharReader text = char_reader();
    const std::uint64_t len = text.size();
    const std::uint64_t p = std::min(offset, len);
    const TokenView t = token_view();
    switch (motion) {
        case Motion::CharLeft:
            return p == 0 ? 0 : p - 1;
        case Motion::CharRight:
            return std::min(p + 1, len);
        // Skips separators first, then the word before them, so the caret lands on a word start.
        // In "(foo bar)", offset 9 goes to 5 and offset 5 goes to 1.
        case Motion::WordLeft: {
            std::uint64_t q = p;
            while (q > 0 && !is_motion_word_char(text[q - 1])) --q;
            while (q > 0 && is_motion_word_char(text[q - 1])) --q;
            return q;
        }
        // The mirror of WordLeft, stopping at a word end: in "(foo bar)", offset 0 goes to 4 and
        // offset 4 goes to 8.
        case Motion::WordRight: {
            std::uint64_t q = p;
            while (q < len && !is_motion_word_char(text[q])) ++q;
            while (q < len && is_motion_word_char(text[q])) ++q;
            return q;
        }
        case Motion::SexpBackward:
            if (auto b = sexp::backward_sexp(t, p)) return *b;
            // With no sibling before the caret, the motion leaves the list through its front; at
            // top level it goes to the start of the text.
            if (auto o = sexp::enclosing_open(t, p)) return sexp::datum_start(t, *o);
            return 0;
        case Motion::SexpForward: {
            if (auto f = sexp::forward_sexp(t, p)) return *f;
            auto o = sexp::enclosing_open(t, p);
            // With no sibling ahead, the caret moves just past the bracket closing the surrounding
            // list. An unclosed list has no partner, so the end of the text is used.
            if (o && t[*o].has_partner()) return t[t[*o].partner].end;
            return len;
        }
        case Motion::SexpUp:
            if (auto o = sexp::enclosing_open(t, p)) return sexp::datum_start(t, *o);
            return p;
        case Motion::SexpDown:
            for (std::size_t i = sexp::token_index_at(t, p); i < t.size(); ++i) {
                // A closing bracket met first means the current list has no further child to
                // enter, so the caret stays where it is.
                if (t[i].kind == TokenKind::Close) return p;
                if (t[i].kind == TokenKind::Open) return t[i].end;
            }
            return p;
        case Motion::LineStart: {
            const std::uint64_t line = buffer.char_to_line(p);
            const std::uint64_t s = buffer.line_to_char(line);
            const std::uint64_t first = s + buffer.line_indent(line);
            // Toggles between indentation and line start: on a line starting at 10 with an indent
            // of 4, offset 14 goes to 10, and every other offset on the line goes to 14.
            return p == first ? s : first;
        }
        case Motion::LineEnd:
            return buffer.line_end(buffer.char_to_line(p));
        case Motion::DocumentStart:
            return 0;
        case Motion::DocumentEnd:
            return len;
    }
    return p;
}

// Extending moves only the head and keeps the anchor. Otherwise a non-empty range collapses to its
// near edge on CharLeft or CharRight, without a further step, and other motions start from the
// head.
void Document::move_cursors(Motion motion, bool extend) {
    Selection sel = buffer.selection;
    for (SelectionRange& r : sel.ranges) {
        if (extend) {
            r.head = motion_target(r.head, motion);
        } else if (!r.empty() && motion == Motion::CharLeft) {
            r.anchor = r.head = r.min();
        } else if (!r.empty() && motion == Motion::CharRight) {
            r.anchor = r.head = r.max();
        } else {
            r.anchor = r.head = motion_target(r.head, motion);
        }
    }
    // Several carets can reach the same target, such as the document start, so the ranges are
    // normalized before they are stored.
    sel.normalize();
    buffer.selection = std::move(sel);
    buffer.break_merge = true;
    // The saved selections belong to the place the carets have left; after this, shrink_selection
    // does nothing until the next expansion.
    expansion_stack.clear();
}

// Each range grows on its own, and one that cannot grow is kept as it is while the others expand.
void Document::expand_selection() {
    Selection sel = buffer.selection;
    bool changed = false;
    for (SelectionRange& r : sel.ranges) {
        if (auto e = sexp::expand_range(token_view(), r.min(), r.max())) {
            r = SelectionRange{e->first, e->second};
            changed = true;
        }
    }
    // Returning before the push keeps no-op expansions off the stack, so each shrink undoes a real
    // change.
    if (!changed) return;
    // buffer.selection still holds the ranges from before the expansion here; shrink_selection
    // restores this copy.
    expansion_stack.push_back(buffer.selection);
    sel.normalize();
    buffer.selection = std::move(sel);
}

void Document::shrink_selection() {
    if (expansion_stack.empty()) return;
    Selection sel = std::move(expansion_stack.back());
    expansion_stack.pop_back();
    // Undo and redo bypass the commands that empty the stack: keep the
    // restored ranges inside the text.
    const std::uint64_t len = buffer.len_chars();
    for (SelectionRange& r : sel.ranges) {
        r.anchor = std::min(r.anchor, len);
        r.head = std::min(r.head, len);
    }
    // Clamping can make ranges coincide: with 10 characters left, 12-15 and 18-20 both become
    // 10-10.
    sel.normalize();
    buffer.selection = std::move(sel);
}

// Tries the token at the offset, then a token ending there, then a plain run of word characters,
// which finds words inside comments. The result is never an empty run from that last step.
std::optional<std::pair<std::uint64_t, std::uint64_t>> Document::word_at(std::uint64_t offset) {
    const TokenView t = token_view();
    const CharReader text = char_reader();
    const std::uint64_t p = std::min<std::uint64_t>(offset, text.size());
    const std::size_t i = sexp::token_index_at(t, p);
    // The start check rejects a token that begins only after p.
    if (i < t.size() && t[i].start <= p && is_word_like(t[i].kind)) return std::pair{t[i].start, t[i].end};
    // Covers a caret right behind a word: in "foo)" at offset 3 the token ahead is the bracket, so
    // foo is taken from the token before.
    if (i > 0 && t[i - 1].end == p && is_word_like(t[i - 1].kind)) return std::pair{t[i - 1].start, t[i - 1].end};
    std::uint64_t s = p, e = p;
    while (s > 0 && is_text_word_char(text[s - 1])) --s;
    while (e < text.size() && is_text_word_char(text[e])) ++e;
    if (s == e) return std::nullopt;
    return std::pair{s, e};
}

// Stricter than word_at: only Symbol tokens count and there is no fallback to the raw text, so a
// number or a word in a comment gives nullopt.
std::optional<SymbolAt> Document::symbol_at(std::uint64_t offset) {
    const TokenView t = token_view();
    const std::size_t i = sexp::token_index_at(t, offset);
    std::optional<Token> found;
    if (i < t.size() && t[i].start <= offset && t[i].kind == TokenKind::Symbol) {
        found = t[i];
    } else if (i > 0 && t[i - 1].end == offset && t[i - 1].kind == TokenKind::Symbol) {
        found = t[i - 1];
    }
    if (!found) return std::nullopt;
    return SymbolAt{found->start, found->end, buffer.slice_to_string(found->start, found->end)};
}

// Walks outwards from the innermost bracket, through at most three levels, to the first head
// symbol that is highlighted as something other than a plain symbol.
std::optional<CallHead> Document::enclosing_call_head(std::uint64_t offset) {
    const TokenView t = token_view();
    auto o = sexp::enclosing_open(t, offset);
    for (int tries = 0; tries < 3 && o; ++tries) {
        std::size_t k = *o + 1;
        while (k < t.size() && (t[k].kind == TokenKind::LineComment || t[k].kind == TokenKind::BlockComment)) ++k;
        if (k >= t.size()) return std::nullopt;
        // The end check skips a head the caret is still inside or before, so an outer form can
        // answer instead.
        if (t[k].kind == TokenKind::Symbol && t[k].highlight != HighlightClass::Symbol && t[k].end <= offset)
            return CallHead{buffer.slice_to_string(t[k].start, t[k].end), t[k].start};
        // Asking from the bracket's own start yields the next bracket outwards.
        o = sexp::enclosing_open(t, t[*o].start);
    }
    return std::nullopt;
}

namespace document {

// Searches forward from `from` without wrapping; select_next_occurrence wraps by calling again
// with 0.
std::optional<std::uint64_t> next_occurrence_step(std::u32string_view needle, bool whole_word,
                                                  const Document& doc, std::uint64_t from) {
    const CharReader chars = doc.char_reader();
    // needle[0] is read below and needs at least one character.
    if (needle.empty()) return std::nullopt;
    const auto& ranges = doc.buffer.selection.ranges;
    // Written as a sum because chars.size() - needle.size() would wrap around for a needle longer
    // than the text.
    for (std::uint64_t q = from; q + needle.size() <= chars.size(); ++q) {
        if (chars[q] != needle[0] || !matches_at(chars, needle, q)) continue;
        // Starts that are already selected are passed over, so repeated commands reach new matches
        // and the wrapped search ends once all are taken.
        if (std::any_of(ranges.begin(), ranges.end(), [q](const SelectionRange& r) { return r.min() == q; }))
            continue;
        if (whole_word && !whole_word_at(doc.token_view(), q, q + needle.size())) continue;
        return q;
    }
    return std::nullopt;
}

}  // namespace document

// On a bare caret the first call only selects the word; later calls add one match each. In "foo
// bar foo foo" with 0-3 selected, the calls add 8-11, then 12-15, then nothing.
void Document::select_next_occurrence() {
    const SelectionRange primary = buffer.selection.primary_range();
    if (primary.empty()) {
        auto w = word_at(primary.anchor);
        if (!w) return;
        buffer.selection.set_primary(w->first, w->second);
        return;
    }
    const std::uint64_t lo = primary.min(), hi = primary.max();
    const std::u32string needle = char_reader().substr(lo, hi - lo);
    // A selection that is exactly one word matches only whole words; a partial one, such as "oo"
    // in foo, matches anywhere.
    const bool whole = whole_word_at(token_view(), lo, hi);
    std::uint64_t from = 0;
    for (const SelectionRange& r : buffer.selection.ranges) from = std::max(from, r.max());
    auto q = document::next_occurrence_step(needle, whole, *this, from);
    if (!q) q = document::next_occurrence_step(needle, whole, *this, 0);
    if (!q) return;
    Selection sel = buffer.selection;
    sel.ranges.push_back(SelectionRange{*q, *q + needle.size()});
    // Refers to the range just pushed, so it must be set before normalize runs.
    sel.primary = sel.ranges.size() - 1;
    sel.normalize();
    buffer.selection = std::move(sel);
}

void Document::select_all_occurrences() {
    const SelectionRange primary = buffer.selection.primary_range();
    std::uint64_t lo = primary.min(), hi = primary.max();
    if (primary.empty()) {
        auto w = word_at(primary.anchor);
        if (!w) return;
        lo = w->first;
        hi = w->second;
    }
    const TokenView t = token_view();
    const bool whole = whole_word_at(t, lo, hi);
    const CharReader text = char_reader();
    const std::u32string needle = text.substr(lo, hi - lo);
    Selection sel;
    // Drops any range a new Selection starts with, leaving only matches.
    sel.ranges.clear();
    for (std::uint64_t q = 0; q + needle.size() <= text.size();) {
        if (text[q] == needle[0] && matches_at(text, needle, q) &&
            (!whole || whole_word_at(t, q, q + needle.size()))) {
            sel.ranges.push_back(SelectionRange{q, q + needle.size()});
            // Stepping over the match keeps ranges apart: "aa" in "aaaa" gives 0-2 and 2-4, not
            // 1-3. The ranges are therefore already ordered and disjoint, and no normalize call is
            // needed.
            q += needle.size();
        } else {
            ++q;
        }
    }
    if (sel.ranges.empty()) return;
    sel.primary = 0;
    buffer.selection = std::move(sel);
}

}  // namespace nv
