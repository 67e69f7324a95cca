#include "kit/focus_chain.h"

#include <SDL_keycode.h>

#include <algorithm>

#include "kit/input.h"
#include "kit/scroll_area.h"

namespace nv::kit {

namespace {

// The keys that activate the focused widget: Enter and Space, unmodified.
bool take_activation(EventList& events) {
    return events.consume_key(SDLK_RETURN, {}) || events.consume_key(SDLK_KP_ENTER, {}) ||
           events.consume_key(SDLK_SPACE, {});
}

}  // namespace

FocusChain::FocusChain(GuiContext& gui, Painter& p, Rgba ring, std::uint32_t holder)
    : gui_(gui), p_(p), ring_(ring), holder_(holder),
      memory_(gui.memory().get<Memory>(holder)), opened_(memory_.frame == 0 || memory_.frame != gui.frame()) {
    if (opened_) memory_ = {};
    memory_.frame = gui.frame() + 1;
}

void FocusChain::join(int rank, std::uint32_t id) { ids_.emplace_back(rank, id); }

bool FocusChain::add(int rank, std::uint32_t id, const Rect& r, float rounding, ScrollArea* area) {
    ids_.emplace_back(rank, id);
    if (!gui_.has_focus(id)) return false;
    if (memory_.last != id) {
        memory_.last = id;
        if (area) area->reveal(r);
    }
    // A clear gap, so the ring stands apart from a button filled in its colour.
    p_.rect_stroke(r.expand(3), rounding + 3, 1.5f, ring_);
    return take_activation(gui_.events());
}

void FocusChain::finish(std::uint32_t initial) {
    std::stable_sort(ids_.begin(), ids_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::uint32_t focused = gui_.focused();
    auto at = std::find_if(ids_.begin(), ids_.end(), [&](const auto& e) { return e.second == focused; });
    EventList& ev = gui_.events();
    const bool back = ev.consume_key(SDLK_TAB, Modifiers{.shift = true});
    const bool forward = !back && ev.consume_key(SDLK_TAB, {});
    // Focus that moved away while the dialog was up is not given back.
    if (opened_ && at == ids_.end() && focused != holder_) memory_.outside = focused;
    if (!ids_.empty() && (forward || back)) {
        std::size_t i;
        if (at == ids_.end()) i = forward ? 0 : ids_.size() - 1;
        else {
            const auto n = static_cast<std::size_t>(at - ids_.begin());
            i = forward ? (n + 1) % ids_.size() : (n + ids_.size() - 1) % ids_.size();
        }
        gui_.request_focus(ids_[i].second);
        gui_.repaint().request();
    } else if (at == ids_.end() && focused != holder_) {
        gui_.request_focus(initial ? initial : holder_);
        pulled_ = true;
        memory_.last = holder_;
        gui_.repaint().request();
    }
}

void FocusChain::release() {
    const std::uint32_t focused = gui_.focused();
    const bool inside = focused == holder_ || focused == memory_.last ||
                        std::any_of(ids_.begin(), ids_.end(), [&](const auto& e) { return e.second == focused; });
    // A dialog closed in the frame it opened only withdraws its request.
    if (inside || pulled_) {
        gui_.request_focus(memory_.outside);  // 0 withdraws a request
        if (memory_.outside == 0) gui_.surrender_focus(focused);
    }
    memory_ = {};
}

}  // namespace nv::kit
