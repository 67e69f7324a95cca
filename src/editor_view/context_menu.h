#pragma once

// The editor's right-click menu: requests for the application (definition,
// rename, documentation, evaluation, style-guide reindent) and the editing
// commands that act on the document at once.

#include <cstdint>
#include <string_view>
#include <vector>

namespace nv {
class EditorView;
struct EditorOptions;
enum class EditorKind : std::uint8_t;
namespace kit {
class GuiContext;
}

namespace view {

enum class ContextAction : std::uint8_t {
    GoToDefinition,
    RenameSymbol,
    OpenDocumentation,
    RunSelection,
    Separator,
    Cut,
    Copy,
    ToggleComment,
    Reindent,
    ReindentWithStyleGuide,
};

struct ContextEntry {
    std::string_view label;  // empty for the separator
    ContextAction action;
};

// The entries shown for an editor of `kind`, top to bottom.
std::vector<ContextEntry> context_menu_entries(EditorKind kind, bool read_only);

// Performs one entry on the view (queued events, clipboard, edits).
void perform_context_action(EditorView& view, ContextAction action);

// Attaches the menu to the text area's interaction of this frame; a right
// click opens it only when `may_open`, an open menu is drawn either way.
void editor_context_menu(EditorView& view, kit::GuiContext& gui, const EditorOptions& options, bool may_open);

}  // namespace view
}  // namespace nv
