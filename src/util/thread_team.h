#pragma once

// A fixed team of helper threads that run one job's parts all at once, for
// work that is worth splitting only when starting threads costs nothing:
// the helpers start on first use and then wait for the next job.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nv {

class ThreadTeam {
public:
    // The team shared by the whole program, of as many threads as the
    // machine has hardware threads (counting the caller's).
    static ThreadTeam& shared();

    explicit ThreadTeam(std::size_t size);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    // Threads a job can have at once, the caller's among them.
    std::size_t size() const { return helpers_count_ + 1; }

    // Calls part(k) for every k in [0, parts) at the same time, part 0 on
    // the calling thread, and returns when all have returned, so the parts
    // may wait for one another. parts is at most size(). Jobs from several
    // threads run one after the other. An exception from a part is thrown
    // here once every part has ended.
    void run(std::size_t parts, const std::function<void(std::size_t)>& part);

private:
    void serve(std::size_t index);

    const std::size_t helpers_count_;
    std::mutex job_mutex_;  // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* part_ = nullptr;
    std::uint64_t generation_ = 0;
    std::size_t wanted_ = 0;  // helpers the current job uses
    std::size_t busy_ = 0;    // of those, still running
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace nv
