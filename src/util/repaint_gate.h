#pragma once

// A callback that other threads may call until its owner closes the gate:
// for a repaint request from a thread that can outlive the window. Closing
// waits for a call in progress; after it the callback never runs again.

#include <functional>
#include <mutex>

namespace nv {

class RepaintGate {
public:
    RepaintGate() = default;
    explicit RepaintGate(std::function<void()> request);
    RepaintGate(const RepaintGate&) = delete;
    RepaintGate& operator=(const RepaintGate&) = delete;

    // Sets the callback; an empty one leaves the gate closed.
    void open(std::function<void()> request);
    // Calls the callback unless the gate is closed; from any thread.
    void request();
    void close();

private:
    std::mutex mutex_;
    std::function<void()> request_;
};

}  // namespace nv
