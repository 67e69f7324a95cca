/*
 * Splits a job between the calling thread and helpers that sleep between jobs. run() publishes the
 * part function and the counts under mutex_, raises generation_ and wakes the helpers; the last
 * one to finish signals done_, and run() then rethrows the failure it kept.
 */
#include "util/thread_team.h"

#include <algorithm>

namespace nv {

ThreadTeam& ThreadTeam::shared() {
    static ThreadTeam team(std::max(1u, std::thread::hardware_concurrency()));
    return team;
}

ThreadTeam::ThreadTeam(std::size_t size) : helpers_count_(size > 0 ? size - 1 : 0) {}

ThreadTeam::~ThreadTeam() {
    {
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void ThreadTeam::run(std::size_t parts, const std::function<void(std::size_t)>& part) {
    if (parts == 0) return;
    const std::scoped_lock job(job_mutex_);
    // size() is at least 1 and parts is not 0, so this cannot wrap: 3 parts in a team of 8 want 2
    // helpers.
    const std::size_t wanted = std::min(parts, size()) - 1;
    while (helpers_.size() < wanted) {
        const std::size_t index = helpers_.size();
        helpers_.emplace_back([this, index] { serve(index); });
    }
    {
        const std::scoped_lock lock(mutex_);
        part_ = &part;
        wanted_ = wanted;
        busy_ = wanted;
        failure_ = nullptr;
        ++generation_;
    }
    wake_.notify_all();
    std::exception_ptr failure;
    try {
        part(0);
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    // Waits even when part 0 threw, since the helpers still call the function the caller owns.
    done_.wait(lock, [this] { return busy_ == 0; });
    part_ = nullptr;
    // The caller's own exception wins over one from a helper.
    if (!failure) failure = failure_;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

// Helper `index` runs part index + 1 of every job that wants it.
void ThreadTeam::serve(std::size_t index) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    while (true) {
        // Comparing generations keeps a helper from running the same job twice.
        wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && index < wanted_); });
        if (stopping_) return;
        seen = generation_;
        const auto* part = part_;
        lock.unlock();
        try {
            (*part)(index + 1);
        } catch (...) {
            lock.lock();
            if (!failure_) failure_ = std::current_exception();
            lock.unlock();
        }
        lock.lock();
        if (--busy_ == 0) done_.notify_all();
    }
}

}  // namespace nv
