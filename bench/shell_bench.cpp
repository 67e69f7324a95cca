// Window start-up, idle frame rate and font-atlas rebuilds. The window
// benchmarks need an X display (run under xvfb-run); without one they skip.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "kit/fonts.h"
#include "kit/shell.h"
#include "kit/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// A minimal app that draws one rectangle, counts its frames and closes its own window, either once
// the first frame is complete or when another thread sets `stop`.
class Probe final : public nv::kit::ShellApp {
public:
    explicit Probe(nv::kit::ShellCreation& c) : gui_(*c.gui) {}
    void logic(const nv::kit::FrameInfo&) override {}
    void ui(const nv::kit::FrameInfo& info) override {
        ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, {100, 100}, IM_COL32(40, 40, 40, 255));
        ++frames;
        // Taken in the ui call that reports one completed frame, so the time covers that frame to
        // its end and not just its start.
        if (info.completed_frames == 1 && !first_frame) first_frame = Clock::now();
        // Comes after the time is stored, so quitting here cannot lose it.
        if (quit_after_first && info.completed_frames >= 1) nv::kit::Shell::current()->quit();
        // The other thread only sets the flag; quit is called from within a frame, on the thread
        // that runs the shell.
        if (stop.load()) nv::kit::Shell::current()->quit();
    }
    nv::kit::GuiContext& gui_;
    bool quit_after_first = true;
    std::atomic<bool> stop{false};
    // Atomic because the idle benchmark's watcher thread reads it while frames are being drawn.
    std::atomic<uint64_t> frames{0};
    std::optional<Clock::time_point> first_frame;
};

// Measures from just before run_shell to the Probe's first completed frame. Time is set manually,
// so closing the window is not counted.
void StartToFirstFrame(benchmark::State& state, nv::kit::Backend backend) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) {
        auto t0 = Clock::now();
        // Lives outside the shell because the app is handed over to run_shell; the result has to
        // be readable after that returns.
        std::optional<Clock::time_point> first;
        nv::kit::WindowOptions o;
        o.backend = backend;
        auto st = nv::kit::run_shell(o, nv::kit::program_font_definitions({}), [&](nv::kit::ShellCreation& c) {
            auto p = std::make_unique<Probe>(c);
            // Forwards each call to the Probe and copies its first-frame time out through a
            // pointer to the local above, which outlives the run_shell call.
            struct Keep final : nv::kit::ShellApp {
                std::unique_ptr<Probe> p;
                std::optional<Clock::time_point>* out;
                void logic(const nv::kit::FrameInfo& i) override { p->logic(i); }
                void ui(const nv::kit::FrameInfo& i) override {
                    p->ui(i);
                    if (p->first_frame) *out = p->first_frame;
                }
            };
            auto k = std::make_unique<Keep>();
            k->p = std::move(p);
            k->out = &first;
            return k;
        });
        // Covers both a shell that failed and one that ended before any frame was completed.
        if (!st || !first) {
            state.SkipWithError("window did not start");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*first - t0).count());
    }
}
BENCHMARK_CAPTURE(StartToFirstFrame, software, nv::kit::Backend::Software)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(StartToFirstFrame, opengl, nv::kit::Backend::OpenGl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Frames drawn per second while nothing happens, after the start frames.
void IdleFramesPerSecond(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    double fps = 0;
    for (auto _ : state) {
        Probe* probe = nullptr;
        nv::kit::GuiContext* gui = nullptr;
        uint64_t settled = 0, idle_end = 0;
        std::thread watcher;
        nv::kit::WindowOptions o;
        o.backend = nv::kit::Backend::Software;
        (void)nv::kit::run_shell(o, nv::kit::program_font_definitions({}), [&](nv::kit::ShellCreation& c) {
            auto p = std::make_unique<Probe>(c);
            // Without this the window would close after its first frame and there would be no idle
            // time to observe.
            p->quit_after_first = false;
            probe = p.get();
            gui = c.gui;
            // run_shell occupies this thread until the window closes, so the counting and the stop
            // have to come from a second one.
            watcher = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                // The first second lets the start-up frames pass; only frames between this reading
                // and the one two seconds later count as idle.
                settled = probe->frames.load();
                std::this_thread::sleep_for(std::chrono::milliseconds(2000));
                idle_end = probe->frames.load();
                // Set before the repaint request, so the frame that the request wakes already sees
                // it and quits.
                probe->stop = true;
                gui->repaint().request();  // wakes the loop for one last frame
            });
            return p;
        });
        watcher.join();
        // Divides by the two-second window: 40 frames at the first reading and 43 at the second
        // give 1.5 per second.
        fps = static_cast<double>(idle_end - settled) / 2.0;
    }
    state.counters["idle_fps"] = fps;
}
BENCHMARK(IdleFramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// Baking a new (family, size) pair: the whole atlas is rebuilt.
void AtlasRebuildPerNewSize(benchmark::State& state) {
    // The first three fonts are baked before timing starts, so each iteration measures a rebuild
    // of an atlas that already has content.
    nv::kit::FontBank bank(nv::kit::program_font_definitions({}));
    bank.font("proportional", 14);
    bank.font("monospace", 14);
    bank.font("icons", 18);
    bank.rebuild_if_needed();
    float size = 15.0f;
    for (auto _ : state) {
        bank.font("proportional", size);
        // Half-point steps from 15 give every iteration a size that has not been baked yet;
        // repeating one would leave nothing new to build.
        size += 0.5f;
        bank.rebuild_if_needed();
    }
    // Recovers the number of iterations from the size and adds the three fonts baked up front:
    // after 10 iterations size is 20, so 5 * 2 + 3 = 13.
    state.counters["sizes_baked"] = static_cast<double>(size - 15.0f) * 2 + 3;
}
BENCHMARK(AtlasRebuildPerNewSize)->Unit(benchmark::kMillisecond)->Iterations(10);

// The atlas for the sizes an empty window bakes (interface text, code,
// headings, icons), and with a paragraph of Vietnamese, modifier letters and
// super- and subscripts baked on demand: its alpha bytes and the build time.
void AtlasBytes(benchmark::State& state) {
    const bool extra = state.range(0) != 0;
    std::size_t bytes = 0, on_demand = 0;
    for (auto _ : state) {
        // A new bank each time, so every iteration pays for the full build and nothing carries
        // over from the one before.
        nv::kit::FontBank bank(nv::kit::program_font_definitions({}));
        // Three families in five sizes make 15 fonts; with the code font and the two icon fonts
        // the first build covers 18.
        for (const char* fam : {"proportional", "medium", "semibold"})
            for (float size : {12.0f, 13.0f, 13.5f, 14.0f, 22.0f}) bank.font(fam, size);
        bank.font("monospace", 14.0f);
        bank.font("icons", 18.0f);
        bank.font("icons-filled", 24.0f);
        bank.rebuild_if_needed();
        if (extra) {
            nv::kit::TextFormat f;
            f.size = 14.0f;
            // The layout results are discarded: the calls are made only so that the bank meets
            // characters it has to bake on demand, once per family.
            for (const char* fam : {"proportional", "monospace"}) {
                f.family = fam;
                (void)nv::kit::layout(bank, nv::kit::LayoutJob::simple(
                                                "Ti\u1EBFng Vi\u1EC7t c\u00F3 d\u1EA5u: \u1EA0\u1EA1\u1EB0\u1EB1"
                                                "\u1EC0\u1EC1\u1ED0\u1ED1\u1EE8\u1EE9 \u02B0\u02B2\u02E1 "
                                                "x\u2070\u00B9\u00B2\u2074 x\u2080\u2081\u2082",
                                                f));
            }
            // The second rebuild brings the glyphs requested by the layouts into the atlas before
            // its size is read.
            bank.rebuild_if_needed();
        }
        // Read inside the loop because the bank is destroyed with the iteration; the counters show
        // the last one's values.
        bytes = bank.atlas_bytes();
        on_demand = bank.on_demand_glyphs();
    }
    state.counters["atlas_bytes"] = static_cast<double>(bytes);
    state.counters["on_demand_glyphs"] = static_cast<double>(on_demand);
}
BENCHMARK(AtlasBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
