#include "platform/process_group.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <csignal>
#include <fcntl.h>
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


// Runs `body` in a forked copy of this test that has started a child
// reaper of its own, and returns what `body` wrote to the descriptor it is
// given once the copy has ended (however it ended).
std::string in_a_copy_with_a_reaper(const std::function<void(int)>& body) {
    int report[2];
    // Close-on-exec: the copy's children must not hold the report open.
    EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
    pid_t copy = ::fork();
    EXPECT_GE(copy, 0);
    if (copy == 0) {
        ::close(report[0]);
        if (auto started = platform::start_child_reaper(); !started) {
            (void)!::write(report[1], started.error().data(), started.error().size());
            ::_exit(1);
        }
        body(report[1]);
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(report[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(copy, &status, 0);
    return text;
}

void put(int fd, const std::string& text) { (void)!::write(fd, text.data(), text.size()); }

int parent_pid(int pid) {
    auto stat = platform::read_regular_file("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return -1;
    auto close = stat->rfind(')');
    return close == std::string::npos ? -1 : std::atoi(stat->c_str() + close + 4);
}

// A program killed outright takes every process its leaders started with
// it, whatever those did: a plain sleep, one that ignores SIGTERM, one in a
// session of its own, one whose parent has already ended and a busy loop.
TEST(ProcessGroup, EveryDescendantEndsWhenTheProgramIsKilled) {
    std::string report = in_a_copy_with_a_reaper([](int out) {
        auto p = platform::spawn_piped_in_own_group(shell(
            "sleep 4327 & a=$!; sh -c 'trap \"\" TERM; exec sleep 4327' & b=$!; setsid sleep 4327 & c=$!; "
            "d=$( (sleep 4327 > /dev/null & echo $!) ); sh -c 'while :; do :; done' & e=$!; "
            "echo $a $b $c $d $e; wait"));
        if (!p) return put(out, "start: " + p.error());
        std::string line;
        for (int pid : first_line_pids(*p)) line += std::to_string(pid) + " ";
        line += std::to_string(p->child.pid()) + " " + std::to_string(parent_pid(p->child.pid()));
        put(out, line);
        ::close(out);
        ::kill(::getpid(), SIGKILL);
    });
    std::vector<int> pids;
    std::istringstream in(report);
    for (int pid; in >> pid;) pids.push_back(pid);
    ASSERT_EQ(pids.size(), 7u) << report;
    const int reaper = pids.back();
    EXPECT_NE(reaper, ::getpid());
    auto start = std::chrono::steady_clock::now();
    for (int pid : pids) EXPECT_TRUE(ends(pid)) << "process " << pid << " outlived the program";
    for (int pid : pids)
        if (alive(pid)) ::kill(pid, SIGKILL);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("all %zu gone %lld ms after the program\n", pids.size(), static_cast<long long>(ms.count()));
}

// Through the reaper a leader is watched, waited for and killed as one the
// program started itself.
TEST(ProcessGroup, TheReapersLeadersBehaveAsTheProgramsOwn) {
    std::string report = in_a_copy_with_a_reaper([](int out) {
        std::string errors;
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) errors += what + "; ";
        };
        auto p = platform::spawn_piped_in_own_group(
            shell("setsid sleep 4328 & a=$!; b=$( (setsid sleep 4328 > /dev/null & echo $!) ); "
                  "sh -c 'trap \"\" TERM; exec sleep 4328' & c=$!; echo $a $b $c; wait"));
        if (!p) return put(out, "start: " + p.error());
        auto pids = first_line_pids(*p);
        check(pids.size() == 3, "three pids");
        check(parent_pid(p->child.pid()) != ::getpid(), "the leader is below the reaper");
        auto running = p->child.running();
        check(running && *running, "running before the kill");
        check(p->child.kill().has_value(), "kill");
        auto status = p->child.wait();
        check(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL, "killed status");
        for (int pid : pids) check(ends(pid), "process " + std::to_string(pid) + " outlived the kill");
        check(p->child.kill().has_value(), "a second kill");

        auto three = platform::spawn_piped_in_own_group(shell("exit 3"));
        if (!three) return put(out, "start: " + three.error());
        auto ended = three->child.wait();
        check(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 3, "exit status 3");
        running = three->child.running();
        check(running && !*running, "not running once ended");

        auto quick = platform::spawn_piped_in_own_group(shell("exit 0"));
        if (!quick) return put(out, "start: " + quick.error());
        bool gone = false;
        for (int i = 0; i < 1000 && !gone; ++i) {
            auto r = quick->child.running();
            gone = r && !*r;
            if (!gone) std::this_thread::sleep_for(10ms);
        }
        check(gone, "running() sees the end");

        auto missing = platform::spawn_piped_in_own_group(platform::ProcessCommand{"no-such-program-4328", {}, {}, {}, true});
        check(!missing && missing.error().find("No such file") != std::string::npos, "missing program");
        platform::ProcessCommand in_missing_folder = shell("true");
        in_missing_folder.working_dir = "/no/such/folder/4328";
        auto no_dir = platform::spawn_piped_in_own_group(in_missing_folder);
        check(!no_dir && no_dir.error().find("No such file") != std::string::npos, "missing folder");
        put(out, errors.empty() ? "ok" : errors);
    });
    EXPECT_EQ(report, "ok");
}

// A leader that ends by itself leaves what it started in a session of its
// own (and what that started) running until it is killed or dropped, as
// when it is still running: then they end.
TEST(ProcessGroup, WhatAnEndedLeaderLeftEndsWhenItIsKilledOrDropped) {
    std::string report = in_a_copy_with_a_reaper([](int out) {
        std::string errors;
        // The leader ends once both lead sessions of their own.
        const char* script = "setsid sleep 4329 & a=$!; b=$( (setsid sleep 4329 > /dev/null & echo $!) ); "
                             "for p in $a $b; do n=0; until [ \"$(cut -d' ' -f6 /proc/$p/stat)\" = $p ] || "
                             "[ $n -gt 3000 ]; do n=$((n+1)); sleep 0.01; done; done; echo $a $b; exit 0";
        for (bool kill : {true, false}) {
            const std::string how = kill ? "killed: " : "dropped: ";
            auto p = platform::spawn_piped_in_own_group(shell(script));
            if (!p) return put(out, "start: " + p.error());
            auto pids = first_line_pids(*p);
            auto status = p->child.wait();
            if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) errors += how + "exit status; ";
            for (int pid : pids)
                if (!alive(pid)) errors += how + std::to_string(pid) + " ended with the leader; ";
            if (kill) (void)p->child.kill();
            else p->child = platform::ChildProcess();
            for (int pid : pids)
                if (!ends(pid)) errors += how + std::to_string(pid) + " outlived it; ";
        }
        put(out, errors.empty() ? "ok" : errors);
    });
    EXPECT_EQ(report, "ok");
}

// When the reaper is killed, the program reaps it, says so and starts a new
// one: a leader already running keeps running and can still be killed, the
// next one starts below the new reaper, and when the program is killed
// later, nothing that either leader started is left.
TEST(ProcessGroup, AKilledReaperIsReplaced) {
    char log_path[] = "/tmp/nv-reaper-log-XXXXXX";
    const int log = ::mkstemp(log_path);
    ASSERT_GE(log, 0);
    std::string report = in_a_copy_with_a_reaper([log](int out) {
        ::dup2(log, 2);
        const char* script = "setsid sleep 4330 & a=$!; b=$( (setsid sleep 4330 > /dev/null & echo $!) ); "
                             "echo $a $b; exec sleep 4330";
        auto first = platform::spawn_piped_in_own_group(shell(script));
        if (!first) return put(out, "start: " + first.error());
        auto first_pids = first_line_pids(*first);
        const int old_reaper = parent_pid(parent_pid(first->child.pid()));
        ::kill(old_reaper, SIGKILL);
        // Reaped by the program: gone from /proc, not left a zombie.
        for (int i = 0; i < 2000 && ::access(("/proc/" + std::to_string(old_reaper)).c_str(), F_OK) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        auto second = platform::spawn_piped_in_own_group(shell(script));
        if (!second) return put(out, "start: " + second.error());
        auto second_pids = first_line_pids(*second);
        const int new_reaper = parent_pid(parent_pid(second->child.pid()));
        auto running = first->child.running();
        std::string line = std::string(running && *running ? "running" : "ended") + " " +
                           std::to_string(parent_pid(new_reaper) == ::getpid()) + " ";
        for (int pid : {old_reaper, new_reaper, first->child.pid(), second->child.pid()})
            line += std::to_string(pid) + " ";
        for (int pid : first_pids) line += std::to_string(pid) + " ";
        for (int pid : second_pids) line += std::to_string(pid) + " ";
        put(out, line);
        ::close(out);
        ::kill(::getpid(), SIGKILL);
    });
    std::istringstream in(report);
    std::string first_state;
    int new_reaper_is_ours = 0;
    in >> first_state >> new_reaper_is_ours;
    std::vector<int> pids;
    for (int pid; in >> pid;) pids.push_back(pid);
    ASSERT_EQ(pids.size(), 8u) << report;
    EXPECT_EQ(first_state, "running") << "the first leader ended with the reaper";
    EXPECT_NE(pids[1], pids[0]) << "the second leader is not below a new reaper";
    EXPECT_EQ(new_reaper_is_ours, 1) << "the new reaper is not the program's child";
    EXPECT_NE(::access(("/proc/" + std::to_string(pids[0])).c_str(), F_OK), 0) << "the old reaper was not reaped";
    for (std::size_t i = 1; i < pids.size(); ++i) EXPECT_TRUE(ends(pids[i])) << "process " << pids[i] << " outlived the program";
    for (std::size_t i = 1; i < pids.size(); ++i)
        if (alive(pids[i])) ::kill(pids[i], SIGKILL);
    const std::string logged = platform::read_regular_file(log_path, 1 << 16).value_or("");
    ::close(log);
    ::unlink(log_path);
    EXPECT_NE(logged.find("the child reaper ended (killed by signal 9); a new one is started"), std::string::npos)
        << logged;
}

}  // namespace
}  // namespace nv
