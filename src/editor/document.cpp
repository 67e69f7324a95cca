#include "editor/document.h"

#include <algorithm>
#include <optional>

namespace nv {

Document::Document(std::string_view text) : buffer(text) { relex(); }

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

    if (lexed_revision_ == kNoRevision || n == 0 || n > kMaxIncrementalChanges) {
        chars_ = buffer.rope.to_chars();
        tokens_ = std::make_shared<std::vector<Token>>(lexer::lex(chars_));
        lexed_revision_ = buffer.revision;
        return;
    }

    const std::uint64_t old_len = chars_.size();
    std::optional<std::uint64_t> dirty_start;
    std::uint64_t dirty_end = 0;
    for (const TextChange& c : pending) {
        const std::int64_t delta_c = static_cast<std::int64_t>(c.start + c.new_len) -
                                     static_cast<std::int64_t>(c.old_end);
        if (n == 1)
            chars_.replace(c.start, c.old_end - c.start,
                           buffer.rope.slice_chars(c.start, c.start + c.new_len));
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
    if (n > 1) chars_ = buffer.rope.to_chars();

    if (tokens_.use_count() > 1) tokens_ = std::make_shared<std::vector<Token>>(*tokens_);
    const bool same_structure =
        lexer::relex_range(*tokens_, chars_, *dirty_start, dirty_end,
                           static_cast<std::int64_t>(chars_.size()) - static_cast<std::int64_t>(old_len));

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
