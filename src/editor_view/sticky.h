#pragma once

// The sticky header of a code view: while the view is scrolled into the
// middle of a top-level form, that form's first line stays at the top as a
// one-line strip with its line number; a click on it jumps to the form.

#include <cstdint>
#include <optional>
#include <span>

#include "editor/lexer.h"
#include "editor/token_store.h"
#include "kit/painter.h"

namespace nv {
class EditorView;
struct EditorOptions;
namespace kit {
class GuiContext;
}

namespace sticky {

struct Header {
    std::size_t bracket = 0;  // token index of the form's open bracket
    std::uint64_t line = 0;   // the line it starts on
};

// The header of a code view at its scroll position: the top-level form
// around the first visible line's start, when that form starts above it and
// the view is scrolled at all.
std::optional<Header> header(const EditorView& view, TokenView tokens);

// The strip's rectangle: the view's width less the vertical scroll bar, one
// row and two points high.
kit::Rect strip_rect(const EditorView& view);

// Registers the strip shown in the last frame (before the text area, so a
// press on it is the strip's); a primary click asks the next frame's pointer
// step to put the caret on the form's open bracket.
void interact(EditorView& view, kit::GuiContext& gui, TokenView tokens);
// Paints the strip over the gutter and the text.
void paint(EditorView& view, kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options,
           TokenView tokens);

}  // namespace sticky
}  // namespace nv
