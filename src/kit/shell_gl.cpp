/*
 * Draws ImGui frames into an SDL window through an OpenGL context it creates itself, and copies a
 * frame out when a capture is asked for. init makes the context current and starts ImGui's SDL2
 * and OpenGL3 back-ends; each frame then runs new_frame followed by render, which ends in the
 * buffer swap. Flags set during init tell shutdown how far the setup got, so a start that failed
 * half-way can be torn down.
 */
#include <GL/gl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cstdint>

#include "kit/fonts.h"
#include "kit/shell_backend.h"

namespace nv::kit::detail {

namespace {

class OpenGlBackend final : public RenderBackend {
public:
    uint32_t window_flags() const override { return SDL_WINDOW_OPENGL; }

    Status init(SDL_Window* window, const WindowOptions& options) override {
        window_ = window;
        ctx_ = SDL_GL_CreateContext(window);
        if (!ctx_) return fail(std::string("could not create an OpenGL context: ") + SDL_GetError());
        SDL_GL_MakeCurrent(window, ctx_);
        SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
        // glGetString may return null, which std::string must not be built from; it becomes an
        // empty string.
        auto str = [](GLenum e) {
            const auto* s = reinterpret_cast<const char*>(glGetString(e));
            return std::string(s ? s : "");
        };
        info_.adapter_name = str(GL_RENDERER);
        info_.driver_name = str(GL_VENDOR);
        info_.driver_info = str(GL_VERSION);
        info_.api = "OpenGL";
        // These are Mesa's CPU rasterisers, reported as kind 0. OpenGL does not tell integrated
        // from discrete, so other adapters get 4.
        bool cpu = info_.adapter_name.find("llvmpipe") != std::string::npos ||
                   info_.adapter_name.find("softpipe") != std::string::npos;
        info_.device_kind = cpu ? 0 : 4;
        info_.surface_format = "RGBA8";
        if (!ImGui_ImplSDL2_InitForOpenGL(window, ctx_)) return fail("could not set up SDL input for OpenGL");
        sdl_ok_ = true;
        if (!ImGui_ImplOpenGL3_Init("#version 150")) return fail("could not set up the OpenGL renderer");
        gl_ok_ = true;
        GLint max_size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
        max_texture_ = static_cast<std::uint32_t>(std::max(0, max_size));
        return {};
    }
    GpuInfo info() const override { return info_; }
    void new_frame() override {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    }
    void render(ImDrawData* data, Rgba clear, CapturedFrame* capture) override {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        glViewport(0, 0, w, h);
        Rgba c = unmultiply(clear);
        glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(data);
        // Read back before the swap: the back buffer's contents are undefined after it.
        if (capture) {
            capture->width = w;
            capture->height = h;
            std::vector<uint8_t> flipped(static_cast<size_t>(w) * h * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
            capture->rgba.resize(flipped.size());
            size_t row = static_cast<size_t>(w) * 4;
            // OpenGL returns the bottom row first. With h = 3, output rows 0, 1, 2 come from rows
            // 2, 1, 0.
            for (int y = 0; y < h; ++y)
                std::copy_n(flipped.data() + (h - 1 - y) * row, row, capture->rgba.data() + y * row);
        }
        SDL_GL_SwapWindow(window_);
    }
    void reload_fonts() override {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    void* upload_image(const DecodedImage& original) override {
        // A picture beyond the device's texture size is drawn from a smaller
        // copy, stretched back to its size.
        const auto fitted = fit_image(original, max_texture_, max_texture_);
        // May refer into `fitted`, which therefore has to outlive the upload.
        const DecodedImage& image = fitted ? *fitted : original;
        GLuint tex = 0;
        glGenTextures(1, &tex);
        if (!tex) return nullptr;
        // The caller's texture binding is saved here and put back after the upload.
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, tex);
        // The default minifying filter needs mipmaps; with only level 0 uploaded, the texture
        // would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Clears errors left by earlier calls, so the check below sees only what the upload
        // raised.
        while (glGetError() != GL_NO_ERROR) {
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                     0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
        // Out of memory: no texture rather than one that samples nothing.
        const bool made = glGetError() == GL_NO_ERROR;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        if (!made) {
            glDeleteTextures(1, &tex);
            return nullptr;
        }
        // The texture's name itself travels in the pointer: name 7 becomes address 7.
        // glGenTextures does not hand out 0, so null stays free to mean failure.
        return reinterpret_cast<void*>(static_cast<intptr_t>(tex));
    }
    void release_image(void* texture) override {
        GLuint tex = static_cast<GLuint>(reinterpret_cast<intptr_t>(texture));
        // After shutdown the context is gone, so there is nothing left to delete.
        if (tex && ctx_) glDeleteTextures(1, &tex);
    }
    void shutdown() override {
        // The renderer deletes its GL objects while the context still exists, so the context goes
        // last.
        if (gl_ok_) ImGui_ImplOpenGL3_Shutdown();
        if (sdl_ok_) ImGui_ImplSDL2_Shutdown();
        if (ctx_) SDL_GL_DeleteContext(ctx_);
        // Cleared so that the destructor's second call does nothing.
        gl_ok_ = sdl_ok_ = false;
        ctx_ = nullptr;
    }
    ~OpenGlBackend() override { shutdown(); }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext ctx_ = nullptr;
    std::uint32_t max_texture_ = 0;  // 0: not known
    GpuInfo info_;
    bool sdl_ok_ = false, gl_ok_ = false;
};

}  // namespace

std::unique_ptr<RenderBackend> make_opengl_backend() { return std::make_unique<OpenGlBackend>(); }

}  // namespace nv::kit::detail
