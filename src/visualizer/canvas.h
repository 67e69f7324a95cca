#pragma once

// The Visualizer's drawing area: the diagram of the step on show, in a view
// that pans with a drag or the wheel, zooms about the pointer and, until the
// user moves it, follows the diagram on its own. The layout is made once
// per change of step (or of the recording's revision) and eased into from
// the previous step's diagram; a still diagram asks for no frames.

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include <imgui.h>

#include "kit/context.h"
#include "kit/image_cache.h"
#include "kit/painter.h"
#include "theme/color.h"
#include "theme/theme.h"
#include "visualizer/box_anim.h"
#include "visualizer/diagram.h"
#include "visualizer/recording.h"

namespace nv::visualizer {

// Pictures of image objects, one per object version, held in the kit's
// image cache and released from it when the view goes (with its recording)
// or is cleared. Pictures of any size are drawn as everywhere else (scaled
// into their box, from a smaller copy when the renderer needs one); one
// that does not decode is drawn as a box without it.
class PictureCache {
public:
    PictureCache() = default;
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;
    PictureCache(PictureCache&& other) noexcept;
    PictureCache& operator=(PictureCache&& other) noexcept;

    // The texture of `object` as of its version recorded at step `version`;
    // none when it has no picture or its data does not decode. Each version
    // is decoded once.
    std::optional<ImageTexture> texture(ImageCache& images, const VizObject& object, std::uint64_t version);
    // Forgets every picture and removes it from the image cache.
    void clear();
    // Object versions tried so far, those that failed included.
    std::size_t size() const { return entries_.size(); }

private:
    ImageCache* images_ = nullptr;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::optional<ImageId>> entries_;
};

// The canvas's part of the Visualizer state, fresh for each recording.
struct CanvasView {
    // Screen points added to every diagram point after zooming.
    ImVec2 pan{16, 16};
    // Screen points per diagram unit, within [0.2, 2.5] after user input.
    float zoom = 1.0f;
    // While set the view follows the diagram; the user's pan or zoom clears
    // it and the panel's Fit buttons set it again.
    bool fit_requested = true;
    // The diagram on show, of the step and recording revision it was laid
    // out for.
    std::optional<Diagram> diagram;
    std::uint64_t diagram_step = 0;
    std::uint64_t diagram_revision = 0;
    // The character width the diagram was measured with.
    float diagram_charw = 0;
    // The diagram shown before the last change of step.
    std::optional<Diagram> previous_diagram;
    // GUI time at which `diagram` was last laid out.
    double changed_at = 0;
    // The zoom the texts were last drawn at, and the GUI time it last
    // changed: texts are baked at their size once it has stayed a moment.
    float text_zoom = 1.0f;
    double zoomed_at = -1e9;
    BoxAnimMap anim;
    PictureCache pictures;
};

// What the panel asks of the canvas and reads back after the call.
struct CanvasIo {
    // In: the object to emphasise, and objects to outline in a colour.
    std::optional<std::uint64_t> focused_object;
    std::unordered_map<std::uint64_t, Color> rings;
    // Out: the object under the pointer, and whether something still moves.
    std::optional<std::uint64_t> hovered_object;
    bool repaint = false;
};

// The panel's playback, read only.
struct CanvasPlayback {
    std::uint64_t current = 0;
    bool playing = false;
    // Steps per second.
    float speed = 2.0f;
};

// The view's arithmetic, apart from the drawing.
// Seconds a change of step takes: 0.6, shorter while playing fast.
float transition_length(const CanvasPlayback& playback);
// What the fit keeps in view: every box, objects with 24 units above and
// below; empty (zero size) for an empty diagram.
VizRect fit_bounds(const Diagram& diagram);
// Moves zoom and pan 18 % of the way towards the fit of `bounds` in a
// canvas of `size`; snaps when close. True while the fit still moves.
bool fit_step(CanvasView& view, const VizRect& bounds, ImVec2 size);
// Zooms by `factor` (clamped to [0.2, 2.5]) keeping the diagram point under
// `anchor` in place.
void zoom_about(CanvasView& view, float factor, ImVec2 anchor, ImVec2 canvas_min);

// Draws the diagram of `playback.current` into `rect` and handles the
// pointer over it. Takes no keyboard focus. Nothing is drawn and `io` is
// left alone when the recording has no such step.
void show_canvas(kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, const Theme& theme,
                 const VizRecording& recording, CanvasView& view, const CanvasPlayback& playback, CanvasIo& io);

}  // namespace nv::visualizer
