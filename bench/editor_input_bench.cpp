// The editor view's input steps on a 10 MB document: one frame of typing and
// caret keys, a click with a drag, and the scrolling step, each without
// painting. Relexing is included where the key map's commands ask for it.
#include <SDL_keycode.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "config/settings.h"
#include "editor_view/editor_view.h"
#include "editor_view/keys.h"
#include "editor_view/pointer.h"
#include "editor_view/scroll.h"
#include "theme/loader.h"
#include "kit/context.h"
#include "kit/region.h"

namespace {

std::string sample_text(std::size_t bytes) {
    std::string line = "(define (f x) (+ x 1)) ; a line of Racket\n";
    std::string text;
    while (text.size() < bytes) text += line;
    return text;
}

// A headless GUI and one view over 10 MB, its caret in the middle.
struct Rig {
    nv::kit::GuiContext gui{nv::kit::program_font_definitions({})};
    ImGuiContext* ctx = nullptr;
    nv::Theme theme = nv::theme::find_theme({}, nv::theme::kDefaultThemeName);
    nv::Settings settings;
    std::unique_ptr<nv::EditorView> view;
    double time = 0;

    Rig() {
        gui.fonts().font("monospace", 16.0f);
        gui.fonts().rebuild_if_needed();
        ctx = ImGui::CreateContext(&gui.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1400, 900);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        view = std::make_unique<nv::EditorView>(sample_text(10'000'000), 9);
        nv::Buffer& b = view->document.buffer;
        std::uint64_t mid = b.line_to_char(b.len_lines() / 2) + 5;
        b.selection = nv::Selection::single(mid, mid);
        view->area_min = ImVec2(0, 0);
        view->area_right = 1400;
        view->text_bottom = 900;
        view->text_origin = ImVec2(60, 6);
        view->scroll.y = static_cast<float>(b.len_lines() / 2) * view->row_height - 300;
    }
    ~Rig() { ImGui::DestroyContext(ctx); }

    nv::EditorOptions options() { return nv::EditorOptions{theme, settings, 16.0f, nv::EditorKind::Code}; }

    template <class F>
    void frame(std::vector<nv::kit::InputEvent> events, ImVec2 mouse, bool down, F&& body) {
        ImGuiIO& io = ImGui::GetIO();
        gui.events().clear();
        gui.next_frame();
        gui.set_time(time += 1.0 / 60);
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        for (auto& e : events) gui.events().push(std::move(e));
        body();
        ImGui::EndFrame();
    }
    nv::kit::RegionResponse area() {
        return nv::kit::region::interact(gui, view->id, nv::kit::Rect{view->area_min, ImVec2(view->area_right, view->text_bottom)});
    }
    void scroll_step(const nv::kit::RegionResponse& r) {
        float content = static_cast<float>(view->document.buffer.len_lines()) * view->row_height;
        nv::view::scroll_viewport(*view, gui, options(), r, {content, 2000, false});
    }
};

nv::kit::InputEvent key(int k) { return nv::kit::KeyEvent{k, {}, true, false}; }

// A typed character, an arrow and the caret scrolled into view: the work of
// one keystroke frame before layout and painting.
void BM_KeystrokeFrameIn10MB(benchmark::State& state) {
    Rig rig;
    auto opts = rig.options();
    for (auto _ : state) {
        rig.frame({nv::kit::TextEvent{"a"}, key(SDLK_LEFT), key(SDLK_DOWN)}, ImVec2(-1e9f, -1e9f), false, [&] {
            auto r = rig.area();
            nv::view::handle_keyboard(*rig.view, rig.gui, opts);
            rig.view->document.relex();
            rig.view->ensure_caret_visible = true;
            rig.scroll_step(r);
        });
    }
}
BENCHMARK(BM_KeystrokeFrameIn10MB)->Unit(benchmark::kMicrosecond);

// A press, a drag across three lines and the release, in the middle of the file.
void BM_ClickAndDragIn10MB(benchmark::State& state) {
    Rig rig;
    auto opts = rig.options();
    ImVec2 a(200, 300), b(400, 360);
    for (auto _ : state) {
        auto step = [&](ImVec2 p, bool down, bool edge) {
            std::vector<nv::kit::InputEvent> ev;
            if (edge) ev.push_back(nv::kit::PointerButtonEvent{p, 0, down, 1, {}});
            rig.frame(std::move(ev), p, down, [&] {
                auto r = rig.area();
                nv::view::handle_pointer(*rig.view, rig.gui, opts, r);
                rig.scroll_step(r);
            });
        };
        step(a, true, true);
        step(b, true, false);
        step(b, false, true);
        for (int i = 0; i < 30; ++i) step(b, false, false);  // past the double-click time
    }
}
BENCHMARK(BM_ClickAndDragIn10MB)->Unit(benchmark::kMicrosecond);

// One wheel step over the text, with clamping and the visible lines.
void BM_WheelStepIn10MB(benchmark::State& state) {
    Rig rig;
    float sign = 1;
    for (auto _ : state) {
        sign = -sign;
        rig.frame({nv::kit::WheelEvent{ImVec2(0, sign), {}}}, ImVec2(500, 400), false, [&] { rig.scroll_step(rig.area()); });
    }
}
BENCHMARK(BM_WheelStepIn10MB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
