// Project index and folder listing costs on generated trees of empty files.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "workspace/workspace.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void touch(const std::string& p) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

struct Tree {
    std::string root;
    // mkdtemp rewrites the X's in place, so it needs a writable buffer. canonical resolves
    // symlinks in the temp path, which makes root the real path.
    Tree() {
        std::string tmpl = (fs::temp_directory_path() / "nv-bench-XXXXXX").string();
        root = fs::canonical(::mkdtemp(tmpl.data())).string();
    }
    ~Tree() { fs::remove_all(root); }
    // Names run from file0.rkt to file(files-1).rkt; the burst benchmark relies on this to know
    // which file is created last.
    void fill(const std::string& dir, int files) {
        fs::create_directories(dir);
        for (int i = 0; i < files; ++i) touch(dir + "/file" + std::to_string(i) + ".rkt");
    }
};

void BM_IndexFirstPublication(benchmark::State& state) {
    Tree t;
    // 100 folders of 1,000 files, so 100,000 in total, created before the timed loop starts.
    for (int d = 0; d < 100; ++d) t.fill(t.root + "/d" + std::to_string(d), 1000);
    for (auto _ : state) {
        // Opened anew in each iteration, so that the revision starts over and the wait for it to
        // leave 0 is what gets timed. Closing the workspace at the end of the body is timed too.
        nv::Workspace ws = nv::Workspace::open(t.root, {});
        while (ws.index_revision() == 0) std::this_thread::sleep_for(100us);
        benchmark::DoNotOptimize(ws.files_snapshot()->size());
    }
}
// The thread mostly sleeps while it waits, so CPU time would miss nearly all of the cost; wall
// time is reported instead.
BENCHMARK(BM_IndexFirstPublication)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

void BM_ListDirectory10k(benchmark::State& state) {
    Tree t;
    t.fill(t.root + "/big", 10000);
    nv::Workspace ws = nv::Workspace::open(t.root, {});
    std::size_t n = 0;
    for (auto _ : state) {
        // Without this, later iterations could be answered from the cache instead of reading the
        // folder.
        ws.listing_cache.clear();
        n = ws.list_directory(t.root + "/big").size();
    }
    state.counters["entries"] = double(n);
}
BENCHMARK(BM_ListDirectory10k)->Unit(benchmark::kMillisecond);

// 10,000 files created as fast as possible while frames poll at 60 Hz; the
// counter is the number of index walks published for the whole burst.
void BM_CreationBurstReindexWalks(benchmark::State& state) {
    Tree t;
    t.fill(t.root + "/seed", 1);
    nv::Workspace ws = nv::Workspace::open(t.root, {});
    while (ws.index_revision() == 0) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);  // the watch is in place
    int round = 0;
    double walks = 0;
    for (auto _ : state) {
        // A new folder per round: reusing one would find its files already there and create
        // nothing.
        std::string dir = t.root + "/burst" + std::to_string(round++);
        // Read before the maker starts, so that walks published during the burst are all counted.
        uint64_t before = ws.index_revision();
        std::atomic<bool> done{false};
        std::thread maker([&] {
            t.fill(dir, 10000);
            done = true;
        });
        // round has already been incremented, hence the -1: the first round waits for
        // burst0/file9999.rkt, a path relative to the root.
        std::string last = "burst" + std::to_string(round - 1) + "/file9999.rkt";
        for (;;) {
            ws.poll_changes();
            auto files = ws.files_snapshot();
            // The round ends once the maker has finished, no reindex is pending and the last file
            // is in the snapshot. The search must use the order the snapshot is sorted by,
            // path_less.
            if (done && !ws.reindex_deadline && std::binary_search(files->begin(), files->end(), last,
                                                                  [](auto& a, auto& b) { return nv::workspace::path_less(a, b); }))
                break;
            std::this_thread::sleep_for(16ms);
        }
        // The maker holds references to dir and done, so it must end before they go out of scope.
        maker.join();
        walks += double(ws.index_revision() - before);
    }
    // kAvgIterations divides the sum by the iteration count: 10 walks over 5 rounds show as 2.
    state.counters["walks"] = benchmark::Counter(walks, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CreationBurstReindexWalks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
