#pragma once

// Keyboard and text input of the editor view: the frame's key, text,
// input-method and clipboard events become edits, caret moves and queued
// EditorEvents. Every event acted on is consumed in the kit's event list, so
// the application's shortcuts, which run on unconsumed events only, never
// act on the same key a second time.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/input.h"

namespace nv {
class EditorView;
struct EditorOptions;
namespace kit {
class GuiContext;
}

namespace view {

// What the Vim translation did with one event: left it to the ordinary
// handling, took it (consumed), or withheld it from the editor while leaving
// it for the application's shortcuts.
enum class VimKeyOutcome : std::uint8_t { Ordinary, Taken, Withheld };

// Where the key handling reaches parts that live outside it. Each is
// optional: an unset hook does nothing (a Vim hook lets every event through;
// the image hooks leave texts as they are).
struct KeyHooks {
    // Vim translation of one event of a view with a Vim state.
    std::function<VimKeyOutcome(EditorView&, kit::GuiContext&, const EditorOptions&, const kit::InputEvent&)> vim;
    // Refreshes the completion list; `forced` opens it even without a prefix.
    std::function<void(EditorView&, const EditorOptions&, bool forced)> update_completions;
    // After typed text: closes, refreshes or opens the completion list.
    std::function<void(EditorView&, const EditorOptions&, std::string_view typed)> after_typing;
    // The find bar: open (with the replace row), next or previous match, close.
    std::function<void(EditorView&, bool with_replace)> open_find;
    std::function<void(EditorView&, bool forward)> goto_find_match;
    std::function<void(EditorView&)> close_find;
    // Whether the application runs one of its own commands on this press:
    // the key map then leaves it alone, so that one key never does two
    // things. Ctrl+G with the find bar open stays the editor's next match.
    std::function<bool(const EditorView&, const kit::KeyEvent&)> application_shortcut;
    // The application's process-wide image table: filled from a copied
    // text before it goes to the clipboard, and asked to settle the image
    // characters of a pasted text against this view's document (none when
    // the document has no free image character left: the paste is dropped).
    std::function<void(EditorView&, std::string_view copied)> publish_images;
    std::function<std::optional<std::string>(EditorView&, std::string_view pasted)> remap_pasted;
};

// The hooks every editor view uses; set once by the program (UI thread).
// They start as the standard hooks.
KeyHooks& key_hooks();
// The view's own completion and find operations, without Vim or pictures.
KeyHooks standard_key_hooks();

// A page for PageUp and PageDown: the visible rows less two, at least one.
std::int64_t page_rows(const EditorView& view);

// Whether a typed text holds at least one printable character (code point
// 32 or above and outside 127..159); other texts are ignored.
bool has_printable(std::string_view text);

// A row of the key map for a key held with Ctrl, Shift or Alt, as the
// application's shortcuts see it: `same_as` names the application command
// that makes the same edit ("ReindentAll"), empty for an edit of the view's
// own.
struct KeyMapRow {
    std::string_view same_as;
};
// The row a press of `key` with `mods` takes in the ordinary key map of
// `view`, if any. The find bar's Ctrl+G row exists only while the bar is
// open (else Ctrl+G is Go to Line).
std::optional<KeyMapRow> key_map_row(const EditorView& view, int key, const kit::Modifiers& mods);

// The key codes that have rows of this kind, for walks over the key map.
std::span<const int> key_map_chord_keys();

// One event through the ordinary key map, without Vim; true when acted on.
bool ordinary_key_event(EditorView& view, kit::GuiContext& gui, const EditorOptions& options,
                        const kit::InputEvent& event);

// One frame of keyboard input while the view holds the keyboard focus:
// every unconsumed event of gui.events(), in order, through the key map.
// Read-only views handle only copy and select-all. Call it only while the
// view has focus; a frame without focus changes nothing here.
void handle_keyboard(EditorView& view, kit::GuiContext& gui, const EditorOptions& options);

}  // namespace view
}  // namespace nv
