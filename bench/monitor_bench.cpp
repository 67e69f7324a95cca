// The monitor's and the printer's costs: fingerprinting the open files as
// one monitor pass does (20 files of 100 KB), the change latency from an
// outside rewrite to the thread's report through inotify, and the print page
// of 1 MB of Racket source.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/file_monitor.h"
#include "app/printing.h"
#include "racket_corpus.h"
#include "theme/loader.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "nv-monitor-bench-XXXXXX").string();
        path = fs::canonical(::mkdtemp(tmpl.data())).string();
    }
    ~Folder() { fs::remove_all(path); }
    std::string path;
};

void BM_FingerprintPass(benchmark::State& state) {
    Folder dir;
    std::vector<std::string> files;
    std::string bytes = bench::racket_corpus(100 * 1024).substr(0, 100 * 1024);
    for (int i = 0; i < 20; ++i) {
        files.push_back(dir.path + "/f" + std::to_string(i) + ".rkt");
        std::ofstream(files.back(), std::ios::binary) << bytes;
    }
    for (auto _ : state)
        for (const auto& f : files) benchmark::DoNotOptimize(file_safety::file_fingerprint(f));
    state.SetBytesProcessed(state.iterations() * 20 * std::int64_t(bytes.size()));
}
BENCHMARK(BM_FingerprintPass)->Unit(benchmark::kMillisecond);

// Wall time from a rewrite to the report that carries it.
void BM_RewriteToReport(benchmark::State& state) {
    Folder dir;
    std::string a = dir.path + "/a.rkt";
    std::ofstream(a) << "0";
    file_monitor::MonitorOptions options;
    options.period = std::chrono::hours(1);
    auto links = file_monitor::start(options);
    file_monitor::WatchedList list{{1, a}};
    (void)links.commands.try_send(list);
    file_monitor::Signal wake;
    (void)links.wake.try_send(wake);
    (void)links.reports.recv_for(std::chrono::seconds(10));
    int n = 0;
    for (auto _ : state) {
        std::ofstream(a) << ++n;
        auto report = links.reports.recv_for(std::chrono::seconds(10));
        if (!report) state.SkipWithError("no report");
    }
}
BENCHMARK(BM_RewriteToReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_PrintPage1MB(benchmark::State& state) {
    ThemeList list;
    for (auto file : theme::builtin_theme_files()) theme::parse_theme_family(list, *theme::builtin_theme_text(file));
    Theme light = theme::find_theme(list, "One Light");
    Document doc(bench::racket_corpus(1 << 20));
    for (auto _ : state) benchmark::DoNotOptimize(printing::document_html("corpus.rkt", doc, light));
}
BENCHMARK(BM_PrintPage1MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
