/*
 * Turns code text into coloured layout jobs and galleys, and keeps finished transcript galleys for
 * reuse. highlight_code does the colouring, and both highlight_each and transcript_galley feed its
 * jobs to the toolkit's layout. The transcript path first looks in a map held in the GUI's memory,
 * under a key hashed from the inputs that shape the galley. layout_job_galley is a separate pass
 * that must run before layout, as it rewrites a job to leave room for inline images.
 */
#include "editor_view/highlight.h"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "editor/lexer.h"
#include "util/utf8.h"

namespace nv::highlight {

namespace {

kit::Rgba rgba(Color c) { return kit::Rgba{c.r, c.g, c.b, c.a}; }

kit::TextFormat section_format(const Font& font, Color color, bool italic, kit::Rgba background) {
    kit::TextFormat f;
    f.family = font.family;
    f.size = font.size;
    f.color = rgba(color);
    f.italics = italic;
    f.background = background;
    f.align_bottom = true;
    return f;
}

// FNV-1a, 64 bits.
struct Hasher {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void bytes(std::string_view s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
        // The separator marks where a string ends, so hashing "ab" then "c" differs from "a" then
        // "bc". The byte 0xFF does not occur in valid UTF-8.
        bytes_sep();
    }
    void bytes_sep() { h = (h ^ 0xFF) * 0x100000001b3ull; }
    // Feeds the low byte first, so the result does not depend on the machine's byte order.
    void word(std::uint32_t w) {
        for (int i = 0; i < 4; ++i) {
            h ^= (w >> (8 * i)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
};

using CacheMap = std::unordered_map<std::uint64_t, std::shared_ptr<const kit::Galley>>;

}  // namespace

kit::LayoutJob highlight_code(std::string_view code, const Theme& theme, const Font& font, const Ranges& ranges,
                              kit::Rgba background) {
    const std::u32string chars = utf8::decode(code);
    const std::vector<Token> tokens = lexer::lex(chars);
    const std::size_t n = chars.size();
    // Section borders are collected from both tokens and ranges, so format is constant between two
    // neighbours. Ten characters with a token at 0-3 and a range at 2-5 give cuts 0, 2, 3, 5, 10
    // and four sections. Offsets count decoded characters, not bytes.
    std::vector<std::size_t> cuts{0, n};
    for (const Token& t : tokens) {
        cuts.push_back(std::min<std::size_t>(t.start, n));
        cuts.push_back(std::min<std::size_t>(t.end, n));
    }
    for (auto [a, b] : ranges) {
        cuts.push_back(std::min(a, n));
        cuts.push_back(std::min(b, n));
    }
    std::sort(cuts.begin(), cuts.end());
    // Removing duplicates prevents empty sections, and it works only on sorted cuts. Empty code
    // leaves the single cut 0, so the loop below does not run.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    kit::LayoutJob job;
    std::size_t first = 0;  // the first token whose end may lie after v
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const std::size_t v = cuts[c], w = cuts[c + 1];
        while (first < tokens.size() && tokens[first].end <= v) ++first;
        Color color = theme.editor_fg;
        bool italic = false;
        // No token border lies strictly between v and w, so a token covering v covers the whole
        // piece. Text between tokens keeps the plain editor colour.
        if (first < tokens.size() && tokens[first].start <= v && tokens[first].end >= w) {
            const Highlight h = theme.style_for_token(tokens[first].highlight, tokens[first].depth);
            color = h.color;
            italic = h.italic;
        }
        const bool in_range =
            std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return r.first <= v && r.second > v; });
        job.append(utf8::encode(std::u32string_view(chars).substr(v, w - v)),
                   section_format(font, color, italic, in_range ? background : kit::Rgba{}));
    }
    // Empty code still gets one empty section, so the job carries a font and size.
    if (job.sections.empty()) job.append("", section_format(font, theme.editor_fg, false, kit::Rgba{}));
    return job;
}

std::vector<std::shared_ptr<const kit::Galley>> highlight_each(std::span<const std::string> snippets,
                                                               std::size_t count, const Theme& theme,
                                                               const Font& font, float available_width,
                                                               kit::GuiContext& gui) {
    std::vector<std::shared_ptr<const kit::Galley>> out;
    for (std::size_t i = 0; i < std::min(count, snippets.size()); ++i) {
        kit::LayoutJob job = highlight_code(snippets[i], theme, font, {}, kit::Rgba{});
        // One row that may break anywhere cuts a long snippet at the available width, even inside
        // a word, instead of wrapping it.
        job.max_rows = 1;
        job.break_anywhere = true;
        job.wrap_width = available_width - 24.0f;
        out.push_back(kit::layout(gui.fonts(), std::move(job)));
    }
    return out;
}

// Whatever changes the galley has to enter this key, or a stale one would be returned. Floats are
// hashed by their exact bits, so the smallest change in width or scale is a miss. The theme enters
// as its text dump.
std::uint64_t transcript_key(std::string_view text, const Theme& theme, const Font& font, float wrap_width,
                             float pixels_per_point) {
    Hasher h;
    h.bytes(text);
    h.bytes(debug_text(theme));
    h.bytes(font.family + "@" + std::to_string(std::bit_cast<std::uint32_t>(font.size)));
    h.word(std::bit_cast<std::uint32_t>(wrap_width));
    h.word(std::bit_cast<std::uint32_t>(pixels_per_point));
    return h.h;
}

std::uint32_t transcript_cache_id() {
    // Not under the ImGui id stack: the same cache wherever it is asked for.
    Hasher h;
    h.bytes("transcript-galleys");
    // Folds the upper half into the lower, so all 64 bits influence the shorter id.
    return static_cast<std::uint32_t>(h.h ^ (h.h >> 32));
}

std::shared_ptr<const kit::Galley> galley_cache_get(kit::GuiContext& gui, std::uint32_t cache_id, std::uint64_t key) {
    // find does not create the map, so a lookup before the first store returns null.
    const CacheMap* map = gui.memory().find<CacheMap>(cache_id);
    if (!map) return nullptr;
    auto it = map->find(key);
    return it == map->end() ? nullptr : it->second;
}

std::size_t galley_cache_size(kit::GuiContext& gui, std::uint32_t cache_id) {
    const CacheMap* map = gui.memory().find<CacheMap>(cache_id);
    return map ? map->size() : 0;
}

std::shared_ptr<const kit::Galley> transcript_galley(kit::GuiContext& gui, std::string_view text, const Theme& theme,
                                                     const Font& font, float wrap_width) {
    const std::uint32_t id = transcript_cache_id();
    const std::uint64_t key =
        transcript_key(text, theme, font, wrap_width, ImGui::GetCurrentContext() ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f);
    if (auto hit = galley_cache_get(gui, id, key)) return hit;
    kit::LayoutJob job = highlight_code(text, theme, font, {}, kit::Rgba{});
    job.wrap_width = wrap_width;
    auto galley = kit::layout(gui.fonts(), std::move(job));
    CacheMap& map = gui.memory().get<CacheMap>(id);
    // At the limit the whole map is emptied instead of evicting single entries. Galleys already
    // handed out stay alive through their shared pointers.
    if (map.size() >= kTranscriptCacheLimit) map.clear();
    map.emplace(key, galley);
    return galley;
}

// Replaces each character that has an image with a space widened to the image's scaled width; x is
// the height the image is scaled to. One character stands for one character, so character offsets
// into the job stay valid, while byte offsets may shift.
void layout_job_galley(kit::LayoutJob& job, const std::map<char32_t, PngImage>& images, float x) {
    if (images.empty() || job.text.empty()) return;
    const std::u32string all = utf8::decode(job.text);
    if (std::none_of(all.begin(), all.end(), [&](char32_t c) { return images.contains(c); })) return;
    // The job is rebuilt from scratch, so its layout settings are copied by hand. A setting left
    // out here would be lost for jobs containing images.
    kit::LayoutJob out;
    out.wrap_width = job.wrap_width;
    out.max_rows = job.max_rows;
    out.align = job.align;
    out.tab_spaces = job.tab_spaces;
    out.break_anywhere = job.break_anywhere;
    for (const kit::LayoutSection& s : job.sections) {
        const std::u32string chars = utf8::decode(std::string_view(job.text).substr(s.byte_start, s.byte_end - s.byte_start));
        std::u32string pending;
        for (char32_t c : chars) {
            auto it = images.find(c);
            if (it == images.end()) {
                pending.push_back(c);
                continue;
            }
            // Text gathered so far goes out before the placeholder, which keeps the original
            // order.
            if (!pending.empty()) out.append(utf8::encode(pending), s.format);
            pending.clear();
            const float h = it->second.height == 0 ? 1.0f : static_cast<float>(it->second.height);
            // A 200 by 100 image with x = 20 becomes 40 wide, within the limits 8 and 160. At font
            // size 15 the spacing is then 40 + 4 - 9 = 35, where 0.6 of the font size stands for
            // the space's own width. A zero height is treated as 1 to avoid dividing by zero.
            const float width = std::clamp(static_cast<float>(it->second.width) * x / h, 0.4f * x, 8.0f * x);
            kit::TextFormat f = s.format;
            f.letter_spacing = std::max(0.0f, width + 4.0f - 0.6f * s.format.size);
            f.line_height = x + 4.0f;
            f.align_bottom = false;  // centred: the toolkit's default placement
            out.append(" ", f);
        }
        if (!pending.empty()) out.append(utf8::encode(pending), s.format);
    }
    job = std::move(out);
}

}  // namespace nv::highlight
