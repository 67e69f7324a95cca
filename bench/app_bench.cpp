// CPU time of one frame of the App's per-frame logic: idle, and with 20
// open documents (one of them edited, autosave on), the GUI clock advancing
// by one 60 Hz frame per iteration so the timed duties come due as in use.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app.h"

namespace nv {
namespace {

class BenchGui final : public GuiLink {
public:
    double time = 100.0;
    double now() const override { return time; }
    void request_repaint() override {}
    void request_repaint_after(double) override {}
};

struct BenchApp {
    BenchGui gui;
    std::string dir;
    std::unique_ptr<App> app;

    BenchApp() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nv-app-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        std::filesystem::create_directories(dir + "/config");
        ::setenv("NORVALEN_CONFIG_DIR", (dir + "/config").c_str(), 1);
        CreationContext ctx;
        ctx.gui = &gui;
        app = App::create(std::move(ctx), {}, dir + "/config");
    }
    ~BenchApp() {
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void frame() {
        gui.time += 1.0 / 60.0;
        WindowFrame f;
        f.completed_frames = 100;
        app->logic(f);
    }
};

void BM_LogicIdle(benchmark::State& state) {
    BenchApp b;
    b.app->new_file();
    for (auto _ : state) b.frame();
}
BENCHMARK(BM_LogicIdle);

void BM_LogicTwentyDocuments(benchmark::State& state) {
    BenchApp b;
    b.app->settings.autosave = true;
    b.app->settings.autosave_delay_ms = 1'000'000;  // due later than the run
    std::string body;
    for (int line = 0; line < 300; ++line) body += "(define (f" + std::to_string(line) + " x) (* x x))\n";
    for (int i = 0; i < 20; ++i) {
        std::string p = b.dir + "/f" + std::to_string(i) + ".rkt";
        std::ofstream(p) << "#lang racket\n" << body;
        b.app->open_file(p);
    }
    auto& buf = b.app->documents[3].editor.document.buffer;
    buf.apply_edits({Edit{"; edited\n", 0, 0}}, std::nullopt, UndoKind::Other);
    for (auto _ : state) b.frame();
    state.counters["documents"] = static_cast<double>(b.app->documents.size());
}
BENCHMARK(BM_LogicTwentyDocuments);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
