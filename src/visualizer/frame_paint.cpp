/*
 * Draws the call-stack column of one diagram frame: boxes from first to last, each with a
 * connector from the box above, a header, variable rows, a "returns" row and the question and
 * continuation zones at its bottom. paint_frames walks the boxes and compares each with the box of
 * the same key in the previous diagram, so that differences are animated by the progress t. While
 * drawing, it appends hoverable values to hover_rows and outgoing references to arrows, and
 * drawing the arrows themselves is left to a later pass. The attachment point for the next
 * connector is carried from box to box, so the boxes must be handled in stack order.
 */
#include "visualizer/frame_paint.h"

#include <algorithm>
#include <cmath>

#include "kit/diagram_icons.h"
#include "kit/painter.h"
#include "kit/widgets.h"
#include "visualizer/derived_lists.h"

namespace nv::visualizer {

namespace {

constexpr std::string_view kMono = "monospace";
const std::string kTopGlyph = kit::glyph(icons::kDiagramTopLevel);

kit::Rgba rgba(Color c) { return {c.r, c.g, c.b, c.a}; }
kit::Rect rect_of(const VizRect& r) { return {{r.x0, r.y0}, {r.x1, r.y1}}; }

// Finds the box with the same key in another diagram. A null diagram gives null as well, so with
// no previous diagram all boxes count as new. The pointer refers into d->frames and lasts as long
// as that vector is unchanged.
const FrameBox* find_frame(const Diagram* d, std::uint64_t key) {
    if (!d) return nullptr;
    for (const FrameBox& f : d->frames)
        if (f.key == key) return &f;
    return nullptr;
}

bool same_ref(const VizRef& a, const VizRef& b) { return a == b; }

// A top-level box with nothing to list is drawn as a single header line with fully rounded ends.
// As soon as it has a variable, a continuation or a question it gets the full layout, because the
// compact branch draws no rows.
bool compact_top(const FrameBox& b) { return b.top_level && b.vars.empty() && !b.continuation && !b.question; }

// A pill of text centred on a point: text size plus `pad` across, 6 z down.
void pill(const CanvasFrame& f, ImVec2 centre, std::string_view family, float size, std::string_view text,
          Color text_colour, Color fill, Color outline, float pad, float opacity) {
    // Size is already in screen pixels, while the padding is multiplied by the zoom here. At zoom
    // 1 with size 12 the pill is 18 high with corners of radius 9; the width is the text plus
    // `pad` in total, not per side.
    const float z = f.z;
    const float w = f.text.width(family, size, text) + pad * z;
    const float h = size + 6 * z;
    const VizRect r{centre.x - w / 2, centre.y - h / 2, centre.x + w / 2, centre.y + h / 2};
    ImDrawList* list = f.text.list();
    const Color fl = fade(fill, opacity), ol = fade(outline, opacity);
    // A fill or outline that has faded to alpha 0 is skipped, so no invisible shape is added to
    // the draw list.
    if (fl.a) shape_on(list)->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, im_colour(fl), std::min(h / 2, 255.0f));
    if (ol.a) shape_on(list)->AddRect({r.x0, r.y0}, {r.x1, r.y1}, im_colour(ol), std::min(h / 2, 255.0f), 0, 1.0f);
    f.text.draw(family, size, centre, HAlign::centre, VAlign::centre, text, fade(text_colour, opacity));
}

// A polyline drawn as dashes of `dash` with gaps of `gap` along its length.
void dashed(ImDrawList* list, const std::vector<ImVec2>& pts, float dash, float gap, ImU32 col, float width) {
    // The pattern state lives outside the loop over points, so dashes run on across the joints of
    // a finely divided curve. With dash 5, gap 4 and segments of length 3, the first segment is
    // all dash, and the second has 2 more of dash and then 1 of gap, leaving 3 of gap for the
    // third.
    bool on = true;
    float left = dash;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        ImVec2 a = pts[i - 1];
        const ImVec2 b = pts[i];
        float seg = std::hypot(b.x - a.x, b.y - a.y);
        while (seg > 0) {
            const float step = std::min(left, seg);
            // Both `a` and `seg` shrink with each piece, so k is a fraction of what remains of the
            // segment, not of its full length. The loop ends because `left` is refilled whenever
            // it runs out, which needs dash and gap to be greater than zero.
            const float k = step / seg;
            const ImVec2 c{a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k};
            if (on) shape_on(list)->AddLine(a, c, col, width);
            a = c;
            seg -= step;
            left -= step;
            if (left <= 0) {
                on = !on;
                left = on ? dash : gap;
            }
        }
    }
}

void arrow_head(ImDrawList* list, ImVec2 tip, ImVec2 dir, float length, float half, ImU32 col) {
    // `dir` must have length 1, as it is scaled directly to find the middle of the base; the base
    // corners then lie `half` to either side along the perpendicular.
    const ImVec2 base{tip.x - dir.x * length, tip.y - dir.y * length};
    const ImVec2 n{-dir.y, dir.x};
    shape_on(list)->AddTriangleFilled(tip, {base.x + n.x * half, base.y + n.y * half},
                                      {base.x - n.x * half, base.y - n.y * half}, col);
}

// Where the connector to the next box leaves the box above. The slot, when present, takes
// precedence over `start`, so the line comes out of the place in the waiting form that the call
// will fill.
struct ConnectorEnds {
    ImVec2 start;
    std::optional<VizRect> slot;
};

// Draws the line between a box and its caller, and on top of it the values moving along it. A null
// `prev` means the box is new, and then the line grows downward; with a `prev` it stands complete,
// and a fresh return value may travel back up.
void paint_connector(const CanvasFrame& f, const FrameBox& box, const FrameBox* prev, const VizRect& R,
                     const ConnectorEnds& above, float opacity) {
    const float z = f.z, t = f.t;
    const Theme& th = f.theme;
    const bool returning = box.returns.has_value();
    ImVec2 S = above.start;
    if (above.slot) S = {(above.slot->x0 + above.slot->x1) / 2, above.slot->y1 + 2 * z};
    const float cx = (R.x0 + R.x1) / 2;
    // The line leaves 6 z free at the end that carries the arrow head: above the box for a call,
    // below the caller for a return. The head fills just that space, so the line does not show
    // through its tip.
    VizPoint a{S.x, S.y}, b{cx, R.y0 - 6 * z};
    if (returning) a = {S.x, S.y + 6 * z}, b = {cx, R.y0};
    const float h = (b.y - a.y) / 2;
    std::vector<VizPoint> curve = curve_points(a, h, b, 0, 24);

    Color colour = returning ? th.success : mix(f.colours.border, th.text_accent, 0.6f);
    // A new box has opacity 0 until t reaches 0.5, but its connector starts growing at 0.3.
    // Applying the box's opacity here would hide the growth, so a new connector is dimmed only for
    // being a waiting box's.
    if (prev)
        colour = fade(colour, opacity);
    else if (!box.active && !box.top_level)
        colour = fade(colour, 0.75f);

    const bool fresh = !prev;
    // Growth runs from t = 0.3 to t = 0.8 and slows toward the end: at t = 0.55 the argument is
    // 0.5 and g is already 0.875.
    const float g = fresh ? ease(2 * (t - 0.3f)) : 1.0f;
    std::vector<ImVec2> pts;
    if (g < 1) {
        // Cuts the curve at a fraction of its points and interpolates the last piece, so the tip
        // moves smoothly instead of jumping from point to point. With 25 points and g = 0.53, pos
        // is 12.72: points 0 to 12 are kept and the tip lies 72% of the way to point 13.
        const float pos = static_cast<float>(curve.size() - 1) * std::max(g, 0.0f);
        const auto k = static_cast<std::size_t>(std::floor(pos));
        for (std::size_t i = 0; i <= k && i < curve.size(); ++i) pts.push_back({curve[i].x, curve[i].y});
        if (k + 1 < curve.size()) {
            const float fr = pos - static_cast<float>(k);
            pts.push_back({curve[k].x + (curve[k + 1].x - curve[k].x) * fr, curve[k].y + (curve[k + 1].y - curve[k].y) * fr});
        }
    } else {
        for (const VizPoint& p : curve) pts.push_back({p.x, p.y});
    }
    ImDrawList* list = f.text.list();
    const ImU32 col = im_colour(colour);
    if (pts.size() >= 2 && colour.a) {
        if (box.tail_call)
            dashed(list, pts, 5 * z, 4 * z, col, 1.3f);
        else
            shape_on(list)->AddPolyline(pts.data(), static_cast<int>(pts.size()), col, ImDrawFlags_None, 1.3f);
    }
    // The head waits until the line is complete, as it is placed at the final end and would
    // otherwise float ahead of the growing tip. In the returning case a.y was moved down by 6 z,
    // so subtracting it again puts the tip at the caller.
    if (g >= 1 && colour.a) {
        if (returning)
            arrow_head(list, {a.x, a.y - 6 * z}, {0, -1}, 6 * z, 0.6f * 6 * z, col);
        else
            arrow_head(list, {b.x, R.y0}, {0, 1}, 6 * z, 0.6f * 6 * z, col);
    }

    // Values on their way along the connector.
    const Color base = f.base_fill();
    // Maps a fraction of the way from the upper end (0) to the box (1) to the nearest curve point.
    // Clamping keeps the index in range, but the curve must have at least one point.
    const auto point_at = [&](float k) {
        const auto i = static_cast<std::size_t>(std::lround(static_cast<float>(curve.size() - 1) * std::clamp(k, 0.0f, 1.0f)));
        return ImVec2{curve[i].x, curve[i].y};
    };
    // The return value travels only in the transition where it first appears. It moves from the
    // box up to the caller between t = 0.2 and t = 0.75, hence the 1 minus; from 0.75 on
    // paint_frames shows the same value in the caller's continuation instead.
    if (returning && prev && !prev->returns && t < 0.75f) {
        const std::string text = shorten_text(f.recording.describe_ref(*box.returns, f.step), 14);
        const float o = ease(4 * t);
        pill(f, point_at(1 - ease((t - 0.2f) / 0.55f)), kMono, 12 * z, text, th.success, mix(base, th.success, 0.18f),
             at_alpha(th.success, 170), 12, o);
    }
    // The arguments of a new call ride on the growing tip, joined by spaces. They fade in while g
    // goes from 0.15 to 0.35 and fade out between t = 0.8 and t = 0.95, after the line has reached
    // the box.
    if (fresh && t < 1 && !box.arg_texts.empty()) {
        std::string joined;
        for (const std::string& s : box.arg_texts) {
            if (!joined.empty()) joined += ' ';
            joined += s;
        }
        const float o = ease((g - 0.15f) / 0.2f) * (1 - ease((t - 0.8f) / 0.15f));
        if (o > 0)
            pill(f, point_at(g), kMono, 12 * z, shorten_text(joined, 22), th.text_accent,
                 mix(base, th.text_accent, 0.18f), at_alpha(th.text_accent, 170), 12, o);
    }
    if (box.tail_call && !returning)
        pill(f, point_at(0.5f), "medium", 11 * z, "tail call", th.text_muted, th.background, f.colours.border, 14,
             opacity);
}

// The rectangle's band behind a changed row.
void row_band(const CanvasFrame& f, const VizRect& R, float cy, Color colour, float t) {
    const float z = f.z;
    // The band holds alpha 40 until t = 0.3 and then falls with the cube of the remaining time: at
    // t = 0.65, k is 0.5 and the alpha 5. Once it rounds to 0 nothing is drawn.
    const float k = 1 - std::clamp((t - 0.3f) / 0.7f, 0.0f, 1.0f);
    const auto a = static_cast<std::uint8_t>(std::lround(40 * k * k * k));
    if (a == 0) return;
    // Rows are 24 z apart and the band is that high less one pixel at the top and bottom, so the
    // bands of neighbouring changed rows stay separate.
    shape_on(f.text.list())->AddRectFilled({R.x0 + 6 * z, cy - 12 * z + 1}, {R.x1 - 6 * z, cy + 12 * z - 1},
                                 im_colour(at_alpha(colour, a)), std::min(6 * z, 255.0f));
}

bool box_visible(const CanvasFrame& f, const VizRect& R) {
    const ImVec2 a = f.text.list()->GetClipRectMin(), b = f.text.list()->GetClipRectMax();
    // The shadow reaches a little outside the box.
    const float m = 20 * f.z;
    return R.y1 + m >= a.y && R.y0 - m <= b.y && R.x1 + m >= a.x && R.x0 - m <= b.x;
}

void leader(const CanvasFrame& f, float from, float to, float y, float opacity) {
    const float z = f.z;
    // Keeps 8 z clear of the name and of the value. With the test below, dots appear only when
    // more than 26 z lie between the two.
    from += 8 * z;
    to -= 8 * z;
    if (to - from <= 10 * z) return;
    const ImU32 col = im_colour(fade(at_alpha(f.theme.text_muted, 60), opacity));
    // Dots this small look the same as squares and cost a quarter of the
    // vertices, which matters for a column of long rows.
    const float r = 0.8f * z;
    for (float x = from; x <= to; x += 5 * z)
        shape_on(f.text.list())->AddRectFilled({x - r, y - r}, {x + r, y + r}, col);
}

// Whether any of a row lies inside the draw list's clip.
bool row_visible(const CanvasFrame& f, const VizRect& R, float cy) {
    const ImVec2 a = f.text.list()->GetClipRectMin(), b = f.text.list()->GetClipRectMax();
    return cy + 12 * f.z >= a.y && cy - 12 * f.z <= b.y && R.x1 >= a.x && R.x0 <= b.x;
}

// A row outside the view draws nothing, but an arrow from it may still
// reach an object in view.
void unseen_row_arrow(const CanvasFrame& f, const VizRect& R, float cy, const VizRef& value, float opacity,
                      bool emphasis) {
    // Only object references have a target to point at; primitive values are passed over. The
    // start lies a little inside the right edge, near where the value would have been painted.
    if (const auto* ref = std::get_if<VizObjectRef>(&value))
        f.arrows.push_back(ArrowStart{std::nullopt, {R.x1 - 18 * f.z, cy}, ref->id, opacity, emphasis, false});
}

// The latest result at or before the step.
const VizRef* shown_result(const VizRecording& r, std::uint64_t step) {
    // The last match wins, so this depends on the results being iterated in ascending step order.
    // Gives null when no result has been produced yet.
    const VizRef* out = nullptr;
    for (const auto& [index, value] : r.results)
        if (index <= step) out = &value;
    return out;
}

// Paints one variable with its name at the left, its value at the right and dots between them. The
// previous box tells whether the row is new or changed, and `result` is the latest result at this
// step, or null.
void paint_row(const CanvasFrame& f, const FrameBox& box, const FrameBox* prev, const VizRect& R, std::size_t i,
               float opacity, const VizRef* result) {
    const float z = f.z, t = f.t;
    const Theme& th = f.theme;
    const auto& [name, value] = box.vars[i];
    // Row centres start 48 z below the box's top edge and are 24 z apart, so row 2 lies at 96 z.
    // paint_frames repeats this formula for boxes out of view and for the "returns" row; the
    // places must change together.
    const float cy = R.y0 + (48 + 24 * static_cast<float>(i)) * z;
    // The name alone is not enough: the row must also hold the latest result, so a program's own
    // variable called "result" with another value keeps the ordinary colours.
    const bool highlighted = box.top_level && name == "result" && result && same_ref(value, *result);
    if (!row_visible(f, R, cy)) {
        unseen_row_arrow(f, R, cy, value, opacity, box.active || highlighted);
        return;
    }
    // Variables are matched by name, not by position, so a row that moves because another was
    // added above it does not count as changed.
    const VizNamed* before = nullptr;
    if (prev)
        for (const VizNamed& v : prev->vars)
            if (v.first == name) before = &v;
    float row_opacity = opacity;
    // New and changed rows both get the band, but only a new one fades in. A row whose value
    // changed was already visible, and fading it would make the name blink.
    if (t < 1 && (!before || !same_ref(before->second, value))) {
        row_band(f, R, cy, highlighted ? th.success : th.text_accent, t);
        if (!before) row_opacity = ease((t - 0.2f) / 0.35f) * opacity;
    }
    const PaintContext ctx = f.paint(row_opacity);
    VizRect shown;
    if (highlighted)
        shown = f.text.draw("medium", 12.5f * z, {R.x0 + 16 * z, cy}, HAlign::left, VAlign::centre, name,
                            fade(th.success, row_opacity));
    else
        shown = f.text.draw(kMono, 13.5f * z, {R.x0 + 16 * z, cy}, HAlign::left, VAlign::centre, name,
                            fade(th.syntax.variable.color, row_opacity));
    const float right = R.x1 - 14 * z;
    // The value is painted before the dots because its left edge L is known only afterwards. The
    // call also receives the arrows list, so a reference can start an arrow from here.
    const float L =
        paint_value_described(ctx, value, f.recording, f.step, right, cy, f.arrows, box.active || highlighted);
    leader(f, shown.x1, L, cy, row_opacity);
    // The hover area covers the value and the full row height, not the name, and is recorded in
    // screen coordinates.
    f.hover_rows.push_back({{L - 3 * z, cy - 12 * z, right + 6 * z, cy + 12 * z}, value});
}

}  // namespace

// Clamping lets callers write a phase as (t - start) / duration without testing for its ends:
// ease((t - 0.2) / 0.35) is 0 up to t = 0.2 and 1 from t = 0.55. The curve starts fast and settles
// slowly, with ease(0.5) = 0.875.
float ease(float x) {
    const float u = 1 - std::clamp(x, 0.0f, 1.0f);
    return 1 - u * u * u;
}

Color CanvasFrame::base_fill() const { return mix(colours.editor_fill, theme.text, 0.035f); }

PaintContext CanvasFrame::paint(float opacity) const {
    return PaintContext{text, theme, z, opacity, charw, colours.editor_fill, colours.divider};
}

FrameState frame_state(const FrameBox& box, const VizStep& step) {
    // The order of the tests matters: a box that is not active counts as waiting even if it has a
    // return value, and an active top-level box reads as done only on an "end" step when it
    // returns nothing.
    if (!box.active) return FrameState::Waiting;
    if (box.returns) return FrameState::Returning;
    if (box.top_level && step.kind == "end") return FrameState::Done;
    return FrameState::Running;
}

// Requires f.step to be a valid index into the recorded steps. Within a box, drawing goes from
// back to front: connector, shadow, fill, header, rows, zones, outline.
void paint_frames(const CanvasFrame& f) {
    const float z = f.z, t = f.t;
    const Theme& th = f.theme;
    ImDrawList* list = f.text.list();
    kit::Painter painter(list);
    const VizStep& step = f.recording.steps[f.step];
    const VizRef* result = shown_result(f.recording, f.step);

    // The caller of the first returning box (from the second box on).
    std::optional<std::size_t> caller;
    float caller_k = 0;
    // Starts at 1 because the first box has no box above it to receive a value. The caller's
    // outline turns green in the same time span in which the value travels up the connector; if
    // the return was there before the transition, it is green from the start.
    for (std::size_t i = 1; i < f.diagram.frames.size(); ++i) {
        const FrameBox& b = f.diagram.frames[i];
        if (!b.returns) continue;
        caller = i - 1;
        const FrameBox* p = find_frame(f.previous, b.key);
        caller_k = p && !p->returns ? ease((t - 0.2f) / 0.55f) : 1.0f;
        break;
    }

    ConnectorEnds above{};
    for (std::size_t index = 0; index < f.diagram.frames.size(); ++index) {
        const FrameBox& box = f.diagram.frames[index];
        const FrameBox* prev = find_frame(f.previous, box.key);
        // The animation map is shared with the heap objects, and the leading 1 in the key keeps a
        // frame key apart from an object id with the same number.
        const auto [r, faded] = animate_box_fade(f.anim, f.now, AnimKey{1, box.key}, box.rect);
        const VizRect R = f.to_screen(r);
        float opacity = faded;
        // A new box appears in the second half of the transition, from t = 0.5 to t = 0.95, after
        // its connector has begun to grow toward it. This replaces the animated fade rather than
        // multiplying it.
        if (!prev && t < 1) opacity = ease((t - 0.5f) / 0.45f);
        if (!box.active && !box.top_level) opacity *= 0.75f;

        const FrameState state = frame_state(box, step);
        const Color state_colour = state == FrameState::Running   ? th.text_accent
                                   : state == FrameState::Waiting ? th.text_muted
                                                                  : th.success;
        // Drawn before the visibility test, since a connector can cross the view while its box
        // lies outside. It also has to come before `above` is overwritten with this box's own
        // values.
        if (index > 0) paint_connector(f, box, prev, R, above, opacity);
        // A box out of view still hands over its references, so arrows to visible objects do not
        // vanish on scrolling. It must set `above` too, or the next connector would start from an
        // earlier box; with no zone drawn there is no slot, and the bottom centre is used.
        if (!box_visible(f, R)) {
            const bool result_row = box.top_level && result;
            for (std::size_t i = 0; i < box.vars.size(); ++i)
                unseen_row_arrow(f, R, R.y0 + (48 + 24 * static_cast<float>(i)) * z, box.vars[i].second, opacity,
                                 box.active || (result_row && box.vars[i].first == "result" &&
                                                same_ref(box.vars[i].second, *result)));
            if (box.returns)
                unseen_row_arrow(f, R, R.y0 + (48 + 24 * static_cast<float>(box.vars.size())) * z, *box.returns,
                                 opacity, true);
            above = ConnectorEnds{{(R.x0 + R.x1) / 2, R.y1}, std::nullopt};
            continue;
        }

        // Shadow and fill.
        const bool compact = compact_top(box);
        const float rounding = compact ? std::min(R.height() / 2, 255.0f) : std::min(12 * z, 255.0f);
        // The active box glows in its state colour, while the others get a neutral black shadow
        // that is set lower and is stronger in the dark theme.
        if (box.active)
            painter.shadow(rect_of(R), rounding, std::min(18 * z, 255.0f), {0, 2},
                           rgba(fade(at_alpha(state_colour, th.dark ? 70 : 55), opacity)));
        else
            painter.shadow(rect_of(R), rounding, std::min(12 * z, 255.0f), {0, std::clamp(3 * z, -128.0f, 127.0f)},
                           rgba(fade(Color{0, 0, 0, static_cast<std::uint8_t>(th.dark ? 70 : 22)}, opacity)));
        Color fill = f.base_fill();
        if (box.top_level) fill = mix(fill, th.background, 0.3f);
        shape_on(list)->AddRectFilled({R.x0, R.y0}, {R.x1, R.y1}, im_colour(fade(fill, opacity)), rounding);

        const PaintContext ctx = f.paint(opacity);
        const Color muted = fade(th.text_muted, opacity);
        if (compact) {
            const float cy = (R.y0 + R.y1) / 2;
            // The badge is drawn first because its left edge limits the room for the title. The
            // title keeps at least 20 pixels, even when the badge leaves less.
            const float badge = draw_frame_header(ctx, state, R.x1, state_colour, cy);
            const VizRect g =
                f.text.draw("icons", 14 * z, {R.x0 + 14 * z, cy}, HAlign::left, VAlign::centre, kTopGlyph, muted);
            const float start = g.x1 + 6 * z;
            f.text.draw("medium", 12.5f * z, {start, cy}, HAlign::left, VAlign::centre, box.name, muted,
                        std::max(20.0f, badge - 8 * z - start));
        } else {
            const float cy = R.y0 + 19 * z;
            const float badge = draw_frame_header(ctx, state, R.x1, state_colour, cy);
            const float start = R.x0 + 16 * z;
            const float room = std::max(20.0f, badge - 10 * z - start);
            if (box.top_level) {
                const VizRect g =
                    f.text.draw("icons", 14 * z, {start, cy}, HAlign::left, VAlign::centre, kTopGlyph, muted);
                f.text.draw("medium", 12.5f * z, {g.x1 + 6 * z, cy}, HAlign::left, VAlign::centre, box.name, muted,
                            std::max(20.0f, start + room - g.x1 - 6 * z));
            } else {
                std::vector<ColouredText> runs{{"(", muted}, {box.name, fade(th.syntax.function.color, opacity)}};
                // Texts and values are paired by index, so the shorter list decides how many
                // arguments are shown; an argument without a value would have nothing for its
                // hover area.
                const std::size_t n = std::min(box.arg_texts.size(), box.arg_values.size());
                for (std::size_t i = 0; i < n; ++i) {
                    runs.push_back({" ", muted});
                    runs.push_back({box.arg_texts[i], fade(th.text, opacity)});
                }
                runs.push_back({")", muted});
                const float size = 14.5f * z;
                const auto spans = f.text.run_spans(kMono, size, runs);
                const float drawn = f.text.draw_runs(kMono, size, start, cy, runs, room);
                for (std::size_t i = 0; i < n; ++i) {
                    // The runs are "(", the name, and then a space and a text for each argument,
                    // so argument 0 is run 3 and argument 1 is run 5. Adding a run in front shifts
                    // these indices.
                    const auto [x0, x1] = spans[3 + 2 * i];
                    // The header may be cut to fit the room. Arguments beginning past the drawn
                    // width get no hover area, and a partly visible one has its area cut at that
                    // width.
                    if (x0 >= drawn) break;
                    f.hover_rows.push_back({{start + x0 - 2 * z, cy - size / 2 - 3 * z,
                                             start + std::min(x1, drawn) + 2 * z, cy + size / 2 + 3 * z},
                                            box.arg_values[i]});
                }
            }
        }

        if (!compact) {
            for (std::size_t i = 0; i < box.vars.size(); ++i) paint_row(f, box, prev, R, i, opacity, result);
            // The row after the last variable, used either for the return value or for the "no
            // arguments" note.
            const float next_cy = R.y0 + (48 + 24 * static_cast<float>(box.vars.size())) * z;
            if (box.returns) {
                float row_opacity = opacity;
                // Like a new variable row, a return value that has just appeared gets a band and
                // fades in. In a box that is itself new it simply appears with the box.
                if (prev && !prev->returns && t < 1) {
                    row_band(f, R, next_cy, th.success, t);
                    row_opacity = ease((t - 0.2f) / 0.35f) * opacity;
                }
                const VizRect label = f.text.draw("medium", 12.5f * z, {R.x0 + 16 * z, next_cy}, HAlign::left,
                                                  VAlign::centre, "returns", fade(th.success, row_opacity));
                const float right = R.x1 - 14 * z;
                const float L = paint_value_described(f.paint(row_opacity), *box.returns, f.recording, f.step, right,
                                                      next_cy, f.arrows, true);
                leader(f, label.x1, L, next_cy, row_opacity);
                f.hover_rows.push_back({{L - 3 * z, next_cy - 12 * z, right + 6 * z, next_cy + 12 * z}, *box.returns});
            } else if (!box.top_level && box.vars.empty()) {
                f.text.draw("medium", 12 * z, {R.x0 + 16 * z, next_cy}, HAlign::left, VAlign::centre, "no arguments",
                            fade(th.text_placeholder, opacity));
            }
        }

        // Zones at the bottom.
        const float left = R.x0 + 16 * z, right = R.x1 - 14 * z;
        // Zones are stacked from the bottom: the continuation takes the last 36 z and the question
        // the 32 z above it, or the very bottom when there is no continuation.
        const float cont_top = box.continuation ? R.y1 - 36 * z : R.y1;
        above = ConnectorEnds{{(R.x0 + R.x1) / 2, R.y1}, std::nullopt};
        // Zones that are going away are drawn from the previous box's data and fade out in the
        // first quarter of the transition. They use the previous stacking, so an old question
        // stays where it was even if the continuation below it has gone.
        if (t < 1 && prev) {
            const float out = opacity * (1 - ease(4 * t));
            const float prev_cont_top = prev->continuation ? R.y1 - 36 * z : R.y1;
            if (prev->question && (!box.question || *box.question != *prev->question))
                draw_question(f.paint(out), prev_cont_top - 32 * z, prev_cont_top, left, right, *prev->question,
                              prev->answer, 1);
            if (prev->continuation && !box.continuation) {
                std::optional<Arriving> arriving;
                if (prev->incoming) arriving = Arriving{f.recording.describe_ref(*prev->incoming, f.step), 1.0f};
                draw_continuation(f.paint(out), {R.x0, R.y1 - 36 * z, R.x1, R.y1}, left, right, *prev->continuation,
                                  arriving, 1);
            }
        }
        if (box.question) {
            // m is the zone's opacity and p the progress given to draw_question. A changed
            // question fades in by t = 0.4, with p running from t = 0.35 to 0.85; if only the
            // answer is new, the question stays solid and p runs from 0 to 0.6.
            float m = opacity, p = 1;
            if (prev && (!prev->question || *prev->question != *box.question)) {
                m = opacity * ease(t / 0.4f);
                p = ease(2 * (t - 0.35f));
            } else if (prev && prev->answer == Answer::none && box.answer != Answer::none) {
                p = ease(t / 0.6f);
            }
            draw_question(f.paint(m), cont_top - 32 * z, cont_top, left, right, *box.question, box.answer, p);
        }
        if (box.continuation) {
            const bool changed = !prev || !prev->continuation || *prev->continuation != *box.continuation;
            const float c = changed ? ease((t - 0.1f) / 0.4f) : 1.0f;
            std::optional<Arriving> arriving;
            if (box.incoming) {
                // A value that has just arrived is held back until t = 0.75, when the pill on the
                // connector disappears, and then fades in up to t = 1. Otherwise it would show at
                // both ends at once. In a new box, or if it was there before, it shows
                // immediately.
                const bool just_arrived = prev && !prev->incoming;
                if (!just_arrived)
                    arriving = Arriving{f.recording.describe_ref(*box.incoming, f.step), 1.0f};
                else if (t >= 0.75f)
                    arriving = Arriving{f.recording.describe_ref(*box.incoming, f.step), ease(4 * (t - 0.75f))};
            }
            // The returned slot becomes the starting point of the next box's connector, replacing
            // the bottom centre set earlier.
            above.slot = draw_continuation(ctx, {R.x0, cont_top, R.x1, R.y1}, left, right, *box.continuation,
                                           arriving, c);
        }

        // Outline over everything.
        if (box.active) {
            shape_on(list)->AddRect({R.x0, R.y0}, {R.x1, R.y1}, im_colour(fade(state_colour, opacity)), rounding, 0,
                                    1.6f);
        } else {
            // For the returning box's caller, k blends the outline toward green and thickens it
            // from 1 to 1.6, the width of an active box. When no box returns, `caller` is empty,
            // equals no index, and k stays 0.
            const float k = caller == index ? caller_k : 0.0f;
            shape_on(list)->AddRect({R.x0, R.y0}, {R.x1, R.y1},
                                    im_colour(fade(mix(f.colours.border, th.success, k), opacity)), rounding, 0,
                                    1 + 0.6f * k);
        }
    }
}

}  // namespace nv::visualizer
