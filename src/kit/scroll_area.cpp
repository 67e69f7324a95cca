/*
 * Scrolls content whose height is known only once it has been laid out. The constructor moves the
 * stored offset by the wheel and any pending reveal, limits it by the height measured last time,
 * then shifts the Ui, clips and hides the outside pointer. The destructor undoes the clip and
 * pointer change, measures the content and draws the thumb, so content goes through the Ui between
 * the two.
 */
#include "kit/scroll_area.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <limits>

#include "kit/input.h"

namespace nv::kit {

ImVec2 take_wheel(GuiContext& gui, const Rect& area) {
    ImVec2 delta(0, 0);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (!area.contains(mouse) || gui.shielded(mouse)) return delta;
    gui.events().for_each_unconsumed([&](std::size_t i, const InputEvent& e) {
        if (const auto* w = std::get_if<WheelEvent>(&e)) {
            delta.x += w->delta.x;
            delta.y += w->delta.y;
            gui.events().consume(i);
        }
    });
    return delta;
}

PointerInside::PointerInside(const Rect& area) {
    ImGuiIO& io = ImGui::GetIO();
    saved_ = io.MousePos;
    // ImGui's value for no mouse, which region::interact rejects as invalid.
    if (!area.contains(saved_)) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

PointerInside::~PointerInside() { ImGui::GetIO().MousePos = saved_; }

ScrollArea::ScrollArea(GuiContext& gui, Painter& p, std::uint32_t id, const Rect& area, Rgba thumb, float step)
    : gui_(gui), p_(p), area_(area), thumb_(thumb), mem_(gui.memory().get<Memory>(id)), ui_(gui, p, area, false) {
    mem_.offset -= take_wheel(gui, area).y * step;
    if (mem_.reveal) {
        const auto [top, bottom] = *mem_.reveal;
        if (top < mem_.offset) mem_.offset = top;
        else if (bottom > mem_.offset + area.height()) mem_.offset = bottom - area.height();
        mem_.reveal.reset();
    }
    // The inner max keeps the upper bound at zero for short content; std::clamp needs ordered
    // bounds.
    mem_.offset = std::clamp(mem_.offset, 0.0f, std::max(0.0f, mem_.content - area.height()));
    origin_ = area.min.y - mem_.offset;
    ui_.cursor = ImVec2(area.min.x, origin_);
    ui_.available = Rect{{area.min.x, origin_}, {area.max.x, std::numeric_limits<float>::infinity()}};
    ui_.spacing = 4;
    p_.push_clip(area);
    pointer_.emplace(area);
}

ScrollArea::~ScrollArea() {
    pointer_.reset();
    p_.pop_clip();
    const float content = ui_.cursor.y - origin_;
    // This frame was clamped with the old height, so another one is needed.
    if (content != mem_.content) {
        mem_.content = content;
        gui_.repaint().request();
    }
    if (content > area_.height() + 0.5f) {
        const float h = area_.height();
        // Height 200 and content 800 give a thumb of 50; at offset 300 of 600 it sits 75 down.
        const float thumb_h = std::max(24.0f, h * h / content);
        const float top = area_.min.y + (h - thumb_h) * (mem_.offset / std::max(1.0f, content - h));
        p_.rect_filled({{area_.max.x - 4, top}, {area_.max.x, top + thumb_h}}, 2, thumb_);
    }
}

void ScrollArea::reveal(const Rect& r) {
    // Stored relative to the content's top, so it holds whatever the offset becomes; a later call
    // replaces it.
    mem_.reveal = std::pair{r.min.y - origin_, r.max.y - origin_};
    gui_.repaint().request();
}

}  // namespace nv::kit
