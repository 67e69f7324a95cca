/*
 * Turns one frame's scroll requests into a bounded offset and the range of lines to paint.
 * scroll_viewport applies the wheel first, then a pending Vim scroll, then either a requested line
 * or the caret rule, each working on the view.scroll left by the step before. The requests are
 * cleared as they are used, so each acts in one frame only. Steps may leave the offset out of
 * range, because clamping comes after all of them and before the visible lines are computed.
 */
#include "editor_view/scroll.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "editor_view/editor_view.h"

namespace nv::view {

namespace {

struct Wheel {
    float dx = 0, dy = 0;  // points; positive dy scrolls up, positive dx left
    bool shift = false;
};

// The frame's unconsumed wheel steps, summed. SDL reports right and up as
// positive; scroll x grows to the right, so the sideways part is negated.
Wheel frame_wheel(kit::EventList& list) {
    Wheel w;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list.consumed(i)) continue;
        if (auto* e = std::get_if<kit::WheelEvent>(&list.at(i))) {
            // One notch upwards (delta.y = 1) adds 40 to dy. Shift is taken from the last
            // unconsumed wheel event and then holds for the whole sum.
            w.dx -= e->delta.x * kWheelPoints;
            w.dy += e->delta.y * kWheelPoints;
            w.shift = e->mods.shift;
        }
    }
    return w;
}

void consume_wheel(kit::EventList& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list.consumed(i) && std::holds_alternative<kit::WheelEvent>(list.at(i))) list.consume(i);
}

// Only the part of the step along the locked axis is applied; the other part is dropped. A Shift
// step that already has a sideways part also goes by the axis lock, while a purely vertical one
// bypasses it and leaves the lock and its time unchanged.
void apply_wheel(EditorView& view, kit::GuiContext& gui, const Wheel& w) {
    if (w.dx != 0 || !w.shift) {
        double now = gui.time();
        // The gap is measured from the previous step, so last_wheel_time may be updated only after
        // this call.
        view.wheel_axis = wheel_axis_for(view.wheel_axis, now - view.last_wheel_time, w.dx, w.dy);
        view.last_wheel_time = now;
        if (view.wheel_axis == kAxisHorizontal) view.scroll.x -= w.dx;
        else view.scroll.y -= w.dy;
    } else {
        view.scroll.x -= w.dy;  // Shift turns a vertical wheel sideways
    }
    // The text has moved under the pointer, so the old hover no longer fits.
    view.hover.reset();
}

// Local x of the caret for the sideways rule: columns of char_width, except
// on a line laid out in pieces.
float caret_local_x(const EditorView& view, std::uint64_t line, std::uint64_t column) {
    if (auto it = view.long_lines.find(line); it != view.long_lines.end())
        return long_line_x(it->second.layout, column);
    return static_cast<float>(column) * view.char_width;
}

void keep_caret_visible_code(EditorView& view, float visible) {
    const Buffer& b = view.document.buffer;
    const float lh = view.row_height, cw = view.char_width;
    std::uint64_t head = b.selection.head();
    std::uint64_t line = b.char_to_line(head);
    std::uint64_t column = b.char_to_column(head);
    float y = static_cast<float>(line) * lh;
    if (view.scroll.y + 2 * lh > y) view.scroll.y = y - 2 * lh;
    else if (y + lh > view.scroll.y + visible - 2 * lh) view.scroll.y = y + lh - visible + 2 * lh;
    float x = caret_local_x(view, line, column);
    float text_width = view.area_right - view.text_origin.x - 12 - 8;
    // Scrolling right starts when the caret is within two columns of the right edge but leaves
    // four free, so typing does not scroll at every character. Scrolling left also leaves four
    // columns, as far as the text's start allows.
    if (x < view.scroll.x) view.scroll.x = std::max(x - 4 * cw, 0.0f);
    else if (x > view.scroll.x + text_width - 2 * cw) view.scroll.x = x - text_width + 4 * cw;
}

void keep_caret_visible_repl(EditorView& view) {
    const Buffer& b = view.document.buffer;
    std::uint64_t head = b.selection.head();
    // This y is compared with the area's edges on screen, so the scroll changes by exactly the
    // overshoot, with no spare rows as in Code views.
    float y = view.point_for_line_col(b.char_to_line(head), b.char_to_column(head)).y;
    if (y < view.area_min.y) view.scroll.y -= view.area_min.y - y;
    else if (y + view.row_height > view.text_bottom) view.scroll.y += y + view.row_height - view.text_bottom;
}

}  // namespace

std::uint8_t wheel_axis_for(std::uint8_t axis, double seconds_since_last, float dx, float dy) {
    if (seconds_since_last > kWheelGestureGap) axis = kAxisUndecided;
    float ax = std::fabs(dx), ay = std::fabs(dy);
    // From undecided, dx = 40 and dy = 40 choose vertical, since 40 is not above 60. Locked
    // sideways with dx = 10, dy = 25 stays sideways and dy = 40 switches. The result is never
    // undecided, and a value outside the three counts as vertical.
    switch (axis) {
        case kAxisUndecided: return ax > 1.5f * ay ? kAxisHorizontal : kAxisVertical;
        case kAxisHorizontal: return ay > 3 * ax ? kAxisVertical : kAxisHorizontal;
        default: return ax > 3 * ay ? kAxisHorizontal : kAxisVertical;
    }
}

float max_scroll_y(float visible_height, float content_height, float row_height, bool code) {
    // With 400 visible, 20-point rows and 1000 of content, extra is 340 and the limit 940, leaving
    // the last 60 points at the top. Content of three rows or fewer does not scroll.
    float extra = code ? std::max(visible_height - 3 * row_height, 0.0f) : 0.0f;
    return std::max(extra + content_height - visible_height, 0.0f);
}

VisibleLines visible_code_lines(float scroll_y, float visible_height, float row_height,
                                std::uint64_t line_count) {
    float h = std::max(row_height, 1.0f);
    // Negative values are raised to 0 before the cast, since converting them to an unsigned
    // integer is undefined.
    auto first = static_cast<std::uint64_t>(std::max(std::floor(scroll_y / h), 0.0f));
    auto rows = static_cast<std::uint64_t>(std::max(std::ceil(visible_height / h), 0.0f));
    std::uint64_t last_line = line_count == 0 ? 0 : line_count - 1;
    first = std::min(first, last_line);
    return {first, std::min(last_line, first + rows + 1)};
}

VisibleLines scroll_viewport(EditorView& view, kit::GuiContext& gui, const EditorOptions& options,
                             const kit::RegionResponse& area, const ScrollInput& input) {
    const bool code = options.kind == EditorKind::Code;
    const float lh = view.row_height;
    const float inset = code ? 6.0f : 0.0f;
    const float visible = view.text_bottom - view.area_min.y - inset;
    const Buffer& b = view.document.buffer;

    // The wheel, over the text area on the view's layer (not under a popup
    // drawn above it), unless a scroll bar is being dragged.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool over = area.hovered || (ImGui::IsMousePosValid(&mouse) && area.rect.contains(mouse) &&
                                       !gui.shielded(mouse));
    Wheel w = frame_wheel(gui.events());
    // When this fails the wheel events stay unconsumed, so other code can still take them.
    if (over && (w.dx != 0 || w.dy != 0) && !input.scrollbar_dragged) {
        consume_wheel(gui.events());
        apply_wheel(view, gui, w);
    }

    // A scroll left by a Vim key.
    const std::uint64_t caret_line = b.char_to_line(b.selection.head());
    if (view.vim_scroll) {
        VimScroll vs = *view.vim_scroll;
        view.vim_scroll.reset();
        float y = static_cast<float>(caret_line) * lh;
        // Kinds 0, 1 and 2 put the caret's line in the middle, at the top and at the bottom; other
        // kinds move by amount rows, downwards when positive.
        switch (vs.kind) {
            case 0: view.scroll.y = y - (visible - lh) * 0.5f; break;
            case 1: view.scroll.y = y; break;
            case 2: view.scroll.y = y + lh - visible; break;
            default: view.scroll.y += static_cast<float>(vs.amount) * lh; break;
        }
        // Only kind 3 brings the caret back into view. For the others a pending request is
        // dropped, since the two-row margin would push a line just placed at the top or bottom
        // away from it.
        view.ensure_caret_visible = vs.kind == 3;
    }

    // A line asked for by another part; it wins over the caret rule.
    if (view.scroll_to_line) {
        float y = static_cast<float>(*view.scroll_to_line) * lh;
        view.scroll_to_line.reset();
        // A line already wholly visible causes no scroll unless recentring is forced. Otherwise it
        // lands 35% down: with 400 visible, y = 1000 gives scroll 860.
        if (view.force_recentre || view.scroll.y > y || view.scroll.y + visible < y + lh)
            view.scroll.y = y - 0.35f * visible;
        view.ensure_caret_visible = false;
        view.force_recentre = false;
    } else if (view.ensure_caret_visible) {
        if (code) keep_caret_visible_code(view, visible);
        else keep_caret_visible_repl(view);
        view.ensure_caret_visible = false;
    }

    view.scroll.y = std::min(std::max(view.scroll.y, 0.0f), max_scroll_y(visible, input.content_height, lh, code));
    // Repl views wrap their text, so their sideways offset is held at 0.
    view.scroll.x = std::min(std::max(view.scroll.x, 0.0f), code ? std::max(input.horizontal_limit, 0.0f) : 0.0f);

    // Wrapped lines differ in height, so a Repl view cannot find its lines by dividing by the row
    // height; its range spans the whole text.
    VisibleLines lines = code ? visible_code_lines(view.scroll.y, visible, lh, b.len_lines())
                              : VisibleLines{0, b.len_lines() - 1};
    view.first_visible = lines.first;
    view.last_visible = lines.last;
    return lines;
}

}  // namespace nv::view
