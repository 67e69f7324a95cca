// Wall time from opening a 10 MB file (whole .rkt files of the Racket
// distribution) to the first frame that paints its text: App::open_file, the
// entry the command line and Open use, then frames (logic and UI, in a
// headless ImGui context at the window's initial size) until the new tab's
// editor has laid out its visible lines. Each iteration opens the file into
// a settled window and closes the tab afterwards. Real time: work another
// thread does counts when the frame waits for it.
//
// The other cases take the steps of that path one at a time over the same
// text: reading, decoding, the fingerprint, the rope, the character array,
// the full lex, the document (all of these), the outline, the longest line,
// the document tab (App::add_document) and the frames after the tab exists.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/documents.h"
#include "app/text_codec.h"
#include "editor/document.h"
#include "editor/lexer.h"
#include "editor/rope.h"
#include "editor_view/editor_view.h"
#include "platform/fs.h"
#include "ui/frame_ui.h"
#include "racket_corpus.h"
#include "../tests/ui/app_frame_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileBytes = 10'000'000;
// A first frame that has not come after this many is a fault of the bench.
constexpr int kMostFrames = 100;

// The file, written once for all cases.
struct LargeFile {
    std::string path;
    std::string bytes;
    LargeFile() {
        bytes = nv::bench::racket_corpus(kFileBytes);
        std::string tmpl = (fs::temp_directory_path() / "nv-open-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = (fs::path(tmpl) / "large.rkt").string();
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~LargeFile() {
        std::error_code ec;
        fs::remove_all(fs::path(path).parent_path(), ec);
    }
};

const LargeFile& large_file() {
    static LargeFile f;
    return f;
}

class Window : public nv::testing::HeadlessWindow {
public:
    Window() {
        if (!make_window("open-bench", {1480, 940})) std::abort();
    }
    // One frame as the shell runs it: the frame logic, then the UI.
    void full_frame() {
        begin_frame();
        gui_.apply_focus_request();
        app().logic(++frames_);
        nv::ui::draw_frame(app(), gui_, 0.0);
        end_frame();
    }
    // Whether the active tab shows `path` with its visible lines laid out.
    bool painted(const std::string& path) {
        const nv::OpenDocument* doc = app().active_document();
        return doc && doc->path && *doc->path == path && !doc->editor.line_layouts.empty() &&
               doc->editor.line_layouts.contains(doc->editor.first_visible);
    }
    // Runs frames until the file's first one is painted; false when it never
    // came.
    bool paint(const std::string& path) {
        for (int n = 0; n < kMostFrames && !painted(path); ++n) full_frame();
        return painted(path);
    }
    // Closes the file's tab, leaving the window as it was before it opened.
    void close_tab() {
        if (const nv::OpenDocument* doc = app().active_document()) app().close_document(doc->id, true);
        for (int i = 0; i < 3; ++i) full_frame();
    }

private:
    std::uint64_t frames_ = 0;
};

// The window the user opens the file in: up for a while, so that its fonts
// are baked and the Racket side has started and is idle (compiling the
// backend's scripts would compete for the processor with the opening).
Window& settled_window() {
    static Window* w = [] {
        auto* made = new Window;
        const auto deadline = Clock::now() + std::chrono::minutes(5);
        for (int i = 0; i < 30 || (!made->app().racket.racket_not_found && !made->app().racket.scripts_settled() &&
                                   Clock::now() < deadline);
             ++i)
            made->full_frame();
        for (int i = 0; i < 30; ++i) made->full_frame();
        return made;
    }();
    return *w;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_OpenToFirstFrame(benchmark::State& state) {
    const LargeFile& file = large_file();
    const std::string path = fs::canonical(file.path).string();
    Window& w = settled_window();
    double open_ms = 0, frames_ms = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        w.app().open_file(file.path);
        const auto t1 = Clock::now();
        const bool ok = w.paint(path);
        frames_ms += ms(Clock::now() - t1);
        open_ms += ms(t1 - t0);
        state.PauseTiming();
        if (!ok) state.SkipWithError("the file's first frame never came");
        w.close_tab();
        state.ResumeTiming();
    }
    const double it = static_cast<double>(state.iterations());
    state.counters["open_ms"] = open_ms / it;
    state.counters["frames_ms"] = frames_ms / it;
    state.counters["MB"] = static_cast<double>(file.bytes.size()) / 1e6;
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

// A headless App without a window, for the steps that need no frame.
struct BareApp {
    class Link final : public nv::GuiLink {
    public:
        double now() const override { return 100.0; }
        void request_repaint() override {}
        void request_repaint_after(double) override {}
    };
    Link link;
    std::string dir;
    std::unique_ptr<nv::App> app;
    BareApp() {
        std::string tmpl = (fs::temp_directory_path() / "nv-open-bench-app-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        fs::create_directories(dir + "/config");
        nv::CreationContext ctx;
        ctx.gui = &link;
        app = nv::App::create(std::move(ctx), {}, dir + "/config");
    }
    ~BareApp() {
        app.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_ReadFile(benchmark::State& state) {
    const LargeFile& file = large_file();
    for (auto _ : state) benchmark::DoNotOptimize(nv::platform::read_file(file.path));
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Decode(benchmark::State& state) {
    const LargeFile& file = large_file();
    for (auto _ : state) benchmark::DoNotOptimize(nv::file_safety::decode_text(file.bytes));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fingerprint(benchmark::State& state) {
    const LargeFile& file = large_file();
    for (auto _ : state) benchmark::DoNotOptimize(nv::app::fingerprint_of(file.bytes));
}
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFile(benchmark::State& state) {
    const LargeFile& file = large_file();
    BareApp b;
    for (auto _ : state) benchmark::DoNotOptimize(b.app->load_file(file.path));
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rope(benchmark::State& state) {
    const LargeFile& file = large_file();
    for (auto _ : state) benchmark::DoNotOptimize(nv::Rope(file.bytes));
}
BENCHMARK(BM_Rope)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RopeToChars(benchmark::State& state) {
    const nv::Rope rope(large_file().bytes);
    for (auto _ : state) benchmark::DoNotOptimize(rope.to_chars());
}
BENCHMARK(BM_RopeToChars)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullLex(benchmark::State& state) {
    const std::u32string chars = nv::Rope(large_file().bytes).to_chars();
    for (auto _ : state) benchmark::DoNotOptimize(nv::lexer::lex(chars));
}
BENCHMARK(BM_FullLex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Document(benchmark::State& state) {
    const LargeFile& file = large_file();
    for (auto _ : state) benchmark::DoNotOptimize(nv::Document(file.bytes));
}
BENCHMARK(BM_Document)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Outline(benchmark::State& state) {
    const LargeFile& file = large_file();
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<nv::Document>(file.bytes);
        state.ResumeTiming();
        benchmark::DoNotOptimize(doc->outline());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Outline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sideways scroll range the first frame needs: the longest line.
void BM_LongestLine(benchmark::State& state) {
    nv::EditorView view(large_file().bytes, 1);
    for (auto _ : state) {
        view.longest_line.reset();
        view.line_lengths.clear();
        benchmark::DoNotOptimize(view.longest_line_length());
    }
}
BENCHMARK(BM_LongestLine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddDocument(benchmark::State& state) {
    const LargeFile& file = large_file();
    const std::string text = nv::file_safety::decode_text(file.bytes).text;
    BareApp b;
    for (auto _ : state) {
        b.app->add_document(file.path, text);
        state.PauseTiming();
        b.app->documents.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames after open_file returned, up to the painted one.
void BM_FirstFrames(benchmark::State& state) {
    const LargeFile& file = large_file();
    const std::string path = fs::canonical(file.path).string();
    Window& w = settled_window();
    for (auto _ : state) {
        state.PauseTiming();
        w.app().open_file(file.path);
        state.ResumeTiming();
        if (!w.paint(path)) state.SkipWithError("the file's first frame never came");
        state.PauseTiming();
        w.close_tab();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
