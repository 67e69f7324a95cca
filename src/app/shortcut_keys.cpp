/*
 * Maps an SDL key press with its modifiers to a command, and tells whether that command takes the
 * press from a text editor. The key code is translated to a Key and tried against the shortcuts in
 * their listed order, where the first fit wins. Second keys are tried last, and only by the
 * lenient lookup; an editor with its own row for the press gets the exact one.
 */
#include "app/shortcut_keys.h"

#include <SDL_keycode.h>

#include <array>

namespace nv::shortcut_keys {

namespace {

constexpr std::array<SecondKey, 1> kSecondKeys{{{Command::Run, SDLK_F5}}};

// The comparison relies on the letters coming first in Key, ending with Z.
bool letter_or_digit(Key k) { return k <= Key::Z || k == Key::Num0 || k == Key::Num1 || k == Key::Num2; }

// Edits the Interactions input makes on its own text; the command would
// make them on the definitions instead.
bool input_edit(Command c) {
    return c == Command::ReindentAll || c == Command::CommentOutWithBox || c == Command::CommentOutWithDatum;
}

}  // namespace

std::optional<Key> shortcut_key(int k) {
    // Needs the letters to be consecutive in Key: SDLK_c is 2 past SDLK_a, so it gives Key::A + 2.
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
    switch (k) {
        case SDLK_0: return Key::Num0;
        case SDLK_1: return Key::Num1;
        case SDLK_2: return Key::Num2;
        case SDLK_PERIOD: return Key::Period;
        case SDLK_SLASH: return Key::Slash;
        case SDLK_SEMICOLON: return Key::Semicolon;
        case SDLK_COMMA: return Key::Comma;
        case SDLK_EQUALS: return Key::Equals;
        case SDLK_MINUS: return Key::Minus;
        case SDLK_BACKQUOTE: return Key::Backtick;
        case SDLK_TAB: return Key::Tab;
        case SDLK_F8: return Key::F8;
        default: return std::nullopt;
    }
}

bool press_fits(const Shortcut& s, HeldModifiers held, Key key) {
    // Letters and digits leave Shift and Alt to shortcut_matches alone; punctuation, Tab and F8
    // must also agree on both.
    if (!letter_or_digit(key) && (held.shift != s.shift || held.alt != s.alt)) return false;
    return commands::shortcut_matches(s, held, key);
}

std::span<const SecondKey> second_keys() { return kSecondKeys; }

// Counts only with no modifier held: F5 gives Run, Shift+F5 gives nothing.
std::optional<Command> second_key_command(HeldModifiers held, int sdl_key) {
    if (held.alt || held.ctrl || held.shift || held.command) return std::nullopt;
    for (const SecondKey& k : kSecondKeys)
        if (k.sdl_key == sdl_key) return k.command;
    return std::nullopt;
}

std::optional<Command> command_for_press(HeldModifiers held, int sdl_key) {
    if (const auto key = shortcut_key(sdl_key))
        for (const CommandInfo* rec : commands::shortcut_order())
            if (press_fits(*rec->shortcut, held, *key)) return rec->command;
    return second_key_command(held, sdl_key);
}

std::optional<Command> exact_command_for_press(HeldModifiers held, int sdl_key) {
    if (const auto key = shortcut_key(sdl_key))
        for (const CommandInfo* rec : commands::shortcut_order()) {
            const Shortcut& s = *rec->shortcut;
            if (held.shift == s.shift && held.alt == s.alt && commands::shortcut_matches(s, held, *key))
                return rec->command;
        }
    return std::nullopt;
}

bool claims_from_editor(HeldModifiers held, int sdl_key, bool interactions_input, std::optional<EditorRow> editor_row) {
    const auto c = editor_row ? exact_command_for_press(held, sdl_key) : command_for_press(held, sdl_key);
    if (!c || (interactions_input && input_edit(*c))) return false;
    // An editor row gives up the press only to the command named in its same_as; for a different
    // command the editor keeps it.
    return !editor_row || commands::info(*c).name == editor_row->same_as;
}

}  // namespace nv::shortcut_keys
