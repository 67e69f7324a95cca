#include "terminal/terminal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <iterator>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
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

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) { out += static_cast<char>(0xC0 | (c >> 6)); out += static_cast<char>(0x80 | (c & 0x3F)); }
    else { out += static_cast<char>(0xE0 | (c >> 12)); out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)); out += static_cast<char>(0x80 | (c & 0x3F)); }
    return out;
}

// The history and the screen as text, one line each.
std::string screen_text(TerminalSession& s) {
    auto screen = s.screen();
    std::string out;
    for (int line = -screen->history_size(); line < screen->rows(); ++line) {
        std::string row;
        for (int col = 0; col < screen->columns(); ++col) {
            auto c = screen->buffer_cell(line, col);
            if (c.width == 0) continue;
            row += c.ch ? utf8(c.ch) : " ";
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out += row + "\n";
    }
    return out;
}

// Waits until the screen shows `needle` or a generous time has passed;
// returns the last text seen.
std::string read_until(TerminalSession& s, std::string_view needle) {
    std::string all;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        all = screen_text(s);
        if (all.find(needle) != std::string::npos) break;
        std::this_thread::sleep_for(10ms);
    }
    return all;
}

std::optional<int> wait_exit(TerminalSession& s) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!s.exit_code() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return s.exit_code();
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

Result<TerminalSession> sh(const std::string& dir, std::function<void()> repaint = {}) {
    return TerminalSession::create(dir, "/bin/sh", {}, "sh", std::move(repaint));
}

TEST(Terminal, NothingStartsUntilShownAndHeldInputGoesFirst) {
    TempDir dir;
    std::atomic<int> repaints{0};
    auto session = terminal::open_terminal(dir.path, "/bin/sh", [&] { ++repaints; });
    ASSERT_TRUE(session) << session.error();
    EXPECT_FALSE(session->started());
    EXPECT_EQ(session->pid(), 0);
    EXPECT_EQ(session->title(), "sh");
    EXPECT_EQ(session->working_dir(), dir.path);
    session->write("");
    // The quotes keep the echoed command line from matching the marker.
    session->write("echo \"first-$TERM-$TERM_PROGRAM\"; ");
    session->write("pwd -P; echo done''mark\n");
    ASSERT_TRUE(session->start(100, 30));
    EXPECT_TRUE(session->started());
    EXPECT_GT(session->pid(), 0);
    std::string out = read_until(*session, "donemark");
    EXPECT_NE(out.find("first-xterm-256color-Norvalen"), std::string::npos) << out;
    EXPECT_NE(out.find(std::filesystem::canonical(dir.path).string()), std::string::npos) << out;
    EXPECT_GT(repaints.load(), 0);
    EXPECT_FALSE(session->exit_code());
}

TEST(Terminal, SizeFollowsStartAndResize) {
    TempDir dir;
    auto session = sh(dir.path);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->start(91, 27));
    session->write("stty size; echo size''done\n");
    EXPECT_NE(read_until(*session, "sizedone").find("27 91"), std::string::npos);
    session->resize(120, 40, 9, 18);
    {
        auto screen = session->screen();
        EXPECT_EQ(screen->columns(), 120);
        EXPECT_EQ(screen->rows(), 40);
    }
    session->write("stty size; echo again''done\n");
    EXPECT_NE(read_until(*session, "againdone").find("40 120"), std::string::npos);
}

TEST(Terminal, ProgramTitleFallsBackToLabelWhenBlank) {
    TempDir dir;
    auto session = sh(dir.path);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->start(80, 24));
    session->write("printf '\\033]2;  my title \\007'; echo t1''done\n");
    read_until(*session, "t1done");
    EXPECT_EQ(session->title(), "  my title ");
    session->write("printf '\\033]2;   \\007'; echo t2''done\n");
    read_until(*session, "t2done");
    EXPECT_EQ(session->title(), "sh");
}

TEST(Terminal, ExitCodeIsKeptAndLaterWritesAreDropped) {
    TempDir dir;
    auto session = sh(dir.path);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->start(80, 24));
    session->write("exit 3\n");
    EXPECT_EQ(wait_exit(*session), 3);
    session->write("echo never\n");  // nothing to take it: dropped without a fault
    EXPECT_EQ(session->exit_code(), 3);
    // A job left holding the terminal does not hide the shell's end.
    auto held = sh(dir.path);
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->start(80, 24));
    held->write("sleep 3 & exit 4\n");
    EXPECT_EQ(wait_exit(*held), 4);
}

TEST(Terminal, ColourAndSizeQueriesAreAnsweredButTitleReportsAreNot) {
    TempDir dir;
    auto session = sh(dir.path);
    ASSERT_TRUE(session);
    session->set_query_colors({{4, terminal::Rgb{0x12, 0x34, 0x56}}});
    ASSERT_TRUE(session->start(80, 24, 9, 18));
    // The answers come back as input: `od` shows them as text.
    session->write(
        "stty raw -echo; printf '\\033]4;4;?\\007\\033]4;100;?\\007\\033[14t\\033[21t\\033[20t'; "
        "dd bs=1 count=64 2>/dev/null | od -An -c | tr -d ' \\n'; echo; stty sane; echo q''done\n");
    std::string out = read_until(*session, "qdone");
    EXPECT_NE(out.find("]4;4;rgb:1212/3434/5656"), std::string::npos) << out;
    EXPECT_NE(out.find("]4;100;rgb:a0a0/a0a0/a0a0"), std::string::npos) << out;
    EXPECT_NE(out.find("[4;432;720t"), std::string::npos) << out;
    EXPECT_EQ(out.find("]l"), std::string::npos) << out;  // no title report
}

TEST(Terminal, BigPasteNeverBlocksTheCaller) {
    TempDir dir;
    auto session = sh(dir.path);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->start(80, 24));
    session->write("sleep 5\n");
    std::string paste(1 << 20, 'x');
    auto before = std::chrono::steady_clock::now();
    session->write(paste);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
}

TEST(Terminal, FloodOfOutputIsShownAndStoppable) {
    TempDir dir;
    auto session = sh(dir.path);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->start(80, 24));
    session->write("yes\n");
    std::this_thread::sleep_for(300ms);
    session->write("\x03");
    session->write("echo after''flood\n");
    EXPECT_NE(read_until(*session, "afterflood").find("afterflood"), std::string::npos);
}

TEST(Terminal, DroppingTheSessionKillsTheShellAndWhatItRuns) {
    TempDir dir;
    int shell_pid = 0;
    int sleeper_pid = 0;
    {
        auto session = sh(dir.path);
        ASSERT_TRUE(session) << session.error();
        ASSERT_TRUE(session->start(80, 24));
        shell_pid = session->pid();
        // A program running in the foreground of the shell.
        session->write("sh -c 'echo pid=$$=; exec sleep 1000'\n");
        std::string out = read_until(*session, "=\n");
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
    std::string file = dir.path + "/file";
    { std::ofstream(file) << "x"; }
    for (const std::string& bad : {dir.path + "/nope", file}) {
        auto session = sh(bad);
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error(), "not a directory: " + bad);
    }

    auto missing = terminal::open_terminal(dir.path, "/nonexistent/sh", {});
    ASSERT_TRUE(missing);  // found out at the first show
    auto started = missing->start(80, 24);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("Failed to start sh: ")) << started.error();
    EXPECT_EQ(missing->exit_code(), 127);

    // A file that is executable but cannot be run: the exec error comes back.
    std::string bogus = dir.path + "/bogus";
    { std::ofstream(bogus) << "\x7f" "ELF junk"; }
    ::chmod(bogus.c_str(), 0755);
    auto bad_exec = terminal::open_terminal(dir.path, bogus, {});
    ASSERT_TRUE(bad_exec);
    auto st = bad_exec->start(80, 24);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("os error"), std::string::npos) << st.error();
}

TEST(Terminal, ShellSettingIsTheProgramUnsplit) {
    EXPECT_EQ(terminal::shell_program("/opt/my shell/bash"), "/opt/my shell/bash");
    for (const std::optional<std::string>& unset : {std::optional<std::string>{}, std::optional<std::string>{"  "}})
        EXPECT_EQ(terminal::shell_program(unset), terminal::default_shell());
    TempDir dir;
    auto session = terminal::open_terminal(dir.path, "/opt/my shell/bash", {});
    ASSERT_TRUE(session);
    EXPECT_EQ(session->title(), "bash");
}

TEST(Terminal, SerialsCountUp) {
    TempDir dir;
    auto a = sh(dir.path);
    auto b = sh(dir.path);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->serial(), a->serial() + 1);
}

TEST(Terminal, ClipboardStoresReachTheUiThreadOnceAndReadsAreRefused) {
    TempDir dir;
    auto session = sh(dir.path);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->start(80, 24));
    // A read asks nothing of the clipboard and is never answered. The
    // program reads its input up to the answer to a cursor report asked for
    // after the store: a reply to the read would come before it, and what it
    // read is shown with escape as "E" and bell as "B".
    session->write("stty raw -echo; printf '\\033]52;c;?\\007\\033]52;c;aGk=\\007\\033[6n'; r=; "
                   "while c=$(dd bs=1 count=1 2>/dev/null) && [ \"$c\" != R ]; do r=\"$r$c\"; done; stty sane; "
                   "printf '%s%s %s.\\n' go t \"$(printf %s \"$r\" | tr '\\033\\007' EB)\"\n");
    const std::string screen = read_until(*session, "got ");
    // "got " is printed in two halves, so only the program's output matches,
    // after the prompt when the shell echoed the line before prompting.
    EXPECT_THAT(screen, ::testing::ContainsRegex("got E\\[[0-9]+;[0-9]+\\.\n")) << "a reply reached the program";
    std::optional<std::string> stored;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(stored = session->take_clipboard()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(stored, "hi");
    EXPECT_EQ(session->take_clipboard(), std::nullopt) << "taken once";
}

// A failing poll ends the session as any end does: the program is hung
// up and its end is the exit status, after a line that says why. (With a
// limit of one open file, a poll over two is refused.)
TEST(Terminal, APollErrorEndsTheSessionWithAnExitStatus) {
    TempDir dir;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    // The limit is the whole process's, and the sanitizers' runtime needs a
    // pipe for a type check it has not made before, as when the session's
    // thread ends. So the limit drops only once that thread is in its loop,
    // and comes back in the repaint that follows the session's end, which
    // the thread makes before it ends.
    std::atomic<bool> lowered = false;
    TerminalSession* raw = nullptr;
    auto session = TerminalSession::create(dir.path, "/bin/sh", {"-c", "echo ready; exec sleep 60"}, "sh", [&] {
        if (lowered && raw->exit_code()) ::setrlimit(RLIMIT_NOFILE, &old);
    });
    ASSERT_TRUE(session);
    raw = &*session;
    ASSERT_TRUE(session->start(80, 24));
    read_until(*session, "ready");
    rlimit one = old;
    one.rlim_cur = 1;
    lowered = true;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
    const std::optional<int> code = wait_exit(*session);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(code, 128 + SIGHUP);
    EXPECT_NE(screen_text(*session).find("The terminal stopped: poll: Invalid argument"), std::string::npos)
        << screen_text(*session);
}

// The processes whose command line is `program` and `arg` (a link in a
// folder of the test's, so nothing else matches).
std::vector<int> running(const std::string& program, const std::string& arg = "") {
    std::vector<int> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        if (arg.empty() ? cmdline.starts_with(program + '\0') : cmdline == program + '\0' + arg + '\0')
            out.push_back(std::stoi(name));
    }
    return out;
}

// Run in a program of its own by the test below (it skips otherwise): a
// shell with job control that takes half a second to pass a hang-up on to
// its jobs (as a busy one may) starts three, then its tab closes and the
// program ends, as a quit does.
TEST(TerminalQuit, JobsStartedInAShell) {
    const char* dir = std::getenv("NV_TERMINAL_QUIT_DIR");
    if (!dir) GTEST_SKIP() << "run by Terminal.AQuitHangsUpTheShellsJobs";
    const std::string sleep = std::string(dir) + "/sleep";
    auto session = TerminalSession::create(
        dir, "/bin/bash",
        {"-c", "set -m; " + sleep + " 4501 & plain=$!; nohup " + sleep + " 4502 > /dev/null 2>&1 & setsid " + sleep +
                   " 4503 & trap 'sleep 0.5; kill -HUP $plain; exit' HUP; echo jobs started; while :; do wait; done"},
        "bash", {});
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(session->start(80, 24));
    read_until(*session, "jobs started");
    // Each has become what it asked to be.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((running(sleep, "4501").empty() || running(sleep, "4502").empty() || running(sleep, "4503").empty()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
}

// Quitting hangs up each shell and gives it time to pass the hang-up on:
// a plain background job ends with the terminal, while one started with
// nohup or setsid asked to outlive it.
TEST(Terminal, AQuitHangsUpTheShellsJobs) {
    TempDir dir;
    const std::string sleep = dir.path + "/sleep";
    std::filesystem::create_symlink("/bin/sleep", sleep);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "NV_TERMINAL_QUIT_DIR='" + dir.path + "' '" + self +
                                "' --gtest_filter=TerminalQuit.JobsStartedInAShell > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::printf("the program ended %lld ms after it started\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start).count()));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!running(sleep, "4501").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(running(sleep, "4501").empty()) << "a plain job outlived its terminal";
    EXPECT_FALSE(running(sleep, "4502").empty()) << "a nohup job ended with its terminal";
    EXPECT_FALSE(running(sleep, "4503").empty()) << "a setsid job ended with its terminal";
    for (int pid : running(sleep)) ::kill(pid, SIGKILL);
}

TEST(Terminal, ExitMessageBeginsALineAndHidesTheCursor) {
    struct Case {
        int code;
        bool mid_line;
        std::string want;
    };
    for (const Case& c : {Case{0, false, "\x1b[0m\x1b[2m[Process completed]\x1b[0m\r\n\x1b[?25l"},
                          Case{3, true, "\r\n\x1b[0m\x1b[31m[Process exited with code 3]\x1b[0m\r\n\x1b[?25l"},
                          Case{-2, false, "\x1b[0m\x1b[31m[Process exited with code -2]\x1b[0m\r\n\x1b[?25l"}})
        EXPECT_EQ(terminal::exit_message(c.code, c.mid_line), c.want) << c.code;
}

}  // namespace
}  // namespace nv
