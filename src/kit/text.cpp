/*
 * Turns formatted text into rows of positioned glyphs, answers caret and click queries on the
 * result, and reuses results between frames. layout() works in a fixed order: metrics per section,
 * decoding, row breaking, glyph placement, then alignment, which may need the widest row. Sections
 * are given in bytes, but from decoding on positions count characters. Each row keeps one x per
 * character plus one for its end, and the queries rely on that. GalleyCache finds an earlier
 * galley by the job's hash and lays out only on a miss.
 */
#include "kit/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/fonts.h"
#include "util/utf8.h"

namespace nv::kit {

namespace {

constexpr char32_t kEllipsis = 0x2026;

// Xors each byte in, then multiplies. pod() reads an object's raw bytes, so a type with padding
// could make equal values hash differently; pass its fields one by one. str() puts the length
// first, so "ab", "c" and "a", "bc" feed different bytes.
struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void pod(const T& v) {
        bytes(&v, sizeof v);
    }
    void str(std::string_view s) {
        pod(s.size());
        bytes(s.data(), s.size());
    }
};

bool is_space(char32_t c) { return c == ' ' || c == '\t'; }

struct CharInfo {
    char32_t c;
    uint32_t section;
};

// Advance of one character in a section's font, at the section's size.
struct Metrics {
    ImFont* font;
    float scale;
    float line_height;
    float ascent;
    float spacing;
    float advance(char32_t c) const {
        if (!font) return 0.0f;
        // Code points above 0xFFFF take the fallback width, since a 16-bit ImWchar would cut them
        // down to another character.
        float a = c > 0xFFFF ? font->FallbackAdvanceX : font->GetCharAdvance(static_cast<ImWchar>(c));
        return a * scale + spacing;
    }
};

}  // namespace

void LayoutJob::append(std::string_view t, TextFormat format) {
    size_t start = text.size();
    text.append(t);
    sections.push_back({start, text.size(), std::move(format)});
}

LayoutJob LayoutJob::simple(std::string_view t, TextFormat format, float wrap) {
    LayoutJob job;
    job.append(t, std::move(format));
    job.wrap_width = wrap;
    return job;
}

// GalleyCache uses this as its key, so a new field that changes the layout or drawing must be
// added here, or a galley with the old value would be returned.
uint64_t LayoutJob::hash() const {
    Fnv f;
    f.str(text);
    for (const auto& s : sections) {
        f.pod(s.byte_start);
        f.pod(s.byte_end);
        f.str(s.format.family);
        f.pod(s.format.size);
        f.pod(s.format.color);
        f.pod(s.format.italics);
        f.pod(s.format.background);
        f.pod(s.format.underline);
        f.pod(s.format.letter_spacing);
        f.pod(s.format.line_height);
        f.pod(s.format.align_bottom);
    }
    f.pod(wrap_width);
    f.pod(max_rows);
    f.pod(align);
    f.pod(tab_spaces);
    f.pod(break_anywhere);
    return f.h;
}

namespace {

using RowRange = std::pair<size_t, size_t>;  // [begin, end) characters

std::vector<Metrics> section_metrics(FontBank& fonts, const LayoutJob& job) {
    std::vector<Metrics> metrics;
    metrics.reserve(job.sections.size());
    for (const auto& s : job.sections) {
        ImFont* f = fonts.font(s.format.family, s.format.size);
        float scale = f ? s.format.size / f->FontSize : 1.0f;
        float lh = s.format.line_height > 0 ? s.format.line_height : s.format.size;
        metrics.push_back({f, scale, lh, f ? f->Ascent * scale : s.format.size, s.format.letter_spacing});
    }
    return metrics;
}

// Characters with their section; sections are taken in order, and text
// after the last section belongs to it.
std::vector<CharInfo> section_chars(const LayoutJob& job) {
    std::vector<CharInfo> chars;
    std::string_view text = job.text;
    size_t pos = 0;
    for (size_t sec = 0; sec < job.sections.size(); ++sec) {
        // Only byte_end is read: a gap before a section joins it, and the last section runs to the
        // end of the text. With 10 bytes and ends at 4 and 7, the sections cover 0-4 and 4-10. The
        // clamp keeps end from falling below pos.
        size_t end = sec + 1 == job.sections.size() ? text.size()
                                                    : std::clamp(job.sections[sec].byte_end, pos, text.size());
        for (char32_t c : utf8::decode(text.substr(pos, end - pos))) chars.push_back({c, static_cast<uint32_t>(sec)});
        pos = end;
    }
    return chars;
}

// The advance of a character at `x`; a tab reaches the next tab stop.
float advance_at(const LayoutJob& job, const std::vector<Metrics>& metrics, const CharInfo& ci, float x) {
    const Metrics& m = metrics[ci.section];
    if (ci.c != '\t') return m.advance(ci.c);
    // At least 1, because a null font makes the product 0 and x is divided by it.
    float tw = std::max(1.0f, m.advance(' ') * job.tab_spaces);
    // With tw = 16 and x = 30, floor gives 1, so the stop is 32 and the tab advances 2. The
    // epsilon counts an x just short of a stop as on it; otherwise rounding could leave a tab
    // almost no width.
    return (std::floor(x / tw + 1e-4f) + 1.0f) * tw - x;
}

// Rows at newlines and, past the wrap width, at the last space (or at any
// character when the job breaks anywhere).
std::vector<RowRange> break_rows(const LayoutJob& job, const std::vector<Metrics>& metrics,
                                 const std::vector<CharInfo>& chars) {
    std::vector<RowRange> ranges;
    size_t n = chars.size();
    size_t i = 0;
    while (true) {
        size_t begin = i, j = i, end = n, last_break = SIZE_MAX;
        float x = 0.0f;
        bool newline = false;
        // The spaces that start a row are its indentation, not a place to
        // break: breaking there would leave a row of nothing but spaces.
        bool text_seen = false;
        while (j < n) {
            char32_t c = chars[j].c;
            if (c == '\n') {
                end = j + 1;
                newline = true;
                break;
            }
            float adv = advance_at(job, metrics, chars[j], x);
            // A space never forces a break, so trailing spaces may overhang the width. j > begin
            // keeps at least one character in a row; without it a very narrow width would loop
            // forever. With 10-unit characters and a width of 45, "ab cd" overflows at d (40 + 10)
            // and breaks at last_break = 3, so the next row starts again at c.
            if (x + adv > job.wrap_width && j > begin && !is_space(c)) {
                end = (!job.break_anywhere && last_break != SIZE_MAX && last_break > begin) ? last_break : j;
                break;
            }
            x += adv;
            if (!is_space(c)) text_seen = true;
            else if (text_seen) last_break = j + 1;
            ++j;
        }
        if (j >= n && !newline) end = n;
        ranges.push_back({begin, end});
        i = end;
        // A newline as the very last character goes on to add the empty row below. Empty text
        // stops here with the single row {0, 0}.
        if (end >= n && !(newline && end == n)) break;
        if (end >= n && newline) {
            ranges.push_back({n, n});  // the empty row after a final newline
            break;
        }
    }
    return ranges;
}

// Drops the row's last glyphs (and trailing spaces) until an ellipsis fits
// the wrap width, then appends it; returns the row's new right edge.
float elide_row(GalleyRow& row, const LayoutJob& job, const Metrics& m, uint32_t section, float x) {
    float ew = m.advance(kEllipsis);
    while (!row.glyphs.empty() && (row.glyphs.back().x + row.glyphs.back().advance + ew > job.wrap_width ||
                                   is_space(row.glyphs.back().codepoint))) {
        x = row.glyphs.back().x;
        row.glyphs.pop_back();
    }
    if (row.glyphs.empty()) x = 0.0f;
    // Only a newline lacks a glyph, so the glyph count gives the new end, and a final newline
    // leaves the row too. The ellipsis is added afterwards, so it is not counted as a character.
    row.char_end = row.char_begin + row.glyphs.size();
    row.char_x.resize(row.glyphs.size());
    row.glyphs.push_back({kEllipsis, x, ew, section, true});
    return x + ew;
}

// One row's glyphs, character positions and height at `y`.
GalleyRow place_row(const LayoutJob& job, const std::vector<Metrics>& metrics, const std::vector<CharInfo>& chars,
                    RowRange range, float y, bool elided) {
    GalleyRow row;
    row.char_begin = range.first;
    row.char_end = range.second;
    row.y = y;
    uint32_t last_sec =
        row.char_begin < chars.size() ? chars[row.char_begin].section : static_cast<uint32_t>(job.sections.size() - 1);
    // Starts at 0 for each row, as in break_rows, so tabs land on the stops that were used to
    // choose the breaks.
    float x = 0.0f;
    for (size_t k = row.char_begin; k < row.char_end; ++k) {
        const CharInfo& ci = chars[k];
        last_sec = ci.section;
        const Metrics& m = metrics[ci.section];
        row.height = std::max(row.height, m.line_height);
        row.ascent = std::max(row.ascent, m.ascent);
        row.char_x.push_back(x);
        if (ci.c == '\n') continue;
        float adv = advance_at(job, metrics, ci, x);
        row.glyphs.push_back({ci.c, x, adv, ci.section, false});
        x += adv;
    }
    if (row.height == 0.0f) {
        row.height = metrics[last_sec].line_height;
        row.ascent = metrics[last_sec].ascent;
    }
    if (elided) x = elide_row(row, job, metrics[last_sec], last_sec, x);
    row.char_x.push_back(x);
    row.width = x;
    return row;
}

void align_rows(Galley& galley, const LayoutJob& job, float max_width) {
    // Without a finite wrap width, rows align within the widest one. In a box of 100, a row 60
    // wide is offset by 20 when centred and by 40 when right-aligned.
    float box = std::isfinite(job.wrap_width) ? job.wrap_width : max_width;
    for (auto& row : galley.rows) {
        if (job.align == Align::Center) row.x_offset = std::max(0.0f, (box - row.width) * 0.5f);
        if (job.align == Align::Right) row.x_offset = std::max(0.0f, box - row.width);
    }
}

}  // namespace

std::shared_ptr<const Galley> layout(FontBank& fonts, LayoutJob job) {
    auto galley = std::make_shared<Galley>();
    // Later steps index the metrics by section, and an empty row uses the last one, so there must
    // be at least one section.
    if (job.sections.empty()) job.sections.push_back({0, job.text.size(), TextFormat{}});

    const std::vector<Metrics> metrics = section_metrics(fonts, job);
    const std::vector<CharInfo> chars = section_chars(job);
    // A character outside the baked ranges is baked at the next rebuild when
    // a font of its family has it.
    for (const CharInfo& ci : chars) {
        const Metrics& m = metrics[ci.section];
        if (m.font && ci.c > 0x20 && (ci.c > 0xFFFF || !m.font->FindGlyphNoFallback(static_cast<ImWchar>(ci.c))))
            fonts.request_glyph(job.sections[ci.section].format.family, ci.c);
    }
    galley->char_count = chars.size();

    std::vector<RowRange> ranges = break_rows(job, metrics, chars);
    galley->elided = ranges.size() > job.max_rows;
    if (galley->elided) ranges.resize(job.max_rows);

    float y = 0.0f, max_w = 0.0f;
    for (size_t r = 0; r < ranges.size(); ++r) {
        GalleyRow row = place_row(job, metrics, chars, ranges[r], y, galley->elided && r + 1 == ranges.size());
        max_w = std::max(max_w, row.width);
        y += row.height;
        galley->rows.push_back(std::move(row));
    }
    align_rows(*galley, job, max_w);
    galley->size = ImVec2(max_w, y);
    galley->job = std::move(job);
    return galley;
}

ImVec2 Galley::char_position(size_t index) const {
    if (rows.empty()) return {0, 0};
    for (const auto& row : rows) {
        // An index on a row boundary belongs to the later row: with rows [0, 3) and [3, 5), index
        // 3 starts the second, while 5 and above go to the last row, clamped to its end x.
        if (index < row.char_end || &row == &rows.back()) {
            size_t k = std::min(index >= row.char_begin ? index - row.char_begin : 0, row.char_x.size() - 1);
            return {row.x_offset + row.char_x[k], row.y};
        }
    }
    return {0, 0};
}

std::pair<ImVec2, ImVec2> Galley::caret_rect(size_t index) const {
    ImVec2 p = char_position(index);
    float h = rows.empty() ? 0.0f : rows.front().height;
    for (const auto& row : rows) {
        // Exact comparison works because p.y is a copy of a row's y.
        if (row.y == p.y) h = row.height;
    }
    return {p, ImVec2(p.x + 1.0f, p.y + h)};
}

size_t Galley::index_at(ImVec2 point) const {
    if (rows.empty()) return 0;
    const GalleyRow* row = &rows.back();
    for (const auto& r : rows) {
        if (point.y < r.y + r.height) {
            row = &r;
            break;
        }
    }
    float x = point.x - row->x_offset;
    size_t last = row->char_x.size() - 1;
    // A row that ends with a newline cannot put the caret after it.
    if (row->char_end > row->char_begin && last > 0 && row->char_end - row->char_begin == last &&
        row->glyphs.size() < last)
        --last;
    // Switches at the middle of each character: for char_x {0, 10, 20}, x = 4 gives 0, x = 12
    // gives 1 and x = 17 gives 2.
    for (size_t k = 0; k < last; ++k) {
        float mid = (row->char_x[k] + row->char_x[k + 1]) * 0.5f;
        if (x < mid) return row->char_begin + k;
    }
    return row->char_begin + last;
}

std::shared_ptr<const Galley> GalleyCache::get(FontBank& fonts, LayoutJob job) {
    uint64_t h = job.hash();
    // The text is compared too, so a different text with the same hash is a miss, and its galley
    // replaces that entry.
    if (auto it = map_.find(h); it != map_.end() && it->second.galley->job.text == job.text) {
        it->second.last_used = frame_;
        return it->second.galley;
    }
    if (map_.size() >= cap_) {
        for (auto it = map_.begin(); it != map_.end();) {
            it = it->second.last_used < frame_ ? map_.erase(it) : std::next(it);
        }
        // The entries left were all used in this frame. Galleys already handed out stay alive
        // through their shared_ptr.
        if (map_.size() >= cap_) map_.clear();
    }
    auto g = layout(fonts, std::move(job));
    map_[h] = {g, frame_};
    return g;
}

// Ages the entries: if this is not called, none looks older than the current frame and reaching
// the cap clears the whole cache.
void GalleyCache::end_frame() { ++frame_; }

}  // namespace nv::kit
