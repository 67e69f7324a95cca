// Editor frames with the overlays loaded, without a window: 10,000 lines of
// the Racket corpus with 2,000 diagnostics and 10,000 binding arrows, the
// caret on a symbol (occurrences), the pointer resting on a symbol (arrows
// and the hover popup), the sticky strip and the overview ticks.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "config/settings.h"
#include "editor_view/editor_view.h"
#include "kit/context.h"
#include "racket_corpus.h"
#include "theme/loader.h"

namespace {

using namespace nv;

// Builds one editor view with its overlays filled in by hand, then times redrawing it with the
// pointer held still. The order of setup matters: fonts are requested and the atlas built, the
// ImGui context is made over that atlas, and diagnostics, arrows, tooltip and blue box are placed
// at character offsets read from the document's buffer. Untimed frames then settle the view, bring
// the pointer onto the symbol and push the simulated clock forward, so the timed loop repeats one
// steady picture.
std::string text_of_lines(std::size_t lines) {
    static const std::string corpus = bench::racket_corpus(4u << 20);
    std::string out;
    std::size_t n = 0, pos = 0;
    while (n < lines) {
        std::size_t nl = corpus.find('\n', pos);
        if (nl == std::string::npos) {
            // Wraps to the top of the corpus once no newline is left; a tail without a newline is
            // dropped, so the result holds whole lines only.
            pos = 0;
            continue;
        }
        out.append(corpus, pos, nl + 1 - pos);
        pos = nl + 1;
        ++n;
    }
    return out;
}

// The first symbol token at or after `from`.
const Token* symbol_after(const std::vector<Token>& tokens, std::uint64_t from) {
    for (const Token& t : tokens)
        if (t.start >= from && t.kind == TokenKind::Symbol) return &t;
    return nullptr;
}

void BM_FrameWithOverlays(benchmark::State& state) {
    kit::GuiContext gui(kit::program_font_definitions({}));
    for (float size : {16.0f, 0.86f * 16.0f, 13.0f}) gui.fonts().font(kit::kMonospace, size);
    gui.fonts().font(kit::kProportional, 13.5f);
    gui.fonts().rebuild_if_needed();
    ImGuiContext* ctx = ImGui::CreateContext(&gui.fonts().atlas());
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1480, 940);
    io.DeltaTime = 1.0f / 60;
    io.IniFilename = nullptr;
    const Theme theme = theme::find_theme({}, theme::kDefaultThemeName);
    Settings settings;
    settings.show_binding_arrows = true;
    double t = 100;

    EditorView v(text_of_lines(10'000), 1);
    const Buffer& b = v.document.buffer;
    const std::vector<Token> tokens = v.document.tokens().to_vector();
    const std::uint64_t middle = b.line_to_char(5'000);
    const Token* hovered = symbol_after(tokens, middle + 200);
    const Token* caret = symbol_after(tokens, middle + 40);
    if (!hovered || !caret) {
        state.SkipWithError("no symbols in the corpus");
        return;
    }
    for (int i = 0; i < 2'000; ++i) {
        const std::uint64_t s = b.line_to_char(static_cast<std::uint64_t>(i) * 5);
        v.diagnostics.push_back(Diagnostic{{}, "diagnostic " + std::to_string(i), s, s + 3,
                                           i % 2 ? DiagnosticSeverity::Warning : DiagnosticSeverity::Error});
    }
    SyntaxOverlay overlay;
    for (int i = 0; i < 10'000; ++i) {
        const std::uint64_t to = b.line_to_char(static_cast<std::uint64_t>(i));
        // One arrow in 100 leaves the hovered symbol, 100 in total as the tooltip says; the other
        // 9,900 leave the caret's symbol.
        const Token& from = i % 100 == 0 ? *hovered : *caret;
        overlay.arrows.push_back(BindingArrow{from.start, from.end, to, to + 1, view::ArrowKind(i % 3)});
    }
    overlay.tooltips.push_back(SyntaxTooltip{hovered->start, hovered->end, "100 bound occurrences"});
    v.syntax_overlay = std::move(overlay);
    v.bluebox = BlueBox{hovered->start, {"(f x y) -> any", "  x : any/c", "  y : any/c"}};
    v.select_range(caret->start, caret->start);
    v.focus_requested = true;

    auto frame = [&](ImVec2 mouse) {
        // A rebuilt atlas invalidates the cached labels, so both steps come before NewFrame.
        if (gui.fonts().rebuild_if_needed()) gui.labels().clear();
        gui.events().clear();
        gui.set_time(t += 1.0 / 60);
        io.MousePos = mouse;
        ImGui::NewFrame();
        gui.apply_focus_request();
        kit::Painter painter(ImGui::GetForegroundDrawList(), &gui.fonts());
        const EditorOptions opts{theme, settings, 16.0f, EditorKind::Code};
        v.show(gui, painter, kit::Rect{{0, 80}, {1180, 860}}, opts);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
        gui.next_frame();
        v.events.clear();
    };
    // ImGui reads -FLT_MAX as no pointer, so the view settles without hover before its geometry is
    // queried below.
    for (int i = 0; i < 4; ++i) frame(ImVec2(-FLT_MAX, -FLT_MAX));
    const std::uint64_t line = b.char_to_line(hovered->start);
    const ImVec2 p = v.point_for_line_col(line, hovered->start - b.line_to_char(line));
    const ImVec2 at(p.x + v.char_width / 2, p.y + v.row_height / 2);
    frame(at);
    // The frame lambda holds t by reference, so this jump reaches the next set_time without any
    // real waiting.
    t += 1.0;  // past the hover delay: the popup shows
    frame(at);
    for (auto _ : state) frame(at);
    state.counters["first_visible"] = static_cast<double>(v.first_visible);
    // The context goes first, while the atlas it borrows from gui still exists.
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_FrameWithOverlays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
