#pragma once

// A single-line text field for the chrome's own widgets (search fields, the
// find bar): the text lives with the caller, the caret and selection in the
// per-id memory. While it holds the keyboard focus it takes the frame's
// typed text, editing keys and clipboard requests, consuming each one.

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/context.h"
#include "kit/painter.h"
#include "kit/region.h"

namespace nv::kit {

struct LineEditStyle {
    TextFormat text;          // family, size and colour of the typed text
    Rgba placeholder{};       // the hint's colour
    Rgba caret = Rgba::opaque(255, 255, 255);
    Rgba selection{};
};

struct LineEditResponse {
    RegionResponse region;
    bool changed = false;       // the text was edited this frame
    bool gained_focus = false;  // took the keyboard focus this frame
    // Enter (with or without Shift) and Escape while focused; consumed.
    bool submitted = false;
    bool submitted_shift = false;
    bool escaped = false;
};

// Caret and selection of one field, as char indexes into its text.
struct LineEditState {
    std::size_t caret = 0;
    std::size_t anchor = 0;
    float scroll = 0;  // points the text is shifted left to keep the caret in view
    bool had_focus = false;
};

// The field `id` over `rect`, editing `text`; `hint` shows while it is empty.
LineEditResponse line_edit(GuiContext& gui, Painter& painter, uint32_t id, const Rect& rect, std::string& text,
                           std::string_view hint, const LineEditStyle& style);

// The text after one key or text event on a focused field (for tests and
// for the field itself); true when the event was the field's.
bool line_edit_apply(LineEditState& state, std::string& text, const InputEvent& event, bool& changed);

}  // namespace nv::kit
