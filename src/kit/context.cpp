/*
 * Merges repaint requests into one atomic deadline, where INT64_MAX means none, and moves keyboard
 * focus in a single step. request_after can only bring the deadline forward; take_due clears it
 * once reached. Focus requests wait for apply_focus_request, so has_focus gives steady answers
 * until then.
 */
#include "kit/context.h"

#include "kit/cluster_shaper.h"

#include <algorithm>

namespace nv::kit {

namespace {
int64_t to_ns(RepaintSignal::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
// One day: far enough for any timed repaint, small enough to never overflow.
constexpr double kMaxDelaySeconds = 86400.0;
}  // namespace

void RepaintSignal::request_after(double seconds) {
    if (!(seconds > 0.0)) seconds = 0.0;  // NaN and negative delays mean now
    seconds = std::min(seconds, kMaxDelaySeconds);
    int64_t when = to_ns(Clock::now()) + static_cast<int64_t>(seconds * 1e9);
    int64_t cur = deadline_ns_.load(std::memory_order_relaxed);
    // A failed exchange reloads cur, so a sooner deadline set by another thread ends the loop and
    // stands.
    while (when < cur && !deadline_ns_.compare_exchange_weak(cur, when, std::memory_order_relaxed)) {
    }
    // After a successful exchange cur still holds the replaced deadline, so the waker runs only
    // for a request that became the earliest.
    if (waker_ && when < cur) waker_();
}

RepaintSignal::Clock::time_point RepaintSignal::deadline() const {
    int64_t ns = deadline_ns_.load(std::memory_order_relaxed);
    if (ns == INT64_MAX) return Clock::time_point::max();
    return Clock::time_point(std::chrono::nanoseconds(ns));
}

bool RepaintSignal::take_due(Clock::time_point now) {
    int64_t n = to_ns(now);
    int64_t cur = deadline_ns_.load(std::memory_order_relaxed);
    while (cur <= n) {
        if (deadline_ns_.compare_exchange_weak(cur, INT64_MAX, std::memory_order_relaxed)) return true;
    }
    return false;
}

GuiContext::GuiContext(FontDefinitions fonts) : fonts_(std::move(fonts)) {}
GuiContext::~GuiContext() = default;

ClusterTextures& GuiContext::clusters() {
    if (!clusters_) clusters_ = std::make_unique<ClusterTextures>(images_, std::make_unique<ClusterShaper>());
    return *clusters_;
}

void GuiContext::apply_focus_request() {
    lost_ = 0;
    uint32_t next = focused_;
    if (request_focus_none_) next = 0;
    // A request for an id beats a surrender made before the same call.
    if (focus_request_ != 0) next = focus_request_;
    focus_request_ = 0;
    request_focus_none_ = false;
    if (next != focused_) {
        lost_ = focused_;
        focused_ = next;
    }
}

}  // namespace nv::kit
