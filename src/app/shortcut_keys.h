#pragma once

// Key presses as the application's shortcuts see them: the logical key of
// an SDL key code, the exact-modifier rule for keys other than letters and
// digits, the second keys a few commands have (F5 runs), and which presses
// the application takes away from a focused editor view.

#include <optional>
#include <span>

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
// Whether the application takes a press away from a focused editor view:
// every press that runs a command, except, in the Interactions input, the
// edits the input makes on its own text.
bool claims_from_editor(HeldModifiers held, int sdl_key, bool interactions_input);

}  // namespace nv::shortcut_keys
