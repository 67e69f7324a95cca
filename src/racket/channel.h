#pragma once

// A bounded multi-producer channel. Senders may refuse instead of waiting
// (`try_send`) or wait for room (`send`); the receiver takes without waiting
// or waits for the next item. Dropping every sender closes the channel for
// the receiver once it is empty; dropping the receiver makes every send,
// also one already waiting, fail at once.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace nv {

enum class SendError { full, disconnected };

inline const char* send_error_text(SendError e) {
    return e == SendError::full ? "sending on a full channel" : "sending on a disconnected channel";
}

namespace channel_detail {

template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> items;
    std::size_t capacity = 0;
    std::size_t senders = 0;
    bool receiver = true;
};

}  // namespace channel_detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::State<T>> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { reset(); }

    void reset() {
        if (!s_) return;
        {
            std::lock_guard lock(s_->mutex);
            --s_->senders;
        }
        s_->readable.notify_all();
        s_.reset();
    }

    // Offers the item without waiting; on failure the item is handed back.
    std::optional<SendError> try_send(T& item) const {
        std::unique_lock lock(s_->mutex);
        if (!s_->receiver) return SendError::disconnected;
        if (s_->items.size() >= s_->capacity) return SendError::full;
        s_->items.push_back(std::move(item));
        lock.unlock();
        s_->readable.notify_one();
        return std::nullopt;
    }

    // Waits while the channel is full; false when the receiver is gone.
    bool send(T item) {
        std::unique_lock lock(s_->mutex);
        s_->writable.wait(lock, [&] { return !s_->receiver || s_->items.size() < s_->capacity; });
        if (!s_->receiver) return false;
        s_->items.push_back(std::move(item));
        lock.unlock();
        s_->readable.notify_one();
        return true;
    }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard lock(s_->mutex);
        ++s_->senders;
    }
    std::shared_ptr<channel_detail::State<T>> s_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            reset();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { reset(); }

    void reset() {
        if (!s_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(s_->mutex);
            s_->receiver = false;
            dropped.swap(s_->items);
        }
        s_->writable.notify_all();
        s_.reset();
    }

    std::optional<T> try_recv() {
        std::unique_lock lock(s_->mutex);
        return take(lock);
    }

    // Waits for the next item; none once every sender is gone and the
    // channel is empty.
    std::optional<T> recv() {
        std::unique_lock lock(s_->mutex);
        s_->readable.wait(lock, [&] { return !s_->items.empty() || s_->senders == 0; });
        return take(lock);
    }

    // As `recv`, giving up after `timeout`.
    template <class Duration>
    std::optional<T> recv_for(Duration timeout) {
        std::unique_lock lock(s_->mutex);
        if (!s_->readable.wait_for(lock, timeout, [&] { return !s_->items.empty() || s_->senders == 0; }))
            return std::nullopt;
        return take(lock);
    }

    bool has_waiting() {
        std::lock_guard lock(s_->mutex);
        return !s_->items.empty();
    }

    // Every sender is gone and nothing waits: no item will ever come.
    bool closed() {
        std::lock_guard lock(s_->mutex);
        return s_->items.empty() && s_->senders == 0;
    }

private:
    // Takes the oldest item, if any, then lets a blocked sender in.
    std::optional<T> take(std::unique_lock<std::mutex>& lock) {
        if (s_->items.empty()) return std::nullopt;
        T item = std::move(s_->items.front());
        s_->items.pop_front();
        lock.unlock();
        s_->writable.notify_one();
        return item;
    }

    std::shared_ptr<channel_detail::State<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto s = std::make_shared<channel_detail::State<T>>();
    s->capacity = capacity;
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace nv
