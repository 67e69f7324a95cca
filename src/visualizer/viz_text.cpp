/*
 * Measures, cuts, colours and draws single lines of text through ImGui. A size asked for is turned
 * into a drawn size and then a font, and measuring and drawing both go this way so that layout and
 * glyphs agree. Drawing cuts the text to its limit, measures what is left, anchors it by that
 * width and adds it to the draw list. Coloured runs are placed by the same widths, so a caller can
 * learn where they lie without drawing them. Colours stay premultiplied until they are handed to
 * ImGui.
 */
#include "visualizer/viz_text.h"

#include <algorithm>
#include <cmath>

#include "kit/color.h"
#include "kit/fonts.h"

namespace nv::visualizer {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Byte offsets of the code point starts of `text`, plus its end.
std::vector<std::size_t> char_starts(std::string_view text) {
    std::vector<std::size_t> out;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped: "aé" is the bytes 61
    // C3 A9 and gives 0 and 1, then 3 for the end.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
    out.push_back(text.size());
    return out;
}

}  // namespace

float baked_size(float size) {
    // Two sizes cover the zoom range: the smaller one for text up to its
    // size, the larger one for everything above (drawn down, never up, so
    // that zoomed-in text stays sharp up to twice the usual size).
    return size <= 14.0f ? 14.0f : 28.0f;
}

// Alpha is scaled along with the colour channels because the colours are premultiplied. A channel
// of 101 at 0.5 gives 50.5, and the added 0.5 rounds it to 51.
Color fade(Color c, float opacity) {
    if (opacity >= 1.0f) return c;
    const float o = std::max(opacity, 0.0f);
    auto ch = [o](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v * o + 0.5f), 0, 255));
    };
    return Color{ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

std::uint32_t im_colour(Color c) { return kit::to_straight_u32(kit::Rgba{c.r, c.g, c.b, c.a}); }

Color mix(Color a, Color b, float k) { return nv::theme::lerp_color(a, b, k); }
Color at_alpha(Color c, std::uint8_t n) { return nv::theme::with_alpha(c, n); }

float DiagramText::drawn_size(float size) const {
    // Down to the half pixel, never up: the layout measured the texts at the
    // size asked for, and a text drawn wider could be cut.
    return zooming_ ? size : kit::FontBank::baked_pixel_size(std::floor(size * 2) / 2);
}

ImFont* DiagramText::font(std::string_view family, float size) const {
    if (zooming_) return gui_.fonts().font(family, baked_size(size));
    ImFont* f = gui_.fonts().font_while_used(family, size);
    // The exact comparison works because the size has already been through drawn_size. The flag is
    // set but not cleared here, and measuring can set it too.
    if (stand_in_ && f && f->FontSize != size) *stand_in_ = true;
    return f;
}

float DiagramText::width(std::string_view family, float size, std::string_view text) const {
    size = drawn_size(size);
    ImFont* f = font(family, size);
    if (!f || text.empty()) return 0;
    return f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

std::string DiagramText::fit(std::string_view family, float size, std::string_view text, float max_width) const {
    // Written as a negation so that infinity, the default limit, returns the text without
    // measuring it.
    if (!(max_width < std::numeric_limits<float>::infinity()) || width(family, size, text) <= max_width)
        return std::string(text);
    const float dots = width(family, size, kEllipsis);
    if (dots > max_width) return {};
    const std::vector<std::size_t> starts = char_starts(text);
    // The longest prefix that fits with the mark after it.
    std::size_t lo = 0, hi = starts.size() - 1;
    // The first lo characters fit, which holds at 0 since the mark alone fits. Rounding mid up
    // lets lo advance when the two are one apart. With characters and mark 6 wide and a limit of
    // 20, "abcdef" tries 3 (24), 1 (12) and 2 (18) and becomes "ab…".
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width(family, size, text.substr(0, starts[mid])) + dots <= max_width)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::string out(text.substr(0, starts[lo]));
    out += kEllipsis;
    return out;
}

VizRect DiagramText::draw(std::string_view family, float size, ImVec2 point, HAlign h, VAlign v,
                          std::string_view text, Color colour, float max_width) const {
    // Cut before measuring, so that a right-aligned text ends at the point even when shortened.
    // fit and width round the size themselves, so it is replaced after them.
    const std::string shown = fit(family, size, text, max_width);
    const float w = width(family, size, shown);
    size = drawn_size(size);
    float x = point.x, y = point.y;
    if (h == HAlign::centre) x -= w / 2;
    if (h == HAlign::right) x -= w;
    if (v == VAlign::centre) y -= size / 2;
    if (v == VAlign::bottom) y -= size;
    if (!shown.empty() && colour.a != 0)
        if (ImFont* f = font(family, size))
            shape_on(list_)->AddText(f, size, ImVec2(x, y), im_colour(colour), shown.data(),
                                     shown.data() + shown.size());
    return {x, y, x + w, y + size};
}

float DiagramText::draw_runs(std::string_view family, float size, float x, float y,
                             const std::vector<ColouredText>& runs, float max_width) const {
    float used = 0;
    for (const ColouredText& run : runs) {
        const float w = width(family, size, run.text);
        // With a limit of 100 and runs 60 and 50 wide, the second is cut to the 40 left.
        if (used + w > max_width) {
            const VizRect r = draw(family, size, {x + used, y}, HAlign::left, VAlign::centre, run.text, run.colour,
                                   max_width - used);
            return used + r.width();
        }
        draw(family, size, {x + used, y}, HAlign::left, VAlign::centre, run.text, run.colour);
        used += w;
    }
    return used;
}

std::vector<std::pair<float, float>> DiagramText::run_spans(std::string_view family, float size,
                                                            const std::vector<ColouredText>& runs) const {
    std::vector<std::pair<float, float>> out;
    float x = 0;
    for (const ColouredText& run : runs) {
        // Uses the same widths as draw_runs without a limit: runs 20 and 30 wide give 0 to 20 and
        // 20 to 50.
        const float w = width(family, size, run.text);
        out.emplace_back(x, x + w);
        x += w;
    }
    return out;
}

Color code_colour(const Theme& theme, CodeColour c) {
    switch (c) {
        case CodeColour::muted: return theme.text_muted;
        case CodeColour::function: return theme.syntax.function.color;
        case CodeColour::number: return theme.syntax.number.color;
        case CodeColour::text: break;
    }
    return theme.text;
}

std::vector<ColouredText> coloured_code(const Theme& theme, std::string_view text) {
    std::vector<ColouredText> out;
    for (CodeRun& run : code_runs(text)) {
        // Resolved colours are compared, not kinds, so two kinds that a theme paints alike also
        // join.
        const Color colour = code_colour(theme, run.colour);
        // Neighbouring runs of one colour draw as one text.
        if (!out.empty() && out.back().colour == colour)
            out.back().text += run.text;
        else
            out.push_back({std::move(run.text), colour});
    }
    return out;
}

}  // namespace nv::visualizer
