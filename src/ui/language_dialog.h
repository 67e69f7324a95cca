#pragma once

// The "Choose Language" dialog: the language list on the left, the selected
// language's options on the right, Cancel and OK at the bottom, hosted on
// the overlay layer above a darkening scrim.

#include <optional>

#include "app/app.h"
#include "app/language_choice.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "theme/theme.h"

namespace nv::language_dialog {

// What one frame of the dialog body gets from its host.
struct FrameInputs {
    const Theme& theme;
    const ChromeColors& chrome;
    State& state;
    // Written by the body: true for OK, false for Cancel; the last writer wins.
    std::optional<bool>& outcome;
};

// The dialog's size in a window of `window` points.
ImVec2 dialog_size(ImVec2 window);

// One frame of the body inside `rect`: title, list, details and buttons.
void show(kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, FrameInputs in);

// A row of the toggle switch bound to `flag`, 6 points of space and the
// label; true when the switch flipped.
bool switch_row(kit::Ui& ui, const Theme& theme, std::string_view label, bool& flag);

// The overlay layer's part while the dialog is shown: scrim, window, keys
// (Escape cancels, Enter not taken by a widget accepts) and the outcome.
void host(App& app, kit::GuiContext& gui, ImVec2 window);

}  // namespace nv::language_dialog
