#include "app/toast.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nv::toasts {

void push(std::vector<Toast>& list, std::string message, ToastKind kind, double now) {
    std::erase_if(list, [&](const Toast& t) { return t.message == message; });
    list.push_back({std::move(message), now + kLifetime, kind, kLifetime});
}

void start_lives(std::vector<Toast>& list, double now) {
    for (auto& t : list) {
        if (t.drawn) continue;
        t.drawn = true;
        if (t.lifetime > 0) t.expires_at = std::max(t.expires_at, now + t.lifetime);
    }
}

void expire(std::vector<Toast>& list, double now) {
    std::erase_if(list, [&](const Toast& t) { return !(now < t.expires_at); });
}

std::optional<double> next_expiry_delay(const std::vector<Toast>& list, double now) {
    std::optional<double> best;
    for (const auto& t : list) {
        // A notice given the largest finite expiry stays for the run: it needs
        // no repaint, and its delay would overflow any clock.
        if (!std::isfinite(t.expires_at) || t.expires_at >= std::numeric_limits<double>::max() / 2) continue;
        double d = std::max(0.0, t.expires_at - now);
        if (!best || d < *best) best = d;
    }
    return best;
}

}  // namespace nv::toasts
