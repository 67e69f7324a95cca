// Typing and deleting at every caret: bracket and quote pairing, type-over,
// wrapping, Backspace/Delete by motion, Enter, open-line and Tab.

#include <algorithm>

#include "editor/document.h"
#include "editor/sexp.h"
#include "util/utf8.h"

namespace nv {

namespace {

// StringEscape counts too, so a caret within an escape is treated as part of its string. Comments
// are left out because in_string_or_comment tests them separately.
bool is_string_like(TokenKind k) {
    switch (k) {
        case TokenKind::String: case TokenKind::StringEscape: case TokenKind::ByteString:
        case TokenKind::Regexp: case TokenKind::HereString: case TokenKind::Char:
            return true;
        default:
            return false;
    }
}

// Returns 0 for a character that opens nothing. The double quote is its own closer, which lets
// insert_text and delete_backward treat quotes and brackets alike.
char32_t closer_of(char32_t open) {
    switch (open) {
        case U'(': return U')';
        case U'[': return U']';
        case U'{': return U'}';
        case U'"': return U'"';
        default: return 0;
    }
}

// The close bracket that matches an opener token, by its last character.
char32_t closer_for_token(const CharReader& chars, const Token& open) {
    // The last character decides because an opener token may be longer than its bracket: for a
    // token reading #[ it is the [ that counts. An end outside the text falls back to a round
    // bracket instead of reading out of range.
    const char32_t last = open.end > 0 && open.end <= chars.size() ? chars[open.end - 1] : U'(';
    if (last == U'[') return U']';
    if (last == U'{') return U'}';
    return U')';
}

std::string to_utf8(char32_t c) {
    std::string s;
    utf8::append(s, c);
    return s;
}

}  // namespace

bool Document::in_string_or_comment(std::uint64_t offset) {
    const TokenView t = token_view();
    const std::size_t i = sexp::token_index_at(t, offset);
    // The start must lie strictly before the offset: a caret just in front of a string's opening
    // quote is still outside it.
    if (i < t.size() && t[i].start < offset &&
        (t[i].kind == TokenKind::LineComment || t[i].kind == TokenKind::BlockComment || is_string_like(t[i].kind)))
        return true;
    // At the very end of a token the answer depends on whether typed text would extend it. A line
    // comment runs on until the newline, so its end is inside; a string or block comment holds the
    // caret only while it is unclosed.
    if (i > 0 && t[i - 1].end == offset) {
        const Token& before = t[i - 1];
        if (before.kind == TokenKind::LineComment) return true;
        if (is_string_like(before.kind) || before.kind == TokenKind::BlockComment) return !before.closed;
    }
    return false;
}

// Chooses an outcome for each range against the unedited text and tokens, gathers one edit and one
// resulting range for each, then applies them as a single batch.
void Document::insert_text(std::string_view text, bool auto_close, bool match_closing) {
    expansion_stack.clear();
    const std::u32string typed = utf8::decode(text);
    // Pairing and type-over are for exactly one character. Longer or empty text simply replaces
    // each range.
    if (typed.size() != 1) {
        document::apply_batch(*this, buffer::edits_at_selection(buffer.selection.ranges, text), std::nullopt,
                              UndoKind::Typing);
        document::collapse_to_heads(*this, false);
        return;
    }
    const char32_t c = typed[0];
    const TokenView t = token_view();
    // Characters are read from the rope: the mirror is brought up to date
    // only for a closing bracket that looks at its lines.
    const std::uint64_t len = buffer.len_chars();
    std::vector<Edit> edits;
    Selection after;
    after.ranges.clear();
    after.primary = buffer.selection.primary;
    // Net characters added by the edits gathered so far. It maps old offsets to new ones, which
    // relies on the ranges coming in ascending order.
    std::int64_t delta = 0;
    for (const SelectionRange& r : buffer.selection.ranges) {
        const std::uint64_t lo = r.min(), hi = r.max();
        const bool inside = in_string_or_comment(lo);
        const bool has_next = hi < len;
        const char32_t next = has_next ? buffer.char_at(hi).value_or(0) : 0;
        // Where this range starts once the earlier edits are in. With carets at 5 and 9 both
        // typing a paired bracket, the first adds 2, so the second starts at 11 and its caret
        // lands at 12.
        const std::uint64_t at = static_cast<std::uint64_t>(static_cast<std::int64_t>(lo) + delta);
        std::u32string insert(1, c);
        // One past the start suits three outcomes: after a plain character, between a new pair, or
        // beyond the character typed over. Only Wrap replaces it.
        SelectionRange placed{at + 1, at + 1};
        enum class Outcome { Plain, Pair, Wrap, TypeOver } outcome = Outcome::Plain;
        char32_t open = c, close = closer_of(c);

        if (c == U'"') {
            if (!auto_close) {
                outcome = Outcome::Plain;
            } else if (lo != hi) {
                outcome = inside ? Outcome::Plain : Outcome::Wrap;
            } else {
                const std::size_t i = sexp::token_index_at(t, lo);
                // True when the caret sits right before the quote that ends a closed string. For
                // "ab" at 0 to 4 and a caret at 3, the token's end is 4, which is lo + 1.
                const bool before_closing_quote = has_next && next == U'"' && i < t.size() && t[i].start <= lo &&
                                                  t[i].kind == TokenKind::String && t[i].end == lo + 1 &&
                                                  t[i].closed;
                // This has to be tested before `inside`, since a caret before the closing quote is
                // still within the string and would otherwise insert a second quote.
                if (before_closing_quote) outcome = Outcome::TypeOver;
                else if (inside) outcome = Outcome::Plain;
                else if (has_next && !document::is_delimiter(next)) outcome = Outcome::Plain;
                else if (lo > 0 && buffer.char_at(lo - 1) == U'\\') outcome = Outcome::Plain;
                else outcome = Outcome::Pair;
            }
        } else if (c == U'(' || c == U'[' || c == U'{') {
            // With a caret directly before other text, such as a word, no branch applies and the
            // initial Plain stands, so no closer is put between the bracket and that text.
            if (inside || !auto_close) outcome = Outcome::Plain;
            else if (lo != hi) outcome = Outcome::Wrap;
            else if (!has_next || document::is_white_space(next) || next == U')' || next == U']' || next == U'}')
                outcome = Outcome::Pair;
        } else if (c == U')' || c == U']' || c == U'}') {
            if (!inside && lo == hi && (auto_close || match_closing)) {
                const CharReader content = char_reader();
                char32_t wanted = c;
                if (match_closing) {
                    // The typed bracket gives way to the one the enclosing opener needs: a ) typed
                    // inside [ becomes ]. With no enclosing opener the typed character is kept.
                    if (auto o = sexp::enclosing_open(t, lo)) wanted = closer_for_token(content, t[*o]);
                }
                // Stepping over is refused while an enclosing opener is reported unmatched, so the
                // new bracket is inserted and can close it.
                if (has_next && next == wanted && !sexp::unmatched_enclosing_open(t, content, lo)) outcome = Outcome::TypeOver;
                else insert = std::u32string(1, wanted);
            }
        }

        std::string replacement;
        switch (outcome) {
            case Outcome::Plain:
                replacement = utf8::encode(insert);
                break;
            case Outcome::Pair:
                replacement = to_utf8(open) + to_utf8(close);
                break;
            case Outcome::Wrap: {
                replacement = to_utf8(open) + buffer.slice_to_string(lo, hi) + to_utf8(close);
                // The wrapped text stays selected, without its brackets. Wrapping 3 to 6 with no
                // earlier shift gives 4 to 7.
                placed = SelectionRange{at + 1, at + 1 + (hi - lo)};
                break;
            }
            case Outcome::TypeOver:
                break;
        }
        // Counted in characters, not UTF-8 bytes, because offsets and `delta` are in characters.
        const std::uint64_t inserted = outcome == Outcome::TypeOver ? 0 : utf8::count_chars(replacement);
        // Type-over still contributes an empty edit, so edits and resulting ranges stay one to one
        // while the text is unchanged.
        edits.push_back(outcome == Outcome::TypeOver ? Edit{std::string{}, lo, lo} : Edit{std::move(replacement), lo, hi});
        after.ranges.push_back(placed);
        delta += static_cast<std::int64_t>(inserted) - static_cast<std::int64_t>(hi - lo);
    }
    const UndoKind kind = document::is_white_space(c) ? UndoKind::Other : UndoKind::Typing;
    document::apply_batch(*this, std::move(edits), std::move(after), kind);
}

// Backspace and Delete: a selected range goes; a caret deletes the range
// that `caret_span` gives for it (none: nothing). One batch, kind deleting.
namespace {

// All spans are computed before anything is deleted, so `caret_span` works in offsets of the old
// text and needs no shifting.
template <class CaretSpan>
void delete_at_carets(Document& doc, CaretSpan caret_span) {
    std::vector<Edit> edits;
    for (const SelectionRange& r : doc.buffer.selection.ranges) {
        if (!r.empty()) {
            edits.push_back(Edit{{}, r.min(), r.max()});
        } else if (auto span = caret_span(r.head)) {
            edits.push_back(Edit{{}, span->first, span->second});
        }
    }
    document::apply_batch(doc, std::move(edits), std::nullopt, UndoKind::Deleting);
    document::collapse_to_heads(doc, true);
}

}  // namespace

void Document::delete_backward(Motion motion) {
    const TokenView t = token_view();
    const CharReader content = char_reader();
    using Span = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    delete_at_carets(*this, [&](std::uint64_t p) -> Span {
        if (p == 0) return std::nullopt;
        if (motion == Motion::CharLeft) {
            std::uint64_t end = p;
            // Cheap character test before the token lookup. The bound on p comes first because
            // content[p] is read.
            if (p < content.size() && closer_of(content[p - 1]) == content[p]) {
                const std::size_t i = sexp::token_index_at(t, p - 1);
                // The opener must be a token starting exactly one character back, so a longer
                // opener such as #( loses only its last character.
                if (i < t.size() && t[i].start == p - 1) {
                    const Token& a = t[i];
                    const bool empty_string = a.kind == TokenKind::String && a.end == p + 1 && a.closed;
                    // Both brackets go only if they are adjacent, paired with each other and not
                    // mismatched. For () with the caret at 1, tokens 0 and 1 qualify and 0 to 2 is
                    // deleted.
                    const bool empty_list = a.kind == TokenKind::Open && a.end == p && a.partner == i + 1 &&
                                            i + 1 < t.size() && t[i + 1].start == p && t[i + 1].end == p + 1 &&
                                            !t[i + 1].mismatch;
                    if (empty_string || empty_list) end = p + 1;
                }
            }
            return std::pair{p - 1, end};
        }
        if (motion == Motion::LineStart) {
            // At the start of a line there is nothing before the caret on it, so the preceding
            // character goes instead, joining the lines. The earlier check for p == 0 keeps p - 1
            // from wrapping.
            const std::uint64_t s = buffer.line_to_char(buffer.char_to_line(p));
            return std::pair{s == p ? p - 1 : s, p};
        }
        // A target after the caret is clamped to it, giving an empty span rather than a reversed
        // one.
        return std::pair{std::min(motion_target(p, motion), p), p};
    });
}

void Document::delete_forward(Motion motion) {
    delete_at_carets(*this, [&](std::uint64_t p) {
        // At the end of the text the target stays at the caret, so the edit is empty.
        const std::uint64_t target =
            motion == Motion::CharRight ? std::min<std::uint64_t>(p + 1, buffer.len_chars()) : motion_target(p, motion);
        return std::optional<std::pair<std::uint64_t, std::uint64_t>>{std::pair{p, std::max(target, p)}};
    });
}

void Document::insert_newline(bool reindent) {
    // The group makes the newline and the reindent that follows it one undo step.
    buffer.begin_undo_group();
    document::apply_batch(*this, buffer::edits_at_selection(buffer.selection.ranges, "\n"), std::nullopt,
                          UndoKind::Other);
    document::collapse_to_heads(*this, false);
    if (reindent) {
        std::vector<std::uint64_t> lines;
        // Line numbers are taken after the insertion, when each head is already on its new line.
        for (const SelectionRange& r : buffer.selection.ranges) lines.push_back(buffer.char_to_line(r.head));
        reindent_lines(std::move(lines), true);
    }
    buffer.end_undo_group();
}

void Document::open_line(bool above) {
    const std::uint64_t line = buffer.char_to_line(buffer.selection.head());
    const std::uint64_t p = above ? buffer.line_to_char(line) : buffer.line_end(line);
    buffer.selection = Selection::single(p, p);
    // Below needs no group here, as insert_newline opens its own.
    if (!above) {
        insert_newline(true);
        return;
    }
    buffer.begin_undo_group();
    document::apply_batch(*this, buffer::edits_at_selection(buffer.selection.ranges, "\n"), std::nullopt,
                          UndoKind::Other);
    document::collapse_to_heads(*this, false);
    const std::uint64_t s = buffer.line_to_char(line);
    buffer.set_selection(Selection::single(s, s));
    reindent_lines({line}, true);
    buffer.end_undo_group();
}

void Document::indent_selection() {
    std::vector<std::uint64_t> lines;
    for (const SelectionRange& r : buffer.selection.ranges) {
        const std::uint64_t a = buffer.char_to_line(r.min()), b = buffer.char_to_line(r.max());
        // The last line is included even when the range ends at its very start, and ranges sharing
        // a line add it more than once.
        for (std::uint64_t l = a; l <= b; ++l) lines.push_back(l);
    }
    reindent_lines(std::move(lines), false);
    Selection sel = buffer.selection;
    for (SelectionRange& r : sel.ranges) {
        if (!r.empty()) continue;
        const std::uint64_t line = buffer.char_to_line(r.head);
        // Computed after reindenting, from the new indentation. A caret within it moves to its
        // end: line start 20, indent 4 and caret 21 give 24, while a caret at 30 stays.
        const std::uint64_t first = buffer.line_to_char(line) + buffer.line_indent(line);
        if (r.head < first) r.anchor = r.head = first;
    }
    buffer.selection = std::move(sel);
}

}  // namespace nv
