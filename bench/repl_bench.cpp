// REPL Enter to "ready": `(+ 1 2)` submitted through the Interactions
// submit path to a real runner that has finished its program, the App's
// frame logic pumping events until the evaluation is over. Wall-clock time
// per submission; the median is reported as a counter.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/repl_input.h"
#include "app/run_start.h"

namespace nv {
namespace {

// Stands in for a window. Repaint requests can be ignored because frames_until calls the App's
// logic itself in a loop.
class BenchGui final : public GuiLink {
public:
    // The clock stands still, so intervals computed from it are zero. The benchmark takes its own
    // times from steady_clock.
    double now() const override { return 100.0; }
    void request_repaint() override {}
    void request_repaint_after(double) override {}
};

// Owns a throwaway directory and the App inside it. gui is declared before app so that it is
// destroyed later, as the App is created with a pointer to it.
struct ReplApp {
    BenchGui gui;
    std::string dir;
    std::unique_ptr<App> app;
    std::uint64_t frames = 0;

    ReplApp() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nv-repl-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        // The directories and environment variables are set up before App::create, so
        // configuration and cache paths already point into dir when the App starts.
        std::filesystem::create_directories(dir + "/config");
        ::setenv("NORVALEN_CONFIG_DIR", (dir + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        const std::string file = dir + "/prog.rkt";
        // The temporary stream is closed at the end of this statement, so the program is fully
        // written before the App is given its path.
        std::ofstream(file) << "#lang racket\n(define x 1)\n";
        CreationContext ctx;
        ctx.gui = &gui;
        app = App::create(std::move(ctx), {file}, dir + "/config");
    }
    ~ReplApp() {
        // The App goes first, so its files are not removed while it still exists. The error_code
        // form keeps a failed removal from throwing out of the destructor.
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    template <class Done>
    bool frames_until(Done done, bool sleep) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            // Logic runs before the test, so at least one pass happens even if done() already
            // holds.
            app->logic(++frames);
            if (done()) return true;
            // Setup waits sleep to spare the processor. The timed wait passes false, since a 5 ms
            // sleep would swamp a short evaluation.
            if (sleep) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

void BM_ReplEnterToReady(benchmark::State& state) {
    ReplApp b;
    App& app = *b.app;
    if (!b.frames_until([&] { return app.racket.scripts_settled(); }, true)) return state.SkipWithError("no backend");
    OpenDocument& doc = app.documents[0];
    racket_ui::start_run(app, 0, Instrument::errortrace);
    if (!b.frames_until([&] { return !doc.racket.running; }, true)) return state.SkipWithError("run did not end");
    std::vector<double> ms;
    for (auto _ : state) {
        // The interval covers setting the text, submitting it and pumping frames until running is
        // false again.
        const auto start = std::chrono::steady_clock::now();
        doc.racket.input.document.buffer.set_text("(+ 1 2)");
        racket_ui::submit_repl_input(app, 0);
        if (!b.frames_until([&] { return !doc.racket.running; }, false)) return state.SkipWithError("no ready");
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::ranges::sort(ms);
    // For 200 samples this is ms[100], the upper of the two middle values.
    if (!ms.empty()) state.counters["median_ms"] = ms[ms.size() / 2];
}
BENCHMARK(BM_ReplEnterToReady)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
