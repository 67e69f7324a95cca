// Frames of the Interactions transcript in a headless ImGui context while a
// program prints 100,000 lines: each frame appends the lines the pump took
// (one output event of 1,000 lines) and draws the view scrolled to its end.
// Reported: the slowest and the mean frame, and a frame of the full
// transcript with nothing new. Then a transcript holding a 10000 x 10000
// picture, scrolled to its end and drawn through SDL's software renderer as
// its back end draws it: the frame after the upload, and a steady frame.
// Last, the memory of 25 printed pictures of 1500 x 4500 while they arrive
// and while the transcript is scrolled through them.

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "app/racket_state.h"
#include "app/test_messages.h"
#include "kit/context.h"
#include "kit/draw_clip.h"
#include "kit/image_codec.h"
#include "platform/memory.h"
#include "util/base64.h"
#include "theme/loader.h"
#include "ui/transcript_view.h"

namespace {

using Clock = std::chrono::steady_clock;

class Headless {
public:
    Headless() : gui_(nv::kit::program_font_definitions({})) {
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1480, 940);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        gui_.fonts().rebuild_if_needed();
    }
    ~Headless() { ImGui::DestroyContext(ctx_); }
    nv::kit::GuiContext& gui() { return gui_; }

    // The atlas build for sizes first asked for (the shell does it between frames).
    void between_frames() {
        if (gui_.fonts().rebuild_if_needed()) gui_.labels().clear();
    }
    // `wheel` notches of the mouse wheel over the transcript (up when positive).
    void frame(nv::RacketDocState& doc, float wheel = 0) {
        between_frames();
        gui_.events().clear();
        if (wheel != 0) {
            ImGui::GetIO().MousePos = ImVec2(500, 400);
            gui_.events().push(nv::kit::WheelEvent{ImVec2(0, wheel), {}});
        }
        ImGui::NewFrame();
        nv::kit::Painter painter(ImGui::GetForegroundDrawList(), &gui_.fonts());
        const bool to_end = std::exchange(doc.transcript_changed, false);
        nv::racket_ui::interactions_view(gui_, painter, nv::kit::Rect{{20, 60}, {1000, 700}}, 7,
                                         nv::racket_ui::TranscriptInput{doc.transcript, std::nullopt, doc.entry_heights,
                                                                        key_, theme_, {"monospace", 14}, to_end});
        ImGui::Render();
        gui_.next_frame();
    }

private:
    nv::kit::GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
    nv::Theme theme_ = nv::theme::find_theme({}, nv::theme::kDefaultThemeName);
    std::optional<nv::racket_ui::TranscriptHeightKey> key_;
};

std::string chunk_of_lines(int first, int count) {
    std::string s;
    for (int i = first; i < first + count; ++i) s += "line " + std::to_string(i) + " of the program's output\n";
    return s;
}

void BM_HundredThousandLines(benchmark::State& state) {
    Headless h;
    constexpr int kLines = 100'000, kPerFrame = 1'000;
    double slowest = 0, total = 0;
    int frames = 0;
    for (auto _ : state) {
        nv::RacketDocState doc(1);
        doc.push_transcript(nv::transcript::Banner{"Welcome to Racket v8.7 [cs].\nLanguage: racket"});
        h.frame(doc);
        for (int first = 0; first < kLines; first += kPerFrame) {
            doc.push_transcript(nv::transcript::Text{chunk_of_lines(first, kPerFrame), nv::OutputStream::Out});
            h.between_frames();
            const auto t0 = Clock::now();
            h.frame(doc);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            slowest = std::max(slowest, ms);
            total += ms;
            ++frames;
        }
    }
    state.counters["slowest_frame_ms"] = slowest;
    state.counters["mean_frame_ms"] = total / frames;
}
BENCHMARK(BM_HundredThousandLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullTranscriptIdleFrame(benchmark::State& state) {
    Headless h;
    nv::RacketDocState doc(1);
    for (int i = 0; i < 2'000; ++i) {
        doc.push_transcript(nv::transcript::Input{"(twice " + std::to_string(i) + ")"});
        doc.push_transcript(nv::transcript::Value{{std::to_string(2 * i)}});
    }
    doc.push_transcript(nv::transcript::Text{chunk_of_lines(0, 10'000), nv::OutputStream::Out});
    h.frame(doc);
    h.frame(doc);
    for (auto _ : state) h.frame(doc);
}
BENCHMARK(BM_FullTranscriptIdleFrame)->Unit(benchmark::kMicrosecond);

// The software back end's drawing of a frame, into a surface of the window's size.
class SoftwareTarget {
public:
    SoftwareTarget()
        : surface_(SDL_CreateRGBSurfaceWithFormat(0, 1480, 940, 32, SDL_PIXELFORMAT_ARGB8888)),
          renderer_(SDL_CreateSoftwareRenderer(surface_)) {}
    ~SoftwareTarget() {
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }
    void connect(nv::kit::GuiContext& gui) {
        gui.images().set_renderer(
            [r = renderer_](const nv::DecodedImage& img) -> nv::ImageTexture {
                SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                                   int(img.width), int(img.height));
                if (t) SDL_UpdateTexture(t, nullptr, img.rgba.data(), int(img.width * 4));
                return t;
            },
            [](nv::ImageTexture t) { SDL_DestroyTexture(static_cast<SDL_Texture*>(t)); });
    }
    void render() {
        ImDrawData& data = *ImGui::GetDrawData();
        nv::kit::clip_draw_data(data, 256.0f, [](ImTextureID id) {
            int w = 0, h = 0;
            if (!id || SDL_QueryTexture(static_cast<SDL_Texture*>(id), nullptr, nullptr, &w, &h) != 0) return ImVec2(0, 0);
            return ImVec2(float(w), float(h));
        });
        SDL_RenderClear(renderer_);
        for (int n = 0; n < data.CmdListsCount; ++n) {
            const ImDrawList& list = *data.CmdLists[n];
            for (const ImDrawCmd& c : list.CmdBuffer) {
                const ImDrawVert* v = list.VtxBuffer.Data + c.VtxOffset;
                SDL_RenderGeometryRaw(renderer_, static_cast<SDL_Texture*>(c.TextureId), &v->pos.x, sizeof(ImDrawVert),
                                      reinterpret_cast<const SDL_Color*>(&v->col), sizeof(ImDrawVert), &v->uv.x,
                                      sizeof(ImDrawVert), list.VtxBuffer.Size - int(c.VtxOffset),
                                      list.IdxBuffer.Data + c.IdxOffset, int(c.ElemCount), sizeof(ImDrawIdx));
            }
        }
        SDL_RenderPresent(renderer_);
    }

private:
    SDL_Surface* surface_;
    SDL_Renderer* renderer_;
};

void BM_TallPictureFrame(benchmark::State& state) {
    Headless h;
    SoftwareTarget target;
    target.connect(h.gui());
    constexpr std::uint32_t kSide = 10000;
    nv::DecodedImage red{kSide, kSide, {}};
    red.rgba.resize(std::size_t(kSide) * kSide * 4);
    for (std::size_t i = 0; i < red.rgba.size(); i += 4) red.rgba[i] = red.rgba[i + 3] = 255;
    auto id = h.gui().images().add_decoded("bytes://bench-picture", std::move(red));
    nv::RacketDocState doc(1);
    doc.push_transcript(nv::transcript::Banner{"Welcome to Racket v8.7 [cs].\nLanguage: racket"});
    doc.push_transcript(nv::transcript::Value{{nv::transcript::ImagePiece{*id, float(kSide), float(kSide)}}});
    auto timed = [&] {
        const auto t0 = Clock::now();
        h.frame(doc);
        target.render();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    state.counters["upload_frame_ms"] = timed();
    timed();
    double total = 0;
    int frames = 0;
    for (auto _ : state) {
        total += timed();
        ++frames;
    }
    state.counters["frame_ms"] = total / frames;
}
BENCHMARK(BM_TallPictureFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// The process's resident memory at its peak since the last reset, in MB.
double peak_resident_mb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}
// Starts the peak again from what is resident now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// 25 pictures of 1500 x 4500 printed by a program, as (rectangle 1500 4500
// "solid" (make-color (* i 10) 100 200)) makes them, each turned into a
// transcript picture the way the runner's pictures are and drawn at the
// transcript's end through the software renderer as it arrives. Then the
// transcript is scrolled from its end to its top and back, 10 wheel notches
// a frame. Reported: resident memory before, its peak while printing and
// while scrolling, the slowest scrolling frame (a picture drawn again) and
// the decoding of one picture.
void BM_TwentyFivePicturesMemory(benchmark::State& state) {
    nv::platform::return_large_blocks_when_freed();  // as the program starts
    constexpr std::uint32_t kW = 1500, kH = 4500;
    constexpr int kPictures = 25;
    std::vector<nv::ImageData> printed;
    {
        std::vector<std::uint8_t> rgba(std::size_t(kW) * kH * 4);
        for (int i = 0; i < kPictures; ++i) {
            for (std::size_t p = 0; p < rgba.size(); p += 4) {
                rgba[p] = static_cast<std::uint8_t>(i * 10);
                rgba[p + 1] = 100;
                rgba[p + 2] = 200;
                rgba[p + 3] = 255;
            }
            printed.push_back({nv::base64::encode(*nv::image_codec::encode(kW, kH, rgba)), kW, kH});
        }
    }
    {
        // What drawing a dropped picture again costs on the UI thread, before its upload.
        const auto png = *nv::base64::decode_bytes(printed[0].png);
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(nv::image_codec::decode(png));
        state.counters["decode_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    for (auto _ : state) {
        Headless h;
        SoftwareTarget target;
        target.connect(h.gui());
        nv::RacketDocState doc(1);
        doc.push_transcript(nv::transcript::Banner{"Welcome to Racket v8.7 [cs].\nLanguage: racket"});
        h.frame(doc);
        target.render();
        reset_peak();
        state.counters["before_mb"] = peak_resident_mb();
        for (int i = 0; i < kPictures; ++i) {
            auto piece = nv::racket_ui::decode_output_image(h.gui().images(), printed[i], i);
            if (!piece) {
                state.SkipWithError("a picture did not decode");
                return;
            }
            doc.push_transcript(nv::transcript::Value{{nv::transcript::ImagePiece{piece->image, piece->width,
                                                                                  piece->height}}});
            h.frame(doc);
            target.render();
        }
        state.counters["printing_peak_mb"] = peak_resident_mb();
        reset_peak();
        double slowest = 0;
        auto scroll = [&](float notches, int frames) {
            for (int f = 0; f < frames; ++f) {
                const auto t0 = Clock::now();
                h.frame(doc, notches);
                target.render();
                slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        };
        // The pictures stand about 2,900 points tall each in the view: 200
        // frames of 420 points cover them all.
        scroll(10, 200);
        scroll(-10, 200);
        state.counters["scrolling_peak_mb"] = peak_resident_mb();
        state.counters["slowest_scroll_frame_ms"] = slowest;
    }
}
BENCHMARK(BM_TwentyFivePicturesMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
