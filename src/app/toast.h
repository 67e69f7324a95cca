#pragma once

// Short notices shown at the bottom right of the window.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nv {

enum class ToastKind : uint8_t { Info = 0, Success = 1, Error = 2 };

struct Toast {
    std::string message;
    double expires_at = 0.0;  // GUI clock seconds: shown while now < expires_at
    ToastKind kind = ToastKind::Info;
    // How long a raised notice stays once it is first drawn; 0 for a notice
    // appended with an expiry of its own, which is kept as given.
    double lifetime = 0.0;
    bool drawn = false;
};

namespace toasts {
inline constexpr double kLifetime = 3.5;
// Removes every notice with the same text, then appends the new one.
void push(std::vector<Toast>& list, std::string message, ToastKind kind, double now);
// Keeps the live notices, in order.
void expire(std::vector<Toast>& list, double now);
// Starts the life of the notices drawn for the first time at `now`: a frame
// held up after a notice was raised must not use up its time unseen.
void start_lives(std::vector<Toast>& list, double now);
// Seconds until the earliest live notice expires; none when nothing will
// (an empty list, or notices that never expire).
std::optional<double> next_expiry_delay(const std::vector<Toast>& list, double now);
}  // namespace toasts

}  // namespace nv
