#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <variant>
#include <vector>

namespace nv::kit {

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
// A picture pasted from the clipboard: premultiplied 8-bit RGBA, top row first.
// The pixels are shared, so the event list copies no picture.
struct BitmapEvent {
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;
    std::uint32_t width = 0, height = 0;
};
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
                                PointerMoveEvent, PointerButtonEvent, WheelEvent, BitmapEvent>;

// Synthetic input (automation) as ImGui sees it. ImGui 1.86 keeps input as
// per-frame state, so a press and a release in the same frame would be lost:
// the feed hands ImGui one transition per key and per button each frame and
// holds the rest for the frames after. While it is in use, the pointer
// position and buttons it set override the platform back-end's.
class SyntheticFeed {
public:
    void push(InputEvent e) { pending_.push_back({std::move(e), std::nullopt}); }
    void set_modifiers(Modifiers m) { pending_.push_back({CopyEvent{}, m}); }
    // ImGui's frame interval for the next frame (a recording's clock).
    void set_frame_interval(float seconds) { interval_ = seconds; }
    // Applies the next share; call between the platform back-end's new frame
    // and ImGui::NewFrame. True while events remain held.
    bool apply(ImGuiIO& io);
    bool has_pending() const { return !pending_.empty(); }

private:
    struct Pending {
        InputEvent event;
        std::optional<Modifiers> modifiers;  // a modifier-state change in place of the event
    };
    std::vector<Pending> pending_;
    std::optional<float> interval_;
    bool pointer_set_ = false;
    ImVec2 pos_{0, 0};
    bool buttons_[3] = {false, false, false};
};

// The ordered input of one frame. A handler that acts on an event consumes
// it, so one key press never triggers two actions.
class EventList {
public:
    void push(InputEvent e) { events_.push_back({std::move(e), false}); }
    // Synthetic input: enters this frame's list at once (a clipboard
    // shortcut as its request, like a real key) and ImGui through the feed.
    void push_synthetic(InputEvent e);
    SyntheticFeed& synthetic() { return synthetic_; }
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
    SyntheticFeed synthetic_;  // not cleared between frames
};

// The SDL key code of a key name of the automation key table ("A", "Num0",
// "Enter", "ArrowUp", "F5", "Comma", ...), or none.
std::optional<int> key_code(std::string_view name);

enum class ClipboardAction : uint8_t { None, Copy, Cut, Paste };
// The clipboard request a key press stands for (command+C/X/V, ctrl+Insert,
// shift+Delete, shift+Insert), which the kit emits in place of the key.
ClipboardAction clipboard_action(const KeyEvent& k);

}  // namespace nv::kit
