/*
 * Takes one matching key press out of a frame's event list, and maps a key press to the clipboard
 * request it stands for.
 */
#include "ui/kit/input.h"

#include <SDL_keycode.h>

namespace nv::ui {

bool EventList::consume_key(int key, Modifiers mods) {
    for (auto& e : events_) {
        if (e.consumed) continue;
        // Modifiers must be equal in all four flags, so a press with an extra Shift does not
        // match.
        if (auto* k = std::get_if<KeyEvent>(&e.event); k && k->down && k->key == key && k->mods == mods) {
            e.consumed = true;
            return true;
        }
    }
    return false;
}

ClipboardAction clipboard_action(const KeyEvent& k) {
    if (!k.down) return ClipboardAction::None;
    const Modifiers& m = k.mods;
    // Ctrl is left untested because command is itself Ctrl on Linux.
    bool only_cmd = m.command && !m.alt && !m.shift;
    bool only_shift = m.shift && !m.command && !m.alt && !m.ctrl;
    if (only_cmd && k.key == SDLK_c) return ClipboardAction::Copy;
    if (only_cmd && k.key == SDLK_x) return ClipboardAction::Cut;
    if (only_cmd && k.key == SDLK_v) return ClipboardAction::Paste;
    if (only_cmd && k.key == SDLK_INSERT) return ClipboardAction::Copy;
    if (only_shift && k.key == SDLK_DELETE) return ClipboardAction::Cut;
    if (only_shift && k.key == SDLK_INSERT) return ClipboardAction::Paste;
    return ClipboardAction::None;
}

}  // namespace nv::ui
