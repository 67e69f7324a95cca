// S-expression navigation: caret motions, selection expansion, bracket
// pairs and kill-datum, all read off the token array.

#include <algorithm>

#include "editor/document.h"
#include "editor/sexp.h"

namespace nv::sexp {

namespace {

bool nav_is_comment(TokenKind k) { return k == TokenKind::LineComment || k == TokenKind::BlockComment; }
bool nav_is_string_piece(TokenKind k) { return k == TokenKind::String || k == TokenKind::StringEscape; }

}  // namespace

// Past the last token the result is tokens.size(), so callers must test it before indexing.
std::size_t token_index_at(std::span<const Token> tokens, std::uint64_t offset) {
    auto it = std::partition_point(tokens.begin(), tokens.end(),
                                   [offset](const Token& t) { return t.end <= offset; });
    return static_cast<std::size_t>(it - tokens.begin());
}

// In "(a) b" from offset 0, token 0 is the open bracket and next_datum_end gives 3, so the result
// is the end of token 2, offset 3.
std::optional<std::uint64_t> forward_sexp(std::span<const Token> tokens, std::uint64_t offset) {
    const std::size_t n = tokens.size();
    std::size_t i = token_index_at(tokens, offset);
    if (i >= n) return std::nullopt;
    const Token& at = tokens[i];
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
    while (i < n && nav_is_comment(tokens[i].kind)) ++i;
    if (i >= n || tokens[i].kind == TokenKind::Close) return std::nullopt;
    auto e = next_datum_end(tokens, i);
    if (!e) return std::nullopt;
    // The index returned is one past the datum and so greater than i; subtracting one cannot wrap.
    return tokens[*e - 1].end;
}

std::optional<std::uint64_t> backward_sexp(std::span<const Token> tokens, std::uint64_t offset) {
    const std::size_t i = token_index_at(tokens, offset);
    if (i < tokens.size() && tokens[i].start < offset && tokens[i].kind != TokenKind::Close)
        return datum_start(tokens, i);
    for (std::size_t j = i; j-- > 0;) {
        const TokenKind k = tokens[j].kind;
        if (nav_is_comment(k)) continue;
        // An open bracket means nothing precedes the offset in this list, and the motion stays
        // inside it.
        if (k == TokenKind::Open) return std::nullopt;
        // For a close bracket datum_start jumps to its partner, so a list is crossed whole.
        return datum_start(tokens, j);
    }
    return std::nullopt;
}

// In (a (b) c) at offset 7, the walk starts before token 5, meets the inner close bracket at 4,
// jumps to its partner 2, passes a, and returns 0.
std::optional<std::size_t> enclosing_open(std::span<const Token> tokens, std::uint64_t offset) {
    std::size_t j = token_index_at(tokens, offset);
    while (j > 0) {
        --j;
        const Token& t = tokens[j];
        if (t.kind == TokenKind::Open) {
            if (!t.has_partner() || tokens[t.partner].start >= offset) return j;
        } else if (t.kind == TokenKind::Close && t.has_partner() && t.partner < j) {
            j = t.partner;  // skip the whole nested list
        }
    }
    return std::nullopt;
}

bool unmatched_enclosing_open(std::span<const Token> tokens, std::u32string_view chars,
                              std::uint64_t offset) {
    // Asking again from each paired bracket's own start moves one level out, because a bracket
    // does not enclose its own start. This goes on until an unpaired bracket turns up or no list
    // is left.
    auto o = enclosing_open(tokens, offset);
    while (o && tokens[*o].has_partner()) o = enclosing_open(tokens, tokens[*o].start);
    if (!o) return false;
    for (std::size_t k = *o + 1; k < tokens.size() && tokens[k].start < offset; ++k) {
        const Token& t = tokens[k];
        // Start 0 is tested first so that start - 1 cannot wrap, and the size check keeps the read
        // within chars.
        const bool begins_line = t.start == 0 || (t.start <= chars.size() && chars[t.start - 1] == U'\n');
        if (begins_line && !nav_is_comment(t.kind) && t.kind != TokenKind::Close) return false;
    }
    return true;
}

std::optional<std::pair<std::size_t, std::size_t>> bracket_pair_at(std::span<const Token> tokens,
                                                                   std::uint64_t offset) {
    // In (a) the pair {0, 2} is found at offsets 0 and 3, while offsets 1 and 2 give none.
    const std::size_t i = token_index_at(tokens, offset);
    if (i < tokens.size() && tokens[i].kind == TokenKind::Open && tokens[i].has_partner() &&
        tokens[i].start <= offset)
        return std::pair<std::size_t, std::size_t>{i, tokens[i].partner};
    if (i > 0 && tokens[i - 1].kind == TokenKind::Close && tokens[i - 1].has_partner() &&
        tokens[i - 1].end == offset)
        return std::pair<std::size_t, std::size_t>{tokens[i - 1].partner, i - 1};
    return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> expand_range(std::span<const Token> tokens,
                                                                    std::uint64_t start,
                                                                    std::uint64_t end) {
    using Range = std::pair<std::uint64_t, std::uint64_t>;
    const std::size_t n = tokens.size();
    const std::size_t i = token_index_at(tokens, start);
    const auto is_bracket = [](TokenKind k) { return k == TokenKind::Open || k == TokenKind::Close; };
    if (start == end && i > 0 && tokens[i - 1].end == start && !is_bracket(tokens[i - 1].kind) &&
        !(i < n && tokens[i].start == start))
        return Range{tokens[i - 1].start, tokens[i - 1].end};
    // A token that covers the range without equalling it is the next step up. When the two are
    // equal, the search goes on to the enclosing lists, or the selection would stop growing.
    if (i < n && tokens[i].start <= start && tokens[i].end >= end &&
        !(tokens[i].start == start && tokens[i].end == end)) {
        const Token& t = tokens[i];
        if (nav_is_string_piece(t.kind)) {
            // From any piece of a string, going back to the datum's start and then forward to its
            // end gives the whole literal, with touching prefixes included.
            const std::uint64_t s = datum_start(tokens, i);
            auto e = next_datum_end(tokens, token_index_at(tokens, s));
            return Range{s, e ? tokens[*e - 1].end : t.end};
        }
        if (!is_bracket(t.kind)) return Range{t.start, t.end};
    }
    std::uint64_t p = start;
    for (;;) {
        auto o = enclosing_open(tokens, p);
        // An unpaired bracket has no close to bound a range, so expansion stops there.
        if (!o || !tokens[*o].has_partner()) return std::nullopt;
        const Token& open = tokens[*o];
        const Token& close = tokens[open.partner];
        const Range contents{open.end, close.start};
        const Range whole{datum_start(tokens, *o), close.end};
        const Range r{start, end};
        // Comparing with the current range makes each call grow it. For a caret at offset 1 in (),
        // the contents [1,1) equal the range, so the whole list [0,2) is returned.
        if (contents.first <= start && end <= contents.second && contents != r) return contents;
        if (whole.first <= start && end <= whole.second && whole != r) return whole;
        if (open.start == 0) return std::nullopt;
        // The next search starts at this bracket's start, which lies outside its own list, so it
        // finds the next list out.
        p = open.start;
    }
}

std::vector<Edit> first_subform_ends(const std::vector<SelectionRange>& ranges, Document& doc) {
    // Relexing comes before the span is taken, so the motions read the tokens it leaves behind.
    doc.relex();
    std::span<const Token> tokens = *doc.tokens;
    std::vector<Edit> edits;
    for (const SelectionRange& r : ranges) {
        auto f = forward_sexp(tokens, r.head);
        // Only the head of each range is read, and the edits keep the order of the ranges.
        if (f && *f > r.head) edits.push_back(Edit{std::string{}, r.head, *f});
    }
    return edits;
}


}  // namespace nv::sexp
