#include "platform/process_group.h"

#include <chrono>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs.h"

namespace nv {
namespace {

using namespace std::chrono_literals;

// Running and not a zombie.
bool alive(int pid) {
    auto stat = platform::read_regular_file("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return false;
    auto close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

// True once the process has ended, within a generous bound.
bool ends(int pid) {
    for (int i = 0; i < 1000 && alive(pid); ++i) std::this_thread::sleep_for(10ms);
    return !alive(pid);
}

platform::ProcessCommand shell(std::string script) {
    platform::ProcessCommand c;
    c.program = "sh";
    c.args = {"-c", std::move(script)};
    return c;
}

// The pids the shell prints on its first line.
std::vector<int> first_line_pids(platform::SpawnedProcess& p) {
    platform::LineReader reader(std::move(p.stdout_read));
    std::string line;
    EXPECT_TRUE(reader.read_line(line, 4096));
    std::vector<int> pids;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t used = 0;
        try {
            pids.push_back(std::stoi(line.substr(at), &used));
        } catch (...) {
            break;
        }
        at += used;
        while (at < line.size() && line[at] == ' ') ++at;
    }
    return pids;
}

TEST(ProcessGroup, KillEndsDescendantsThatLeftTheGroupOrLostTheirParent) {
    // One child in a session of its own, one more whose parent (a subshell)
    // has already ended, and one that ignores SIGTERM.
    auto p = platform::spawn_piped_in_own_group(shell(
        "setsid sleep 4322 & a=$!; b=$( (setsid sleep 4322 > /dev/null & echo $!) ); "
        "sh -c 'trap \"\" TERM; exec sleep 4322' & c=$!; echo $a $b $c; wait"));
    ASSERT_TRUE(p) << p.error();
    auto pids = first_line_pids(*p);
    ASSERT_EQ(pids.size(), 3u);
    for (int pid : pids) EXPECT_TRUE(alive(pid)) << pid;
    ASSERT_TRUE(p->child.kill());
    ASSERT_TRUE(p->child.wait());
    for (int pid : pids) EXPECT_TRUE(ends(pid)) << "process " << pid << " outlived the kill";
}

// A child started from the main thread dies with this process; here the
// parent is a forked copy of the test, which then ends.
TEST(ProcessGroup, ChildOfTheMainThreadEndsWithItsParent) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        auto p = platform::spawn_piped_in_own_group(shell("exec sleep 4324"));
        int pid = p ? p->child.pid() : -1;
        (void)!::write(report[1], &pid, sizeof pid);
        ::_exit(0);
    }
    ::close(report[1]);
    int child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(report[0]);
    int status = 0;
    ::waitpid(parent, &status, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(ends(child)) << "the child outlived its parent";
}

// The parent-death signal follows the starting thread: a child started from
// a worker thread that has ended must still be running.
TEST(ProcessGroup, ChildOfAWorkerThreadOutlivesTheThread) {
    std::optional<platform::SpawnedProcess> started;
    std::thread([&] {
        auto p = platform::spawn_piped_in_own_group(shell("exec sleep 4325"));
        if (p) started.emplace(std::move(*p));
    }).join();
    ASSERT_TRUE(started);
    std::this_thread::sleep_for(200ms);
    auto running = started->child.running();
    ASSERT_TRUE(running);
    EXPECT_TRUE(*running);
    ASSERT_TRUE(started->child.kill());
    ASSERT_TRUE(started->child.wait());
}

TEST(ProcessGroup, AProgramThatIsNotFoundIsAnError) {
    auto p = platform::spawn_piped_in_own_group(platform::ProcessCommand{"no-such-program-4326", {}, {}, {}, true});
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().find("No such file"), std::string::npos) << p.error();
    platform::ProcessCommand in_missing_folder = shell("true");
    in_missing_folder.working_dir = "/no/such/folder/4326";
    EXPECT_FALSE(platform::spawn_piped_in_own_group(in_missing_folder));
}

}  // namespace
}  // namespace nv
