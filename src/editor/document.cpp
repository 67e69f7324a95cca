#include "editor/document.h"

#include <algorithm>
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
// Splices kept for the token array before it is rebuilt whole instead.
constexpr std::size_t kMostSplices = 16;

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

}  // namespace

bool Document::relex_tokens(std::uint64_t start, std::uint64_t end, std::int64_t delta) const {
    const std::size_t count = store_.size();
    const std::uint64_t text_len = buffer.rope.len_chars();
    const std::uint64_t old_end = static_cast<std::uint64_t>(static_cast<std::int64_t>(end) - delta);
    // The last token ending before the change, and the first ending after it.
    std::size_t near = start == 0 ? 0 : store_.first_ending_after(start - 1);
    near = near > 0 ? near - 1 : 0;
    const std::size_t after = store_.first_ending_after(old_end);

    // Notes for the token array that tokens [from, to) became `fresh_count`
    // tokens, now in the store from `from` on.
    auto record_splice = [&](std::size_t from, std::size_t to, std::size_t fresh_count) {
        if (!array_rebuild_ && splices_.size() >= kMostSplices) {
            array_rebuild_ = true;
            splices_.clear();
        }
        if (!array_rebuild_) {
            TokenSplice splice{from, to, delta, {}};
            splice.fresh.reserve(fresh_count);
            for (std::size_t k = from; k < from + fresh_count; ++k) splice.fresh.push_back(store_.at(k));
            splices_.push_back(std::move(splice));
        }
        array_stale_ = true;
    };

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
        const std::span<const Token> stored = store_.head();
        for (const std::size_t j : set_aside) window[*same ? j : window.size() - 1].partner = stored[from + j].partner;
        store_.replace_head_end(from, window, text_len);
        // The last token's partner still names it by its old index; moving
        // the token over the gap links the partner to it again.
        if (!set_aside.empty() && !*same) store_.move_gap(from + window.size() - 1);
        record_splice(from, to, window.size());
        return same;
    };

    // Most keystrokes keep the structure: a few tokens around the change,
    // from the start of the lexeme the change is in.
    std::size_t from = near;
    while (from > 0 && continues_lexeme(store_.at(from - 1), store_.at(from))) --from;
    if (const auto same = try_window(from, std::min(count, after + kNearTail), false)) return *same;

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
            const std::span<const Token> stored = store_.head();
            std::vector<std::size_t> relink;
            for (const std::size_t j : set_aside) {
                const Token& old = stored[flat_from + j];
                const std::size_t now = old.start < start ? j : static_cast<std::size_t>(static_cast<std::int64_t>(j) + moved);
                window[now].partner = old.partner;
                relink.push_back(flat_from + now);
            }
            store_.replace_head_end(flat_from, window, text_len);
            for (const std::size_t k : relink) store_.link_partner_back(k);
            record_splice(flat_from, to, window.size());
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
            record_splice(*o, to, window.size());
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

    // The change reaches far, or its form is long: relex the store's tokens
    // in place, as one array. Copying millions of tokens costs more than
    // relexing them, so the token array is rebuilt only when a reader asks.
    const std::u32string text = buffer.rope.to_chars();
    const bool same = lexer::relex_range(store_.whole(), text, start, end, delta);
    store_.set_text_len(text_len);
    splices_.clear();
    array_stale_ = true;
    array_rebuild_ = true;
    return same;
}

void Document::update_token_array() const {
    if (tokens_.use_count() > 1) {
        tokens_ = std::make_shared<std::vector<Token>>(store_.to_vector());
    } else if (array_rebuild_) {
        store_.copy_to(*tokens_);
    } else {
        std::vector<Token>& v = *tokens_;
        for (const TokenSplice& sp : splices_) {
            const auto at = v.begin() + static_cast<std::ptrdiff_t>(sp.from);
            const std::size_t replaced = sp.old_to - sp.from;
            const std::int64_t moved =
                static_cast<std::int64_t>(sp.fresh.size()) - static_cast<std::int64_t>(replaced);
            if (sp.fresh.size() > replaced)
                v.insert(at + static_cast<std::ptrdiff_t>(replaced), sp.fresh.size() - replaced, Token{});
            else if (sp.fresh.size() < replaced)
                v.erase(at + static_cast<std::ptrdiff_t>(sp.fresh.size()), at + static_cast<std::ptrdiff_t>(replaced));
            std::ranges::copy(sp.fresh, v.begin() + static_cast<std::ptrdiff_t>(sp.from));
            // A partner past the window moves with it; a partner inside it
            // is linked again from the fresh tokens, which hold final indexes.
            auto renumber = [&](Token& t) {
                if (t.has_partner() && t.partner >= sp.old_to)
                    t.partner = static_cast<std::uint32_t>(static_cast<std::int64_t>(t.partner) + moved);
            };
            if (moved != 0)
                for (std::size_t k = 0; k < sp.from; ++k) renumber(v[k]);
            for (std::size_t k = sp.from + sp.fresh.size(); k < v.size(); ++k) {
                Token& t = v[k];
                t.start = static_cast<std::uint64_t>(static_cast<std::int64_t>(t.start) + sp.delta);
                t.end = static_cast<std::uint64_t>(static_cast<std::int64_t>(t.end) + sp.delta);
                renumber(t);
            }
            for (std::size_t j = 0; j < sp.fresh.size(); ++j) {
                const Token& t = sp.fresh[j];
                if (t.has_partner() && (t.partner < sp.from || t.partner >= sp.from + sp.fresh.size()))
                    v[t.partner].partner = static_cast<std::uint32_t>(sp.from + j);
            }
        }
    }
    splices_.clear();
    array_stale_ = false;
    array_rebuild_ = false;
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

    if (lexed_revision_ == kNoRevision || n == 0 || n > kMaxIncrementalChanges) {
        const std::u32string text = buffer.rope.to_chars();
        store_.assign(lexer::lex(text), text.size());
        // A new array, so holders of the old one see it was replaced.
        tokens_ = std::make_shared<std::vector<Token>>();
        splices_.clear();
        array_stale_ = true;
        array_rebuild_ = true;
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
