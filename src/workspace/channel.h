#pragma once

// The two small channels between a workspace and its index thread: a
// bounded queue that never blocks the sender, and a wake-up signal that
// collapses any number of sends into one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace nv {

enum class SendResult { sent, full, closed };

template <class T>
class BoundedChannel {
public:
    explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}

    SendResult try_send(T value) {
        std::lock_guard lock(mu_);
        if (closed_) return SendResult::closed;
        if (queue_.size() >= capacity_) return SendResult::full;
        queue_.push_back(std::move(value));
        return SendResult::sent;
    }

    std::optional<T> try_recv() {
        std::lock_guard lock(mu_);
        if (queue_.empty()) return std::nullopt;
        T v = std::move(queue_.front());
        queue_.pop_front();
        return v;
    }

    // The receiver is gone: later sends fail and what waits is dropped.
    void close() {
        std::lock_guard lock(mu_);
        closed_ = true;
        queue_.clear();
    }

private:
    std::mutex mu_;
    std::deque<T> queue_;
    std::size_t capacity_;
    bool closed_ = false;
};

class WakeSignal {
public:
    // Never blocks; a pending wake-up absorbs the new one.
    void send() {
        {
            std::lock_guard lock(mu_);
            pending_ = true;
        }
        cv_.notify_one();
    }

    // Returns once woken or after the timeout; consumes the wake-up.
    void wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, timeout, [&] { return pending_; });
        pending_ = false;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool pending_ = false;
};

}  // namespace nv
