// The built program as a user starts it, under an X display (run under
// xvfb-run; without one it skips): the time from exec to its first frame,
// and the resident memory of the empty window (the welcome screen, no
// document) once it has drawn for three seconds. NORVALEN_BIN names another
// build of the program to measure; the default is the one built beside this
// benchmark. The automation script only logs and waits, so the window is
// the ordinary one, kept below the others.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string program() {
    if (const char* p = std::getenv("NORVALEN_BIN"); p && *p) return p;
    return NV_PROGRAM;
}

double resident_mb(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct Started {
    pid_t pid = -1;
    std::FILE* err = nullptr;
};

Started start(const fs::path& dir) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        const std::string automation = (dir / "script.json").string(), config = (dir / "config").string();
        ::setenv("NORVALEN_AUTOMATION", automation.c_str(), 1);
        ::setenv("NORVALEN_CONFIG_DIR", config.c_str(), 1);
        ::setenv("NORVALEN_RENDERER", "software", 1);
        for (const char* x : {"CONFIG", "DATA", "CACHE", "STATE"}) {
            const std::string v = (dir / "xdg" / x).string();
            ::setenv(fmt::format("XDG_{}_HOME", x).c_str(), v.c_str(), 1);
        }
        ::unsetenv("NORVALEN_FRAME_STATS");
        const std::string p = program();
        ::execl(p.c_str(), p.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, ::fdopen(fds[0], "r")};
}

// Reads standard error until a line starting with `prefix`; false at its end.
bool read_until(std::FILE* err, std::string_view prefix) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, err))
        if (std::string_view(buf).starts_with(prefix)) return true;
    return false;
}

void StartToFirstFrameAndEmptyWindowMemory(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / fmt::format("nv-start-bench-{}", ::getpid());
    fs::create_directories(dir / "config");
    for (const char* x : {"CONFIG", "DATA", "CACHE", "STATE"}) fs::create_directories(dir / "xdg" / x);
    std::ofstream(dir / "config" / "settings.json") << "{\"check_for_updates\": false}\n";
    // Not a first start after an upgrade: the welcome screen, not What's New.
    std::ofstream(dir / "config" / "last-version") << "1.0.0-beta.16\n";
    std::ofstream(dir / "script.json") << R"({"steps": [{"log": "first frame"}, {"wait_ms": 3000},
        {"log": "settled"}, {"wait_ms": 600000}]})";
    double first_ms = 0, rss = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Started s = start(dir);
        if (s.pid < 0 || !s.err) {
            state.SkipWithError("could not start the program");
            break;
        }
        const bool first = read_until(s.err, "automation: first frame");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const bool settled = first && read_until(s.err, "automation: settled");
        const double mb = settled ? resident_mb(s.pid) : 0;
        ::kill(s.pid, SIGTERM);
        // Drains standard error so the program never blocks on it.
        while (read_until(s.err, "\x01")) {
        }
        std::fclose(s.err);
        ::waitpid(s.pid, nullptr, 0);
        if (!settled) {
            state.SkipWithError("the program did not reach its first frames");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        first_ms += ms;
        rss += mb;
        ++runs;
    }
    if (runs > 0) {
        state.counters["first_frame_ms"] = first_ms / runs;
        state.counters["empty_window_rss_mb"] = rss / runs;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(StartToFirstFrameAndEmptyWindowMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
