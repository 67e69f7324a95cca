#pragma once

// The tokens of one text, stored so that an edit costs time in proportion to
// the tokens it touches, not to the tokens after it.
//
// Layout: a gapped array held as two vectors. The head holds tokens
// [0, head_size) in order, exactly as the lexer makes them (offsets from the
// text start, partners as token indexes). The tail holds the tokens after
// the gap in reverse order (the token right after the gap is the last
// element), each stored relative to the end:
// - offsets as text_len - offset, so a change of the text's length before
//   the tail moves every tail token at once;
// - a partner inside the tail as kTailPartner | its tail position, so a
//   change of the head's token count renumbers every tail token at once.
// A partner in the head is its plain index. Moving the gap by one token
// re-encodes that token and its partner only.
//
// Invariants: the tokens read through `at` are the lexer's tokens of the
// current text; a partner never names the token itself.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "editor/lexer.h"

namespace nv {

class TokenStore {
public:
    static constexpr std::uint32_t kTailPartner = 0x80000000u;

    std::size_t size() const { return head_.size() + tail_.size(); }
    bool empty() const { return head_.empty() && tail_.empty(); }
    std::uint64_t text_len() const { return text_len_; }
    std::size_t gap() const { return head_.size(); }

    // Token `i` (< size()) with its offsets and partner decoded.
    Token at(std::size_t i) const {
        if (i < head_.size()) [[likely]] {
            Token t = head_[i];
            t.partner = decode_partner(t.partner);
            return t;
        }
        return decode_tail(tail_.size() - 1 - (i - head_.size()));
    }

    // Replaces everything: `tokens` of a text of `text_len` characters.
    void assign(std::vector<Token> tokens, std::uint64_t text_len);
    // All tokens decoded, in order.
    std::vector<Token> to_vector() const;
    // The same into `out`, reusing its storage.
    void copy_to(std::vector<Token>& out) const;

    // Moves the gap to just before token `index` (<= size()), so tokens
    // [0, index) are plain.
    void move_gap(std::size_t index);
    // The tokens before the gap as stored: offsets plain, a partner after
    // the gap still encoded (kTailPartner set).
    std::span<const Token> head() const { return head_; }
    // Puts `fresh` (plain tokens, partners as final indexes) in place of the
    // head's tokens [from, gap()), and records the text's new length. Every
    // partner of the replaced and the fresh tokens must lie in [from, gap()),
    // resp. among the fresh tokens.
    void replace_head_end(std::size_t from, std::span<const Token> fresh, std::uint64_t new_text_len);

    // Every token as one plain array (the gap moved to the end), for a
    // change that reaches too far for a window to be worth it. The caller
    // edits it in place and then records the text's length.
    std::vector<Token>& whole() {
        move_gap(size());
        return head_;
    }
    void set_text_len(std::uint64_t text_len) { text_len_ = text_len; }

    // Points the partner of token `index` back at it, after the token moved.
    void link_partner_back(std::size_t index);

    // Index of the first token whose end is after `offset` (size() if none).
    std::size_t first_ending_after(std::uint64_t offset) const;

private:
    Token decode_tail(std::size_t k) const;
    std::uint32_t decode_partner(std::uint32_t stored) const {
        if (stored == Token::no_partner || !(stored & kTailPartner)) return stored;
        return static_cast<std::uint32_t>(size() - 1 - (stored & ~kTailPartner));
    }
    void set_partner_of(std::size_t index, std::uint32_t stored);

    std::vector<Token> head_;
    std::vector<Token> tail_;
    std::uint64_t text_len_ = 0;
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
    explicit TokenView(const TokenStore& store) : store_(&store) {}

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

}  // namespace nv
