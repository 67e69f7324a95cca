// Loading every theme: the built-in families plus 50 installed Zed theme
// files, as at start-up and on each developer reload.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "theme/lenient_json.h"
#include "theme/loader.h"

namespace {

namespace fs = std::filesystem;

// Builds a throwaway home folder with 50 theme files in it and points the environment at it, so
// that loading reads these files and not the user's own. The load benchmark creates the fixture
// before its timed loop, so writing the files is not measured, and the folder is removed when the
// fixture goes out of scope. The comma-stripping benchmark needs no fixture, as it works on a
// built-in text in memory.
struct Fixture {
    fs::path root;
    Fixture() {
        root = fs::temp_directory_path() / fmt::format("nv-theme-bench-{}", ::getpid());
        fs::remove_all(root);
        fs::path zed = root / "home/.config/zed/themes";
        fs::create_directories(zed);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
        ::unsetenv("NORVALEN_DEV");

        // Each file is a copy of a built-in family with its own names and
        // background, so none is dropped as a duplicate.
        auto base = nlohmann::json::parse(*nv::theme::builtin_theme_text("catppuccin.json"));
        for (int i = 0; i < 50; ++i) {
            auto doc = base;
            doc["name"] = fmt::format("Family {}", i);
            int k = 0;
            for (auto& t : doc["themes"]) {
                // The name takes k before the increment and the background takes it after: the
                // first theme of file 12 is "Installed 12 0" with background #0c0140.
                t["name"] = fmt::format("Installed {} {}", i, k++);
                t["style"]["background"] = fmt::format("#{:02x}{:02x}{:02x}", i, k, 0x40);
            }
            std::ofstream(zed / fmt::format("theme-{:02}.json", i), std::ios::binary) << doc.dump(2);
        }
    }
    ~Fixture() { fs::remove_all(root); }
};

void BM_LoadAllThemes(benchmark::State& state) {
    Fixture fx;
    std::string config = (fx.root / "config").string();
    std::size_t count = 0;
    for (auto _ : state) {
        nv::ThemeList list = nv::theme::load_all_themes(config);
        count = list.size();
        benchmark::DoNotOptimize(list);
    }
    // The count comes from the last load and covers built-in and installed themes together, so a
    // drop in it shows that some files were not taken.
    state.counters["themes"] = static_cast<double>(count);
}
BENCHMARK(BM_LoadAllThemes)->Unit(benchmark::kMillisecond);

void BM_StripTrailingCommas(benchmark::State& state) {
    std::string_view text = *nv::theme::builtin_theme_text("ovrel-one-dark.json");
    for (auto _ : state) benchmark::DoNotOptimize(nv::theme::strip_trailing_commas(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StripTrailingCommas);

}  // namespace

BENCHMARK_MAIN();
