#pragma once

// Vim mode in the editor view: which of the frame's input events become Vim
// keys, which still reach the ordinary key map, and the system clipboard as
// Vim reads it. The view applies the effects of each key itself
// (EditorView::handle_vim_key).

#include <optional>
#include <string>

#include "editor_view/keys.h"
#include "kit/input.h"

namespace nv {
class EditorView;
struct EditorOptions;
namespace kit {
class GuiContext;
}

namespace view {

// The system clipboard's text, or none when it is empty or cannot be read.
std::optional<std::string> read_clipboard_text();

// Whether typed text goes into the document rather than to Vim: insert or
// replace mode, no command line open and no register awaited.
bool vim_insert_like(const EditorView& view);

// The Vim translation of one event (the KeyHooks::vim hook).
VimKeyOutcome vim_key_event(EditorView& view, kit::GuiContext& gui, const EditorOptions& options,
                            const kit::InputEvent& event);

}  // namespace view
}  // namespace nv
