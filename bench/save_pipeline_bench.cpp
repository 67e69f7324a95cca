// Cost of one document save through the whole pipeline (private file,
// flush, fingerprint, compare, rename, recent files), and of the session
// snapshot's serialization that the frame logic runs every 0.25 s.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <fmt/format.h>

#include "app/app.h"

namespace {

namespace fs = std::filesystem;

// Owns a uniquely named directory for as long as the object lives and deletes it with everything
// inside afterwards. In the benchmarks it is declared before the app, so it is destroyed after the
// app and the app's folder is still there while the app shuts down.
struct Folder {
    std::string path;
    Folder() {
        char tmpl[] = "/tmp/nv-save-bench-XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so tmpl has to be a writable
        // array. canonical then resolves links, leaving a real absolute path.
        path = fs::canonical(::mkdtemp(tmpl)).string();
    }
    ~Folder() {
        // With an error_code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Appends whole definitions until the text holds at least `bytes`, so it can overshoot by part of
// a line: for 20 bytes, the 13-byte header plus the 15-byte "(define va0 0)" line gives 28. Texts
// with different tags have the same length but differ in every definition.
std::string text_of(std::size_t bytes, char tag) {
    std::string out = "#lang racket\n";
    for (int i = 0; out.size() < bytes; ++i) out += fmt::format("(define v{}{} {})\n", tag, i, i);
    return out;
}

// The environment variable is set before the app is created, and the documents it starts with are
// dropped, so the benchmarks control exactly which ones are open.
std::unique_ptr<nv::App> make_app(const Folder& cfg) {
    ::setenv("NORVALEN_CONFIG_DIR", cfg.path.c_str(), 1);
    nv::CreationContext ctx;
    auto app = nv::App::create(std::move(ctx), {}, cfg.path);
    app->documents.clear();
    return app;
}

void BM_SaveDocument(benchmark::State& state) {
    Folder cfg, work;
    auto app = make_app(cfg);
    const std::string path = work.path + "/doc.rkt";
    const std::string texts[2] = {text_of(static_cast<std::size_t>(state.range(0)), 'a'),
                                  text_of(static_cast<std::size_t>(state.range(0)), 'b')};
    std::ofstream(path, std::ios::binary) << texts[0];
    app->documents.push_back(nv::OpenDocument{.editor = nv::EditorView(texts[0], 1), .path = path, .id = 1});
    auto& doc = app->documents.back();
    // The fingerprint is taken from the file just written, as if the document had been loaded from
    // it.
    doc.load_fingerprint = nv::file_safety::file_fingerprint(path).value();
    unsigned i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The pre-increment picks texts[1] first, while the disk holds texts[0]; after that the
        // two alternate, so every save writes content that differs from the file.
        doc.editor.document.buffer.set_text(texts[++i % 2]);
        state.ResumeTiming();
        if (app->save_document(0, false, nv::SaveMode::Save) != nv::SaveOutcome::Done) state.SkipWithError("save failed");
    }
    // Counts the requested size per save, not the few extra bytes text_of may add.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SaveDocument)->Arg(4 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_SessionSnapshotText(benchmark::State& state) {
    Folder cfg;
    auto app = make_app(cfg);
    for (int i = 0; i < state.range(0); ++i) {
        // Drawing ids from the app's own counter keeps them distinct from ids it hands out itself.
        const uint64_t id = app->next_document_id++;
        app->documents.push_back(nv::OpenDocument{.editor = nv::EditorView("", static_cast<uint32_t>(id)),
                                                  .path = fmt::format("/projects/p/src/file{}.rkt", i),
                                                  .id = id});
        // One zoom entry per document, so this map grows with the benchmark's argument too.
        app->zooms[fmt::format("/projects/p/src/file{}.rkt", i)] = 1.1f;
    }
    for (auto _ : state) benchmark::DoNotOptimize(app->collect_session().serialize());
}
BENCHMARK(BM_SessionSnapshotText)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
