#pragma once

// The Debugger panel: the stepping toolbar with the program's state, and
// while the program is paused the value just returned, the local bindings
// and the call stack, whose frames lead back into the editor.

#include <cstddef>
#include <optional>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "racket/run_event.h"

namespace nv::racket_ui {

// The five buttons, left to right: (action, tooltip, glyph).
struct DebugButton {
    DebugAction action;
    const char* label;
    char32_t glyph;
};
extern const DebugButton kDebugButtons[5];

// Draws the toolbar into `row`; the action of an enabled button clicked.
std::optional<DebugAction> debugger_toolbar(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& row,
                                            const std::optional<PausedState>& pause, bool running, const Theme& theme);

// Draws the pause's result, locals and stack from `top`; returns the
// location of a clicked frame and the height drawn in `height`.
std::optional<Srcloc> debugger_locals(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& area, float top,
                                      const PausedState& pause, const Theme& theme, float& height);

// The panel body (the document is chosen here).
void debugger_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect);

}  // namespace nv::racket_ui
