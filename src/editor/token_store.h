#pragma once

// The tokens of one text, stored packed so that an edit costs time in
// proportion to the tokens it touches, not to the tokens after it, and a
// token costs 16 bytes.
//
// Layout: a gapped array held as two vectors of packed tokens. The head
// holds tokens [0, head_size) in order: start as a plain offset, partner
// as a plain token index. The tail holds the tokens after the gap in
// reverse order (the token right after the gap is the last element), each
// stored relative to the end:
// - its start as text_len - start, so a change of the text's length before
//   the tail moves every tail token at once;
// - a partner inside the tail as kTailPartner | its tail position, so a
//   change of the head's token count renumbers every tail token at once;
// - a bracket's depth less tail_depth_, so one more or one fewer bracket
//   open at the gap changes every later depth at once.
// A partner in the head is its plain index. Moving the gap by one token
// re-encodes that token and its partner only.
//
// A packed token: start, length, partner, and one word holding kind (5
// bits), class (5), mismatch and closed flags, detail (4) and depth (16).
// A bracket's detail is its character, one of ( [ { ) ] }, stored as a code
// of 8 to 13; any other token's detail is a code below 8.
//
// Balance summaries: for each run of kChunk stored tokens (in the head and
// in the tail alike, so a run never straddles the gap) the count of open
// brackets less close brackets and the lowest running count from the run's
// start, in text order. They find the open bracket around a token and the
// first close bracket that takes the count below a level by skipping whole
// runs. They are brought up to date lazily, from the lowest run an edit
// touched.
//
// Limits: offsets are 32-bit, and a partner's top bit marks the tail, so a
// text of more than kMaxTextLen characters or kMaxTokens tokens is refused:
// the store then holds no tokens (`refused()`), and the text reads as one
// unlexed stretch until it fits again.
//
// Invariants: the tokens read through `at` are the lexer's tokens of the
// current text; a partner never names the token itself.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "editor/lexer.h"

namespace nv {

class TokenStore {
public:
    static constexpr std::uint32_t kTailPartner = 0x80000000u;
    static constexpr std::uint64_t kMaxTextLen = 0xFFFFFFFFu;
    static constexpr std::size_t kMaxTokens = kTailPartner - 1;
    static constexpr std::size_t kChunk = 256;
    // Bytes a stored token takes.
    static constexpr std::size_t kPackedSize = 16;

    std::size_t size() const { return head_.size() + tail_.size(); }
    bool empty() const { return head_.empty() && tail_.empty(); }
    std::uint64_t text_len() const { return text_len_; }
    std::size_t gap() const { return head_.size(); }
    bool refused() const { return refused_; }

    // Token `i` (< size()) with its offsets, partner and depth decoded.
    Token at(std::size_t i) const {
        if (i < head_.size()) [[likely]] {
            Token t = unpack(head_[i]);
            t.partner = decode_partner(t.partner);
            return t;
        }
        return decode_tail(tail_.size() - 1 - (i - head_.size()));
    }
    // Head token `i` (< gap()) as stored: offsets plain, a partner after the
    // gap still encoded (kTailPartner set).
    Token stored_head(std::size_t i) const { return unpack(head_[i]); }

    // Replaces everything: `tokens` of a text of `text_len` characters.
    // Refuses (holding no tokens) past the limits.
    void assign(std::span<const Token> tokens, std::uint64_t text_len);
    // All tokens decoded, in order.
    std::vector<Token> to_vector() const;

    // Moves the gap to just before token `index` (<= size()), so tokens
    // [0, index) are plain.
    void move_gap(std::size_t index);
    // Puts `fresh` (plain tokens, partners as final indexes, or encoded as
    // stored_head gives them) in place of the head's tokens [from, gap()),
    // and records the text's new length. Every partner of the replaced and
    // the fresh tokens must lie in [from, gap()), resp. among the fresh
    // tokens, unless carried as stored.
    void replace_head_end(std::size_t from, std::span<const Token> fresh, std::uint64_t new_text_len);
    void set_text_len(std::uint64_t text_len) { text_len_ = text_len; }

    // Points the partner of token `index` back at it, after the token moved.
    void link_partner_back(std::size_t index);
    // Sets the pairing of token `index`: partner (a plain index, or
    // no_partner), mismatch flag, class and depth.
    void set_pairing(std::size_t index, std::uint32_t partner, bool mismatch, HighlightClass highlight,
                     std::uint16_t depth);
    // Sets the class of token `index`.
    void set_highlight(std::size_t index, HighlightClass highlight);
    // Adds `by` to the depth of every bracket in [from, to), from >= gap().
    // Up to the end, that is one change of the tail's base.
    void shift_depths(std::size_t from, std::size_t to, int by);

    // Index of the first token whose end is after `offset` (size() if none).
    std::size_t first_ending_after(std::uint64_t offset) const;

    // The innermost open bracket before token `index` that no close bracket
    // before `index` pairs with, by bracket counts alone; none at the top
    // level.
    std::optional<std::size_t> open_around(std::size_t index) const;
    // The first close bracket at or after `from` that takes the count of
    // open brackets, counted from `from`, below zero: the first one closing
    // what was open before `from`.
    std::optional<std::size_t> first_close_below(std::size_t from) const;
    // At least the deepest nesting of brackets anywhere: the highest
    // running count of open brackets less close brackets, less the lowest.
    std::size_t nesting_bound() const;

private:
    struct Packed {
        std::uint32_t start = 0;
        std::uint32_t length = 0;
        std::uint32_t partner = Token::no_partner;
        std::uint32_t bits = 0;
    };
    static_assert(sizeof(Packed) == kPackedSize);
    // Open brackets less close brackets over a run, and the lowest and
    // highest running counts from its start (0 for the empty prefix).
    struct Balance {
        std::int32_t net = 0;
        std::int32_t low = 0;
        std::int32_t high = 0;
    };

    // The word's fields: kind 0-4, class 5-9, mismatch 10, closed 11, detail 12-15, depth 16-31.
    static constexpr std::uint32_t kMismatchBit = 1u << 10;
    static constexpr std::uint32_t kClosedBit = 1u << 11;
    static constexpr int kDetailShift = 12;
    static constexpr int kDepthShift = 16;
    // Detail codes 8 to 13 stand for these bracket characters.
    static constexpr char32_t kBracketDetail[] = {U'(', U'[', U'{', U')', U']', U'}'};
    static constexpr std::uint32_t kFirstBracketCode = 8;

    static std::uint32_t detail_code(std::uint32_t detail) {
        if (detail < kFirstBracketCode) return detail;
        for (std::uint32_t k = 0; k < std::size(kBracketDetail); ++k)
            if (kBracketDetail[k] == detail) return kFirstBracketCode + k;
        return 0;
    }
    static Packed pack(const Token& t) {
        return Packed{static_cast<std::uint32_t>(t.start), static_cast<std::uint32_t>(t.end - t.start), t.partner,
                      static_cast<std::uint32_t>(t.kind) | static_cast<std::uint32_t>(t.highlight) << 5 |
                          (t.mismatch ? kMismatchBit : 0) | (t.closed ? kClosedBit : 0) |
                          detail_code(t.detail) << kDetailShift | std::uint32_t{t.depth} << kDepthShift};
    }
    static Token unpack(const Packed& p) {
        Token t;
        t.start = p.start;
        t.end = std::uint64_t{p.start} + p.length;
        t.partner = p.partner;
        t.kind = static_cast<TokenKind>(p.bits & 0x1F);
        t.highlight = static_cast<HighlightClass>(p.bits >> 5 & 0x1F);
        t.mismatch = (p.bits & kMismatchBit) != 0;
        t.closed = (p.bits & kClosedBit) != 0;
        const std::uint32_t code = p.bits >> kDetailShift & 0xF;
        t.detail = code < kFirstBracketCode ? code : static_cast<std::uint32_t>(kBracketDetail[code - kFirstBracketCode]);
        t.depth = static_cast<std::uint16_t>(p.bits >> kDepthShift);
        return t;
    }
    static int bracket_step(const Packed& p) {
        const auto kind = static_cast<TokenKind>(p.bits & 0x1F);
        return kind == TokenKind::Open ? 1 : kind == TokenKind::Close ? -1 : 0;
    }

    Token decode_tail(std::size_t k) const;
    std::uint32_t decode_partner(std::uint32_t stored) const {
        if (stored == Token::no_partner || !(stored & kTailPartner)) return stored;
        return static_cast<std::uint32_t>(size() - 1 - (stored & ~kTailPartner));
    }
    std::uint32_t encode_partner(std::size_t index) const {
        return index < head_.size() ? static_cast<std::uint32_t>(index)
                                    : kTailPartner | static_cast<std::uint32_t>(size() - 1 - index);
    }
    Packed& packed(std::size_t index) {
        return index < head_.size() ? head_[index] : tail_[size() - 1 - index];
    }
    void set_partner_of(std::size_t index, std::uint32_t stored);
    void refresh_balance() const;
    void touch_head(std::size_t n) { head_valid_ = std::min(head_valid_, n); }
    void touch_tail(std::size_t n) { tail_valid_ = std::min(tail_valid_, n); }

    std::vector<Packed> head_;
    std::vector<Packed> tail_;
    std::uint64_t text_len_ = 0;
    std::uint16_t tail_depth_ = 0;
    bool refused_ = false;
    // Balance per run of head_ and tail_ entries; runs below *_valid_ / kChunk are current.
    mutable std::vector<Balance> head_balance_;
    mutable std::vector<Balance> tail_balance_;
    mutable std::size_t head_valid_ = 0;
    mutable std::size_t tail_valid_ = 0;
};

// A read-only sequence of tokens: either a plain array or a TokenStore.
// Elements are read by value; iterating and indexing never copy the tokens.
class TokenView {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = Token;
        using difference_type = std::ptrdiff_t;
        using reference = Token;
        using pointer = void;

        iterator() = default;
        iterator(const TokenView& view, std::size_t i) : plain_(view.plain_.data()), store_(view.store_), i_(i) {}
        // A token read by value, for it->field.
        struct Arrow {
            Token token;
            const Token* operator->() const { return &token; }
        };

        Token operator*() const { return store_ ? store_->at(i_) : plain_[i_]; }
        Arrow operator->() const { return Arrow{**this}; }
        Token operator[](difference_type d) const { return *(*this + d); }
        iterator& operator++() { ++i_; return *this; }
        iterator operator++(int) { iterator t = *this; ++i_; return t; }
        iterator& operator--() { --i_; return *this; }
        iterator operator--(int) { iterator t = *this; --i_; return t; }
        iterator& operator+=(difference_type d) { i_ = static_cast<std::size_t>(static_cast<difference_type>(i_) + d); return *this; }
        iterator& operator-=(difference_type d) { return *this += -d; }
        friend iterator operator+(iterator a, difference_type d) { return a += d; }
        friend iterator operator+(difference_type d, iterator a) { return a += d; }
        friend iterator operator-(iterator a, difference_type d) { return a -= d; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }
        friend auto operator<=>(const iterator& a, const iterator& b) { return a.i_ <=> b.i_; }

    private:
        const Token* plain_ = nullptr;
        const TokenStore* store_ = nullptr;
        std::size_t i_ = 0;
    };

    TokenView() = default;
    TokenView(std::span<const Token> tokens) : plain_(tokens) {}
    TokenView(const std::vector<Token>& tokens) : plain_(tokens) {}
    TokenView(const TokenStore& store) : store_(&store) {}

    std::size_t size() const { return store_ ? store_->size() : plain_.size(); }
    bool empty() const { return size() == 0; }
    Token operator[](std::size_t i) const { return store_ ? store_->at(i) : plain_[i]; }
    Token front() const { return (*this)[0]; }
    Token back() const { return (*this)[size() - 1]; }
    iterator begin() const { return iterator(*this, 0); }
    iterator end() const { return iterator(*this, size()); }
    std::vector<Token> to_vector() const;

private:
    std::span<const Token> plain_;
    const TokenStore* store_ = nullptr;
};

// The same tokens, one by one.
bool operator==(const TokenView& a, const TokenView& b);

}  // namespace nv
