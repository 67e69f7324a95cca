#pragma once

// Keyboard focus of a dialog's widgets: Tab and Shift+Tab move it in the
// order of their ranks (reading order within a rank), Enter or Space
// activates the focused widget. With no widget focused the dialog's own id
// holds the focus, so what lies behind the dialog gets no keys.

#include <cstdint>
#include <utility>
#include <vector>

#include "kit/color.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "kit/region.h"

namespace nv::kit {

class ScrollArea;

class FocusChain {
public:
    // `holder`: the id that holds the focus while no widget has it.
    FocusChain(GuiContext& gui, Painter& p, Rgba ring, std::uint32_t holder);
    FocusChain(const FocusChain&) = delete;
    FocusChain& operator=(const FocusChain&) = delete;

    // Registers a focusable widget of `rank`; draws the focus ring around
    // `r` when it is focused, scrolling it into `area`'s view when the focus
    // just came to it. True when it is focused and activated by the
    // keyboard in this frame.
    bool add(int rank, std::uint32_t id, const Rect& r, float rounding, ScrollArea* area = nullptr);
    // Takes this frame's Tab or Shift+Tab, after every widget was added.
    void finish();

private:
    GuiContext& gui_;
    Painter& p_;
    Rgba ring_;
    std::uint32_t holder_;
    std::uint32_t& last_;
    std::vector<std::pair<int, std::uint32_t>> ids_;
};

}  // namespace nv::kit
