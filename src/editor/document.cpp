#include "editor/document.h"

#include <algorithm>
#include <array>
#include <optional>

namespace nv {

Document::Document(std::string_view text) : buffer(text) { relex(); }

namespace {

// Tokens a relex window takes past the change before it looks for the
// next top-level form, on the first and on the second try.
constexpr std::size_t kWindowTail[] = {64, 4096};
// Tokens the first, structure-keeping window takes past the change.
constexpr std::size_t kNearTail = 16;
// Past this many tokens to a top-level bracket, the change is relexed in
// the token array as a whole instead.
constexpr std::size_t kLongestWalk = std::size_t{1} << 13;

bool is_string_like(TokenKind k) {
    return k == TokenKind::String || k == TokenKind::StringEscape || k == TokenKind::ByteString ||
           k == TokenKind::Regexp;
}

// Whether `t` is a later piece of the lexeme `before` belongs to (a scan
// cannot start at it).
bool continues_lexeme(const Token& before, const Token& t) {
    if (t.kind == TokenKind::StringEscape || t.kind == TokenKind::LangName) return true;
    return is_string_like(t.kind) && is_string_like(before.kind) && before.end == t.start;
}

bool is_top_level_open(const Token& t) { return t.kind == TokenKind::Open && t.depth == 0; }

bool is_comment_or_prefix(TokenKind k) {
    return k == TokenKind::LineComment || k == TokenKind::BlockComment || k == TokenKind::QuotePrefix ||
           k == TokenKind::DatumComment;
}

bool is_line_or_block_comment(TokenKind k) { return k == TokenKind::LineComment || k == TokenKind::BlockComment; }

// The innermost open bracket around the old text's offset `start`
// (size() at the top level), when no quote, quoting form or datum comment
// around `start` reaches in there: then the classes of the tokens there
// depend on the tokens of that innermost form only. Walks at most `budget`
// tokens.
std::optional<std::size_t> neutral_context(const TokenStore& store, std::uint64_t start, std::size_t budget) {
    const std::size_t n = store.size();
    // Tokens before j end at or before `start`.
    std::size_t j = store.first_ending_after(start);
    std::optional<std::size_t> innermost;
    while (j > 0) {
        if (budget-- == 0) return std::nullopt;
        --j;
        const Token t = store.at(j);
        if (t.kind == TokenKind::Close) {
            // Unpaired, it stands at the top level: nothing encloses it.
            // Paired at depth 0, nothing before it is open either.
            if (!t.has_partner() || t.depth == 0) break;
            j = t.partner;
            continue;
        }
        if (t.kind != TokenKind::Open) continue;
        if (!innermost) innermost = j;
        // An unpaired bracket is no datum, so nothing quotes through it, and
        // every bracket around it is unpaired too.
        if (!t.has_partner()) break;
        // No bracket around may be a quote's or a datum comment's datum,
        // nor a quoting form.
        std::size_t h = j + 1;
        while (h < n && is_line_or_block_comment(store.at(h).kind)) ++h;
        if (h < n && store.at(h).kind == TokenKind::Symbol && store.at(h).detail == token_detail::quote_symbol)
            return std::nullopt;
        std::size_t b = j;
        while (b > 0 && is_line_or_block_comment(store.at(b - 1).kind)) --b;
        if (b > 0 && (store.at(b - 1).kind == TokenKind::QuotePrefix || store.at(b - 1).kind == TokenKind::DatumComment))
            return std::nullopt;
        // A top-level form: nothing encloses it, so the walk need not cross
        // the forms before it.
        if (t.depth == 0) break;
    }
    return innermost.value_or(n);
}

// The class the lexer gives symbol `t` heading a form, or standing elsewhere.
HighlightClass symbol_class(const Token& t, bool heads_form) {
    Token open;
    open.kind = TokenKind::Open;
    open.detail = U'(';
    std::array<Token, 2> form{open, t};
    const std::span<Token> tokens = heads_form ? std::span<Token>(form) : std::span<Token>(form).subspan(1);
    lexer::annotate_tokens(tokens, {}, 0, tokens.size());
    return tokens.back().highlight;
}

// The last token before `index` that is not a line or block comment.
std::optional<std::size_t> significant_before(const TokenStore& store, std::size_t index) {
    while (index > 0)
        if (!is_line_or_block_comment(store.at(--index).kind)) return index;
    return std::nullopt;
}

// The first token at or after `index` that is not a line or block comment.
std::optional<std::size_t> significant_from(const TokenStore& store, std::size_t index) {
    for (; index < store.size(); ++index)
        if (!is_line_or_block_comment(store.at(index).kind)) return index;
    return std::nullopt;
}

bool is_quote_symbol(const Token& t) { return t.kind == TokenKind::Symbol && t.detail == token_detail::quote_symbol; }

// Whether a quote, quasiquote, unquote or datum comment applies to the
// datum that starts at token `index`.
bool prefixed(const TokenStore& store, std::size_t index) {
    const auto before = significant_before(store, index);
    return before && (store.at(*before).kind == TokenKind::QuotePrefix || store.at(*before).kind == TokenKind::DatumComment);
}

// Same lexeme, same place.
bool same_lexeme(const Token& a, const Token& b) {
    return a.start == b.start && a.end == b.end && a.kind == b.kind && a.closed == b.closed && a.detail == b.detail;
}

// Enclosing open brackets nested deeper than this are relexed the long way.
constexpr std::size_t kLongestChain = 512;

}  // namespace

bool Document::relex_tokens(std::uint64_t start, std::uint64_t end, std::int64_t delta) const {
    const std::size_t count = store_.size();
    const std::uint64_t text_len = buffer.rope.len_chars();
    const std::uint64_t old_end = static_cast<std::uint64_t>(static_cast<std::int64_t>(end) - delta);
    // The last token ending before the change, and the first ending after it.
    std::size_t near = start == 0 ? 0 : store_.first_ending_after(start - 1);
    near = near > 0 ? near - 1 : 0;
    const std::size_t after = store_.first_ending_after(old_end);

    // Relexes tokens [from, to) where they stand. Partners outside the
    // window are set aside and put back. With `whole_forms` (only the last
    // token paired outside) a changed structure is annotated inside it;
    // otherwise only a kept structure is taken.
    auto try_window = [&](std::size_t from, std::size_t to, bool whole_forms) -> std::optional<bool> {
        const bool reaches_end = to == count;
        const std::uint64_t cut =
            reaches_end ? text_len : static_cast<std::uint64_t>(static_cast<std::int64_t>(store_.at(to).start) + delta);
        // The window's text from the rope, its tokens counted from its start.
        const std::uint64_t base = from == 0 ? 0 : store_.at(from).start;
        // A window that may fail is read in place; the gap moves only to
        // put a result back.
        std::vector<Token> window;
        window.reserve(to - from);
        for (std::size_t k = from; k < to; ++k) window.push_back(store_.at(k));
        std::vector<std::size_t> set_aside;
        for (std::size_t j = 0; j < window.size(); ++j) {
            Token& t = window[j];
            t.start -= base;
            t.end -= base;
            if (!t.has_partner()) continue;
            if (t.partner >= from && t.partner < to) {
                t.partner -= static_cast<std::uint32_t>(from);
            } else {
                set_aside.push_back(j);
                t.partner = Token::no_partner;
            }
        }
        if (whole_forms && !set_aside.empty() && (set_aside.size() > 1 || set_aside[0] + 1 != window.size()))
            return std::nullopt;
        const std::u32string text = buffer.rope.slice_chars(base, cut);
        const std::optional<bool> same =
            lexer::relex_window(window, text, start - base, end - base, delta, reaches_end);
        if (!same || (!*same && !whole_forms)) return std::nullopt;
        for (Token& t : window) {
            t.start += base;
            t.end += base;
            if (t.has_partner()) t.partner += static_cast<std::uint32_t>(from);
        }
        store_.move_gap(to);
        // Partners outside go back as the store keeps them. A kept structure
        // keeps every index; a changed one left the last token as it was.
        for (const std::size_t j : set_aside)
            window[*same ? j : window.size() - 1].partner = store_.stored_head(from + j).partner;
        store_.replace_head_end(from, window, text_len);
        // The last token's partner still names it by its old index; moving
        // the token over the gap links the partner to it again.
        if (!set_aside.empty() && !*same) store_.move_gap(from + window.size() - 1);
        return same;
    };

    // Most keystrokes keep the structure: a few tokens around the change,
    // from the start of the lexeme the change is in.
    std::size_t from = near;
    while (from > 0 && continues_lexeme(store_.at(from - 1), store_.at(from))) --from;
    if (const auto same = try_window(from, std::min(count, after + kNearTail), false)) return *same;
    if (const auto same = relex_bracket(start, end, delta, from)) return *same;

    const std::optional<std::size_t> context = neutral_context(store_, start, kLongestWalk);

    // A change that adds or removes tokens other than brackets and quotes:
    // the few tokens around it are relexed and classed again.
    if (context && count > 0) {
        std::size_t flat_from = near;
        for (int back = 0; back < 4 && flat_from > 0; ++back) --flat_from;
        while (flat_from > 0 && continues_lexeme(store_.at(flat_from - 1), store_.at(flat_from))) --flat_from;
        const std::size_t to = std::min(count, after + kNearTail);
        const bool reaches_end = to == count;
        const std::uint64_t base = flat_from == 0 ? 0 : store_.at(flat_from).start;
        const std::uint64_t cut =
            reaches_end ? text_len : static_cast<std::uint64_t>(static_cast<std::int64_t>(store_.at(to).start) + delta);
        std::vector<Token> window;
        window.reserve(to - flat_from);
        // Brackets paired outside the window, by their place in it.
        std::vector<std::size_t> set_aside;
        for (std::size_t k = flat_from; k < to; ++k) {
            Token t = store_.at(k);
            t.start -= base;
            t.end -= base;
            if (t.has_partner()) {
                if (t.partner >= flat_from && t.partner < to) {
                    t.partner -= static_cast<std::uint32_t>(flat_from);
                } else {
                    set_aside.push_back(k - flat_from);
                    t.partner = Token::no_partner;
                }
            }
            window.push_back(t);
        }
        const std::u32string text = buffer.rope.slice_chars(base, cut);
        if (const auto same = lexer::relex_flat(window, text, start - base, end - base, delta, reaches_end)) {
            const std::int64_t moved = static_cast<std::int64_t>(window.size()) - static_cast<std::int64_t>(to - flat_from);
            for (Token& t : window) {
                t.start += base;
                t.end += base;
                if (t.has_partner()) t.partner += static_cast<std::uint32_t>(flat_from);
            }
            store_.move_gap(to);
            // A bracket paired outside sits before the change, or after it
            // moved by the count of tokens gained.
            std::vector<std::size_t> relink;
            for (const std::size_t j : set_aside) {
                const Token old = store_.stored_head(flat_from + j);
                const std::size_t now = old.start < start ? j : static_cast<std::size_t>(static_cast<std::int64_t>(j) + moved);
                window[now].partner = old.partner;
                relink.push_back(flat_from + now);
            }
            store_.replace_head_end(flat_from, window, text_len);
            for (const std::size_t k : relink) store_.link_partner_back(k);
            return *same;
        }
    }

    // A change inside one form that stays one balanced form: only that form
    // is relexed and annotated, however long the top-level form around it.
    if (context && *context < count && store_.at(*context).has_partner() &&
        store_.at(store_.at(*context).partner).start >= old_end) {
        const auto o = context;
        const Token open = store_.at(*o);
        const std::size_t to = std::size_t{open.partner} + 1;
        const std::uint64_t base = open.start;
        std::vector<Token> window;
        window.reserve(to - *o);
        for (std::size_t k = *o; k < to; ++k) {
            Token t = store_.at(k);
            t.start -= base;
            t.end -= base;
            if (t.has_partner()) t.partner -= static_cast<std::uint32_t>(*o);
            window.push_back(t);
        }
        const std::uint64_t cut = static_cast<std::uint64_t>(static_cast<std::int64_t>(window.back().end + base) + delta);
        const std::u32string text = buffer.rope.slice_chars(base, cut);
        if (const auto same = lexer::relex_form(window, text, start - base, end - base, delta, open.depth)) {
            for (Token& t : window) {
                t.start += base;
                t.end += base;
                if (t.has_partner()) t.partner += static_cast<std::uint32_t>(*o);
            }
            // Nothing outside pairs with a token inside, so no partner
            // outside changes.
            store_.move_gap(to);
            store_.replace_head_end(*o, window, text_len);
            return *same;
        }
    }

    // Whole top-level forms: from a top-level open bracket before the change
    // (with the comments and prefixes before it) to one after it, which is
    // where annotating stops. No other partner crosses the edges.
    from = near;
    std::size_t walked = 0;
    while (from > 0 && !is_top_level_open(store_.at(from)) && walked <= kLongestWalk) --from, ++walked;
    while (from > 0 && is_comment_or_prefix(store_.at(from - 1).kind)) --from;
    for (const std::size_t tail : kWindowTail) {
        if (walked > kLongestWalk) break;
        std::size_t to = std::min(count, after + tail);
        std::size_t ahead = 0;
        while (to < count && !is_top_level_open(store_.at(to)) && ahead <= kLongestWalk) ++to, ++ahead;
        if (ahead > kLongestWalk || 2 * (to - from) > count) break;
        if (const auto same = try_window(from, std::min(count, to + 1), true)) return *same;
    }

    // The change reaches far: relex from that top-level form to the end, or
    // every token when none was found near, as one array, then pack it again.
    if (walked <= kLongestWalk)
        if (const auto same = try_window(from, count, true)) return *same;
    const std::u32string text = buffer.rope.to_chars();
    std::vector<Token> all = store_.to_vector();
    const bool same = lexer::relex_range(all, text, start, end, delta);
    store_.assign(all, text_len);
    return same;
}

// One bracket typed or deleted, every other token kept as it was. Only the
// open brackets around the change (the store's bracket counts find each
// without walking the forms between) and the close brackets that close
// them change partner, each by one place; depths between the change and the
// close bracket where the nesting agrees again move by one, which up to the
// end of the text is one change of the tail's depth base; and the symbol
// after the bracket is classed again. Left to the linear paths: a bracket
// whose datum, or a form around it, is quoted, quasiquoted, unquoted or
// commented out with "#;" (the data those cover change extent); a form
// around it or its own named by `quote`; strings that touch across it (they
// stop or start being one datum); nesting that may saturate depths, or
// deeper than kLongestChain forms.
std::optional<bool> Document::relex_bracket(std::uint64_t start, std::uint64_t end, std::int64_t delta,
                                            std::size_t from) const {
    const std::size_t count = store_.size();
    const std::uint64_t text_len = buffer.rope.len_chars();
    const std::uint64_t old_end = static_cast<std::uint64_t>(static_cast<std::int64_t>(end) - delta);
    // The bracket is among the characters typed or the tokens deleted.
    auto is_bracket_char = [](char32_t c) {
        return c == U'(' || c == U')' || c == U'[' || c == U']' || c == U'{' || c == U'}';
    };
    bool bracket_near = false;
    if (end > start && end - start <= kNearTail)
        bracket_near = std::ranges::any_of(buffer.rope.slice_chars(start, end), is_bracket_char);
    for (std::size_t j = store_.first_ending_after(start); !bracket_near && j < count; ++j) {
        const Token t = store_.at(j);
        if (t.start >= old_end) break;
        bracket_near = t.kind == TokenKind::Open || t.kind == TokenKind::Close;
    }
    if (!bracket_near) return std::nullopt;
    const std::size_t after = store_.first_ending_after(old_end);
    const std::size_t to = std::min(count, after + kNearTail);
    // Scan the new text from the lexeme the change starts in until a token
    // past the change is an old one, moved, that began a scan of its own.
    const std::uint64_t base = from < count ? std::min(store_.at(from).start, start) : start;
    const std::uint64_t cut =
        to == count ? text_len : static_cast<std::uint64_t>(static_cast<std::int64_t>(store_.at(to).start) + delta);
    if (base > cut) return std::nullopt;
    const std::u32string text = buffer.rope.slice_chars(base, cut);
    auto moved = [&](Token t) {
        if (t.start >= old_end) {
            t.start = static_cast<std::uint64_t>(static_cast<std::int64_t>(t.start) + delta);
            t.end = static_cast<std::uint64_t>(static_cast<std::int64_t>(t.end) + delta);
        }
        return t;
    };
    Lexer lx(text, 0);
    std::size_t synced = count;
    for (std::size_t o = from;;) {
        const std::size_t before = lx.tokens().size();
        if (!lx.next_token()) break;
        Token t = lx.tokens()[before];
        t.start += base;
        t.end += base;
        if (t.start < end) continue;
        while (o < to && moved(store_.at(o)).start < t.start) ++o;
        // Past the last old token of the window only the text's end can follow.
        if (o >= to) {
            if (to == count) continue;
            break;
        }
        const Token old = store_.at(o);
        if (old.start >= old_end && same_lexeme(moved(old), t) &&
            (o == 0 || !continues_lexeme(store_.at(o - 1), old))) {
            lx.tokens().resize(before);
            synced = o;
            break;
        }
    }
    if (synced == count && to != count) return std::nullopt;
    std::vector<Token> fresh = lx.take_tokens();
    for (Token& t : fresh) t.start += base, t.end += base;

    // Old tokens [from, synced) against the fresh ones: the same but for
    // one bracket.
    const std::size_t old_n = synced - from;
    std::size_t p = 0, q = 0;
    while (p < std::min(old_n, fresh.size()) && store_.at(from + p).end <= start &&
           same_lexeme(store_.at(from + p), fresh[p]))
        ++p;
    while (q < std::min(old_n, fresh.size()) - p && store_.at(synced - 1 - q).start >= old_end &&
           same_lexeme(moved(store_.at(synced - 1 - q)), fresh[fresh.size() - 1 - q]))
        ++q;
    const bool inserted = fresh.size() == p + q + 1 && old_n == p + q;
    const bool removed = old_n == p + q + 1 && fresh.size() == p + q;
    if (!inserted && !removed) return std::nullopt;
    const std::size_t k = from + p;
    const Token bracket = inserted ? fresh[p] : store_.at(k);
    if (bracket.kind != TokenKind::Open && bracket.kind != TokenKind::Close) return std::nullopt;
    const bool open = bracket.kind == TokenKind::Open;

    // What could reach far: a quote or datum comment on the datum the
    // bracket starts or on any form around it, a form named by `quote`,
    // strings that touch across the bracket, and depths that saturate.
    if (store_.nesting_bound() + 1 >= 0xFFFF || prefixed(store_, k)) return std::nullopt;
    const std::size_t next_old = inserted ? k : k + 1;
    if (next_old < count) {
        const auto next = significant_from(store_, next_old);
        if (next && is_quote_symbol(store_.at(*next))) return std::nullopt;
        if (k > 0 && is_string_like(store_.at(k - 1).kind) && is_string_like(store_.at(next_old).kind))
            return std::nullopt;
    }
    std::vector<std::size_t> chain;
    for (auto c = store_.open_around(k); c; c = store_.open_around(*c)) {
        if (chain.size() == kLongestChain || prefixed(store_, *c)) return std::nullopt;
        chain.push_back(*c);
    }
    for (const std::size_t c : chain) {
        const auto head = significant_from(store_, c + 1);
        if (head && is_quote_symbol(store_.at(*head))) return std::nullopt;
    }

    // The bracket goes in or out at the gap; every other token keeps its
    // place relative to the gap's side.
    const std::uint32_t old_partner = removed ? store_.at(k).partner : Token::no_partner;
    if (inserted) {
        store_.move_gap(k);
        Token b = bracket;
        b.partner = Token::no_partner;
        store_.replace_head_end(k, std::span(&b, 1), text_len);
    } else {
        store_.move_gap(k + 1);
        store_.replace_head_end(k, {}, text_len);
    }
    // Tokens past the gap: the old ones, one index further or nearer.
    const std::size_t gap = store_.gap();
    auto now = [&](std::uint32_t old_index) -> std::size_t {
        return old_index < k ? old_index : inserted ? old_index + 1 : old_index - 1;
    };

    // Open brackets A and the close brackets E that close what is open at
    // the bracket, in order: A[i] pairs with E[i], the rest stand alone.
    // Only these change partner.
    std::vector<std::size_t> a, e;
    auto closes_of = [&](std::size_t skip, bool up_to_stray) {
        bool all = true;
        for (std::size_t i = skip; i < chain.size(); ++i) {
            const Token c = store_.at(chain[i]);
            if (!c.has_partner()) {
                all = false;
                break;
            }
            e.push_back(c.partner);
        }
        if (all && up_to_stray)
            if (const auto u = store_.first_close_below(e.empty() ? gap : e.back() + 1)) e.push_back(*u);
    };
    int shift = 0;
    if (inserted && open) {
        a.push_back(k);
        a.insert(a.end(), chain.begin(), chain.end());
        closes_of(0, true);
        shift = 1;
    } else if (inserted) {
        a = chain;
        e.push_back(k);
        closes_of(0, false);
        shift = -1;
    } else if (open) {
        a = chain;
        if (old_partner != Token::no_partner) {
            e.push_back(now(old_partner));
            closes_of(0, false);
        }
        shift = -1;
    } else if (old_partner != Token::no_partner) {
        a = chain;
        closes_of(1, true);
        shift = 1;
    }

    // Depths between the bracket and the close bracket where the nesting
    // agrees again (the first to stand alone, or the stray one a pair now
    // takes) move by one; to the end that is one change of the tail's base.
    if (shift != 0) {
        const std::size_t agree = shift > 0 ? (e.size() == a.size() && !e.empty() ? e.back() : count + 1)
                                            : (e.size() > a.size() ? e[a.size()] : count + 1);
        store_.shift_depths(gap, std::min(agree, store_.size()), shift);
    }
    for (std::size_t i = 0; i < std::max(a.size(), e.size()); ++i) {
        if (i < a.size() && i < e.size()) {
            const Token o = store_.at(a[i]);
            const Token c = store_.at(e[i]);
            const char32_t expected = o.detail == U'[' ? U']' : o.detail == U'{' ? U'}' : U')';
            const bool mismatch = c.detail != expected;
            const HighlightClass h = mismatch ? HighlightClass::Error : HighlightClass::Bracket;
            const std::uint16_t depth = a[i] == k && inserted ? static_cast<std::uint16_t>(chain.size()) : o.depth;
            store_.set_pairing(a[i], static_cast<std::uint32_t>(e[i]), mismatch, h, depth);
            store_.set_pairing(e[i], static_cast<std::uint32_t>(a[i]), mismatch, h, depth);
        } else if (i < a.size()) {
            const Token o = store_.at(a[i]);
            const std::uint16_t depth = a[i] == k && inserted ? static_cast<std::uint16_t>(chain.size()) : o.depth;
            store_.set_pairing(a[i], Token::no_partner, true, HighlightClass::Error, depth);
        } else {
            store_.set_pairing(e[i], Token::no_partner, true, HighlightClass::Error, 0);
        }
    }

    // The symbol after the bracket may now head a form, or no longer.
    if (const auto next = significant_from(store_, gap); next && store_.at(*next).kind == TokenKind::Symbol) {
        const auto before = significant_before(store_, *next);
        store_.set_highlight(*next, symbol_class(store_.at(*next), before && store_.at(*before).kind == TokenKind::Open));
    }
    return false;
}

namespace {

// Moves a position through one change [start, old_end) -> new_len.
std::uint64_t shift_through(std::uint64_t p, const TextChange& c) {
    if (p < c.start) return p;
    if (p < c.old_end) return c.start + c.new_len;
    return p + c.start + c.new_len - c.old_end;
}

}  // namespace

std::vector<TextChange> Document::take_view_changes() {
    relex_if_stale();
    std::vector<TextChange> taken = std::move(view_changes_);
    view_changes_.clear();
    return taken;
}

void Document::relex() const {
    if (lexed_revision_ == buffer.revision) return;
    std::vector<TextChange> pending = std::move(buffer.changes);
    buffer.changes.clear();
    view_changes_.insert(view_changes_.end(), pending.begin(), pending.end());
    const std::size_t n = pending.size();
    // A copy of an earlier text is of no use to anyone now.
    std::u32string().swap(chars_);
    chars_revision_ = kNoRevision;

    const std::uint64_t len = buffer.rope.len_chars();
    if (len > TokenStore::kMaxTextLen) {
        // Too long for the packed tokens: the text stays unlexed.
        store_.assign({}, len);
        lexed_revision_ = buffer.revision;
        return;
    }
    if (lexed_revision_ == kNoRevision || n == 0 || n > kMaxIncrementalChanges || store_.refused()) {
        const std::u32string text = buffer.rope.to_chars();
        store_.assign(lexer::lex(text), text.size());
        lexed_revision_ = buffer.revision;
        return;
    }

    const std::uint64_t old_len = store_.text_len();
    std::optional<std::uint64_t> dirty_start;
    std::uint64_t dirty_end = 0;
    for (const TextChange& c : pending) {
        const std::int64_t delta_c = static_cast<std::int64_t>(c.start + c.new_len) -
                                     static_cast<std::int64_t>(c.old_end);
        if (!dirty_start) {
            dirty_start = c.start;
        } else if (*dirty_start >= c.old_end) {
            dirty_start = static_cast<std::uint64_t>(static_cast<std::int64_t>(*dirty_start) + delta_c);
        }
        dirty_start = std::min(*dirty_start, c.start);
        if (dirty_end >= c.old_end)
            dirty_end = static_cast<std::uint64_t>(static_cast<std::int64_t>(dirty_end) + delta_c);
        else if (dirty_end > c.start)
            dirty_end = c.start + c.new_len;
        dirty_end = std::max(dirty_end, c.start + c.new_len);
    }
    const std::int64_t delta =
        static_cast<std::int64_t>(buffer.rope.len_chars()) - static_cast<std::int64_t>(old_len);

    const bool same_structure = relex_tokens(*dirty_start, dirty_end, delta);

    if (n == 1 && same_structure && outline_cache && outline_revision == lexed_revision_) {
        const TextChange& c = pending.front();
        const bool touches = std::any_of(outline_spans.begin(), outline_spans.end(), [&](const OutlineSpan& s) {
            return c.old_end >= s.first && c.start <= s.second;
        });
        if (!touches) {
            if (outline_cache.use_count() > 1)
                outline_cache = std::make_shared<std::vector<OutlineItem>>(*outline_cache);
            for (OutlineItem& item : *outline_cache) {
                item.start = shift_through(item.start, c);
                item.name_start = shift_through(item.name_start, c);
            }
            for (OutlineSpan& s : outline_spans) {
                s.first = shift_through(s.first, c);
                s.second = shift_through(s.second, c);
            }
            outline_revision = buffer.revision;
        }
    }
    lexed_revision_ = buffer.revision;
}

}  // namespace nv
