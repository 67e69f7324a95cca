#include "editor/token_store.h"

#include <algorithm>

namespace nv {

namespace {

bool is_bracket(TokenKind k) { return k == TokenKind::Open || k == TokenKind::Close; }

}  // namespace

Token TokenStore::decode_tail(std::size_t k) const {
    Token t = unpack(tail_[k]);
    t.start = text_len_ - t.start;
    t.end = t.start + tail_[k].length;
    t.partner = decode_partner(t.partner);
    if (is_bracket(t.kind)) t.depth = static_cast<std::uint16_t>(t.depth + tail_depth_);
    return t;
}

void TokenStore::set_partner_of(std::size_t index, std::uint32_t stored) { packed(index).partner = stored; }

void TokenStore::assign(std::span<const Token> tokens, std::uint64_t text_len) {
    head_.clear();
    tail_.clear();
    tail_depth_ = 0;
    text_len_ = text_len;
    refused_ = text_len > kMaxTextLen || tokens.size() > kMaxTokens;
    head_valid_ = tail_valid_ = 0;
    head_balance_.clear();
    tail_balance_.clear();
    if (refused_) {
        head_.shrink_to_fit();
        tail_.shrink_to_fit();
        return;
    }
    head_.reserve(tokens.size());
    for (const Token& t : tokens) head_.push_back(pack(t));
    head_.shrink_to_fit();
    tail_.shrink_to_fit();
}

std::vector<Token> TokenStore::to_vector() const {
    std::vector<Token> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back(at(i));
    return out;
}

void TokenStore::move_gap(std::size_t index) {
    index = std::min(index, size());
    const std::size_t moved = index > head_.size() ? index - head_.size() : head_.size() - index;
    if (index < head_.size()) touch_head(index);
    if (index > head_.size()) touch_tail(size() - index);
    // A moved token keeps its stored partner: the partner is on the same
    // side of the gap before and after. Only the partner's link back to it
    // changes encoding.
    while (head_.size() > index) {
        Packed p = head_.back();
        head_.pop_back();
        p.start = static_cast<std::uint32_t>(text_len_ - p.start);
        if (bracket_step(p) != 0) {
            const auto depth = static_cast<std::uint16_t>((p.bits >> kDepthShift) - tail_depth_);
            p.bits = (p.bits & 0xFFFFu) | std::uint32_t{depth} << kDepthShift;
        }
        const std::uint32_t k = static_cast<std::uint32_t>(tail_.size());
        tail_.push_back(p);
        if (p.partner != Token::no_partner) set_partner_of(decode_partner(p.partner), kTailPartner | k);
    }
    while (head_.size() < index) {
        Packed p = tail_.back();
        tail_.pop_back();
        p.start = static_cast<std::uint32_t>(text_len_ - p.start);
        if (bracket_step(p) != 0) {
            const auto depth = static_cast<std::uint16_t>((p.bits >> kDepthShift) + tail_depth_);
            p.bits = (p.bits & 0xFFFFu) | std::uint32_t{depth} << kDepthShift;
        }
        const std::uint32_t l = static_cast<std::uint32_t>(head_.size());
        head_.push_back(p);
        if (p.partner != Token::no_partner) set_partner_of(decode_partner(p.partner), l);
    }
    // A far move leaves one side with pages it no longer uses. Only a far
    // one: trimming after a near one would copy the side on every keystroke
    // that takes it past its capacity again.
    if (moved < std::max(size() / 8, std::size_t{1} << 16)) return;
    auto trim = [](std::vector<Packed>& v) {
        if (v.capacity() - v.size() > v.size() / 2) v.shrink_to_fit();
    };
    trim(head_);
    trim(tail_);
}

void TokenStore::replace_head_end(std::size_t from, std::span<const Token> fresh, std::uint64_t new_text_len) {
    head_.resize(std::min(from, head_.size()));
    touch_head(head_.size());
    for (const Token& t : fresh) head_.push_back(pack(t));
    text_len_ = new_text_len;
}

void TokenStore::link_partner_back(std::size_t index) {
    const std::uint32_t partner = at(index).partner;
    if (partner == Token::no_partner) return;
    set_partner_of(partner, encode_partner(index));
}

void TokenStore::set_pairing(std::size_t index, std::uint32_t partner, bool mismatch, HighlightClass highlight,
                             std::uint16_t depth) {
    Packed& p = packed(index);
    p.partner = partner == Token::no_partner ? partner : encode_partner(partner);
    const std::uint16_t stored = index < head_.size() ? depth : static_cast<std::uint16_t>(depth - tail_depth_);
    p.bits = (p.bits & 0x1Fu) | static_cast<std::uint32_t>(highlight) << 5 | (mismatch ? kMismatchBit : 0) |
             (p.bits & (kClosedBit | 0xFu << kDetailShift)) | std::uint32_t{stored} << kDepthShift;
}

void TokenStore::set_highlight(std::size_t index, HighlightClass highlight) {
    Packed& p = packed(index);
    p.bits = (p.bits & ~(0x1Fu << 5)) | static_cast<std::uint32_t>(highlight) << 5;
}

void TokenStore::shift_depths(std::size_t from, std::size_t to, int by) {
    if (from >= to) return;
    if (from == head_.size() && to == size()) {
        tail_depth_ = static_cast<std::uint16_t>(tail_depth_ + by);
        return;
    }
    for (std::size_t i = from; i < to; ++i) {
        Packed& p = packed(i);
        if (bracket_step(p) == 0) continue;
        const auto depth = static_cast<std::uint16_t>((p.bits >> kDepthShift) + by);
        p.bits = (p.bits & 0xFFFFu) | std::uint32_t{depth} << kDepthShift;
    }
}

std::size_t TokenStore::first_ending_after(std::uint64_t offset) const {
    auto ends_by = [&](const Packed& p) { return std::uint64_t{p.start} + p.length <= offset; };
    if (!head_.empty() && !ends_by(head_.back()))
        return static_cast<std::size_t>(std::partition_point(head_.begin(), head_.end(), ends_by) - head_.begin());
    // The tail runs backwards: its last element is the first token after the gap.
    const auto k = std::partition_point(tail_.rbegin(), tail_.rend(), [&](const Packed& p) {
                       return text_len_ - p.start + p.length <= offset;
                   }) -
                   tail_.rbegin();
    return head_.size() + static_cast<std::size_t>(k);
}

void TokenStore::refresh_balance() const {
    // Runs of the head are in text order; runs of the tail in reverse, so a
    // tail run's lowest running count is taken walking it backwards.
    auto refresh = [](const std::vector<Packed>& v, std::vector<Balance>& runs, std::size_t& valid, bool reversed) {
        const std::size_t first = valid / kChunk;
        runs.resize((v.size() + kChunk - 1) / kChunk);
        for (std::size_t c = first; c < runs.size(); ++c) {
            const std::size_t lo = c * kChunk, hi = std::min(v.size(), lo + kChunk);
            Balance b;
            for (std::size_t j = 0; j < hi - lo; ++j) {
                const int step = bracket_step(v[reversed ? hi - 1 - j : lo + j]);
                b.net += step;
                b.low = std::min(b.low, b.net);
                b.high = std::max(b.high, b.net);
            }
            runs[c] = b;
        }
        valid = v.size();
    };
    refresh(head_, head_balance_, head_valid_, false);
    refresh(tail_, tail_balance_, tail_valid_, true);
}

std::size_t TokenStore::nesting_bound() const {
    refresh_balance();
    // The stack of open brackets at any token is its running count less the
    // lowest running count before it.
    std::int64_t count = 0, low = 0, high = 0;
    auto add = [&](const Balance& b) {
        low = std::min(low, count + b.low);
        high = std::max(high, count + b.high);
        count += b.net;
    };
    for (const Balance& b : head_balance_) add(b);
    for (auto it = tail_balance_.rbegin(); it != tail_balance_.rend(); ++it) add(*it);
    return static_cast<std::size_t>(high - low);
}

std::optional<std::size_t> TokenStore::open_around(std::size_t index) const {
    refresh_balance();
    // Walking back, the count rises by one at each open bracket and falls at
    // each close; the first bracket to take it to one is the innermost open.
    // A run is skipped whole when its highest count from its end, net - low,
    // cannot reach one.
    std::int64_t count = 0;
    std::size_t i = std::min(index, size());
    auto step_at = [&](std::size_t j) {
        return j < head_.size() ? bracket_step(head_[j]) : bracket_step(tail_[size() - 1 - j]);
    };
    // The run holding token j: its balance and its first token and end.
    struct Run {
        const Balance* balance;
        std::size_t first, end;
    };
    auto run_of = [&](std::size_t j) -> Run {
        if (j < head_.size()) {
            const std::size_t first = j / kChunk * kChunk;
            return {&head_balance_[j / kChunk], first, std::min(head_.size(), first + kChunk)};
        }
        const std::size_t c = (size() - 1 - j) / kChunk;
        const std::size_t last_k = std::min(tail_.size(), (c + 1) * kChunk) - 1;
        return {&tail_balance_[c], size() - 1 - last_k, size() - c * kChunk};
    };
    while (i > 0) {
        const Run run = run_of(i - 1);
        if (i == run.end && count + (run.balance->net - run.balance->low) < 1) {
            count += run.balance->net;
            i = run.first;
            continue;
        }
        --i;
        count += step_at(i);
        if (count == 1) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> TokenStore::first_close_below(std::size_t from) const {
    refresh_balance();
    std::int64_t count = 0;
    std::size_t i = from;
    const std::size_t n = size();
    while (i < n) {
        const bool in_head = i < head_.size();
        const std::size_t k = in_head ? i : n - 1 - i;
        const Balance& run = in_head ? head_balance_[k / kChunk] : tail_balance_[k / kChunk];
        // A run is skipped whole from its first token when its lowest count
        // stays at or above zero.
        const bool run_start = in_head ? i % kChunk == 0 : (k + 1) % kChunk == 0 || k + 1 == tail_.size();
        if (run_start && count + run.low >= 0) {
            const std::size_t len = in_head ? std::min(kChunk, head_.size() - i) : k % kChunk + 1;
            count += run.net;
            i += len;
            continue;
        }
        count += in_head ? bracket_step(head_[k]) : bracket_step(tail_[k]);
        if (count < 0) return i;
        ++i;
    }
    return std::nullopt;
}

std::vector<Token> TokenView::to_vector() const {
    if (store_) return store_->to_vector();
    return std::vector<Token>(plain_.begin(), plain_.end());
}

bool operator==(const TokenView& a, const TokenView& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace nv
