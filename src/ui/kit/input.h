#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace nv::ui {

struct Modifiers {
    bool alt = false, ctrl = false, shift = false;
    bool command = false;  // the platform's shortcut modifier: Ctrl on Linux
    bool operator==(const Modifiers&) const = default;
};

struct KeyEvent {
    int key = 0;  // SDL key code (logical key)
    Modifiers mods;
    bool down = true;
    bool repeat = false;
};
struct TextEvent { std::string text; };
struct ImeCommitEvent { std::string text; };
struct CopyEvent {};
struct CutEvent {};
struct PasteEvent { std::string text; };
struct PointerMoveEvent { ImVec2 pos; };
struct PointerButtonEvent {
    ImVec2 pos;
    int button = 0;  // 0 primary, 1 secondary, 2 middle
    bool down = true;
    int clicks = 1;
    Modifiers mods;
};
struct WheelEvent { ImVec2 delta; Modifiers mods; };

using InputEvent = std::variant<KeyEvent, TextEvent, ImeCommitEvent, CopyEvent, CutEvent, PasteEvent,
                                PointerMoveEvent, PointerButtonEvent, WheelEvent>;

// The ordered input of one frame. A handler that acts on an event consumes
// it, so one key press never triggers two actions.
class EventList {
public:
    void push(InputEvent e) { events_.push_back({std::move(e), false}); }
    void clear() { events_.clear(); }
    size_t size() const { return events_.size(); }
    const InputEvent& at(size_t i) const { return events_[i].event; }
    bool consumed(size_t i) const { return events_[i].consumed; }
    void consume(size_t i) { events_[i].consumed = true; }

    // Consumes the first unconsumed key press of `key` with exactly `mods`.
    bool consume_key(int key, Modifiers mods);
    // Consumes the first unconsumed event of type T and returns it.
    template <class T>
    const T* consume_first() {
        for (auto& e : events_) {
            if (!e.consumed && std::holds_alternative<T>(e.event)) {
                e.consumed = true;
                return &std::get<T>(e.event);
            }
        }
        return nullptr;
    }
    template <class F>
    void for_each_unconsumed(F&& f) {
        for (size_t i = 0; i < events_.size(); ++i)
            if (!events_[i].consumed) f(i, events_[i].event);
    }

private:
    struct Entry {
        InputEvent event;
        bool consumed;
    };
    std::vector<Entry> events_;
};

enum class ClipboardAction : uint8_t { None, Copy, Cut, Paste };
// The clipboard request a key press stands for (command+C/X/V, ctrl+Insert,
// shift+Delete, shift+Insert), which the kit emits in place of the key.
ClipboardAction clipboard_action(const KeyEvent& k);

}  // namespace nv::ui
