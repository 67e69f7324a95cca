#include <cerrno>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/recovery.h"
#include "test_support.h"

namespace nv {
namespace {

Settings settings_for(std::uint64_t i) {
    Settings s;
    s.autosave_delay_ms = i;
    s.vim_mode = i % 2 == 1;
    return s;
}

Session session_for(std::uint64_t i) {
    Session s;
    s.active = i;
    s.files.assign(i % 7, "/project/file.rkt");
    return s;
}

// True once the child writes its byte; false when it ended without one.
bool wait_for_report(int fd) {
    char byte;
    for (;;) {
        ssize_t n = ::read(fd, &byte, 1);
        if (n >= 0) return n == 1;
        if (errno != EINTR) return false;
    }
}

// A process killed at any moment while it saves leaves each file either as
// it was or as it was meant to become, never a mixture, and never something
// that needs recovery at the next start.
TEST(CrashConsistency, KilledSavesLeaveCompleteFiles) {
    testing::TempDir dir;
    const std::string settings = dir.file("settings.json");
    const std::string session = dir.file("session.json");
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> delay_us(0, 12000);

    for (int round = 0; round < 100; ++round) {
        const std::uint64_t start = static_cast<std::uint64_t>(round) * 1000000;
        int saved[2];
        ASSERT_EQ(::pipe(saved), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(saved[0]);
            for (std::uint64_t i = start;; ++i) {
                (void)Settings::save_to(settings, settings_for(i));
                (void)Session::save(session, session_for(i).serialize());
                if (i == start) {
                    ssize_t ignored = ::write(saved[1], "s", 1);
                    (void)ignored;
                    ::close(saved[1]);
                }
            }
        }
        // The random kill lands only after one complete pair of saves, so
        // both files exist on a loaded machine too, whatever the delay.
        ::close(saved[1]);
        EXPECT_TRUE(wait_for_report(saved[0])) << "round " << round;
        ::close(saved[0]);
        ::usleep(static_cast<useconds_t>(delay_us(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);

        testing::NoticeGuard guard;
        if (auto bytes = testing::read_file(settings)) {
            const Settings loaded = recovery::load_settings_from(settings);
            EXPECT_EQ(*bytes, json::write_pretty(settings_for(loaded.autosave_delay_ms).serialize_to_value()))
                << "round " << round;
        }
        if (auto bytes = testing::read_file(session)) {
            const Session loaded = recovery::load_session(session);
            EXPECT_EQ(*bytes, json::write_pretty(session_for(loaded.active).serialize_to_value())) << "round " << round;
        }
        EXPECT_TRUE(recovery::take_notices().empty()) << "round " << round;
    }
    EXPECT_TRUE(std::filesystem::exists(settings));
    EXPECT_TRUE(std::filesystem::exists(session));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".recovery-"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace nv
