// Terminal throughput against a bare libvterm fed from the same pty, the
// screen snapshot's lock time, keystroke latency and history memory.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <vterm.h>

#include "platform/pty.h"
#include "terminal/terminal.h"

namespace {

using namespace std::chrono_literals;
using nv::TerminalSession;

// Compares the session's pipeline with a plain libvterm loop by sending one shared listing file
// through a pty of 200 columns and 50 rows, with and without a second thread reading the screen.
// The snapshot and history benchmarks feed a Screen directly, with no child process. The latency
// benchmark runs a live session and watches the cursor to learn when a key has come back.
constexpr std::size_t kFileBytes = 50u << 20;

// A coloured `ls -la` listing repeated to 50 MB, made once.
const std::string& listing_file() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "nv-term-bench-listing.txt").string();
        if (std::filesystem::exists(p) && std::filesystem::file_size(p) >= kFileBytes) return p;
        std::string one;
        FILE* ls = ::popen("ls -la --color=always /usr/bin /usr/lib 2>/dev/null", "r");
        char buf[65536];
        for (std::size_t n; ls && (n = std::fread(buf, 1, sizeof buf, ls)) > 0;) one.append(buf, n);
        if (ls) ::pclose(ls);
        // Besides supplying some coloured text when ls yields nothing, this keeps the loop below
        // finite: an empty string would add 0 to the count on each pass.
        if (one.empty()) one = "\x1b[01;34mdir\x1b[0m  file\r\n";
        std::ofstream out(p, std::ios::binary);
        // Whole copies are written, so the file ends at or past the target: a 3 MiB listing gives
        // 17 copies, or 51 MiB. The byte rates therefore use the file's real size.
        for (std::size_t written = 0; written < kFileBytes; written += one.size()) out << one;
        return p;
    }();
    return path;
}

void wait_exit(TerminalSession& s) {
    while (!s.exit_code()) std::this_thread::sleep_for(1ms);
}

// The session's own path: cat on its pty, output parsed on the I/O thread.
// With `drawn`, a UI thread snapshots every cell 60 times a second.
void session_cat(benchmark::State& state, bool drawn) {
    const std::string& file = listing_file();
    for (auto _ : state) {
        auto session = TerminalSession::create("/tmp", "/bin/cat", {file}, "cat", {});
        if (!session) {
            state.SkipWithError(session.error().c_str());
            return;
        }
        std::atomic<bool> done{false};
        std::thread ui;
        if (drawn)
            ui = std::thread([&] {
                while (!done) {
                    {
                        auto screen = session->screen();
                        std::uint32_t sum = 0;
                        for (int r = 0; r < screen->rows(); ++r)
                            for (int c = 0; c < screen->columns(); ++c) sum += screen->view_cell(r, c).ch;
                        benchmark::DoNotOptimize(sum);
                    }
                    std::this_thread::sleep_for(16ms);
                }
            });
        (void)session->start(200, 50);
        wait_exit(*session);
        // The flag must be set before the join, or the drawing loop would not end. The join must
        // come before the session is destroyed, because the thread uses it by reference.
        done = true;
        if (ui.joinable()) ui.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(file)));
}

void BM_TerminalSessionCatHidden(benchmark::State& state) { session_cat(state, false); }
void BM_TerminalSessionCatDrawn60fps(benchmark::State& state) { session_cat(state, true); }

// The peer: the same cat on a pty, read straight into a bare libvterm.
void BM_BareLibvtermCat(benchmark::State& state) {
    const std::string& file = listing_file();
    for (auto _ : state) {
        nv::platform::PtyCommand cmd;
        cmd.program = "/bin/cat";
        cmd.args = {file};
        cmd.cols = 200;
        cmd.rows = 50;
        auto pty = nv::platform::spawn_pty(cmd);
        if (!pty) {
            state.SkipWithError(pty.error().c_str());
            return;
        }
        VTerm* vt = vterm_new(50, 200);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        std::string buf(64 * 1024, '\0');
        for (;;) {
            ssize_t n = ::read(pty->master.get(), buf.data(), buf.size());
            // On Linux, reading a pty master after the child's side has closed fails with EIO
            // instead of returning 0, so an error is the normal end of the output here.
            if (n <= 0) break;
            vterm_input_write(vt, buf.data(), static_cast<std::size_t>(n));
        }
        vterm_free(vt);
        (void)pty->child.wait();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(file)));
}

// Locking the screen and reading every cell of a 200 × 60 grid.
void BM_TerminalSnapshot200x60(benchmark::State& state) {
    nv::terminal::Screen screen(60, 200, {});
    std::string fill;
    // Row 0 gets colour code 30, row 7 gets 37 and row 8 starts again at 30. With 199 characters a
    // row stops short of the right edge, so only the line break moves down. The sixtieth break
    // scrolls the first row off and leaves the last one blank.
    for (int r = 0; r < 60; ++r) fill += "\x1b[3" + std::to_string(r % 8) + "m" + std::string(199, 'x') + "\r\n";
    screen.feed(fill);
    std::mutex m;
    for (auto _ : state) {
        std::lock_guard lock(m);
        std::uint32_t sum = 0;
        for (int r = 0; r < 60; ++r)
            for (int c = 0; c < 200; ++c) sum += screen.view_cell(r, c).ch;
        benchmark::DoNotOptimize(sum);
    }
}

// From `write` to the echoed key on the screen, through a raw cat.
void BM_TerminalKeystrokeLatency(benchmark::State& state) {
    // Raw mode passes each byte on without waiting for a newline, and -echo stops the pty from
    // echoing it. The cursor therefore moves only once cat has read the key and written it back.
    auto session = TerminalSession::create("/tmp", "/bin/sh", {"-c", "stty raw -echo; exec cat"}, "sh", {});
    if (!session || !session->start(80, 24)) {
        state.SkipWithError("could not start");
        return;
    }
    std::this_thread::sleep_for(200ms);
    int column = 0;
    for (auto _ : state) {
        session->write("k");
        for (;;) {
            auto screen = session->screen();
            if (screen->cursor().column != column) break;
        }
        column = session->screen()->cursor().column;
        // The line is restarted well before column 80. At the right edge the cursor stays in the
        // last column until the next character wraps, so the wait above would see no change and
        // spin forever. The return trip is kept out of the timing.
        if (column >= 70) {
            state.PauseTiming();
            session->write("\r");
            while (session->screen()->cursor().column != 0) std::this_thread::sleep_for(100us);
            column = 0;
            state.ResumeTiming();
        }
    }
}

// The history's size with 10,000 full lines of 200 columns.
void BM_TerminalHistoryMemory(benchmark::State& state) {
    for (auto _ : state) {
        nv::terminal::Screen screen(50, 200, {});
        std::string line = std::string(200, 'y');
        std::string all;
        // The first 50 rows fill the grid and the other 10,000 push rows into the history. The
        // last row fills its line without wrapping, so it adds no extra one.
        for (int i = 0; i < 10'050; ++i) all += line;  // wraps: one history line per 200 cells
        screen.feed(all);
        benchmark::DoNotOptimize(screen.history_size());
        state.counters["history_lines"] = screen.history_size();
        state.counters["history_MiB"] = static_cast<double>(screen.history_memory()) / (1 << 20);
    }
}

}  // namespace

// The work is spread over a child process and, for sessions, other threads, so wall time is used:
// the main thread's CPU time would miss most of it.
BENCHMARK(BM_BareLibvtermCat)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerminalSessionCatHidden)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerminalSessionCatDrawn60fps)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerminalSnapshot200x60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerminalKeystrokeLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TerminalHistoryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
