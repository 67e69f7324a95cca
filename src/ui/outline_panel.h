#pragma once

// The Outline panel's body: the active document's definitions, modules and
// tests, indented by nesting, with the one the caret is in highlighted; a
// click puts the caret on the item's name.

#include <cstdint>
#include <optional>
#include <vector>

#include "app/app.h"
#include "editor/outline.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "theme/theme.h"

namespace nv::sidebar {

inline constexpr float kOutlineRow = 28.0f;

// The item the caret is in: the last one whose form starts at or before the
// caret (a form's end is not looked at); none before the first item.
std::optional<std::size_t> current_outline_item(const std::vector<OutlineItem>& items, std::uint64_t caret);

struct OutlineMark {
    char32_t glyph;
    Color color;
};
// The glyph and colour that mark an item of `kind`.
OutlineMark outline_mark(OutlineKind kind, const Theme& theme);

void outline_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& body);

}  // namespace nv::sidebar
