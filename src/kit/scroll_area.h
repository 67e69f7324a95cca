#pragma once

// Scrolling with the wheel: the turns over an area that no popup covers, and
// a vertical area whose content is laid out top to bottom, with its thumb.

#include <cstdint>
#include <optional>
#include <utility>

#include "kit/color.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "kit/region.h"
#include "kit/widgets.h"

namespace nv::kit {

// This frame's wheel turns over `area`, outside any popup that covers it:
// each one consumed, their deltas summed (zero without any).
ImVec2 take_wheel(GuiContext& gui, const Rect& area);

// The pointer as the widgets of a scroll area may see it: outside the
// area's rectangle it is hidden from them, so rows scrolled out of view
// cannot be clicked through what lies around the area.
class PointerInside {
public:
    explicit PointerInside(const Rect& area);
    ~PointerInside();
    PointerInside(const PointerInside&) = delete;
    PointerInside& operator=(const PointerInside&) = delete;

private:
    ImVec2 saved_;
};

// A vertical scroll area that always fills its rectangle; the content is a
// top-to-bottom `Ui`. Its offset and content height live in the GUI's
// per-id memory, so they survive the area's going and coming back.
class ScrollArea {
public:
    ScrollArea(GuiContext& gui, Painter& p, std::uint32_t id, const Rect& area, Rgba thumb, float step = 48);
    ~ScrollArea();
    ScrollArea(const ScrollArea&) = delete;
    ScrollArea& operator=(const ScrollArea&) = delete;

    Ui& ui() { return ui_; }
    // Scrolls `r` (a rectangle of this frame) into view from the next frame on.
    void reveal(const Rect& r);

private:
    struct Memory {
        float offset = 0;
        float content = 0;
        // A rectangle (in content coordinates) to bring into view next frame.
        std::optional<std::pair<float, float>> reveal;
    };

    GuiContext& gui_;
    Painter& p_;
    Rect area_;
    Rgba thumb_;
    Memory& mem_;
    Ui ui_;
    float origin_ = 0;
    std::optional<PointerInside> pointer_;
};

}  // namespace nv::kit
