#pragma once

// Key presses as the application's shortcuts see them: the logical key of
// an SDL key code, the exact-modifier rule for keys other than letters and
// digits, the second keys a few commands have (F5 runs), and which presses
// the application takes away from a focused editor view.

#include <optional>
#include <span>
#include <string_view>

#include "app/commands.h"

namespace nv::shortcut_keys {

// The logical key of an SDL key code, when a table shortcut can use it.
std::optional<Key> shortcut_key(int sdl_key);
// Whether a press fits a table shortcut: `commands::shortcut_matches`, and
// for a key other than a letter or digit Shift and Alt exactly as asked
// (Ctrl+Shift+= is not Zoom In).
bool press_fits(const Shortcut& s, HeldModifiers held, Key key);

// A command's second key, pressed without modifiers.
struct SecondKey {
    Command command;
    int sdl_key;
};
// F5 runs, as in other editors, also where Vim keeps Ctrl+R for redo.
std::span<const SecondKey> second_keys();
// The command of a second key pressed with `held`, if any.
std::optional<Command> second_key_command(HeldModifiers held, int sdl_key);

// The command a press runs: the first fitting table row in
// `commands::shortcut_order`, else a second key.
std::optional<Command> command_for_press(HeldModifiers held, int sdl_key);
// The command whose shortcut a press fits with Shift and Alt exactly as
// asked, if any.
std::optional<Command> exact_command_for_press(HeldModifiers held, int sdl_key);

// What the focused editor's key map has for a press: a row, and the command
// that makes the same edit, if one does ("ReindentAll").
struct EditorRow {
    std::string_view same_as;
};
// Whether the application takes a press away from a focused editor view.
// Without a key map row for the chord: every press that runs a command.
// With one: only a shortcut of exactly that chord whose command makes the
// row's own edit, so that Ctrl+Alt+K kills the datum rather than the
// program (Ctrl+K) and Ctrl+Shift+K deletes lines rather than opening the
// theme picker. In the Interactions input the edits the input makes on its
// own text stay the input's.
bool claims_from_editor(HeldModifiers held, int sdl_key, bool interactions_input,
                        std::optional<EditorRow> editor_row);

}  // namespace nv::shortcut_keys
