#include "terminal/terminal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace nv {
namespace {

using namespace std::chrono_literals;

struct TempDir {
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nv-term-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Reads the session's output until it holds `needle` or a generous time
// has passed; returns everything read.
std::string read_until(TerminalSession& s, std::string_view needle) {
    std::string all;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (all.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        all += s.take_output();
        std::this_thread::sleep_for(10ms);
    }
    return all;
}

bool pid_gone_within(int pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::kill(pid, 0) < 0 && errno == ESRCH) return true;
        // A killed grandchild may stay a zombie where nothing reaps orphans.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (std::getline(stat, line)) {
            auto close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(Terminal, ShellRunsInTheFolderAndItsOutputArrives) {
    TempDir dir;
    std::atomic<int> repaints{0};
    auto session = terminal::open_terminal(dir.path, "/bin/sh", [&] { ++repaints; });
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->title(), "sh");
    EXPECT_EQ(session->working_dir(), dir.path);
    // The quotes keep the echoed command line from matching the marker.
    ASSERT_TRUE(session->write_input("echo \"mark-$TERM\"; pwd -P; echo done''mark\n"));
    std::string out = read_until(*session, "donemark");
    EXPECT_NE(out.find("mark-xterm-256color"), std::string::npos) << out;
    EXPECT_NE(out.find(std::filesystem::canonical(dir.path).string()), std::string::npos) << out;
    EXPECT_GT(repaints.load(), 0);
    EXPECT_FALSE(session->exit_code());
}

TEST(Terminal, ExitCodeIsKeptOnceTheShellEnds) {
    TempDir dir;
    auto session = terminal::open_terminal(dir.path, "/bin/sh", {});
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(session->write_input("exit 3\n"));
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!session->exit_code() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(session->exit_code(), 3);
}

TEST(Terminal, DroppingTheSessionKillsTheShellAndWhatItRuns) {
    TempDir dir;
    int shell_pid = 0;
    int sleeper_pid = 0;
    {
        auto session = terminal::open_terminal(dir.path, "/bin/sh", {});
        ASSERT_TRUE(session) << session.error();
        shell_pid = session->pid();
        // A program running in the foreground of the shell.
        ASSERT_TRUE(session->write_input("sh -c 'echo pid=$$=; exec sleep 1000'\n"));
        std::string out = read_until(*session, "=\r\n");
        auto at = out.rfind("pid=");
        ASSERT_NE(at, std::string::npos) << out;
        sleeper_pid = std::atoi(out.c_str() + at + 4);
        ASSERT_GT(sleeper_pid, 0);
    }
    EXPECT_TRUE(pid_gone_within(shell_pid, 30s));
    EXPECT_TRUE(pid_gone_within(sleeper_pid, 30s));
}

TEST(Terminal, StartFailuresAreReported) {
    TempDir dir;
    auto missing_folder = terminal::open_terminal(dir.path + "/nope", "/bin/sh", {});
    ASSERT_FALSE(missing_folder);
    EXPECT_NE(missing_folder.error().find("/nope"), std::string::npos);

    auto missing_shell = terminal::open_terminal(dir.path, "no-such-shell-xyz -l", {});
    ASSERT_FALSE(missing_shell);
    EXPECT_NE(missing_shell.error().find("no-such-shell-xyz"), std::string::npos);

    // A file that is executable but cannot be run: the exec error comes back.
    std::string bogus = dir.path + "/bogus";
    { FILE* f = std::fopen(bogus.c_str(), "w"); std::fputs("\x7f" "ELF junk", f); std::fclose(f); }
    ::chmod(bogus.c_str(), 0755);
    auto bad_exec = terminal::open_terminal(dir.path, bogus, {});
    ASSERT_FALSE(bad_exec);
    EXPECT_NE(bad_exec.error().find("os error"), std::string::npos) << bad_exec.error();
}

TEST(Terminal, ShellSettingSplitsIntoWords) {
    EXPECT_EQ(terminal::shell_argv("  /bin/bash   -l\t--norc "),
              (std::vector<std::string>{"/bin/bash", "-l", "--norc"}));
    for (const std::optional<std::string>& unset : {std::optional<std::string>{}, std::optional<std::string>{"  "}})
        EXPECT_EQ(terminal::shell_argv(unset), std::vector<std::string>{terminal::default_shell()});
}

}  // namespace
}  // namespace nv
