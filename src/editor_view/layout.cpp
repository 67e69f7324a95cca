// Turning the document's lines into laid-out text: colour sections from the
// tokens, the whole-line layouts of the visible lines, long lines in pieces,
// the soft-wrapped REPL layout and the sideways scroll range.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor_view/editor_view.h"
#include "util/utf8.h"

namespace nv {

namespace {

// Reaching this count empties the whole cache before the next insert. Lines already measured are
// unaffected, because their pieces share ownership of the positions; only later measuring has to
// start afresh.
constexpr std::size_t kPieceCacheCap = 4096;
// The rope's chunk budget: long lines are cut near this many bytes.
constexpr std::size_t kPieceBytes = 512;

// Tests only the code point range. push_layout_section also asks the document's image table, so a
// character in this range without an entry there is laid out as ordinary text.
bool is_image_char(char32_t c) { return c >= 0xF0000 && c <= 0xFFFFD; }

// 64-bit FNV-1a over the bytes fed in. The order of the calls is part of the result, so two hashes
// compare only when their values were added in the same sequence.
struct Hasher {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, std::size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Hashes the value as it lies in memory, so it suits types without padding. Colours and
    // highlights go in field by field for that reason.
    template <class T>
    void pod(const T& v) { bytes(&v, sizeof v); }
    void color(Color c) { pod(c.r), pod(c.g), pod(c.b), pod(c.a); }
    void highlight(const Highlight& hl) { color(hl.color), pod(hl.italic); }
};

// Carries the family, size and alignment shared by the text of this file. Colour and italics stay
// at their defaults until the caller sets them.
kit::TextFormat base_format(const EditorOptions& options) {
    kit::TextFormat f;
    f.family = std::string(kit::kMonospace);
    f.size = options.font_size;
    f.align_bottom = true;
    return f;
}

}  // namespace

kit::Rgba alpha_of(Color c, std::uint8_t alpha) { return rgba_of(theme::with_alpha(c, alpha)); }

std::string_view debug_name(EditorKind kind) { return kind == EditorKind::Code ? "Code" : "Repl"; }

// Chooses the look in order of precedence. A mismatch returns at once in the error colour, neither
// slanted nor faded; brackets take the punctuation style when rainbow colouring is off; the rest
// ask the theme by class and nesting depth.
SectionStyle EditorView::token_style(const Token& t, const EditorOptions& options) const {
    const Theme& th = options.theme;
    SectionStyle s;
    if (t.mismatch) {
        s.color = rgba_of(th.error);
        return s;
    }
    const auto cls = static_cast<std::uint8_t>(t.highlight);
    if (t.highlight == HighlightClass::Bracket && !options.settings.rainbow_brackets) {
        s.color = rgba_of(th.syntax.punctuation.color);
        s.italics = th.syntax.punctuation.italic;
    } else {
        const Highlight hl = th.style_for_token(cls, t.depth);
        s.color = rgba_of(hl.color);
        // Brackets, plain text and errors are never slanted.
        s.italics = hl.italic && cls != 0 && cls != 13 && cls != 17;
    }
    // Fading applies to function and variable symbols whose start equals the start of an unused
    // range. The ends are not compared, so a range must begin exactly on its token to have an
    // effect.
    if (t.kind == TokenKind::Symbol &&
        (t.highlight == HighlightClass::Function || t.highlight == HighlightClass::Variable) &&
        syntax_overlay && !syntax_overlay->unused_ranges.empty()) {
        s.faded = std::any_of(syntax_overlay->unused_ranges.begin(), syntax_overlay->unused_ranges.end(),
                              [&](const CharRange& r) { return r.start == t.start; });
    }
    return s;
}

namespace view {

// Turns characters start to end into job sections of one style. Each character yields exactly one
// character of output, a tab or an image becoming a single space, so that positions in the
// laid-out row can be indexed by the column in the line.
void push_layout_section(kit::LayoutJob& job, const EditorView& v, std::uint64_t start, std::uint64_t end,
                         const SectionStyle& style, const EditorOptions& options) {
    if (start >= end) return;
    kit::TextFormat format = base_format(options);
    format.italics = style.italics;
    format.color = style.color;
    // The style's colour is premultiplied, so it is taken back to straight values and multiplied
    // again for alpha 120. A straight channel of 200 becomes 200 * 120 / 255, rounded to 94;
    // changing alpha alone would leave the channels too bright.
    if (style.faded) {
        const kit::Rgba straight = kit::unmultiply(style.color);
        auto pre = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround(c * 120.0 / 255.0)); };
        format.color = kit::Rgba{pre(straight.r), pre(straight.g), pre(straight.b), 120};
    }
    const CharReader chars = v.document.char_reader();
    // After this clamp the end may lie below the start. The reserve below checks for that, since
    // the unsigned difference would otherwise wrap to a huge size.
    end = std::min<std::uint64_t>(end, chars.size());
    std::string run;
    run.reserve(end > start ? end - start : 0);
    for (std::uint64_t i = start; i < end; ++i) {
        const char32_t c = chars[i];
        if (c == U'\t') {
            run.push_back(' ');
        } else if (is_image_char(c) && v.document.images.contains(c)) {
            // The text collected so far must go out first: it keeps its place before the image and
            // does not pick up the image's letter spacing.
            if (!run.empty()) job.append(run, format), run.clear();
            const PngImage& img = v.document.images.at(c);
            const float w = view::image_display_width(static_cast<float>(img.width),
                                                      static_cast<float>(img.height), v.row_height,
                                                      v.char_width);
            kit::TextFormat f = format;
            // The image's display width is carried by the letter spacing of one space, so the text
            // after it moves along while the column count stays the same.
            f.letter_spacing = view::image_letter_spacing(w, v.char_width);
            job.append(" ", f);
        } else {
            utf8::append(run, c);
        }
    }
    if (!run.empty()) job.append(run, format);
}

}  // namespace view

// Covers characters s to e without gaps or overlaps; tokens must be in order. For 10 to 20 with
// tokens 12 to 15 and 18 to 25, the sections are plain 10 to 12, the first token, plain 15 to 18,
// and the second token cut at 20.
kit::LayoutJob EditorView::build_line_job(std::uint64_t s, std::uint64_t e, const EditorOptions& options,
                                         TokenView tokens) const {
    kit::LayoutJob job;
    const SectionStyle plain{rgba_of(options.theme.editor_fg), false, false};
    std::uint64_t pos = s;
    // Skips the tokens that end at or before the start. One that began on an earlier line but
    // reaches into this one is kept, and the max below clips it to the line.
    auto it = std::partition_point(tokens.begin(), tokens.end(), [s](const Token& t) { return t.end <= s; });
    for (; it != tokens.end() && (*it).start < e; ++it) {
        const Token t = *it;
        const std::uint64_t a = std::max(t.start, s), b = std::min(t.end, e);
        if (a > pos) view::push_layout_section(job, *this, pos, a, plain, options);
        view::push_layout_section(job, *this, a, b, token_style(t, options), options);
        pos = std::max(pos, b);
    }
    if (pos < e) view::push_layout_section(job, *this, pos, e, plain, options);
    // An empty line gives no sections. The empty section added here still supplies the job with a
    // font and a colour.
    if (job.sections.empty()) {
        kit::TextFormat f = base_format(options);
        f.color = plain.color;
        job.append("", f);
    }
    return job;
}

// Condenses the scale, row height and style inputs of text layout into one number for equality
// tests. A theme colour or setting newly read by token_style must be hashed here too, or two
// different looks would share a fingerprint.
std::uint64_t EditorView::style_fingerprint(const EditorOptions& o, float pixels_per_point, float row_h) {
    Hasher h;
    h.pod(o.font_size), h.pod(pixels_per_point), h.pod(row_h);
    const Syntax& sy = o.theme.syntax;
    for (const Highlight* hl : {&sy.keyword, &sy.function, &sy.variable, &sy.string, &sy.string_escape,
                                &sy.regex, &sy.number, &sy.constant, &sy.symbol, &sy.comment,
                                &sy.punctuation, &sy.operator_, &sy.lang, &sy.hash_keyword})
        h.highlight(*hl);
    h.color(o.theme.editor_fg), h.color(o.theme.error);
    // Hashing the count as well makes the length of the rainbow list part of the fingerprint, not
    // only its colours.
    h.pod(o.theme.rainbow.size());
    for (Color c : o.theme.rainbow) h.color(c);
    h.pod(o.settings.rainbow_brackets);
    return h.h;
}

// Handles only lines long enough to be cut into pieces and returns early for the others. The first
// call measures every piece, for positions and total width; each call then keeps drawable layouts
// just for the pieces that need one.
void EditorView::layout_line_cached(kit::FontBank& fonts, std::uint64_t line, const EditorOptions& options,
                                    TokenView tokens) {
    const Buffer& buf = document.buffer;
    if (line >= buf.len_lines()) return;
    const std::uint64_t len = buf.line_len(line);
    if (!view::uses_pieces(len)) return;
    const std::uint64_t ls = buf.line_to_char(line);
    LongLineEntry& entry = long_lines[line];
    // An entry that already has pieces is not measured again, so it has to be discarded when the
    // line's text or style changes.
    if (entry.layout.pieces.empty()) {
        const std::u32string text = buf.rope.slice_chars(ls, ls + len);
        const std::vector<CharRange> ranges = view::cut_pieces(text, kPieceBytes);
        float x = 0;
        for (const CharRange& r : ranges) {
            kit::LayoutJob job = build_line_job(ls + r.start, ls + r.end, options, tokens);
            Hasher key;
            // The pixel scale joins the key because the same text and format can measure
            // differently at another scale.
            key.pod(job.hash()), key.pod(pixels_per_point);
            auto found = piece_cache.find(key.h);
            if (found == piece_cache.end()) {
                auto galley = kit::layout(fonts, std::move(job));
                PieceMeasure m;
                m.width = galley->size.x;
                auto xs = std::make_shared<std::vector<float>>();
                if (!galley->rows.empty()) *xs = galley->rows.front().char_x;
                // A piece of n characters needs n + 1 positions, one for each boundary including
                // the end. If the first row supplies fewer, the last known x is repeated; with no
                // row at all they are zero.
                xs->resize(r.end - r.start + 1, xs->empty() ? 0.0f : xs->back());
                m.xs = std::move(xs);
                if (piece_cache.size() >= kPieceCacheCap) piece_cache.clear();
                found = piece_cache.emplace(key.h, std::move(m)).first;
            }
            // Piece offsets count characters from the line's start, and x is the sum of the widths
            // before it. Widths of 300 and 280 place the pieces at 0 and 300 and the next one at
            // 580.
            entry.layout.pieces.push_back(LinePiece{found->second.xs, r.start, r.end, x, found->second.width});
            x += found->second.width;
        }
        entry.layout.total_width = x;
        // Runs parallel to the pieces: paint_line reads both with the same index, so their sizes
        // must stay equal.
        entry.displays.assign(entry.layout.pieces.size(), nullptr);
    }
    // Display layouts only for the pieces in view or under a selection end.
    const float area_width = area_right - area_min.x;
    const auto& ranges = document.buffer.selection.ranges;
    for (std::size_t i = 0; i < entry.layout.pieces.size(); ++i) {
        const LinePiece& p = entry.layout.pieces[i];
        if (view::piece_needs_display(p, scroll.x, area_width, ranges, ls)) {
            // The job is built again here, since the one used for measuring was either moved into
            // the layout or dropped after a cache hit.
            if (!entry.displays[i]) entry.displays[i] = kit::layout(fonts, build_line_job(ls + p.start, ls + p.end, options, tokens));
        } else {
            // Releasing the layouts of pieces no longer needed bounds the memory of a very long
            // line; its measurements stay, so scrolling back only lays out text.
            entry.displays[i] = nullptr;
        }
    }
}

// Rebuilds the layouts of the visible lines for this frame. Ordinary lines go into a new map that
// replaces the old one, so lines scrolled away drop out; long lines live in long_lines and are
// pruned separately.
void EditorView::layout_visible_lines(kit::FontBank& fonts, const EditorOptions& options) {
    const TokenView tokens = document.token_view();
    const Buffer& buf = document.buffer;
    std::unordered_map<std::uint64_t, std::shared_ptr<const kit::Galley>> next;
    next.reserve(16);
    const std::uint64_t caret_line = buf.char_to_line(buf.selection.head());
    // The last visible line is included, and it may lie past the end of the document, hence the
    // second condition.
    for (std::uint64_t line = first_visible; line <= last_visible && line < buf.len_lines(); ++line) {
        layout_line_cached(fonts, line, options, tokens);
        // The call above has made an entry for a line that is cut into pieces. Skipping it here
        // avoids laying out its full text as one galley.
        if (long_lines.contains(line)) continue;
        const std::uint64_t ls = buf.line_to_char(line);
        next.emplace(line, galleys.get(fonts, build_line_job(ls, ls + buf.line_len(line), options, tokens)));
    }
    line_layouts = std::move(next);
    // Long lines out of view are forgotten, except the caret's, whose measured positions are kept
    // while it is scrolled off the screen.
    std::erase_if(long_lines, [&](const auto& kv) {
        return (kv.first < first_visible || kv.first > last_visible) && kv.first != caret_line;
    });
}

float EditorView::layout_wrapped_lines(kit::FontBank& fonts, float width, const EditorOptions& options) {
    line_tops.clear();
    line_layouts.clear();
    const TokenView tokens = document.token_view();
    const Buffer& buf = document.buffer;
    float y = 0;
    for (std::uint64_t line = 0; line < buf.len_lines(); ++line) {
        const std::uint64_t ls = buf.line_to_char(line);
        kit::LayoutJob job = build_line_job(ls, ls + buf.line_len(line), options, tokens);
        // Keeps the wrap width positive in a very narrow view: a width of 10 would give -6 and is
        // raised to 1.
        job.wrap_width = std::max(width - 16, 1.0f);
        for (kit::LayoutSection& s : job.sections) s.format.line_height = row_height;
        auto galley = galleys.get(fonts, std::move(job));
        line_tops.push_back(y);
        const float h = galley->size.y;
        // A line takes at least one full row, even if its galley is lower. When the row height is
        // NaN there is no such minimum and the galley's own height counts.
        y += std::isnan(row_height) ? h : std::max(h, row_height);
        line_layouts.emplace(line, std::move(galley));
    }
    line_tops.push_back(y);
    return y;
}

// Draws only lines held in pieces and does nothing for others. Pieces without a display layout are
// skipped, which relies on layout_line_cached having run for the current scroll position and
// selection.
void EditorView::paint_line(kit::Painter& painter, std::uint64_t line, float centre_y, kit::Rgba) const {
    auto it = long_lines.find(line);
    if (it == long_lines.end()) return;
    const LongLineEntry& e = it->second;
    for (std::size_t i = 0; i < e.layout.pieces.size(); ++i) {
        const auto& g = e.displays[i];
        if (!g || g->rows.empty()) continue;
        painter.galley(ImVec2(text_origin.x - scroll.x + e.layout.pieces[i].x, centre_y - g->size.y / 2), *g);
    }
}

namespace {

// Characters of UTF-8 bytes, branch-free so that it vectorises (a chunk).
std::uint32_t chars_in(const char* p, std::size_t n) {
    std::uint32_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
    // characters: the bytes 61 C3 A9 give 2.
    for (std::size_t i = 0; i < n; ++i) count += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
    return count;
}

// Whether the bytes may hold a break other than "\n": "\r", VT, FF, or the
// last byte of NEL (C2 85), LS or PS (E2 80 A8, E2 80 A9).
bool other_breaks_in(std::string_view s) {
    unsigned found = 0;
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        // Uses bitwise operators and no early exit to keep the loop free of branches. It may
        // report too much, as the last byte of U+00E9 (C3 A9) also matches; that merely sends the
        // piece to the slower loop, which checks whole sequences.
        found |= static_cast<unsigned>((b >= 0x0B) & (b <= 0x0D)) | static_cast<unsigned>(b == 0x85) |
                 static_cast<unsigned>((b & 0xFE) == 0xA8);
    }
    return found != 0;
}

// Line lengths as Buffer::line_len counts them, from the text in pieces that
// hold whole characters and never split a "\r\n" (the rope's chunks, or the
// whole text): every break the rope counts ends a line and is not part of
// its length ("\n", "\r\n", a lone "\r", VT, FF, NEL, LS and PS).
struct LineMeasure {
    std::vector<std::uint32_t>& lengths;
    // Characters of the line still open. It carries over between pieces, so a line spread over
    // several chunks is counted as one.
    std::uint64_t len = 0;

    // Lengths are stored in 32 bits and stop at the largest value instead of wrapping round to a
    // small one.
    void end_line() {
        lengths.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(len, UINT32_MAX)));
        len = 0;
    }
    // Text whose only breaks are "\n" takes the fast path through memchr; other text is decoded
    // byte by byte. Both leave the unfinished last line in len: "ab\ncd" stores 2 and keeps 2 for
    // the next piece or for finish.
    void piece(std::string_view s) {
        if (!other_breaks_in(s)) {
            std::size_t pos = 0;
            while (const void* lf = std::memchr(s.data() + pos, '\n', s.size() - pos)) {
                const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - s.data());
                len += chars_in(s.data() + pos, at - pos);
                end_line();
                pos = at + 1;
            }
            len += chars_in(s.data() + pos, s.size() - pos);
            return;
        }
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b == '\n') {
                end_line();
            } else if (b == '\r') {
                // Steps over the "\n" of a pair so that "\r\n" ends one line and not two.
                if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
                end_line();
            } else if (b == 0x0B || b == 0x0C) {
                end_line();
            } else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
                ++i;
                end_line();
            } else if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
                i += 2;
                end_line();
            } else {
                // Bytes C2 and E2 that do not begin a break arrive here as well and count as the
                // lead byte of an ordinary character.
                len += (b & 0xC0) != 0x80;
            }
        }
    }
    // The last line, which no break ends.
    void finish() { end_line(); }
};

}  // namespace

// Answers from the cached result if the revision matches, else patches the stored lengths after a
// single change, else recounts the whole text. Each route leaves one length per line for the
// current revision, ready to be patched next time.
std::uint64_t EditorView::longest_line_length() {
    const Buffer& buf = document.buffer;
    if (longest_line && longest_line->first == buf.revision && line_lengths.size() == buf.len_lines())
        return longest_line->second;
    shift_marks();  // brings the change list up to date
    const std::uint64_t lines = buf.len_lines();
    auto len_of = [&](std::uint64_t line) {
        // Stops at the same limit as LineMeasure, so patched and recounted entries agree.
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(buf.line_len(line), UINT32_MAX));
    };
    if (line_lengths_revision && changes_since_lengths.size() == 1 && !line_lengths.empty()) {
        // One change: the lines it now covers replace the ones it covered.
        const TextChange& c = changes_since_lengths.front();
        const std::uint64_t first = buf.char_to_line(c.start);
        const std::uint64_t last_new = buf.char_to_line(c.start + c.new_len);
        const auto old_lines = static_cast<std::int64_t>(line_lengths.size());
        const std::int64_t removed = static_cast<std::int64_t>(last_new - first) -
                                     (static_cast<std::int64_t>(lines) - old_lines);
        // Guards the erase below, which must stay inside the old vector. A change that does not
        // fit clears the lengths and so leads to the full count.
        if (removed >= 0 && static_cast<std::int64_t>(first) + removed < old_lines) {
            std::vector<std::uint32_t> fresh;
            for (std::uint64_t l = first; l <= last_new; ++l) fresh.push_back(len_of(l));
            auto at = line_lengths.begin() + static_cast<std::ptrdiff_t>(first);
            at = line_lengths.erase(at, at + removed + 1);
            line_lengths.insert(at, fresh.begin(), fresh.end());
        } else {
            line_lengths.clear();
        }
    } else {
        line_lengths.clear();
    }
    // Also catches a patched vector whose size does not match the document, so a bad patch cannot
    // survive.
    if (line_lengths.size() != lines) {
        line_lengths.clear();
        line_lengths.reserve(lines);
        LineMeasure measure{line_lengths};
        buf.rope.for_each_chunk([&](std::string_view chunk) { measure.piece(chunk); });
        measure.finish();
        // Forces one entry per line; the cached answer at the top is accepted only when the sizes
        // are equal.
        line_lengths.resize(lines);
    }
    // The stored lengths now describe this revision, so the changes that led up to it must not be
    // applied again.
    line_lengths_revision = buf.revision;
    changes_since_lengths.clear();
    const std::uint64_t longest = line_lengths.empty() ? 0 : *std::max_element(line_lengths.begin(), line_lengths.end());
    longest_line = std::make_pair(buf.revision, longest);
    return longest;
}

// Adopts lengths measured elsewhere and spares this view the count. Only the number of lines is
// compared, so the caller must pass lengths taken from the buffer's current text; a different
// count is ignored.
void EditorView::take_line_lengths(std::vector<std::uint32_t> lengths) {
    const Buffer& buf = document.buffer;
    if (lengths.size() != buf.len_lines()) return;
    line_lengths = std::move(lengths);
    line_lengths_revision = buf.revision;
    changes_since_lengths.clear();
    longest_line = std::make_pair(buf.revision, std::uint64_t{*std::max_element(line_lengths.begin(), line_lengths.end())});
}

// Needs no view, only the text, and its result has the form take_line_lengths expects. There is at
// least one entry: an empty text gives 0, and "a\n" gives 1 and 0 for the empty line after the
// break.
std::vector<std::uint32_t> view::line_lengths_of(std::string_view text) {
    std::vector<std::uint32_t> lengths;
    LineMeasure measure{lengths};
    measure.piece(text);
    measure.finish();
    return lengths;
}

// Collects the widths that decide how far the view can scroll sideways and leaves the sum to the
// view function of the same name. The REPL wraps its lines, so it has no overflow.
float EditorView::horizontal_overflow(float area_right_x, float text_start_x, float char_w, float font_size,
                                      EditorKind k) {
    if (k == EditorKind::Repl) return 0;
    const Buffer& buf = document.buffer;
    const std::uint64_t longest = longest_line_length();
    OverflowInput in;
    in.char_width = char_w;
    in.font_size = font_size;
    in.area_right = area_right_x;
    in.text_start_x = text_start_x;
    in.longest_line = longest;
    // Notes on the same line are added up, since they share its width: two notes of 5 and 8
    // characters make one entry with 13 note characters and 2 notes.
    if (!inline_notes.empty()) {
        std::map<std::uint64_t, OverflowInput::NotedLine> by_line;
        for (const InlineNote& note : inline_notes) {
            const std::uint64_t line = buf.char_to_line(note.offset);
            auto& nl = by_line[line];
            nl.length = buf.line_len(line);
            nl.note_chars += utf8::count_chars(note.text);
            nl.notes += 1;
        }
        for (const auto& [line, nl] : by_line) in.noted_lines.push_back(nl);
    }
    // Long lines contribute their measured width, but only those currently held, which are the
    // visible ones and the caret's.
    for (const auto& [line, e] : long_lines) in.widest_long_line = std::max(in.widest_long_line, e.layout.total_width);
    return view::horizontal_overflow(in);
}

}  // namespace nv
