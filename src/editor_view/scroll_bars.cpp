/*
 * Measures, drives and paints both bars from the view's current geometry and scroll, so no bar
 * position is stored between frames. interact turns drags and clicks into a new v.scroll and
 * reports the hover state in a BarsFrame, which paint uses to pick the thumb colours. Both go
 * through the same measuring helpers, so pointer and picture follow one set of formulas. Across
 * frames only the lines of the match and diagnostic ticks are kept, in the GUI memory.
 */
#include "editor_view/scroll_bars.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "editor_view/editor_view.h"
#include "editor_view/scroll.h"
#include "kit/region.h"

namespace nv::scroll_bars {

namespace {

// XORed with the view's id so that one view yields a separate region id for each bar; the two
// values must stay different.
constexpr std::uint32_t kVerticalSalt = 0x5C0B0A01u;
constexpr std::uint32_t kHorizontalSalt = 0x5C0B0A02u;

// content_width serves as the largest horizontal scroll, not as a width: horizontal_thumb and
// drag_scroll receive it as max_scroll. Above zero, a bar of kWidth lies just below text_bottom.
float view_bottom(const EditorView& v) { return v.content_width > 0 ? v.text_bottom + kWidth : v.text_bottom; }

// Length of the horizontal track: from the text start to the vertical bar.
float horizontal_track(const EditorView& v) { return (v.area_right - kWidth) - v.text_origin.x; }

bool horizontal_present(const EditorView& v) {
    return v.kind == EditorKind::Code && v.content_width > 0 && horizontal_track(v) > 1;
}

// Code rows all have one height, so the line count is enough. Other kinds take the last entry of
// line_tops as the bottom of the content, and an empty list counts as 0.
float content_height(const EditorView& v) {
    if (v.kind == EditorKind::Code) return static_cast<float>(v.document.buffer.len_lines()) * v.row_height;
    return v.line_tops.empty() ? 0.0f : v.line_tops.back();
}

kit::Rect vertical_rect(const EditorView& v) {
    return kit::Rect{{v.area_right - kWidth, v.area_min.y}, {v.area_right, v.text_bottom}};
}

kit::Rect horizontal_rect(const EditorView& v) {
    const float bottom = view_bottom(v);
    return kit::Rect{{v.text_origin.x, bottom - kWidth}, {v.area_right - kWidth, bottom}};
}

// x0 and x1 are distances from the right edge, so x0 is the larger: 10 and 6 fill the strip from
// 10 to 6 points left of the edge.
void tick(kit::Painter& p, const EditorView& v, float x0, float x1, float y, float h, float radius, kit::Rgba c) {
    p.rect_filled(kit::Rect{{v.area_right - x0, y}, {v.area_right - x1, y + h}}, radius, c);
}

// The lines of the match and diagnostic ticks, kept while the text, the
// lists and the shown diagnostics stay as they are: a frame then looks up
// no line of its thousands of entries again.
struct TickLines {
    // The pointers are only compared, never followed: address and count stand for a list's
    // contents, and the revision stands for the text.
    struct Key {
        std::uint64_t revision = 0;
        const void* diagnostics = nullptr;
        std::size_t diagnostic_count = 0;
        // One flag per diagnostic, because the filter can change while the list itself stays the
        // same.
        std::vector<bool> shown;
        const void* matches = nullptr;
        std::size_t match_count = 0;
        bool find_open = false;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key;
    std::vector<std::uint64_t> matches;
    std::vector<std::pair<std::uint64_t, DiagnosticSeverity>> diagnostics;
};
constexpr std::uint32_t kTickSalt = 0x5C0B0A03u;

// Hands out the entry kept under the view's salted id, refilled first if its key differs. The key
// is built on every call, which costs one keep_diagnostic per diagnostic but no line lookup.
const TickLines& tick_lines(const EditorView& v, kit::GuiContext& gui) {
    TickLines& cache = gui.memory().get<TickLines>(v.id ^ kTickSalt);
    TickLines::Key key{v.document.buffer.revision, v.diagnostics.data(), v.diagnostics.size(), {},
                       v.find_matches.data(), v.find_matches.size(), v.find_open};
    key.shown.reserve(v.diagnostics.size());
    for (std::size_t i = 0; i < v.diagnostics.size(); ++i) key.shown.push_back(v.keep_diagnostic(i));
    // A new entry has no key, which equals no real key, so the first call falls through and fills
    // it.
    if (cache.key == key) return cache;
    const Buffer& buf = v.document.buffer;
    cache.matches.clear();
    cache.diagnostics.clear();
    if (v.find_open) {
        const std::size_t n = std::min(v.find_matches.size(), kMaxMatchTicks);
        for (std::size_t i = 0; i < n; ++i) cache.matches.push_back(buf.char_to_line(v.find_matches[i].start));
    }
    for (std::size_t i = 0; i < v.diagnostics.size(); ++i)
        if (key.shown[i])
            cache.diagnostics.emplace_back(buf.char_to_line(v.diagnostics[i].start), v.diagnostics[i].severity);
    // Stored last because the loop above still reads key.shown, which the move empties.
    cache.key = std::move(key);
    return cache;
}

// Matches and marks share the lane from 10 to 6 points off the right edge, diagnostics have the
// one from 6 to 2, and the caret line crosses both. Later ticks cover earlier ones.
void paint_ticks(const EditorView& v, kit::GuiContext& gui, kit::Painter& p, const Theme& th, const Vertical& bar) {
    const Buffer& buf = v.document.buffer;
    const TickLines& lines = tick_lines(v, gui);
    const kit::Rgba match = alpha_of(th.text_accent, 180);
    for (std::uint64_t line : lines.matches) tick(p, v, 10, 6, tick_y(v, bar, line), 2, 0, match);
    for (const auto& [line, severity] : lines.diagnostics) {
        const Color c = severity == DiagnosticSeverity::Warning ? th.warning : th.error;
        tick(p, v, 6, 2, tick_y(v, bar, line), 3, 1, rgba_of(c));
    }
    // Marks and the caret are not part of the cache key, so their lines are looked up on each
    // paint.
    for (const Mark& m : v.marks) {
        if (m.kind != 4 && m.kind != 5) continue;
        const Color c = m.kind == 4 ? th.text_accent : th.terminal.ansi[5];
        tick(p, v, 10, 6, tick_y(v, bar, buf.char_to_line(m.start)), 3, 1, rgba_of(c));
    }
    const float y = tick_y(v, bar, buf.char_to_line(buf.selection.head()));
    p.line(ImVec2(v.area_right - 10, y), ImVec2(v.area_right - 2, y), 1.5f, alpha_of(th.text, 70));
}

}  // namespace

Thumb vertical_thumb(float visible, float scrollable, float track) {
    const float t = std::max(track, 0.0f);
    const float ratio = scrollable > 0 ? std::clamp(visible / scrollable, 0.0f, 1.0f) : 1.0f;
    // The lower bound is itself capped at t because std::clamp needs low <= high. With 500 visible
    // of 2000 on a track of 500 the thumb is 125 long and travels 375; on a track of 20 it fills
    // all 20 and the travel becomes 1.
    const float length = std::clamp(ratio * t, std::min(t, kMinThumb), t);
    return Thumb{length, std::max(t - length, 1.0f)};
}

Thumb horizontal_thumb(float max_scroll, float track) {
    const float l = std::max(track, 0.0f);
    const float denom = std::max(max_scroll, 0.0f) + l;
    // The track also counts as the visible width. For a max scroll of 300 on a track of 100 this
    // gives 100 * 100 / 400 = 25, raised to 28, with 72 left to travel.
    const float length = std::clamp(denom > 0 ? l * l / denom : l, std::min(l, kMinThumb), l);
    return Thumb{length, std::max(l - length, 1.0f)};
}

float drag_scroll(float scroll, float delta, const Thumb& thumb, float max_scroll) {
    const float m = std::max(max_scroll, 0.0f);
    // Converts the share of the travel into the same share of the scroll range: 10 points on a
    // travel of 375 with a range of 1500 scroll by 40.
    return std::clamp(scroll + delta / thumb.travel * m, 0.0f, m);
}

float click_scroll(float pos, float track_start, const Thumb& thumb, float max_scroll) {
    // Taking off half the length centres the thumb on the click; a click within half a thumb of
    // either end clamps to that end.
    const float f = std::clamp((pos - track_start - thumb.length / 2) / thumb.travel, 0.0f, 1.0f);
    return f * std::max(max_scroll, 0.0f);
}

float thumb_offset(float scroll, float max_scroll, const Thumb& thumb) {
    // Keeps the division below from a zero range, and the negated test also catches NaN.
    if (!(max_scroll > 0)) return 0;
    return thumb.travel * std::clamp(scroll / max_scroll, 0.0f, 1.0f);
}

Vertical vertical_measures(const EditorView& v) {
    Vertical bar;
    const bool code = v.kind == EditorKind::Code;
    bar.visible = v.visible_height();
    const float c = content_height(v);
    // Room for code to scroll on past its last line until about three rows remain: 600 visible
    // with rows of 20 add 540.
    const float extra = code ? std::max(bar.visible - 3 * v.row_height, 0.0f) : 0.0f;
    bar.scrollable = extra + c;
    bar.max_scroll = view::max_scroll_y(bar.visible, c, v.row_height, code);
    bar.track = v.text_bottom - v.area_min.y;
    // For code the extra room is already in scrollable. At 600 visible and rows of 20, three lines
    // give 600 and no bar, while four give 620 and a bar.
    bar.present = code ? bar.scrollable > bar.visible + 1 : c > bar.visible;
    bar.thumb = vertical_thumb(bar.visible, bar.scrollable, bar.track);
    return bar;
}

float tick_y(const EditorView& v, const Vertical& bar, std::uint64_t line) {
    const float h = std::max(static_cast<float>(v.document.buffer.len_lines()) * v.row_height, bar.scrollable);
    if (!(h > 0)) return v.area_min.y;
    return static_cast<float>(line) * v.row_height / h * bar.track + v.area_min.y;
}

BarsFrame interact(EditorView& v, kit::GuiContext& gui) {
    BarsFrame out;
    const Vertical bar = vertical_measures(v);
    if (bar.present) {
        const kit::RegionResponse r = kit::region::interact(gui, v.id ^ kVerticalSalt, vertical_rect(v));
        // The frame of the release still carries the last motion.
        if (r.dragging || r.drag_stopped) v.scroll.y = drag_scroll(v.scroll.y, r.drag_delta.y, bar.thumb, bar.max_scroll);
        else if (r.primary_clicked()) v.scroll.y = click_scroll(r.pointer.y, v.area_min.y, bar.thumb, bar.max_scroll);
        // A drag keeps the bar hot even when the pointer has left it.
        out.vertical_hot = r.hovered || r.dragging;
        out.dragged = r.dragging;
        if (r.dragging || r.primary_clicked()) gui.repaint().request();
    }
    if (horizontal_present(v)) {
        const Thumb thumb = horizontal_thumb(v.content_width, horizontal_track(v));
        const kit::RegionResponse r = kit::region::interact(gui, v.id ^ kHorizontalSalt, horizontal_rect(v));
        if (r.dragging || r.drag_stopped) v.scroll.x = drag_scroll(v.scroll.x, r.drag_delta.x, thumb, v.content_width);
        else if (r.primary_clicked()) v.scroll.x = click_scroll(r.pointer.x, v.text_origin.x, thumb, v.content_width);
        if (r.hovered) gui.cursor().want(kit::CursorShape::Default);
        out.horizontal_hot = r.hovered || r.dragging;
        out.dragged = out.dragged || r.dragging;
        if (r.dragging || r.primary_clicked()) gui.repaint().request();
    }
    return out;
}

void paint(const EditorView& v, kit::GuiContext& gui, kit::Painter& p, const EditorOptions& options,
           const BarsFrame& frame) {
    const Theme& th = options.theme;
    const Vertical bar = vertical_measures(v);
    if (bar.present) {
        // Ticks go first so that the thumb is painted over them.
        paint_ticks(v, gui, p, th, bar);
        const float ty = v.area_min.y + thumb_offset(v.scroll.y, bar.max_scroll, bar.thumb);
        p.rect_filled(kit::Rect{{v.area_right - 9, ty}, {v.area_right - 3, ty + bar.thumb.length}}, 4,
                      rgba_of(frame.vertical_hot ? th.scrollbar_thumb_hover : th.scrollbar_thumb));
    }
    if (horizontal_present(v)) {
        const kit::Rect r = horizontal_rect(v);
        // Clears the strip before the thumb is drawn; without it, whatever was painted there
        // earlier would show around the thumb.
        p.rect_filled(r, 0, rgba_of(th.editor_bg));
        const Thumb thumb = horizontal_thumb(v.content_width, horizontal_track(v));
        const float x = v.text_origin.x + thumb_offset(v.scroll.x, v.content_width, thumb);
        p.rect_filled(kit::Rect{{x, r.max.y - 9}, {x + thumb.length, r.max.y - 3}}, 4,
                      rgba_of(frame.horizontal_hot ? th.scrollbar_thumb_hover : th.scrollbar_thumb));
    }
}

}  // namespace nv::scroll_bars
