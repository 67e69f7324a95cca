// CPU time of one ui::draw_frame pass with the Choose Language dialog open
// over one document, against the same window without it: the dialog on
// "The Racket Language" (notes only), on Beginning Student (every control),
// and on Intermediate Student with six teachpacks listed and the stepper
// hint, the details pane then scrolling.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/language_choice.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"
#include "../tests/ui/app_frame_fixture.h"

namespace {

namespace fs = std::filesystem;

class Headless : public nv::testing::HeadlessWindow {
public:
    Headless() { make_window("langdialog-bench", {1480, 940}); }
};

enum class Shown { Nothing, Module, Beginner, Teachpacks };

void run(benchmark::State& state, Shown shown) {
    Headless h;
    h.open_documents(1);
    h.app().layout.bottom.open = false;
    namespace ld = nv::language_dialog;
    if (shown != Shown::Nothing) {
        h.app().run_command(nv::Command::ChooseLanguage);
        auto& s = std::get<nv::overlays::LanguageDialog>(h.app().overlay);
        if (shown == Shown::Beginner) ld::switch_language(s, nv::Language::Beginner);
        if (shown == Shown::Teachpacks) {
            ld::switch_language(s, nv::Language::Intermediate);
            for (std::size_t i = 0; i < 6; ++i) s.settings.teachpacks.emplace_back(ld::teachpack_table()[i].lib);
        }
    }
    for (int i = 0; i < 30; ++i) h.frame();
    for (auto _ : state) h.frame();
}

void LanguageDialogAbsent(benchmark::State& state) { run(state, Shown::Nothing); }
void LanguageDialogModule(benchmark::State& state) { run(state, Shown::Module); }
void LanguageDialogBeginner(benchmark::State& state) { run(state, Shown::Beginner); }
void LanguageDialogTeachpacks(benchmark::State& state) { run(state, Shown::Teachpacks); }

BENCHMARK(LanguageDialogAbsent)->Unit(benchmark::kMicrosecond);
BENCHMARK(LanguageDialogModule)->Unit(benchmark::kMicrosecond);
BENCHMARK(LanguageDialogBeginner)->Unit(benchmark::kMicrosecond);
BENCHMARK(LanguageDialogTeachpacks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
