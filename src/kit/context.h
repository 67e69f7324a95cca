#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/cursor.h"
#include "kit/fonts.h"
#include "kit/image_cache.h"
#include "kit/input.h"
#include "kit/text.h"

namespace nv::kit {

class ClusterTextures;

// Repaint requests from any thread: the earliest deadline is kept atomically
// and a waker (the shell pushes an SDL user event) interrupts the wait.
class RepaintSignal {
public:
    using Clock = std::chrono::steady_clock;
    void set_waker(std::function<void()> waker) { waker_ = std::move(waker); }
    void request() { request_after(0.0); }
    // Delays are clamped, so a deadline that never comes (a notice that never
    // expires) cannot overflow the clock.
    void request_after(double seconds);
    // The earliest requested deadline, or Clock::time_point::max() for none.
    Clock::time_point deadline() const;
    // Clears every deadline that is due at `now`; true when one was.
    bool take_due(Clock::time_point now);

private:
    std::atomic<int64_t> deadline_ns_{INT64_MAX};
    std::function<void()> waker_;
};

// Typed state kept per widget id across frames.
class IdMemory {
public:
    template <class T>
    T& get(uint32_t id) {
        auto& slot = map_[id];
        if (!slot.has_value() || slot.type() != typeid(T)) slot = T{};
        return *std::any_cast<T>(&slot);
    }
    template <class T>
    T* find(uint32_t id) {
        auto it = map_.find(id);
        return it == map_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    void erase(uint32_t id) { map_.erase(id); }
    bool popup_open(uint32_t id) const { return popups_.contains(id); }
    void set_popup_open(uint32_t id, bool open) {
        if (open) popups_.insert(id); else popups_.erase(id);
    }

private:
    std::unordered_map<uint32_t, std::any> map_;
    std::unordered_set<uint32_t> popups_;
};

struct TextStyle {
    std::string family;
    float size;
};

// Named text styles of the GUI ("small", "body", "button", "heading",
// "monospace"), set from the theme and the interface font size.
struct TextStyles {
    TextStyle small{"proportional", 11.5f};
    TextStyle body{"proportional", 14.0f};
    TextStyle button{"proportional", 14.0f};
    TextStyle heading{"semibold", 20.0f};
    TextStyle monospace{"monospace", 14.0f};
};

// The window as the shell reports it each frame, and what views ask of it;
// the shell carries the requests out after the frame.
struct WindowControl {
    bool maximized = false;
    bool fullscreen = false;
    // Start a system move with the pointer (a drag on the title bar).
    bool start_move = false;
    std::optional<bool> set_maximized;
};

// What every view reaches through the kit: fonts, per-frame input, memory,
// the GUI clock and repaint requests.
class GuiContext {
public:
    explicit GuiContext(FontDefinitions fonts);
    ~GuiContext();
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    FontBank& fonts() { return fonts_; }
    EventList& events() { return events_; }
    IdMemory& memory() { return memory_; }
    RepaintSignal& repaint() { return repaint_; }
    // Images by "bytes://" URI; the shell connects the renderer's textures.
    ImageCache& images() { return images_; }
    GalleyCache& labels() { return labels_; }
    // Clusters the atlas cannot draw, shaped into textures of `images()`;
    // set up on first use.
    ClusterTextures& clusters();
    TextStyles& text_styles() { return styles_; }
    // The pointer shape the views ask for this frame; the shell sets it.
    CursorRequest& cursor() { return cursor_; }
    WindowControl& window() { return window_; }
    // Seconds since the window started; grows monotonically.
    double time() const { return time_.load(std::memory_order_relaxed); }
    void set_time(double t) { time_.store(t, std::memory_order_relaxed); }
    uint64_t frame() const { return frame_; }
    void next_frame() {
        ++frame_;
        labels_.end_frame();
        images_.next_frame();
        dropped_.clear();
        shields_ = std::move(next_shields_);
        next_shields_.clear();
    }

    // Popups report the rectangles they cover; during the next frame the
    // pointer over one of them belongs to the popup, not to what lies below.
    // A popup's own widgets pass `owner` and, while drawn inside
    // begin_layer(owner), are not shielded from themselves.
    void shield(ImVec2 min, ImVec2 max, uint32_t owner = 0) { next_shields_.push_back({min, max, owner}); }
    bool shielded(ImVec2 p) const {
        for (const Shield& s : shields_)
            if ((s.owner == 0 || s.owner != layer_) && p.x >= s.min.x && p.y >= s.min.y && p.x < s.max.x &&
                p.y < s.max.y)
                return true;
        return false;
    }
    void begin_layer(uint32_t owner) { layer_ = owner; }
    void end_layer() { layer_ = 0; }

    // Paths of the items dropped on the window this frame, in drop order.
    std::vector<std::string>& dropped_files() { return dropped_; }
    // Items being dragged over the window (0 when the platform cannot tell).
    int hovered_files() const { return hovered_files_; }
    void set_hovered_files(int n) { hovered_files_ = n; }
    // Why the shell draws this frame ("key press", "repaint requested" …),
    // each once, in the order found.
    const std::vector<std::string>& repaint_causes() const { return causes_; }
    void set_repaint_causes(std::vector<std::string> causes) { causes_ = std::move(causes); }

    // Keyboard focus of custom widgets (ImGui's navigation stays off).
    void request_focus(uint32_t id) { focus_request_ = id; }
    bool has_focus(uint32_t id) const { return focused_ == id && id != 0; }
    // True during the frame after focus moved away from `id`.
    bool lost_focus(uint32_t id) const { return lost_ == id && id != 0; }
    // Drops the focus if `id` holds it (Escape, a click elsewhere).
    void surrender_focus(uint32_t id) {
        if (has_focus(id)) request_focus_none_ = true;
    }
    uint32_t focused() const { return focused_; }
    void apply_focus_request();

private:
    FontBank fonts_;
    EventList events_;
    IdMemory memory_;
    RepaintSignal repaint_;
    ImageCache images_;
    GalleyCache labels_{2048};
    TextStyles styles_;
    CursorRequest cursor_;
    WindowControl window_;
    std::vector<std::string> dropped_, causes_;
    struct Shield {
        ImVec2 min, max;
        uint32_t owner;
    };
    std::vector<Shield> shields_, next_shields_;
    uint32_t layer_ = 0;
    int hovered_files_ = 0;
    std::atomic<double> time_{0.0};
    uint64_t frame_ = 0;
    uint32_t focused_ = 0, focus_request_ = 0, lost_ = 0;
    bool request_focus_none_ = false;
    std::unique_ptr<ClusterTextures> clusters_;  // after images_: its textures go first
};

}  // namespace nv::kit
