// Costs of the configuration files: a settings save over an existing file,
// a load, and the field-by-field salvage of a damaged session.

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "config/recovery.h"

namespace {

std::string temp_dir() {
    char tmpl[] = "/tmp/nv-config-bench-XXXXXX";
    return ::mkdtemp(tmpl);
}

void BM_SettingsSave(benchmark::State& state) {
    const std::string dir = temp_dir();
    const std::string path = dir + "/settings.json";
    nv::Settings s;
    for (auto _ : state) {
        s.vim_mode = !s.vim_mode;
        benchmark::DoNotOptimize(nv::Settings::save_to(path, s));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SettingsSave);

void BM_SettingsLoad(benchmark::State& state) {
    const std::string dir = temp_dir();
    const std::string path = dir + "/settings.json";
    (void)nv::Settings::save_to(path, nv::Settings{});
    for (auto _ : state) benchmark::DoNotOptimize(nv::recovery::load_settings_from(path));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SettingsLoad);

// A session with many project tabs, one member of each damaged.
void BM_SessionSalvage(benchmark::State& state) {
    nv::json::Value user = nv::json::Value::object();
    user["projects"] = nv::json::Value::array();
    for (int i = 0; i < state.range(0); ++i)
        user["projects"].push_back({{"project", "/p/" + std::to_string(i)}, {"files", {"/a", "/b"}}, {"active", "x"}});
    for (auto _ : state) {
        nv::json::Value doc = nv::Session{}.serialize_to_value();
        nv::recovery::salvage_session_fields(doc, "", user);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_SessionSalvage)->Arg(10)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
