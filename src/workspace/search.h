#pragma once

// Project-wide text search: the worker thread, the small client the App
// keeps for it, and the search itself. A generation counter shared by both
// sides makes every older search stale the moment a newer one is asked for.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/channel.h"
#include "workspace/workspace.h"

namespace nv {

// One matching line. Column and length count characters, not bytes.
struct SearchHit {
    std::string path;       // absolute: root joined with the indexed path, or the open document's path
    std::string line_text;  // the whole line, without its line break
    unsigned line = 0;      // 0-based
    unsigned column = 0;
    unsigned length = 0;

    bool operator==(const SearchHit&) const = default;
};

struct SearchRequest {
    std::string query;
    std::optional<std::string> root;
    std::shared_ptr<const FileList> index;  // paths relative to root
    // Current text of every open document that has a path: unsaved edits
    // are searched instead of the file on disk.
    std::map<std::string, std::string> open_texts;
    Repainter context;
    uint64_t generation = 0;
};

struct SearchBatch {
    uint64_t generation = 0;
    std::vector<SearchHit> hits;
};

// A bounded queue whose UI side never blocks (try_send, try_recv) and whose
// worker side waits (send, recv). Closing wakes every waiter.
template <class T>
class HandoffChannel {
public:
    explicit HandoffChannel(std::size_t capacity) : capacity_(capacity) {}

    SendResult try_send(T value) {
        {
            std::lock_guard lock(mu_);
            if (closed_) return SendResult::closed;
            if (queue_.size() >= capacity_) return SendResult::full;
            queue_.push_back(std::move(value));
        }
        cv_.notify_all();
        return SendResult::sent;
    }

    // Waits for room; false once the channel is closed.
    bool send(T value) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_ || queue_.size() < capacity_; });
        if (closed_) return false;
        queue_.push_back(std::move(value));
        lock.unlock();
        cv_.notify_all();
        return true;
    }

    std::optional<T> try_recv() {
        std::optional<T> v;
        {
            std::lock_guard lock(mu_);
            if (queue_.empty()) return std::nullopt;
            v = std::move(queue_.front());
            queue_.pop_front();
        }
        cv_.notify_all();
        return v;
    }

    // Waits for a value; none once the channel is closed.
    std::optional<T> recv() {
        std::optional<T> v;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
            if (closed_) return std::nullopt;
            v = std::move(queue_.front());
            queue_.pop_front();
        }
        cv_.notify_all();
        return v;
    }

    void close() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
            queue_.clear();
        }
        cv_.notify_all();
    }

    std::size_t size() {
        std::lock_guard lock(mu_);
        return queue_.size();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<T> queue_;
    std::size_t capacity_;
    bool closed_ = false;
};

using SearchCounter = std::atomic<uint64_t>;

// The UI side of the worker. Dropping it closes both channels, which ends
// the worker once it next waits on either.
struct SearchClient {
    std::shared_ptr<HandoffChannel<SearchRequest>> requests;
    std::shared_ptr<HandoffChannel<SearchBatch>> results;
    std::shared_ptr<SearchCounter> generation;
    bool pending = false;  // asked for, not yet handed to the worker

    SearchClient() = default;
    SearchClient(SearchClient&&) noexcept = default;
    SearchClient& operator=(SearchClient&& other) noexcept;
    SearchClient(const SearchClient&) = delete;
    SearchClient& operator=(const SearchClient&) = delete;
    ~SearchClient();

private:
    void release();
};

}  // namespace nv

namespace nv::search {

constexpr std::size_t kMinQueryChars = 2;
constexpr std::size_t kMaxFileBytes = 2'000'000;
constexpr std::size_t kMaxHits = 2000;
constexpr auto kRetryDelay = std::chrono::milliseconds(25);

// Starts the worker thread (detached) with both channels of capacity 1.
SearchClient spawn_search_worker();

// Makes every waiting request and the running search stale, marks a search
// as pending and drops every batch waiting for the UI.
void cancel_search(SearchClient& client);

// Offers a request of the current generation without blocking. Refused
// (channel full or closed): pending stays set and a repaint is asked for in
// 25 ms so that the caller offers it again.
void start_search(SearchClient& client, std::string query, std::optional<std::string> root,
                  std::shared_ptr<const FileList> index, std::map<std::string, std::string> open_texts,
                  Repainter context);

// The hits of the newest batch of the current generation waiting, if any.
std::optional<std::vector<SearchHit>> poll_results(SearchClient& client);

// The worker's body: returns once either channel is closed.
void search_thread(std::shared_ptr<HandoffChannel<SearchRequest>> requests,
                   std::shared_ptr<HandoffChannel<SearchBatch>> results, std::shared_ptr<SearchCounter> counter);

// True for the ten searched extensions, compared exactly.
bool searched_extension(std::string_view path);

// The candidate files of a request, without duplicates, in path order.
std::vector<std::string> collect_candidates(const SearchRequest& request);

// The search: literal, case-sensitive, the first match of each line, in
// file and line order. Files are read and scanned by up to one thread per
// core (at most eight); the order and the cap are those of one thread
// walking them. Empty when the counter moves away from the request's
// generation. max_hits 0 means no cap.
std::vector<SearchHit> run_search(const SearchRequest& request, const SearchCounter& counter,
                                  std::size_t max_hits = kMaxHits);

}  // namespace nv::search
