/*
 * Keeps a frame's input events, maps key presses to clipboard requests, feeds synthetic input to
 * ImGui and resolves key names to SDL codes. A synthetic event goes two ways: push_synthetic
 * queues it in the SyntheticFeed and also puts it, or the clipboard request it stands for, into
 * the event list. Handlers consume from the list within the frame, while the feed's queue outlives
 * EventList::clear, since apply may need several frames to pass on a press and its release.
 */
#include "kit/input.h"

#include <SDL_keyboard.h>
#include <SDL_keycode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "kit/clipboard.h"

namespace nv::kit {

bool EventList::consume_key(int key, Modifiers mods) {
    for (auto& e : events_) {
        if (e.consumed) continue;
        // Equality covers all four modifier flags, so an extra one held prevents a match. One call
        // consumes one press; a second identical press needs another call.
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
    // ctrl is left untested because command is itself the Ctrl key on Linux, so both may be set.
    // Shift or Alt rules the shortcut out: command+Shift+C gives None.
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

void EventList::push_synthetic(InputEvent e) {
    // Copied, since e is moved into the list at the end. The feed gets the key even when the list
    // gets a clipboard request in its place.
    synthetic_.push(e);
    if (auto* k = std::get_if<KeyEvent>(&e)) {
        switch (clipboard_action(*k)) {
            case ClipboardAction::Copy: push(CopyEvent{}); return;
            case ClipboardAction::Cut: push(CutEvent{}); return;
            case ClipboardAction::Paste: clipboard::paste(*this); return;
            case ClipboardAction::None: break;
        }
    }
    push(std::move(e));
}

bool SyntheticFeed::apply(ImGuiIO& io) {
    // Keys and buttons that changed in this frame; a second change waits.
    std::vector<int> keys;
    bool buttons[3] = {false, false, false};
    size_t i = 0;
    // With press A, release A, press B queued, the first call applies the press and the second the
    // other two. Stopping at the repeated key, rather than skipping it, keeps the events in order.
    for (; i < pending_.size(); ++i) {
        if (const auto& m = pending_[i].modifiers) {
            io.KeyCtrl = m->ctrl || m->command;
            io.KeyShift = m->shift;
            io.KeyAlt = m->alt;
            continue;
        }
        const InputEvent& e = pending_[i].event;
        if (auto* k = std::get_if<KeyEvent>(&e)) {
            int sc = SDL_GetScancodeFromKey(k->key);
            if (std::find(keys.begin(), keys.end(), sc) != keys.end()) break;
            keys.push_back(sc);
            // A key without a scancode gives 0 and sets no slot, though its modifiers still apply.
            if (sc > 0 && sc < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[sc] = k->down;
            io.KeyCtrl = k->mods.ctrl || k->mods.command;
            io.KeyShift = k->mods.shift;
            io.KeyAlt = k->mods.alt;
        } else if (auto* t = std::get_if<TextEvent>(&e)) {
            io.AddInputCharactersUTF8(t->text.c_str());
        } else if (auto* p = std::get_if<PointerMoveEvent>(&e)) {
            pointer_set_ = true;
            pos_ = p->pos;
        } else if (auto* b = std::get_if<PointerButtonEvent>(&e)) {
            // Other button numbers fold onto the nearest of the three: 5 counts as 2.
            int n = std::clamp(b->button, 0, 2);
            if (buttons[n]) break;
            buttons[n] = true;
            pointer_set_ = true;
            pos_ = b->pos;
            buttons_[n] = b->down;
        } else if (auto* w = std::get_if<WheelEvent>(&e)) {
            io.MouseWheelH += w->delta.x;
            io.MouseWheel += w->delta.y;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
    if (interval_) io.DeltaTime = *std::exchange(interval_, std::nullopt);
    // Once a synthetic pointer event has been seen, this runs on every call, so a held button
    // stays down across frames.
    if (pointer_set_) {
        io.MousePos = pos_;
        for (int b = 0; b < 3; ++b) io.MouseDown[b] = buttons_[b];
    }
    return !pending_.empty();
}

std::optional<int> key_code(std::string_view name) {
    // The array size must match the entries: a leftover slot would hold an empty name with code 0,
    // and an empty argument would match it.
    static constexpr std::array<std::pair<std::string_view, int>, 26> kNamed = {{
        {"ArrowDown", SDLK_DOWN}, {"ArrowLeft", SDLK_LEFT}, {"ArrowRight", SDLK_RIGHT}, {"ArrowUp", SDLK_UP},
        {"Escape", SDLK_ESCAPE}, {"Tab", SDLK_TAB}, {"Backspace", SDLK_BACKSPACE}, {"Enter", SDLK_RETURN},
        {"Space", SDLK_SPACE}, {"Insert", SDLK_INSERT}, {"Delete", SDLK_DELETE}, {"Home", SDLK_HOME},
        {"End", SDLK_END}, {"PageUp", SDLK_PAGEUP}, {"PageDown", SDLK_PAGEDOWN}, {"Comma", SDLK_COMMA},
        {"Backslash", SDLK_BACKSLASH}, {"Slash", SDLK_SLASH}, {"OpenBracket", SDLK_LEFTBRACKET},
        {"CloseBracket", SDLK_RIGHTBRACKET}, {"Backtick", SDLK_BACKQUOTE}, {"Minus", SDLK_MINUS},
        {"Period", SDLK_PERIOD}, {"Equals", SDLK_EQUALS}, {"Semicolon", SDLK_SEMICOLON}, {"Quote", SDLK_QUOTE},
    }};
    for (const auto& [n, code] : kNamed)
        if (n == name) return code;
    // SDL numbers letter keys by their lower-case character, so "C" gives SDLK_a + 2, which is
    // SDLK_c. The name itself must be upper case.
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return SDLK_a + (name[0] - 'A');
    if (name.size() == 4 && name.starts_with("Num") && name[3] >= '0' && name[3] <= '9') return SDLK_0 + (name[3] - '0');
    if (name.size() >= 2 && name[0] == 'F') {
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        // SDL's codes for F1 to F12 and for F13 onward are separate runs, hence two bases: F14 is
        // SDLK_F13 + 1.
        if (n >= 1 && n <= 12) return SDLK_F1 + (n - 1);
        if (n >= 13 && n <= 20) return SDLK_F13 + (n - 13);
    }
    return std::nullopt;
}

}  // namespace nv::kit
