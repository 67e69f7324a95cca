// The language server as the user meets it, wall-clock: an edit of
// collects/racket/port.rkt until its Check Syntax result is stored (the
// 0.45 s pause after typing is skipped on the GUI clock and comes on top),
// the first frame until the server's first reply, and the stall of opening
// a WXME file of the distribution.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"

namespace nv {
namespace {

using namespace std::chrono_literals;

class BenchGui final : public GuiLink {
public:
    double time = 100.0;
    double now() const override { return time; }
    void request_repaint() override {}
    void request_repaint_after(double) override {}
};

struct ServerApp {
    BenchGui gui;
    std::string dir;
    std::unique_ptr<App> app;
    std::uint64_t frames = 0;

    explicit ServerApp(std::vector<std::string> paths = {}) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nv-server-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        std::filesystem::create_directories(dir + "/config");
        ::setenv("NORVALEN_CONFIG_DIR", (dir + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        CreationContext ctx;
        ctx.gui = &gui;
        app = App::create(std::move(ctx), std::move(paths), dir + "/config");
    }
    ~ServerApp() {
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void frame() { app->logic(++frames); }
    template <class Done>
    bool until(Done done) {
        for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

const char* kPort = "/usr/share/racket/collects/racket/port.rkt";

// One edit (a space at the end) to the stored result of its check.
void BM_KeystrokeToCheckResult(benchmark::State& state) {
    ServerApp s({kPort});
    s.frame();
    OpenDocument& doc = s.app->documents.at(0);
    // The first check, which also loads the libraries.
    s.gui.time += 1;
    if (!s.until([&] { return doc.racket.check_result.has_value(); })) state.SkipWithError("no first check");
    for (auto _ : state) {
        Buffer& b = doc.editor.document.buffer;
        b.apply_edits({Edit{" ", b.len_chars(), b.len_chars()}}, std::nullopt, UndoKind::Other);
        s.frame();
        s.gui.time += 0.46;
        const std::uint64_t v = b.revision;
        if (!s.until([&] { return doc.racket.check_version == v; })) state.SkipWithError("no check");
    }
}
BENCHMARK(BM_KeystrokeToCheckResult)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// From the first frame to the first reply (the completion words of the
// document's language).
void BM_FirstFrameToFirstReply(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ServerApp s;
        s.app->new_file();
        state.ResumeTiming();
        if (!s.until([&] { return !s.app->racket.completion_words.empty(); })) state.SkipWithError("no reply");
        state.PauseTiming();
        s.app.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFrameToFirstReply)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Opening a WXME file blocks the frame until the server has read it.
void BM_WxmeOpenStall(benchmark::State& state) {
    ServerApp s;
    s.frame();
    for (auto _ : state) {
        auto loaded = s.app->load_file("/usr/share/racket/pkgs/realm/chapter5/ufo-source.rkt");
        if (!loaded) state.SkipWithError(loaded.error().c_str());
    }
}
BENCHMARK(BM_WxmeOpenStall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
