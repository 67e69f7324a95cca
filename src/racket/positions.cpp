/*
 * Translates places between Racket's count, where a CR LF is one position, and the editor's, where
 * it is two characters. The constructors of PositionMap record where the pairs lie in both counts,
 * in two parallel ascending lists. A conversion binary-searches the list kept in its input's
 * count, and the index found is the number of pairs to add or subtract. The overloads for whole
 * results rewrite them in place through the same map, so each result is to be converted once: a
 * second pass would shift it again.
 */
#include "racket/positions.h"

#include <algorithm>

namespace nv::racket {

namespace {

// Without a position the span is left alone too. Otherwise the span is measured again between the
// converted ends, so it grows by one for each CR LF inside it.
void place(std::optional<std::uint64_t>& pos, std::uint64_t& span, const PositionMap& map) {
    if (!pos) return;
    const auto [start, end] = map.span_to_editor(*pos, span);
    pos = start;
    span = end - start;
}

void place_all(std::vector<VizEval>& evals, const PositionMap& map) {
    for (VizEval& e : evals) place(e.pos, e.span, map);
}

}  // namespace

// Calls must come in ascending order, since the searches need sorted lists. Each earlier pair puts
// Racket one position behind, so its count is taken before this pair is stored: in "a\r\nb\r\n"
// the CRs at 1 and 4 become positions 1 and 3.
void PositionMap::add_pair(std::uint64_t cr_offset) {
    racket_pairs_.push_back(cr_offset - pairs_.size());
    pairs_.push_back(cr_offset);
}

PositionMap::PositionMap(std::string_view text) {
    std::uint64_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // UTF-8 continuation bytes start no character, so offsets count characters and not bytes.
        if ((b & 0xC0) == 0x80) continue;
        if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') add_pair(chars);
        ++chars;
    }
}

PositionMap::PositionMap(std::u32string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == U'\r' && text[i + 1] == U'\n') add_pair(i);
}

std::uint64_t PositionMap::to_editor(std::uint64_t racket_pos) const {
    // Only pairs strictly before the position count, which is what puts a pair on its own CR. With
    // pairs at 1 and 3, position 3 has one before it and gives 4.
    const auto before = std::lower_bound(racket_pairs_.begin(), racket_pairs_.end(), racket_pos);
    return racket_pos + static_cast<std::uint64_t>(before - racket_pairs_.begin());
}

std::pair<std::uint64_t, std::uint64_t> PositionMap::span_to_editor(std::uint64_t pos, std::uint64_t span) const {
    // An end that would overflow is held at the largest value instead of wrapping round to before
    // the start.
    const std::uint64_t end = span > UINT64_MAX - pos ? UINT64_MAX : pos + span;
    return {to_editor(pos), span == 0 ? to_editor(pos) : to_editor(end)};
}

std::uint64_t PositionMap::to_racket(std::uint64_t offset) const {
    const auto before = std::lower_bound(pairs_.begin(), pairs_.end(), offset);
    return offset - static_cast<std::uint64_t>(before - pairs_.begin());
}

std::uint64_t line_column_to_editor(std::u32string_view chars, std::uint64_t line, std::uint64_t column) {
    const std::size_t n = chars.size();
    // A line past the last is the last.
    std::size_t start = 0;
    for (std::uint64_t at = 1; at < line;) {
        std::size_t i = start;
        while (i < n && chars[i] != U'\n' && chars[i] != U'\r') ++i;
        if (i >= n) break;
        i += chars[i] == U'\r' && i + 1 < n && chars[i + 1] == U'\n' ? 2 : 1;
        start = i;
        ++at;
    }
    std::size_t i = start;
    for (std::uint64_t col = 0; i < n && col < column; ++i) col = chars[i] == U'\t' ? col / 8 * 8 + 8 : col + 1;
    return i;
}

Srcloc to_editor(const Srcloc& loc, const PositionMap& map) {
    Srcloc out = loc;
    if (!loc.pos) return out;
    const auto [start, end] = map.span_to_editor(*loc.pos, loc.span.value_or(0));
    out.pos = start;
    if (loc.span) out.span = end - start;
    return out;
}

void to_editor(CheckSyntaxResult& result, const PositionMap& map,
               const std::function<bool(const Srcloc&)>& in_document) {
    if (map.identity()) return;
    auto range = [&](std::uint64_t& start, std::uint64_t& end) {
        const std::uint64_t s = map.to_editor(start);
        // Uses the old start, so it must run before start is overwritten. An empty or reversed
        // range collapses to its converted start.
        end = end <= start ? s : map.to_editor(end);
        start = s;
    };
    auto pair = [&](wire::Pair& p) { range(p.first, p.second); };
    for (Arrow& a : result.arrows) {
        pair(a.from);
        pair(a.to);
    }
    for (Tooltip& t : result.tooltips) range(t.start, t.end);
    for (ColorRange& c : result.colors) range(c.start, c.end);
    for (wire::Pair& p : result.unused_requires) pair(p);
    for (DocEntry& d : result.docs) range(d.start, d.end);
    for (Jump& j : result.jumps) range(j.start, j.end);
    for (Definition& d : result.definitions) range(d.start, d.end);
    for (RequireOpen& r : result.require_opens) range(r.start, r.end);
    for (SyntaxError& e : result.errors)
        for (Srcloc& loc : e.srclocs)
            if (in_document(loc)) loc = to_editor(loc, map);
}

void to_editor(VizStep& step, const PositionMap& map) {
    if (map.identity()) return;
    place(step.pos, step.span, map);
    place_all(step.evals, map);
    place_all(step.top_done, map);
    VizFrames frames;
    for (const SharedVizFrame& f : step.frames) {
        // The frame is reached through a shared pointer, so a copy is changed and other holders
        // keep theirs as it was.
        auto frame = std::make_shared<VizFrame>(*f);
        place(frame->pos, frame->span, map);
        place_all(frame->done, map);
        frames.push_back(std::move(frame));
    }
    step.frames = std::move(frames);
}

}  // namespace nv::racket
