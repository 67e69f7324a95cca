/*
 * Paints the parts of a diagram frame that show values and progress: value boxes, the header's
 * state mark, a question with its answer, and the continuation strip. Lengths are mostly
 * multiplied by the context's zoom and colours faded by its opacity. Several functions return an
 * edge or rectangle of what they drew, which lets a caller place the next thing beside it. Arrows
 * are not drawn here: paint_value_box appends their starting points to a list supplied by the
 * caller.
 */
#include "visualizer/value_paint.h"

#include <algorithm>
#include <cmath>

#include "kit/diagram_icons.h"
#include "kit/widgets.h"
#include "util/utf8.h"

namespace nv::visualizer {

namespace {

constexpr std::string_view kMono = "monospace";

// Keeps a corner radius within 0 to 255, however far the zoom goes.
float radius_of(float r) { return std::clamp(r, 0.0f, 255.0f); }

void fill_rect(const PaintContext& ctx, const VizRect& r, float rounding, Color c,
               ImDrawFlags flags = ImDrawFlags_None) {
    // A fully transparent shape would show nothing, so no geometry is added for it.
    if (c.a == 0) return;
    shape_on(ctx.text.list())->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, im_colour(c), radius_of(rounding), flags);
}

void stroke_rect(const PaintContext& ctx, const VizRect& r, float rounding, float width, Color c) {
    if (c.a == 0) return;
    shape_on(ctx.text.list())
        ->AddRect({r.x0, r.y0}, {r.x1, r.y1}, im_colour(c), radius_of(rounding), ImDrawFlags_None, width);
}

}  // namespace

// Picks text and syntax colour by the value's kind. A function gets a mark before its name, and a
// kind not listed here keeps its text in the muted colour.
ColouredText primitive_text(const Theme& theme, const VizPrimRef& p) {
    const Syntax& s = theme.syntax;
    if (p.k == "num") return {p.v, s.number.color};
    if (p.k == "str" || p.k == "char") return {p.v, s.string.color};
    if (p.k == "sym") return {p.v, s.symbol.color};
    if (p.k == "bool" || p.k == "void") return {p.v, s.constant.color};
    if (p.k == "empty") return {"empty", s.constant.color};
    if (p.k == "fn") return {"\xC6\x92 " + p.v, s.function.color};
    return {p.v, theme.text_muted};
}

// Returns the left edge of what was drawn. A primitive is written out as text; an object becomes a
// dot from which an arrow starts.
float paint_value_box(const PaintContext& ctx, const VizRef& value, ImVec2 point, HAlign h,
                      std::vector<ArrowStart>& arrows, bool emphasis) {
    const float z = ctx.z;
    if (const auto* prim = std::get_if<VizPrimRef>(&value)) {
        const ColouredText shown = primitive_text(ctx.theme, *prim);
        return ctx.text.draw(kMono, 13.5f * z, point, h, VAlign::centre, shown.text, fade(shown.colour, ctx.opacity))
            .x0;
    }
    const auto& ref = std::get<VizObjectRef>(value);
    // For any alignment but centre the dot sits left of the point. At zoom 1 and point.x 100 its
    // centre is 96, it spans 92.5 to 99.5, and 92.5 is returned.
    const ImVec2 centre = h == HAlign::centre ? point : ImVec2{point.x - 4 * z, point.y};
    const Color dot = fade(ctx.theme.text_accent, ctx.opacity);
    if (dot.a != 0) shape_on(ctx.text.list())->AddCircleFilled(centre, 3.5f * z, im_colour(dot), 12);
    // The arrow start is recorded even if the dot was too faint to draw; it carries the opacity
    // along.
    arrows.push_back(ArrowStart{std::nullopt, centre, ref.id, ctx.opacity, emphasis, false});
    return centre.x - 3.5f * z;
}

float paint_value_described(const PaintContext& ctx, const VizRef& value, const VizRecording& recording,
                            std::uint64_t step, float x, float y, std::vector<ArrowStart>& arrows, bool emphasis) {
    const float left = paint_value_box(ctx, value, {x, y}, HAlign::right, arrows, emphasis);
    if (std::holds_alternative<VizPrimRef>(value)) return left;
    std::string description = recording.describe_ref(value, step);
    // The length is counted in decoded characters, not bytes, so a name with accents is not cut
    // sooner than a plain one.
    if (utf8::decode(description).size() > 18) description = shorten_text(description, 18);
    // The dot's left edge is 7.5 zoomed units left of x, so ending the description at 14 leaves a
    // gap of 6.5 between them.
    return ctx.text
        .draw(kMono, 13.5f * ctx.z, {x - 14 * ctx.z, y}, HAlign::right, VAlign::centre, description,
              fade(ctx.theme.text_muted, ctx.opacity))
        .x0;
}

float draw_frame_header(const PaintContext& ctx, FrameState state, float right, Color state_colour, float y) {
    const float z = ctx.z;
    if (state == FrameState::Waiting) {
        const Color muted = fade(ctx.theme.text_muted, ctx.opacity);
        // Laid out from right to left: the word is drawn first because its left edge decides where
        // the clock goes.
        const VizRect word =
            ctx.text.draw("medium", 11 * z, {right - 14 * z, y}, HAlign::right, VAlign::centre, "waiting", muted);
        static const std::string clock = kit::glyph(icons::kDiagramWaiting);
        const VizRect glyph =
            ctx.text.draw("icons", 13 * z, {word.x0 - 4 * z, y}, HAlign::right, VAlign::centre, clock, muted);
        return glyph.x0;
    }
    // Waiting has returned above, and any state other than Running and Returning reads as done.
    const char* label = state == FrameState::Running ? "RUNNING" : state == FrameState::Returning ? "RETURNING" : "DONE";
    const float w = ctx.text.width("semibold", 9.5f * z, label);
    // The pill is 14 units wider than its label, 7 on each side. At zoom 1, with right 300 and a
    // label 50 wide, it runs from 224 to 288 and the text from 231 to 281.
    const VizRect pill{right - 26 * z - w, y - 9 * z, right - 12 * z, y + 9 * z};
    // The radius is half the pill's height, cut to a whole number: at zoom 1.5, 13.5 becomes 13.
    fill_rect(ctx, pill, std::trunc(radius_of(9 * z)), fade(at_alpha(state_colour, 36), ctx.opacity));
    ctx.text.draw("semibold", 9.5f * z, {pill.x0 + 7 * z, y}, HAlign::left, VAlign::centre, label,
                  fade(state_colour, ctx.opacity));
    return pill.x0;
}

void draw_question(const PaintContext& ctx, float top, float bottom, float left, float right,
                   const std::string& question, Answer answer, float pop) {
    const float z = ctx.z, m = ctx.opacity;
    const float y = (top + bottom) / 2 - 2 * z;
    const Color keyword = ctx.theme.syntax.keyword.color;
    ImDrawList* list = ctx.text.list();
    // The corners go round in order, top, right, bottom, left; both the fill and the closed
    // outline depend on that.
    const ImVec2 diamond[4] = {{left + 8 * z, y - 8 * z}, {left + 16 * z, y}, {left + 8 * z, y + 8 * z}, {left, y}};
    shape_on(list)->AddConvexPolyFilled(diamond, 4, im_colour(fade(at_alpha(keyword, 45), m)));
    shape_on(list)->AddPolyline(diamond, 4, im_colour(fade(keyword, m)), ImDrawFlags_Closed, 1.2f);
    ctx.text.draw("semibold", 9.5f * z, {left + 8 * z, y}, HAlign::centre, VAlign::centre, "?", fade(keyword, m));

    // The word stays empty if the answer is neither yes nor no.
    std::string word;
    Color colour = ctx.theme.text_muted;
    if (answer == Answer::yes) word = "Yes", colour = ctx.theme.success;
    if (answer == Answer::no) word = "No", colour = ctx.theme.error;
    // The answer shrinks into place while it fades in: at zoom 1 its size is 16.875 for pop 0 and
    // 12.5 for pop 1.
    const float size = 12.5f * z * (1 + 0.35f * (1 - pop));
    const VizRect shown =
        ctx.text.draw("semibold", size, {right, y}, HAlign::right, VAlign::centre, word, fade(fade(colour, pop), m));
    const float start = left + 24 * z;
    // The question gets the room between the diamond and the answer, less a gap of 10, which is
    // why the answer is drawn first. With zoom 1, left 0 and the answer starting at 200, that is
    // 200 - 10 - 24 = 166. The floor of 20 keeps the width positive in a narrow frame.
    const float allowed = std::max(20.0f, shown.x0 - 10 * z - start);
    std::vector<ColouredText> runs = coloured_code(ctx.theme, question);
    for (ColouredText& r : runs) r.colour = fade(r.colour, m);
    ctx.text.draw_runs(kMono, 13.5f * z, start, y, runs, allowed);
}

// Returns the rectangle of the slot where a result is awaited or arriving, or nothing if no slot
// was reached. If the segments hold several, the last one drawn is returned.
std::optional<VizRect> draw_continuation(const PaintContext& ctx, const VizRect& zone, float label_x, float right,
                                         const std::vector<PendingSegment>& segments,
                                         const std::optional<Arriving>& arriving, float reveal) {
    const float z = ctx.z, m = ctx.opacity;
    const float shown = std::min(reveal, 1.0f) * m;
    const float y = (zone.y0 + zone.y1) / 2;
    ImDrawList* list = ctx.text.list();
    const Color band = mix(mix(ctx.base_fill, ctx.theme.text, 0.035f), ctx.theme.background, 0.6f);
    fill_rect(ctx, zone, 12 * z, fade(band, shown), ImDrawFlags_RoundCornersBottom);
    const Color divider = fade(ctx.divider, shown);
    if (divider.a != 0) shape_on(list)->AddLine({zone.x0, zone.y0}, {zone.x1, zone.y0}, im_colour(divider), 1.0f);

    // The band fades in as a whole, but its contents are uncovered from left to right: at reveal
    // 0.25 a zone 400 wide shows its first 100. The clip must be popped on every path, so the loop
    // below leaves with break and not return.
    list->PushClipRect({zone.x0, zone.y0}, {zone.x0 + std::clamp(reveal, 0.0f, 1.0f) * zone.width(), zone.y1}, true);
    const VizRect label = ctx.text.draw("semibold", 9.5f * z, {label_x, y}, HAlign::left, VAlign::centre, "THEN",
                                        fade(ctx.theme.text_muted, m));
    float x = label.x1 + 10 * z;
    std::optional<VizRect> slot;
    const float mono = 13.5f * z;
    for (const PendingSegment& seg : segments) {
        if (x >= right) break;
        if (const auto* text = std::get_if<segment::Text>(&seg)) {
            std::vector<ColouredText> runs = coloured_code(ctx.theme, text->text);
            // Text after the slot is drawn nearer to the muted colour than the text before it.
            for (ColouredText& r : runs)
                r.colour = fade(slot ? mix(r.colour, ctx.theme.text_muted, 0.45f) : r.colour, m);
            x += ctx.text.draw_runs(kMono, mono, x, y, runs, right - x);
        } else if (const auto* value = std::get_if<segment::Value>(&seg)) {
            // The text is fitted to the room left after 4 units of padding on each side, then
            // measured again so that the box hugs what is really shown.
            const std::string fitted = ctx.text.fit(kMono, mono, value->text, right - x - 8 * z);
            const float w = ctx.text.width(kMono, mono, fitted);
            fill_rect(ctx, {x, y - 10 * z, x + w + 8 * z, y + 10 * z}, 5 * z, fade(at_alpha(ctx.theme.text, 16), m));
            ctx.text.draw(kMono, mono, {x + 4 * z, y}, HAlign::left, VAlign::centre, fitted, fade(ctx.theme.text, m));
            x += w + 8 * z;
        } else {
            x += z;
            const Color accent = ctx.theme.text_accent, success = ctx.theme.success;
            if (!arriving) {
                const float w = 3 * ctx.charw * z;
                // The slot takes its natural width or the room left, but is not squeezed below 16
                // units. At zoom 1 a natural width of 60 becomes 40 with 40 left, and 16 with only
                // 10 left; it may then pass `right`, and the next segment ends the loop.
                const VizRect r{x, y - 10 * z, x + std::min(w, std::max(16 * z, right - x)), y + 10 * z};
                fill_rect(ctx, r, 10 * z, fade(at_alpha(accent, 40), m));
                stroke_rect(ctx, r, 10 * z, 1.0f, fade(at_alpha(accent, 110), m));
                const float cx = (r.x0 + r.x1) / 2;
                for (float dx : {-5.0f, 0.0f, 5.0f})
                    shape_on(list)->AddCircleFilled({cx + dx * z, y}, 1.5f * z, im_colour(fade(accent, m)), 8);
                slot = r;
            } else {
                const float a = std::clamp(arriving->second, 0.0f, 1.0f);
                const float w = ctx.text.width(kMono, mono, arriving->first) + 14 * z;
                const VizRect r{x, y - 10 * z, x + std::min(w, std::max(16 * z, right - x)), y + 10 * z};
                // The fill starts strong and settles as the value arrives: alpha 136 at progress
                // 0, 91 at 0.5 and 46 at 1.
                const auto fill_alpha = static_cast<std::uint8_t>(std::lround(46 + 90 * (1 - a)));
                fill_rect(ctx, r, 10 * z, fade(at_alpha(success, fill_alpha), m));
                stroke_rect(ctx, r, 10 * z, 1.0f, fade(at_alpha(success, 160), m));
                if (a < 1) {
                    // Until the arrival is complete a ring grows out of the slot and fades.
                    // Halfway, at zoom 1, it is 3.5 outside the slot with alpha 100.
                    const float g = 7 * z * a;
                    const VizRect ring{r.x0 - g, r.y0 - g, r.x1 + g, r.y1 + g};
                    const auto ring_alpha = static_cast<std::uint8_t>(std::lround(200 * (1 - a)));
                    stroke_rect(ctx, ring, ring.height() / 2, 1.5f, fade(at_alpha(success, ring_alpha), m));
                }
                ctx.text.draw(kMono, mono, {r.x0 + 7 * z, y}, HAlign::left, VAlign::centre, arriving->first,
                              fade(success, m), r.x1 - r.x0 - 7 * z);
                slot = r;
            }
            // Both branches above have set the slot, so it can be read here; the next segment
            // starts just after it.
            x = slot->x1 + z;
        }
    }
    list->PopClipRect();
    return slot;
}

}  // namespace nv::visualizer
