// The diagram canvas over a step at the recording's caps (65 boxes, 300
// objects with their arrows): one frame of a still diagram, the frames an
// idle diagram asks for, the font sizes a zoom sweep bakes, and the image
// cache across a new recording.

#include <imgui.h>

#include <benchmark/benchmark.h>

#include "kit/context.h"
#include "kit/fonts.h"
#include "kit/image_codec.h"
#include "theme/loader.h"
#include "util/base64.h"
#include "visualizer/canvas.h"
#include "viz_recordings.h"

namespace nv {
namespace {

using visualizer::CanvasIo;
using visualizer::CanvasPlayback;
using visualizer::CanvasView;

// A headless ImGui context over the program's fonts.
class Headless {
public:
    Headless() : gui_(kit::program_font_definitions({})) {
        gui_.fonts().font("proportional", 14.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1600, 1000);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        theme_ = theme::find_theme(theme::load_all_themes(""), "Catppuccin Mocha");
    }
    ~Headless() { ImGui::DestroyContext(ctx_); }

    CanvasIo frame(double now, const visualizer::VizRecording& rec, CanvasView& view, std::uint64_t step = 0) {
        if (gui_.fonts().rebuild_if_needed()) gui_.labels().clear();
        gui_.set_time(now);
        ImGui::GetIO().MousePos = {-1, -1};
        ImGui::NewFrame();
        kit::Painter painter(ImGui::GetBackgroundDrawList(), &gui_.fonts());
        CanvasIo io;
        visualizer::show_canvas(gui_, painter, kit::Rect{{0, 0}, {1600, 1000}}, theme_, rec, view,
                                CanvasPlayback{step, false, 2.0f}, io);
        vertices_ = ImGui::GetBackgroundDrawList()->VtxBuffer.Size;
        ImGui::EndFrame();
        gui_.next_frame();
        return io;
    }

    kit::GuiContext& gui() { return gui_; }
    // One font of the atlas per baked family and size.
    std::size_t baked_sizes() {
        gui_.fonts().rebuild_if_needed();
        return static_cast<std::size_t>(gui_.fonts().atlas().Fonts.Size);
    }
    int vertices() const { return vertices_; }

private:
    kit::GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
    Theme theme_;
    int vertices_ = 0;
};

// A still diagram at the caps, laid out once, painted each frame.
void BM_CanvasFrameAtCaps(benchmark::State& state) {
    Headless h;
    const auto rec = bench_viz::capped_recording();
    CanvasView view;
    double now = 1.0;
    while (h.frame(now, rec, view).repaint) now += 1.0 / 60;
    for (auto _ : state) benchmark::DoNotOptimize(h.frame(now += 1.0 / 60, rec, view).repaint);
    state.counters["objects"] = static_cast<double>(view.diagram->object_order.size());
    state.counters["vertices"] = h.vertices();
}
BENCHMARK(BM_CanvasFrameAtCaps)->Unit(benchmark::kMicrosecond);

// Frames a diagram asks for once it has come to rest (target 0).
void BM_CanvasIdleRepaints(benchmark::State& state) {
    Headless h;
    const auto rec = bench_viz::capped_recording();
    CanvasView view;
    double now = 1.0;
    int settle = 0;
    while (h.frame(now, rec, view).repaint) now += 1.0 / 60, ++settle;
    int asked = 0;
    for (auto _ : state)
        for (int i = 0; i < 60; ++i) asked += h.frame(now += 1.0 / 60, rec, view).repaint ? 1 : 0;
    state.counters["idle_repaints"] = asked;
    state.counters["settle_frames"] = settle;
}
BENCHMARK(BM_CanvasIdleRepaints)->Unit(benchmark::kMillisecond)->Iterations(1);

// Font sizes baked by zooming from 20 % to 250 % (target at most 10).
void BM_CanvasZoomSweep(benchmark::State& state) {
    Headless h;
    const auto rec = bench_viz::capped_recording();
    std::size_t added = 0;
    for (auto _ : state) {
        CanvasView view;
        view.fit_requested = false;
        view.zoom = 1.0f;
        h.frame(1.0, rec, view);
        const std::size_t before = h.baked_sizes();
        double now = 2.0;
        for (float z = 0.2f; z <= 2.5f; z += 0.05f) {
            view.zoom = z;
            h.frame(now += 1.0, rec, view);
        }
        added = h.baked_sizes() - before;
    }
    state.counters["sizes_added"] = static_cast<double>(added);
}
BENCHMARK(BM_CanvasZoomSweep)->Unit(benchmark::kMillisecond)->Iterations(1);

// Pictures held by the image cache before a recording, with it, and after
// a new recording replaced it (back to the first figure).
void BM_CanvasPicturesAfterRecordAgain(benchmark::State& state) {
    Headless h;
    std::vector<std::uint8_t> rgba(64 * 64 * 4, 180);
    const std::string data = base64::encode(*image_codec::encode(64, 64, rgba));
    visualizer::VizRecording rec;
    VizStep s;
    s.kind = "define";
    for (std::uint64_t i = 1; i <= 40; ++i) {
        VizObject o;
        o.id = i;
        o.k = "image";
        o.width = o.height = 64;
        o.png = data;
        s.objects.push_back(o);
        s.globals.emplace_back(fmt::format("p{}", i), VizObjectRef{i});
    }
    visualizer::record_step(rec, std::move(s));
    const std::size_t start = h.gui().images().size();
    std::size_t during = 0, after = 0;
    for (auto _ : state) {
        auto view = std::make_unique<CanvasView>();
        h.frame(1.0, rec, *view);
        during = h.gui().images().size();
        view = std::make_unique<CanvasView>();
        after = h.gui().images().size();
    }
    state.counters["before"] = static_cast<double>(start);
    state.counters["during"] = static_cast<double>(during);
    state.counters["after"] = static_cast<double>(after);
}
BENCHMARK(BM_CanvasPicturesAfterRecordAgain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace nv
BENCHMARK_MAIN();
