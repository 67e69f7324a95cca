/*
 * Draws one step's diagram and updates the view around it. show_canvas() lays the diagram out
 * again when the step, revision or character width changed, then applies the input, then the
 * automatic fit, and only then paints with the resulting pan and zoom. Painting the frames fills
 * the rows that the hover test reads, and painting the objects comes before the arrows that need
 * their screen rectangles. CanvasView carries the layouts, animation times and pictures from call
 * to call, while io.repaint tells the caller whether another frame is needed.
 */
#include "visualizer/canvas.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kit/region.h"
#include "theme/chrome_colors.h"
#include "visualizer/frame_paint.h"
#include "visualizer/object_paint.h"
#include "visualizer/rich_text.h"
#include "visualizer/viz_text.h"
#include "util/base64.h"

namespace nv::visualizer {

// ---- pictures ----

PictureCache::~PictureCache() { clear(); }

PictureCache::PictureCache(PictureCache&& other) noexcept
    : images_(std::exchange(other.images_, nullptr)), entries_(std::move(other.entries_)) {
    // The source must hold no ids afterwards, or its destructor would remove pictures that now
    // belong to this cache.
    other.entries_.clear();
}

PictureCache& PictureCache::operator=(PictureCache&& other) noexcept {
    if (this != &other) {
        // Releases this cache's own pictures first; overwriting the map alone would leave them in
        // the image cache with nobody to remove them.
        clear();
        images_ = std::exchange(other.images_, nullptr);
        entries_ = std::move(other.entries_);
        other.entries_.clear();
    }
    return *this;
}

void PictureCache::clear() {
    // The image cache is held by a plain pointer, so it must outlive this object or the last
    // clear(). Entries without an id are failed attempts and have nothing to remove.
    if (images_)
        for (const auto& [key, id] : entries_)
            if (id) images_->remove(*id);
    entries_.clear();
}

std::optional<ImageTexture> PictureCache::texture(ImageCache& images, const VizObject& object,
                                                  std::uint64_t version) {
    // Ids mean something only in the cache that issued them, so a different cache starts from an
    // empty map.
    if (images_ != &images) {
        clear();
        images_ = &images;
    }
    const auto key = std::make_pair(object.id, version);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        // Stays empty on any failure and is stored all the same, which keeps a bad picture from
        // being decoded again at every frame.
        std::optional<ImageId> id;
        if (object.png) {
            if (auto bytes = base64::decode_bytes(*object.png)) {
                const std::string uri = fmt::format("bytes://viz/{}-{}-{}.png", object.id, version, object.png->size());
                if (auto added = images.add(uri, std::move(*bytes))) {
                    // An entry the cache accepted but has no image for is removed at once and
                    // counts as failed.
                    if (images.image(*added))
                        id = *added;
                    else
                        images.remove(*added);
                }
            }
        }
        it = entries_.emplace(key, id).first;
    }
    if (!it->second) return std::nullopt;
    auto tex = images.texture(*it->second);
    // Gives none for this call only: the entry keeps its id, so a later call asks for the texture
    // again.
    if (!tex || !*tex) return std::nullopt;
    return *tex;
}

// ---- view arithmetic ----

namespace {

constexpr float kMinZoom = 0.2f, kMaxZoom = 2.5f;
// The fit's range is narrower than the user's: it never enlarges a small diagram past its natural
// size.
constexpr float kMinFitZoom = 0.25f, kMaxFitZoom = 1.0f;
// Seconds the zoom stays before texts are baked at their size.
constexpr double kZoomSettles = 0.25;

float clampf(float v, float lo, float hi) { return std::max(lo, std::min(hi, v)); }

VizRect unite(const std::optional<VizRect>& a, const VizRect& b) {
    // The first rectangle is taken as it is, so the origin does not creep into the bounds of a
    // diagram that lies away from it.
    if (!a) return b;
    return {std::min(a->x0, b.x0), std::min(a->y0, b.y0), std::max(a->x1, b.x1), std::max(a->y1, b.y1)};
}

}  // namespace

float transition_length(const CanvasPlayback& playback) {
    if (!playback.playing) return 0.6f;
    // Ends within 85 % of a step's time, so the change is over before the next step: 2 steps per
    // second give 0.425 s. The 0.1 floor keeps a zero speed from dividing by zero.
    return std::min(0.85f / std::max(playback.speed, 0.1f), 0.6f);
}

VizRect fit_bounds(const Diagram& diagram) {
    std::optional<VizRect> b;
    for (const FrameBox& f : diagram.frames) b = unite(b, f.rect);
    for (const auto& [id, box] : diagram.objects)
        b = unite(b, VizRect{box.rect.x0, box.rect.y0 - 24, box.rect.x1, box.rect.y1 + 24});
    return b.value_or(VizRect{});
}

bool fit_step(CanvasView& view, const VizRect& bounds, ImVec2 size) {
    // An empty diagram has nothing to fit, and its zero size would be a divisor below.
    if (bounds.width() <= 0 || bounds.height() <= 0) return false;
    // Leaves 18 points on each side and lets the tighter direction decide: bounds of 1000 by 500
    // in a canvas of 836 by 636 allow 0.8 across and 1.2 down, so the zoom is 0.8.
    const float zt = clampf(std::min((size.y - 36) / bounds.height(), (size.x - 36) / bounds.width()), kMinFitZoom,
                            kMaxFitZoom);
    // Centred across, but never closer to the left edge than the margin; downwards the diagram is
    // aligned to the top.
    const float x = std::max((size.x - bounds.width() * zt) / 2, 18.0f);
    // A diagram point p is drawn at p * zoom + pan, so this pan puts the left edge of the bounds
    // at x and the top at 18.
    const ImVec2 target{x - bounds.x0 * zt, 18 - bounds.y0 * zt};
    const float dx = target.x - view.pan.x, dy = target.y - view.pan.y;
    // Each call leaves 82 % of the distance, so the approach alone would go on in ever smaller
    // steps; the snap ends it and lets repainting stop.
    if (std::abs(zt - view.zoom) <= 0.002f && std::sqrt(dx * dx + dy * dy) <= 0.5f) {
        view.zoom = zt;
        view.pan = target;
        return false;
    }
    view.zoom += (zt - view.zoom) * 0.18f;
    view.pan.x += dx * 0.18f;
    view.pan.y += dy * 0.18f;
    return true;
}

void zoom_about(CanvasView& view, float factor, ImVec2 anchor, ImVec2 canvas_min) {
    const float z = clampf(view.zoom * factor, kMinZoom, kMaxZoom);
    // Taken from the clamped zoom, so at a limit k is 0 and the pan stays put. Going from zoom 1
    // to 2 with pan 16 and the anchor 116 from the canvas edge, the pan becomes -84, and diagram
    // point 100 is still drawn at 116.
    const float k = z / view.zoom - 1;
    view.pan.x -= (anchor.x - canvas_min.x - view.pan.x) * k;
    view.pan.y -= (anchor.y - canvas_min.y - view.pan.y) * k;
    view.zoom = z;
}

// ---- the canvas ----

namespace {

float monospace_advance(kit::GuiContext& gui) {
    ImFont* font = gui.fonts().font(kit::kMonospace, baked_size(13.5f));
    // A provisional width while there is no font; show_canvas() lays out again once the measured
    // width differs by more than 0.01.
    if (!font) return 8.0f;
    return font->CalcTextSizeA(13.5f, FLT_MAX, 0.0f, "M").x;
}

void lay_out(CanvasView& view, const VizRecording& recording, std::uint64_t step, float charw, double now) {
    Diagram next = layout_diagram(recording, step, charw);
    BoxAnimMap anim;
    // Reads the old animation records, so it must come before view.anim is replaced. Kinds 1 and 0
    // keep a frame key and an equal object id apart.
    for (const FrameBox& f : next.frames) animate_box(view.anim, now, anim, 1, f.key, f.rect);
    for (std::uint64_t id : next.object_order)
        if (auto it = next.objects.find(id); it != next.objects.end()) animate_box(view.anim, now, anim, 0, id, it->second.rect);
    view.anim = std::move(anim);
    // The old diagram has to move out before the new one takes its place. At the first layout it
    // is empty, which later makes show_canvas() skip the transition.
    view.previous_diagram = std::move(view.diagram);
    view.diagram = std::move(next);
    view.diagram_step = step;
    view.diagram_revision = recording.revision;
    view.diagram_charw = charw;
    view.changed_at = now;
}

// Pans with a drag or the wheel and zooms with a modifier wheel; any of
// them ends the automatic fit.
void handle_input(kit::GuiContext& gui, const kit::Rect& rect, CanvasView& view, const kit::RegionResponse& response) {
    // Handled before the hover test, so a drag goes on panning after the pointer has left the
    // canvas.
    if (response.dragging) {
        view.pan.x += response.drag_delta.x;
        view.pan.y += response.drag_delta.y;
        view.fit_requested = false;
    }
    if (!response.hovered) return;
    float factor = 1.0f;
    ImVec2 wheel{0, 0};
    // Sums up all wheel events of the frame: zoom factors multiply, so two notches of 1 give 1.21,
    // while plain scrolling adds 24 points per unit.
    gui.events().for_each_unconsumed([&](std::size_t i, const kit::InputEvent& e) {
        const auto* w = std::get_if<kit::WheelEvent>(&e);
        if (!w) return;
        if (w->mods.ctrl || w->mods.command)
            factor *= std::pow(1.1f, w->delta.y);
        else {
            wheel.x += w->delta.x * 24.0f;
            wheel.y += w->delta.y * 24.0f;
        }
        // Marks the event as used, so that later readers of unconsumed events do not scroll with
        // it too.
        gui.events().consume(i);
    });
    if (factor != 1.0f) {
        const ImVec2 pointer = ImGui::GetIO().MousePos;
        // Without a valid mouse position the zoom keeps the middle of the canvas in place.
        const ImVec2 anchor = ImGui::IsMousePosValid(&pointer)
                                  ? pointer
                                  : ImVec2{(rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2};
        zoom_about(view, factor, anchor, rect.min);
        view.fit_requested = false;
    } else if (wheel.x != 0 || wheel.y != 0) {
        view.pan.x += wheel.x;
        view.pan.y += wheel.y;
        view.fit_requested = false;
    }
}

}  // namespace

void show_canvas(kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, const Theme& theme,
                 const VizRecording& recording, CanvasView& view, const CanvasPlayback& playback, CanvasIo& io) {
    if (playback.current >= recording.steps.size()) return;
    const ChromeColors colours = ChromeColors::from_theme(theme);
    const double now = gui.time();
    const float charw = monospace_advance(gui);
    // Laid out again for another step or revision, and once more when the
    // font the first layout measured with was a stand-in.
    if (!view.diagram || view.diagram_step != playback.current || view.diagram_revision != recording.revision ||
        std::abs(view.diagram_charw - charw) > 0.01f)
        lay_out(view, recording, playback.current, charw, now);

    // Sensing only: the canvas takes no keyboard focus.
    const kit::RegionResponse response = kit::region::interact(gui, kit::region::id("viz-canvas"), rect);
    // A click on the diagram takes the keys from whatever widget held them,
    // so the panel's step keys work at once.
    if (response.clicked[0] || response.clicked[1] || response.clicked[2]) gui.surrender_focus(gui.focused());
    // Comes before the fit, so a pan or zoom in this frame clears fit_requested before fit_step()
    // could pull the view back.
    handle_input(gui, rect, view, response);

    bool fit_moving = false;
    if (view.fit_requested) fit_moving = fit_step(view, fit_bounds(*view.diagram), {rect.width(), rect.height()});
    // Texts come from fonts baked at their size once the zoom has stayed a
    // moment (a wheel's zoom does not bake a size per notch); the frames
    // until then are drawn.
    if (view.zoom != view.text_zoom) {
        view.text_zoom = view.zoom;
        view.zoomed_at = now;
    }
    const bool zooming = now - view.zoomed_at < kZoomSettles;

    const float length = transition_length(playback);
    // Progress of the change from the previous diagram, from 0 to 1; with no previous diagram it
    // counts as finished.
    const float t = view.previous_diagram
                        ? clampf(static_cast<float>((now - view.changed_at) / length), 0.0f, 1.0f)
                        : 1.0f;
    const bool repaint = t < 1 || animating(view.anim, now) || fit_moving || zooming;

    ImDrawList* list = painter.list();
    painter.push_clip(rect);
    // Arrows go in the bottom channel, filled once every box is drawn.
    ImDrawListSplitter splitter;
    splitter.Split(list, 2);
    splitter.SetCurrentChannel(list, 1);

    bool stand_in = false;
    const DiagramText text(gui, list, zooming, &stand_in);
    std::vector<HoverRow> hover_rows;
    std::vector<ArrowStart> arrows;
    const Diagram* previous = view.previous_diagram ? &*view.previous_diagram : nullptr;
    const CanvasFrame frame{text,      theme, colours, recording,   playback.current, *view.diagram, previous,
                            view.anim, now,   t,       {rect.min.x + view.pan.x, rect.min.y + view.pan.y},
                            view.zoom, charw, hover_rows, arrows};
    // Must run before the hover test below, which goes through the rows collected here.
    paint_frames(frame);

    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const bool pointing = response.hovered && rect.contains(pointer);
    std::optional<std::uint64_t> hovered;
    // Points into hover_rows and is used again for the popup, so the vector must not grow in
    // between.
    const HoverRow* hovered_row = nullptr;
    if (pointing)
        for (const HoverRow& row : hover_rows) {
            const auto* ref = std::get_if<VizObjectRef>(&row.value);
            // Right and bottom edges are excluded, so a pointer on the border of two adjoining
            // rows hits just one of them.
            if (ref && row.rect.x0 <= pointer.x && pointer.x < row.rect.x1 && row.rect.y0 <= pointer.y &&
                pointer.y < row.rect.y1) {
                hovered = ref->id;
                hovered_row = &row;
                break;
            }
        }
    std::unordered_map<std::uint64_t, VizRect> screen_rects;
    paint_objects(frame, ObjectPaintInput{io, pointing, hovered, view.pictures, gui.images()}, screen_rects);

    // Drawn last because the arrows need the filled screen_rects, yet shown beneath the boxes
    // because Merge() puts channel 0 first.
    splitter.SetCurrentChannel(list, 0);
    paint_arrows(frame, list, screen_rects);
    splitter.Merge(list);
    painter.pop_clip();

    // A hovered row takes precedence over the object it refers to, so at most one popup is shown.
    if (hovered_row) {
        PopupBody body(gui);
        draw_text_run(body, recording, hovered_row->value, playback.current, theme);
        show_popup(gui, body, theme, pointer);
    } else if (hovered) {
        // No row matched on this path, so the id can only have been set by paint_objects().
        auto it = view.diagram->objects.find(*hovered);
        if (it != view.diagram->objects.end() && std::holds_alternative<shape::TreeNode>(it->second.shape)) {
            PopupBody body(gui);
            struct_popup(body, recording, *hovered, playback.current, theme, it->second.object);
            show_popup(gui, body, theme, pointer);
        }
    }

    io.hovered_object = hovered;
    // Texts drawn from stand-ins are drawn again once their sizes are baked.
    io.repaint = repaint || stand_in;
}

}  // namespace nv::visualizer
