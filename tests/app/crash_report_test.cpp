/*
 * Crashes real child processes and reads the reports they leave behind, then checks report naming,
 * the record of seen reports and the text a user sends in. A fatal signal would end the test
 * program, so in_child() forks, installs the handlers in the child and waits for it to die before
 * reports() looks at the folder. The fixture's tests work in dir_, which is emptied before each
 * test and removed after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "app/crash_report.h"
#include "app/commands.h"
#include "app/renderer.h"
#include "platform/crash.h"
#include "platform/fd.h"
#include "platform/thread.h"

namespace nv::app {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing report shows up as a failed
// comparison.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CrashReports : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart. A forked child has
        // another id but inherits dir_ as already built, so parent and child use the same folder.
        dir_ = (fs::temp_directory_path() / ("nv-crash-" + std::to_string(::getpid()))).string();
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::vector<fs::path> reports() {
        std::vector<fs::path> out;
        // With the error code, a folder that does not exist yet yields an empty list instead of an
        // exception. The listing order of a directory is unspecified, hence the sort.
        std::error_code ec;
        for (auto& e : fs::directory_iterator(crash_reports_dir(dir_), ec)) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Runs `body` in a child process that has the crash handlers installed
    // and returns the child's wait status.
    // An exception escaping here ends in std::terminate, as on any thread
    // of the program, instead of reaching the test framework.
    template <class F>
    static void run_noexcept(F& body) noexcept {
        body();
    }
    template <class F>
    int in_child(F body) {
        // The child must never return into the test framework, or the remaining tests would run
        // twice. If the body does not crash, _exit(0) ends the child at once and the status shows
        // a normal exit.
        pid_t pid = ::fork();
        if (pid == 0) {
            platform::install_crash_handlers(crash_reports_dir(dir_));
            refresh_crash_header();
            run_noexcept(body);
            ::_exit(0);
        }
        // Waiting for the child to end also guarantees that its report is complete before the
        // parent reads it.
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
    std::string dir_;
};

TEST_F(CrashReports, CrashOnNamedThreadLeavesReportWithHeader) {
    int status = in_child([] {
        std::thread t([] {
            platform::set_thread_name("raco-make");
            // raise() signals the calling thread, so the handler runs on the worker and should
            // find that thread's name.
            std::raise(SIGSEGV);
        });
        t.join();
    });
    // Writing the report must not swallow the signal: the child still has to die of SIGSEGV, as
    // its parent process would expect.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    auto files = reports();
    ASSERT_EQ(files.size(), 1u);
    std::string text = slurp(files[0]);
    std::string name = files[0].filename().string();
    ASSERT_TRUE(name.starts_with("crash-") && name.ends_with(".txt")) << name;
    // "crash-" takes 6 characters and ".txt" 4, so for "crash-42.txt", 12 long, this takes 2
    // characters from position 6: "42". The header must show the same time as the name.
    std::string secs = name.substr(6, name.size() - 10);
    std::string expect_head = "Norvalen 1.0.0-beta.16 on linux x86_64 (Racket not found)\n"
                              "Graphics: not started [Automatic]\n"
                              "Time: " + secs + " (Unix)\n"
                              "Thread: raco-make\n\n";
    EXPECT_EQ(text.substr(0, expect_head.size()), expect_head);
    EXPECT_NE(text.find("SIGSEGV"), std::string::npos);
    EXPECT_NE(text.find("\n\nBacktrace:\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n"));
}

TEST_F(CrashReports, HeaderNamesTheRacketVersionOnceKnown) {
    // The renderer's later refresh keeps the version.
    in_child([] {
        note_crash_racket_version("8.7");
        refresh_crash_header();
        std::raise(SIGSEGV);
    });
    auto files = reports();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(slurp(files[0]).starts_with("Norvalen 1.0.0-beta.16 on linux x86_64 (Racket 8.7)\nGraphics: "))
        << slurp(files[0]);
}

TEST_F(CrashReports, ThreadNamesAndUncaughtException) {
    // Main thread, unnamed worker, and an exception that escapes: three
    // reports within about a second, none overwriting another.
    in_child([] { std::raise(SIGABRT); });
    in_child([] { std::thread([] { std::raise(SIGFPE); }).join(); });
    int status = in_child([] { throw std::runtime_error("boom"); });
    EXPECT_TRUE(WIFSIGNALED(status));
    auto files = reports();
    ASSERT_EQ(files.size(), 3u);
    std::string all;
    // The separator byte keeps a searched text from matching across the join of two reports.
    for (auto& f : files) all += slurp(f) + "\x01";
    EXPECT_NE(all.find("Thread: main\n\nfatal signal SIGABRT"), std::string::npos);
    EXPECT_NE(all.find("Thread: unnamed\n\nfatal signal SIGFPE"), std::string::npos);
    EXPECT_NE(all.find("what():  boom"), std::string::npos);
    // The exception's abort wrote no second report.
    EXPECT_EQ(all.find("SIGABRT"), all.rfind("SIGABRT"));
}

// volatile makes every call read the flag again, so the compiler cannot work out how the recursion
// ends and fold it away.
volatile bool g_keep_going = true;

// Each call holds at least 1024 bytes of stack. The addition after the inner call keeps it from
// becoming a tail call, which could turn the recursion into a loop that never overflows.
int deep(int n) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(n);
    return g_keep_going ? deep(n + 1) + pad[0] : 0;
}

// A handler has no room to run on a stack that has overflowed. It needs an alternate signal stack,
// which on Linux is set for each thread separately, so a worker is tested here and not the main
// thread.
TEST_F(CrashReports, StackOverflowOnNamedThreadIsReported) {
    int status = in_child([] {
        std::thread([] {
            platform::set_thread_name("deep-worker");
            deep(0);
        }).join();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    auto files = reports();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(slurp(files[0]).find("Thread: deep-worker\n\nfatal signal SIGSEGV"), std::string::npos);
}

TEST_F(CrashReports, SameSecondNamesNeverCollide) {
    fs::create_directories(crash_reports_dir(dir_));
    char p1[512], p2[512], p3[512];
    // The same second is passed three times. The first report takes the plain name and later ones
    // count up from -2, with the path that was chosen written to the buffer.
    int a = platform::create_report_file(crash_reports_dir(dir_).c_str(), 42, p1, sizeof p1);
    int b = platform::create_report_file(crash_reports_dir(dir_).c_str(), 42, p2, sizeof p2);
    int c = platform::create_report_file(crash_reports_dir(dir_).c_str(), 42, p3, sizeof p3);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    ::close(a), ::close(b), ::close(c);
    EXPECT_EQ(fs::path(p1).filename(), "crash-42.txt");
    EXPECT_EQ(fs::path(p2).filename(), "crash-42-2.txt");
    EXPECT_EQ(fs::path(p3).filename(), "crash-42-3.txt");
}

TEST_F(CrashReports, UnseenLatestAndProblemReport) {
    // No report folder exists yet, so the text is just the header and an empty space for the
    // description.
    std::string empty = build_problem_report(dir_, std::nullopt);
    EXPECT_EQ(empty, report_header(std::nullopt) + "\n\nWhat happened (please describe):\n\n\n");
    EXPECT_TRUE(unseen_crash_reports(dir_).empty());

    fs::path rd = crash_reports_dir(dir_);
    fs::create_directories(rd);
    // Two files written in a row could get equal times. Setting them a minute apart makes
    // crash-2.log clearly the newest.
    auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::ofstream(rd / "crash-1.txt") << "first";
    std::ofstream(rd / "crash-2.log") << "second";
    // The hyphen decides: "crash" is left out, while "crash-2.log" counts despite its other
    // extension.
    std::ofstream(rd / "crash") << "not a report";
    fs::last_write_time(rd / "crash-1.txt", t0);
    fs::last_write_time(rd / "crash-2.log", t0 + std::chrono::minutes(1));
    EXPECT_EQ(unseen_crash_reports(dir_), (std::vector<std::string>{(rd / "crash-1.txt").string(), (rd / "crash-2.log").string()}));
    EXPECT_EQ(latest_crash_report(dir_), (rd / "crash-2.log").string());
    EXPECT_EQ(build_problem_report(dir_, "8.7"),
              report_header("8.7") + "\n\nWhat happened (please describe):\n\n\nLatest crash report (" +
                  (rd / "crash-2.log").string() + "):\nsecond");

    mark_crash_reports_seen(dir_);
    EXPECT_TRUE(unseen_crash_reports(dir_).empty());
    // What has been seen is recorded in this file alone, so removing it makes both reports unseen
    // again.
    fs::remove(rd / ".seen");
    EXPECT_EQ(unseen_crash_reports(dir_).size(), 2u);
}

// Any "crash-" name counts as a report, so the newest may be no file at all:
// the problem report then stops after its path instead of waiting on it.
TEST_F(CrashReports, ProblemReportSkipsALatestReportThatCannotBeRead) {
    fs::path rd = crash_reports_dir(dir_);
    fs::create_directories(rd);
    const std::string fifo = (rd / "crash-9.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes. The call runs on another
    // thread so that the test can give up waiting after ten seconds.
    auto pending = std::async(std::launch::async, [&] { return build_problem_report(dir_, "8.7"); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Opening the write end releases a blocked reader, and closing it at the end of this block
        // gives that reader end of file. Without this, get() below would hang. O_NONBLOCK makes
        // the open fail at once if nobody is reading.
        platform::Fd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        ADD_FAILURE() << "the problem report waited on a FIFO";
    }
    EXPECT_EQ(pending.get(), report_header("8.7") + "\n\nWhat happened (please describe):\n\n\nLatest crash report (" +
                                 fifo + "):\n");
}

TEST_F(CrashReports, FailedStartReportText) {
    std::string path = write_start_failure_report(dir_, "no display");
    std::string text = slurp(path);
    // The time of writing is not known in advance, so only the text before and after it is
    // compared.
    EXPECT_TRUE(text.starts_with(report_header(std::nullopt) + "\nTime: "));
    EXPECT_TRUE(text.ends_with(" (Unix)\n\nCould not start: no display\n"));
}

// Only modifier glyphs are rewritten: the menu sign and the brackets pass through, and the
// shortcut ends after its key, P.
TEST(ShortcutLabelTest, GlyphsBecomeLinuxShortcuts) {
    EXPECT_EQ(commands::shortcut_label("(\u2630 menu or \u21e7\u2318P) to"), "(\u2630 menu or Ctrl+Shift+P) to");
    EXPECT_EQ(commands::shortcut_label("\u2318\u2325S"), "Ctrl+Alt+S");
    EXPECT_EQ(commands::shortcut_label("plain"), "plain");
}

}  // namespace
}  // namespace nv::app
