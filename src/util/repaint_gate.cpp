/*
 * Runs, replaces and drops one callback under a single mutex.
 */
#include "util/repaint_gate.h"

#include <utility>

namespace nv {

RepaintGate::RepaintGate(std::function<void()> request) : request_(std::move(request)) {}

void RepaintGate::open(std::function<void()> request) {
    std::lock_guard lock(mutex_);
    request_ = std::move(request);
}

void RepaintGate::request() {
    // Held while the callback runs, so the callback must not call into this gate.
    std::lock_guard lock(mutex_);
    if (request_) request_();
}

void RepaintGate::close() {
    std::lock_guard lock(mutex_);
    request_ = nullptr;
}

}  // namespace nv
