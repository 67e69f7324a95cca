/*
 * Answers structural questions about a sorted token sequence without building a tree: where a
 * datum begins and ends, which list surrounds an offset, how a selection grows. The offset queries
 * first turn a character offset into a token index by binary search, then step over neighbours or
 * jump along the partner indices that join brackets. next_datum_end and datum_start find the datum
 * edges that the motions and expand_range build on. Token indices and character offsets are both
 * plain integers here, so callers must keep them apart.
 */
#include "editor/sexp.h"

#include <algorithm>

#include "editor/document.h"

namespace nv::sexp {

// --- Datum boundaries ---
namespace {

bool is_boundary_comment(TokenKind k) {
    return k == TokenKind::LineComment || k == TokenKind::BlockComment;
}

bool is_boundary_prefix(TokenKind k) {
    return k == TokenKind::QuotePrefix || k == TokenKind::DatumComment;
}

bool is_boundary_string(TokenKind k) {
    return k == TokenKind::String || k == TokenKind::StringEscape || k == TokenKind::ByteString ||
           k == TokenKind::Regexp;
}

}  // namespace

// Loops instead of recursing, so stacked prefixes, and comments between a prefix and its datum,
// cost no stack. For the tokens ' ( a ) from index 0, the prefix moves i to 1, the bracket's
// partner is 3, and the result is 4.
std::optional<std::size_t> next_datum_end(TokenView tokens, std::size_t index) {
    const std::size_t n = tokens.size();
    std::size_t i = index;
    while (true) {
        while (i < n && is_boundary_comment(tokens[i].kind)) ++i;
        if (i >= n) return std::nullopt;
        const Token& t = tokens[i];
        switch (t.kind) {
            case TokenKind::QuotePrefix:
            case TokenKind::DatumComment:
                ++i;  // the prefix belongs to the datum after it
                continue;
            case TokenKind::String:
            case TokenKind::ByteString:
            case TokenKind::Regexp: {
                // Pieces join only while each starts where the one before it ended, so two strings
                // with a gap between them stay two data.
                std::size_t j = i + 1;
                while (j < n && is_boundary_string(tokens[j].kind) &&
                       tokens[j].start == tokens[j - 1].end)
                    ++j;
                return j;
            }
            case TokenKind::Open:
                if (!t.has_partner()) return std::nullopt;
                return static_cast<std::size_t>(t.partner) + 1;
            case TokenKind::Close:
                return std::nullopt;
            default:
                return i + 1;
        }
    }
}

// The index is not range-checked. In '(a b) the close bracket at offset 5 leads to its partner at
// 1, and the quote touching that one moves the result to 0.
std::uint64_t datum_start(TokenView tokens, std::size_t index) {
    std::size_t i = index;
    if (is_boundary_string(tokens[i].kind)) {
        while (i > 0 && is_boundary_string(tokens[i - 1].kind) &&
               tokens[i - 1].end == tokens[i].start)
            --i;
    } else if (tokens[i].kind == TokenKind::Close && tokens[i].has_partner()) {
        i = tokens[i].partner;
    }
    // Stacked prefixes are all taken in, but only while they touch; next_datum_end also accepts a
    // gap after a prefix.
    while (i > 0 && is_boundary_prefix(tokens[i - 1].kind) && tokens[i - 1].end == tokens[i].start)
        --i;
    return tokens[i].start;
}

// --- S-expression navigation ---
namespace {

bool nav_is_string_piece(TokenKind k) { return k == TokenKind::String || k == TokenKind::StringEscape; }

}  // namespace

// The binary search needs token ends in ascending order. Tokens [0,3) and [4,7) give 0 for offset
// 2 but 1 for offset 3, since a token ending at the offset counts as passed.
std::size_t token_index_at(TokenView tokens, std::uint64_t offset) {
    auto it = std::partition_point(tokens.begin(), tokens.end(),
                                   [offset](const Token& t) { return t.end <= offset; });
    return static_cast<std::size_t>(it - tokens.begin());
}

std::optional<std::uint64_t> forward_sexp(TokenView tokens, std::uint64_t offset) {
    const std::size_t n = tokens.size();
    std::size_t i = token_index_at(tokens, offset);
    if (i >= n) return std::nullopt;
    const Token& at = tokens[i];
    // Strictly inside a token, the motion ends with that token, or with the last touching piece of
    // a string. An open bracket longer than one character falls through, so its whole list is
    // crossed.
    if (at.start < offset) {
        if (nav_is_string_piece(at.kind)) {
            std::size_t j = i;
            while (j + 1 < n && nav_is_string_piece(tokens[j + 1].kind) &&
                   tokens[j + 1].start == tokens[j].end)
                ++j;
            return tokens[j].end;
        }
        if (at.kind != TokenKind::Open) return at.end;
    }
    while (i < n && is_boundary_comment(tokens[i].kind)) ++i;
    // A close bracket here ends the surrounding list, and the motion does not leave it.
    if (i >= n || tokens[i].kind == TokenKind::Close) return std::nullopt;
    auto e = next_datum_end(tokens, i);
    if (!e) return std::nullopt;
    return tokens[*e - 1].end;
}

std::optional<std::uint64_t> backward_sexp(TokenView tokens, std::uint64_t offset) {
    const std::size_t i = token_index_at(tokens, offset);
    // A close bracket is left to the walk below, which then starts from the token before it.
    if (i < tokens.size() && tokens[i].start < offset && tokens[i].kind != TokenKind::Close)
        return datum_start(tokens, i);
    // The test comes before the decrement, so the unsigned index reaches 0 and stops without
    // wrapping.
    for (std::size_t j = i; j-- > 0;) {
        const TokenKind k = tokens[j].kind;
        if (is_boundary_comment(k)) continue;
        if (k == TokenKind::Open) return std::nullopt;
        return datum_start(tokens, j);
    }
    return std::nullopt;
}

namespace {

// Walks back from `offset` over whole lists, so that each open bracket it
// meets encloses `offset`, innermost first, until `stop` holds for one;
// returns that one (or the outermost, when it holds for none). One walk
// however deep, where asking for each level in turn would look the position
// up anew each time (some 50 ms a million levels deep).
template <typename Stop>
std::optional<std::size_t> walk_enclosing(TokenView tokens, std::uint64_t offset, Stop stop) {
    std::optional<std::size_t> last;
    std::size_t j = token_index_at(tokens, offset);
    while (j > 0) {
        --j;
        const Token& t = tokens[j];
        if (t.kind == TokenKind::Open) {
            // A list whose close bracket starts exactly at the offset still encloses it: in (a),
            // offset 2 is inside and offset 3 is not.
            if (!t.has_partner() || tokens[t.partner].start >= offset) {
                last = j;
                if (stop(t)) return last;
            }
        } else if (t.kind == TokenKind::Close && t.has_partner() && t.partner < j) {
            // The check that the partner lies before j keeps the walk moving backwards, so it must
            // end.
            j = t.partner;  // skip the whole nested list
        }
    }
    return last;
}

}  // namespace

std::optional<std::size_t> enclosing_open(TokenView tokens, std::uint64_t offset) {
    return walk_enclosing(tokens, offset, [](const Token&) { return true; });
}

std::optional<std::size_t> outermost_open(TokenView tokens, std::uint64_t offset) {
    return walk_enclosing(tokens, offset, [](const Token&) { return false; });
}

bool unmatched_enclosing_open(TokenView tokens, const CharReader& chars,
                              std::uint64_t offset) {
    const auto o = walk_enclosing(tokens, offset, [](const Token& t) { return !t.has_partner(); });
    // With no unpaired bracket around, the walk hands back the outermost paired one, so the result
    // is tested again.
    if (!o || tokens[*o].has_partner()) return false;
    // A form at the start of a line counts as a new top-level one, which ends the unmatched list.
    // With "(a", a newline and "b", the b makes the answer false; indented by a space, it leaves
    // it true.
    for (std::size_t k = *o + 1; k < tokens.size() && tokens[k].start < offset; ++k) {
        const Token& t = tokens[k];
        const bool begins_line = t.start == 0 || (t.start <= chars.size() && chars[t.start - 1] == U'\n');
        if (begins_line && !is_boundary_comment(t.kind) && t.kind != TokenKind::Close) return false;
    }
    return true;
}

std::optional<std::pair<std::size_t, std::size_t>> bracket_pair_at(TokenView tokens,
                                                                   std::uint64_t offset) {
    const std::size_t i = token_index_at(tokens, offset);
    // The open bracket is tried first: in (a)(b) at offset 3, the second pair wins over the one
    // that ends there.
    if (i < tokens.size() && tokens[i].kind == TokenKind::Open && tokens[i].has_partner() &&
        tokens[i].start <= offset)
        return std::pair<std::size_t, std::size_t>{i, tokens[i].partner};
    if (i > 0 && tokens[i - 1].kind == TokenKind::Close && tokens[i - 1].has_partner() &&
        tokens[i - 1].end == offset)
        return std::pair<std::size_t, std::size_t>{tokens[i - 1].partner, i - 1};
    return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> expand_range(TokenView tokens,
                                                                    std::uint64_t start,
                                                                    std::uint64_t end) {
    using Range = std::pair<std::uint64_t, std::uint64_t>;
    const std::size_t n = tokens.size();
    const std::size_t i = token_index_at(tokens, start);
    const auto is_bracket = [](TokenKind k) { return k == TokenKind::Open || k == TokenKind::Close; };
    // A caret just behind a token, with none starting there, selects that token: in "foo bar",
    // offset 3 gives [0,3).
    if (start == end && i > 0 && tokens[i - 1].end == start && !is_bracket(tokens[i - 1].kind) &&
        !(i < n && tokens[i].start == start))
        return Range{tokens[i - 1].start, tokens[i - 1].end};
    if (i < n && tokens[i].start <= start && tokens[i].end >= end &&
        !(tokens[i].start == start && tokens[i].end == end)) {
        const Token& t = tokens[i];
        if (nav_is_string_piece(t.kind)) {
            const std::uint64_t s = datum_start(tokens, i);
            auto e = next_datum_end(tokens, token_index_at(tokens, s));
            return Range{s, e ? tokens[*e - 1].end : t.end};
        }
        if (!is_bracket(t.kind)) return Range{t.start, t.end};
    }
    std::uint64_t p = start;
    // Each pass tries the list's contents, then the list with its brackets and prefixes, then
    // moves one level out. In (a (b c)) the range [4,5) grows to [4,7), [3,8), [1,8) and [0,9)
    // over successive calls.
    for (;;) {
        auto o = enclosing_open(tokens, p);
        if (!o || !tokens[*o].has_partner()) return std::nullopt;
        const Token& open = tokens[*o];
        const Token& close = tokens[open.partner];
        const Range contents{open.end, close.start};
        const Range whole{datum_start(tokens, *o), close.end};
        const Range r{start, end};
        if (contents.first <= start && end <= contents.second && contents != r) return contents;
        if (whole.first <= start && end <= whole.second && whole != r) return whole;
        if (open.start == 0) return std::nullopt;
        p = open.start;
    }
}

std::vector<Edit> first_subform_ends(const std::vector<SelectionRange>& ranges, Document& doc) {
    TokenView tokens = doc.token_view();
    std::vector<Edit> edits;
    for (const SelectionRange& r : ranges) {
        auto f = forward_sexp(tokens, r.head);
        // A range with no datum after its head adds no edit, so the result can be shorter than the
        // input.
        if (f && *f > r.head) edits.push_back(Edit{std::string{}, r.head, *f});
    }
    return edits;
}

}  // namespace nv::sexp
