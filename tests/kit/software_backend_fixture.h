#pragma once

// The program's software back end (NORVALEN_RENDERER=software) on a window
// of SDL's dummy video driver: draw lists go through the same clipping,
// atlas copies and SDL software renderer as on screen, and the pixels are
// read back. Needs the ImGui context to exist first.

#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <memory>

#include "kit/shell_backend.h"

namespace nv::kit::testing {

class SoftwareBackendTarget {
public:
    SoftwareBackendTarget(int width, int height) : width_(width), height_(height) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        video_ = true;
        window_ = SDL_CreateWindow("software", 0, 0, width, height, SDL_WINDOW_HIDDEN);
        if (!window_) return;
        backend_ = detail::make_software_backend();
        ok_ = backend_->init(window_, WindowOptions{}).has_value();
        if (ok_) backend_->new_frame();  // uploads the atlas
    }
    ~SoftwareBackendTarget() {
        backend_.reset();
        if (window_) SDL_DestroyWindow(window_);
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SoftwareBackendTarget(const SoftwareBackendTarget&) = delete;
    SoftwareBackendTarget& operator=(const SoftwareBackendTarget&) = delete;

    bool ok() const { return ok_; }
    detail::RenderBackend& backend() { return *backend_; }

    // The atlas was built again: the back end uploads it afresh.
    void reload_fonts() {
        backend_->reload_fonts();
        backend_->new_frame();
    }

    // Draws one list (its own copy) over black; straight RGBA of the window.
    CapturedFrame draw(const ImDrawList& list) {
        ImDrawList* copy = list.CloneOutput();
        ImDrawData data;
        data.Valid = true;
        data.CmdLists = &copy;
        data.CmdListsCount = 1;
        data.TotalVtxCount = copy->VtxBuffer.Size;
        data.TotalIdxCount = copy->IdxBuffer.Size;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = ImVec2(float(width_), float(height_));
        data.FramebufferScale = ImVec2(1, 1);
        CapturedFrame frame;
        backend_->render(&data, Rgba{0, 0, 0, 255}, &frame);
        IM_DELETE(copy);
        return frame;
    }

    static std::uint32_t pixel(const CapturedFrame& f, int x, int y) {
        const std::uint8_t* p = &f.rgba[(std::size_t(y) * f.width + x) * 4];
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }

private:
    int width_, height_;
    bool video_ = false, ok_ = false;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<detail::RenderBackend> backend_;
};

}  // namespace nv::kit::testing
