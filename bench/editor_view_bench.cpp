// Whole editor frames without a window (ImGui over a built atlas, draw data
// produced, no renderer): files of 1k, 10k and 100k lines at their top and
// middle, one 1,000,000-char line at its middle, and one typed character
// in a 10 MB file from the key event to the frame's draw data.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "config/settings.h"
#include "editor_view/editor_view.h"
#include "racket_corpus.h"
#include "theme/loader.h"
#include "kit/context.h"

namespace {

using namespace nv;

// Holds what an editor frame needs without a window, and runs one complete frame per call for the
// three benchmarks below. Each benchmark makes its own harness and view, places the caret, asks
// for focus and draws a few untimed frames before the timed loop. Input reaches the view only
// through the event list given to a frame; the fonts, clock and settings persist in the harness
// from one frame to the next.
class Harness {
public:
    Harness() : gui(kit::program_font_definitions({})) {
        // Sizes are requested before the atlas is built, so the context starts with these fonts
        // already in it.
        for (float size : {16.0f, 0.86f * 16.0f}) gui.fonts().font(kit::kMonospace, size);
        gui.fonts().font("icons", 13.0f);
        gui.fonts().rebuild_if_needed();
        ctx = ImGui::CreateContext(&gui.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1480, 940);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
    }
    // The destructor body runs before the members are destroyed, so the context is gone before gui
    // and its atlas.
    ~Harness() { ImGui::DestroyContext(ctx); }

    void frame(EditorView& v, std::vector<kit::InputEvent> events = {}) {
        if (gui.fonts().rebuild_if_needed()) gui.labels().clear();
        gui.events().clear();
        gui.set_time(t += 1.0 / 60);
        ImGui::NewFrame();
        gui.apply_focus_request();
        // Pushed after the clear above, so the view sees this frame's events and none left from
        // the previous one.
        for (auto& e : events) gui.events().push(std::move(e));
        kit::Painter painter(ImGui::GetForegroundDrawList(), &gui.fonts());
        const EditorOptions opts{theme, settings, 16.0f, EditorKind::Code};
        v.show(gui, painter, kit::Rect{{0, 80}, {1180, 860}}, opts);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
        gui.next_frame();
    }

    kit::GuiContext gui;
    ImGuiContext* ctx = nullptr;
    Theme theme = theme::find_theme({}, theme::kDefaultThemeName);
    Settings settings;
    double t = 100;
};

// The corpus repeated until it has `lines` lines, cut there.
std::string text_of_lines(std::size_t lines) {
    // Static, so the 4 MiB corpus is generated once and shared by the runs of every size.
    static const std::string corpus = bench::racket_corpus(4u << 20);
    std::string out;
    std::size_t n = 0, pos = 0;
    while (n < lines) {
        std::size_t nl = corpus.find('\n', pos);
        if (nl == std::string::npos) {
            pos = 0;
            continue;
        }
        out.append(corpus, pos, nl + 1 - pos);
        pos = nl + 1;
        ++n;
    }
    return out;
}

void BM_ShowFrame(benchmark::State& state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    const bool middle = state.range(1) != 0;
    Harness h;
    EditorView v(text_of_lines(lines), 1);
    if (middle) {
        const std::uint64_t at = v.document.buffer.line_to_char(lines / 2);
        v.select_range(at, at);
    }
    v.focus_requested = true;
    for (int i = 0; i < 4; ++i) h.frame(v);
    for (auto _ : state) h.frame(v);
    state.SetLabel(middle ? "middle" : "top");
}
// Six runs: each of the three sizes with the caret left at the top (0) and moved to the middle
// (1).
BENCHMARK(BM_ShowFrame)
    ->ArgsProduct({{1'000, 10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_ShowMillionCharLineMiddle(benchmark::State& state) {
    Harness h;
    std::string line;
    line.reserve(1'000'000);
    while (line.size() < 1'000'000) line += "(define (f x) (+ x 1)) ";
    // The phrase has 23 characters, so the loop stops at 1,000,017 and this drops the last 17.
    line.resize(1'000'000);
    EditorView v("#lang racket\n" + line + "\n", 1);
    // The header line takes 13 characters, newline included, so the caret lands at character
    // 500,013.
    const std::uint64_t at = v.document.buffer.line_to_char(1) + 500'000;
    v.select_range(at, at);
    v.focus_requested = true;
    for (int i = 0; i < 4; ++i) h.frame(v);
    v.ensure_caret_visible = true;  // sideways to the caret in the middle
    h.frame(v);
    for (auto _ : state) h.frame(v);
    // Reported so that a reader can check the view really was scrolled sideways while it was
    // timed.
    state.counters["scroll_x"] = v.scroll.x;
}
BENCHMARK(BM_ShowMillionCharLineMiddle)->Unit(benchmark::kMicrosecond);

void BM_TypeOneCharTenMegabytes(benchmark::State& state) {
    Harness h;
    std::string text = bench::racket_corpus(10u << 20);
    while (text.size() < (10u << 20)) text += text;
    text.resize(10u << 20);
    // Cuts back to the last newline, so the text does not end in a partial line.
    if (auto nl = text.rfind('\n'); nl != std::string::npos) text.resize(nl + 1);
    EditorView v(text, 1);
    const std::uint64_t at = v.document.buffer.line_to_char(v.document.buffer.len_lines() / 2);
    v.select_range(at, at);
    v.focus_requested = true;
    for (int i = 0; i < 4; ++i) h.frame(v);
    // The document is not reset between iterations, so each keystroke acts on the text left by the
    // one before.
    for (auto _ : state) h.frame(v, {kit::TextEvent{"x"}});
    state.counters["bytes"] = static_cast<double>(v.document.buffer.rope.len_bytes());
}
// The fixed count bounds how many characters get typed, so the document stays close to its
// starting size.
BENCHMARK(BM_TypeOneCharTenMegabytes)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
