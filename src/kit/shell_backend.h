#pragma once

// The renderers behind the window shell (internal to the shell).

#include <SDL.h>
#include <imgui.h>

#include <memory>

#include "kit/image_cache.h"
#include "kit/shell.h"

namespace nv::kit::detail {

class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual uint32_t window_flags() const = 0;
    // Called once the window exists; sets up the device and ImGui's back-end.
    virtual Status init(SDL_Window* window, const WindowOptions& options) = 0;
    virtual GpuInfo info() const = 0;
    virtual void new_frame() = 0;
    // Renders and presents; fills `capture` first when it is not null.
    virtual void render(ImDrawData* data, Rgba clear, CapturedFrame* capture) = 0;
    // Uploads the font atlas again after it was rebuilt, freeing the old
    // texture.
    virtual void reload_fonts() = 0;
    // A texture of straight-alpha RGBA pixels for ImGui draw commands, or
    // null when the renderer cannot make one.
    virtual void* upload_image(const DecodedImage& image) = 0;
    virtual void release_image(void* texture) = 0;
    virtual void shutdown() = 0;
};

Result<std::unique_ptr<RenderBackend>> make_backend(Backend b);

std::unique_ptr<RenderBackend> make_vulkan_backend();
std::unique_ptr<RenderBackend> make_opengl_backend();
std::unique_ptr<RenderBackend> make_software_backend();

}  // namespace nv::kit::detail
