#pragma once

// Keyboard focus of a dialog's widgets: Tab and Shift+Tab move it in the
// order of their ranks (reading order within a rank), Enter or Space
// activates the focused widget. With no widget focused the dialog's own id
// holds the focus, so what lies behind the dialog gets no keys. The focus
// the dialog took when it opened is given back by `release`.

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
    // Registers a widget that shows its own focus and takes its own keys (a
    // text field).
    void join(int rank, std::uint32_t id);
    // Takes this frame's Tab or Shift+Tab, after every widget was added.
    // `initial`: the widget that takes the focus when it lies outside the
    // dialog, as it does when the dialog opens (the holder when 0).
    void finish(std::uint32_t initial = 0);
    // The dialog closes: the focus goes back to what held it when the
    // dialog opened, unless something else has taken it meanwhile.
    void release();

private:
    // Kept under the holder's id from frame to frame.
    struct Memory {
        std::uint32_t last = 0;     // the focused widget seen last
        std::uint32_t outside = 0;  // what held the focus when the dialog opened
        std::uint64_t frame = 0;    // the frame the dialog was last shown in, plus one; 0 never
    };

    GuiContext& gui_;
    Painter& p_;
    Rgba ring_;
    std::uint32_t holder_;
    Memory& memory_;
    bool opened_;          // not shown in the frame before
    bool pulled_ = false;  // this frame asked for the focus to come inside
    std::vector<std::pair<int, std::uint32_t>> ids_;
};

}  // namespace nv::kit
