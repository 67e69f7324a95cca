#include "editor/token_store.h"

#include <algorithm>

namespace nv {

Token TokenStore::decode_tail(std::size_t k) const {
    Token t = tail_[k];
    t.start = text_len_ - t.start;
    t.end = text_len_ - t.end;
    t.partner = decode_partner(t.partner);
    return t;
}

void TokenStore::set_partner_of(std::size_t index, std::uint32_t stored) {
    if (index < head_.size())
        head_[index].partner = stored;
    else
        tail_[size() - 1 - index].partner = stored;
}

void TokenStore::assign(std::vector<Token> tokens, std::uint64_t text_len) {
    head_ = std::move(tokens);
    tail_.clear();
    text_len_ = text_len;
}

std::vector<Token> TokenStore::to_vector() const {
    std::vector<Token> out;
    copy_to(out);
    return out;
}

void TokenStore::copy_to(std::vector<Token>& out) const {
    out.clear();
    out.reserve(size());
    for (const Token& h : head_) {
        out.push_back(h);
        out.back().partner = decode_partner(h.partner);
    }
    for (std::size_t k = tail_.size(); k-- > 0;) out.push_back(decode_tail(k));
}

void TokenStore::move_gap(std::size_t index) {
    index = std::min(index, size());
    // A moved token keeps its stored partner: the partner is on the same
    // side of the gap before and after. Only the partner's link back to it
    // changes encoding.
    while (head_.size() > index) {
        Token t = head_.back();
        head_.pop_back();
        t.start = text_len_ - t.start;
        t.end = text_len_ - t.end;
        const std::uint32_t k = static_cast<std::uint32_t>(tail_.size());
        tail_.push_back(t);
        if (t.has_partner()) set_partner_of(decode_partner(t.partner), kTailPartner | k);
    }
    while (head_.size() < index) {
        Token t = tail_.back();
        tail_.pop_back();
        t.start = text_len_ - t.start;
        t.end = text_len_ - t.end;
        const std::uint32_t l = static_cast<std::uint32_t>(head_.size());
        head_.push_back(t);
        if (t.has_partner()) set_partner_of(decode_partner(t.partner), l);
    }
}

void TokenStore::replace_head_end(std::size_t from, std::span<const Token> fresh, std::uint64_t new_text_len) {
    head_.resize(std::min(from, head_.size()));
    head_.insert(head_.end(), fresh.begin(), fresh.end());
    text_len_ = new_text_len;
}

void TokenStore::link_partner_back(std::size_t index) {
    const std::uint32_t partner = at(index).partner;
    if (partner == Token::no_partner) return;
    const std::uint32_t stored = index < head_.size() ? static_cast<std::uint32_t>(index)
                                                       : kTailPartner | static_cast<std::uint32_t>(size() - 1 - index);
    set_partner_of(partner, stored);
}

std::size_t TokenStore::first_ending_after(std::uint64_t offset) const {
    if (!head_.empty() && head_.back().end > offset)
        return static_cast<std::size_t>(
            std::partition_point(head_.begin(), head_.end(), [&](const Token& t) { return t.end <= offset; }) -
            head_.begin());
    // The tail runs backwards: its last element is the first token after the gap.
    const auto k = std::partition_point(tail_.rbegin(), tail_.rend(),
                                        [&](const Token& t) { return text_len_ - t.end <= offset; }) -
                   tail_.rbegin();
    return head_.size() + static_cast<std::size_t>(k);
}

std::vector<Token> TokenView::to_vector() const {
    if (store_) return store_->to_vector();
    return std::vector<Token>(plain_.begin(), plain_.end());
}

}  // namespace nv
