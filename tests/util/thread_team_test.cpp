#include <gtest/gtest.h>

#include "util/thread_team.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nv {
namespace {

using namespace std::chrono_literals;

// Parts that each wait until all of them have started: a job finishes only
// when its parts really run at once. A part gives up after a generous bound
// rather than hang the test.
struct Meeting {
    std::mutex mutex;
    std::condition_variable all_here;
    std::size_t arrived = 0;

    bool meet(std::size_t parts) {
        std::unique_lock lock(mutex);
        if (++arrived == parts) all_here.notify_all();
        return all_here.wait_for(lock, 30s, [&] { return arrived >= parts; });
    }
};

TEST(ThreadTeam, RunsEveryPartOnceAndAllAtOnceOnTheSameThreadsEachTime) {
    ThreadTeam team(4);
    ASSERT_EQ(team.size(), 4u);
    std::vector<std::thread::id> first(4);
    for (int job = 0; job < 3; ++job) {
        for (const std::size_t parts : {4, 2, 3}) {
            Meeting meeting;
            std::vector<int> calls(parts, 0);
            std::vector<std::thread::id> ids(parts);
            std::atomic<int> met{0};
            team.run(parts, [&](std::size_t k) {
                ++calls[k];
                ids[k] = std::this_thread::get_id();
                if (meeting.meet(parts)) ++met;
            });
            EXPECT_EQ(met.load(), static_cast<int>(parts));
            EXPECT_EQ(calls, std::vector<int>(parts, 1));
            EXPECT_EQ(ids[0], std::this_thread::get_id());
            // Helpers are started once and then kept.
            if (job == 0 && parts == 4) first = ids;
            for (std::size_t k = 0; k < parts; ++k) EXPECT_EQ(ids[k], first[k]) << k;
        }
    }
}

TEST(ThreadTeam, AFailingPartIsThrownOnceEveryPartHasEnded) {
    ThreadTeam team(3);
    std::mutex mutex;
    std::condition_variable thrown;
    bool throwing = false;
    std::atomic<int> ended{0};
    EXPECT_THROW(team.run(3,
                          [&](std::size_t k) {
                              std::unique_lock lock(mutex);
                              if (k == 2) {
                                  throwing = true;
                                  thrown.notify_all();
                                  throw std::runtime_error("part 2");
                              }
                              // The others end only after part 2 has failed.
                              if (thrown.wait_for(lock, 30s, [&] { return throwing; })) ++ended;
                          }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 2);
    // The team goes on serving.
    std::atomic<int> ran{0};
    team.run(3, [&](std::size_t) { ++ran; });
    EXPECT_EQ(ran.load(), 3);
}

TEST(ThreadTeam, JobsFromSeveralThreadsRunOneAfterTheOther) {
    ThreadTeam team(3);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> parts_run{0};
    auto jobs = [&] {
        for (int k = 0; k < 20; ++k)
            team.run(3, [&](std::size_t) {
                const int now = inside.fetch_add(1) + 1;
                for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
                }
                ++parts_run;
                inside.fetch_sub(1);
            });
    };
    {
        std::jthread a(jobs);
        std::jthread b(jobs);
    }
    // Never more parts at once than one job has.
    EXPECT_LE(most.load(), 3);
    EXPECT_EQ(parts_run.load(), 2 * 20 * 3);
}

}  // namespace
}  // namespace nv
