#pragma once

// The editor view's own scroll bars, 12 points wide at its right edge and,
// when lines are wider than the text area, at its bottom. The vertical bar
// doubles as an overview ruler: ticks for find matches, diagnostics, the
// visualizer's ranges and the caret over the whole document.

#include <cstdint>

#include "kit/painter.h"

namespace nv {
class EditorView;
struct EditorOptions;
namespace kit {
class GuiContext;
}

namespace scroll_bars {

inline constexpr float kWidth = 12.0f;
inline constexpr float kMinThumb = 28.0f;
// Find-match ticks drawn at most.
inline constexpr std::size_t kMaxMatchTicks = 2000;

// A thumb on a track: its length and how far it can travel. The thumb is at
// least min(track, 28) long and never longer than the track, and the travel
// is at least 1, so a drag never divides by zero even on a tiny track.
struct Thumb {
    float length = 0;
    float travel = 1;
};
// Vertical: visible height over scrollable height, of the track.
Thumb vertical_thumb(float visible, float scrollable, float track);
// Horizontal: track² / (max scroll + track).
Thumb horizontal_thumb(float max_scroll, float track);

// The scroll offset after a drag of `delta` points along the bar.
float drag_scroll(float scroll, float delta, const Thumb& thumb, float max_scroll);
// The scroll offset a click at `pos` asks for: the thumb centred there.
float click_scroll(float pos, float track_start, const Thumb& thumb, float max_scroll);
// Where the thumb starts from the track start.
float thumb_offset(float scroll, float max_scroll, const Thumb& thumb);

// The vertical measures of one frame (Part of the scrolling model): visible
// height V, scrollable height S (extra room below the last line included),
// the largest scroll and the track length T.
struct Vertical {
    bool present = false;
    float visible = 0, scrollable = 0, max_scroll = 0, track = 0;
    Thumb thumb;
};
Vertical vertical_measures(const EditorView& view);
// Screen y of line `line`'s overview tick.
float tick_y(const EditorView& view, const Vertical& bar, std::uint64_t line);

// What the bars saw of the pointer this frame, for painting.
struct BarsFrame {
    bool vertical_hot = false;    // hovered or dragged
    bool horizontal_hot = false;
    bool dragged = false;         // either bar is being dragged
};

// Registers both bars with the toolkit (before the text area, so a press on
// a bar is the bar's) and applies their drags and clicks to the scroll.
BarsFrame interact(EditorView& view, kit::GuiContext& gui);
// Paints the overview ticks and thumbs.
void paint(const EditorView& view, kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options,
           const BarsFrame& frame);

}  // namespace scroll_bars
}  // namespace nv
