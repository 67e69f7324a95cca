#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "kit/draw_clip.h"
#include "kit/fonts.h"
#include "kit/shell_backend.h"

namespace nv::kit::detail {

namespace {

class SoftwareBackend final : public RenderBackend {
public:
    uint32_t window_flags() const override { return 0; }

    Status init(SDL_Window* window, const WindowOptions&) override {
        // The window's pixels go to the display as they are. Left to itself,
        // SDL on X11 first opens an OpenGL context to see whether OpenGL
        // could present them faster, loading a whole OpenGL driver (with
        // Mesa's, its compiler: some 65 MB resident) into the one renderer
        // that is there for machines where OpenGL fails.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return fail(std::string("could not create the software renderer: ") + SDL_GetError());
        SDL_RendererInfo ri{};
        SDL_GetRendererInfo(renderer_, &ri);
        auto side = [](int reported) {
            return reported > 0 ? std::min(static_cast<std::uint32_t>(reported), kSoftwareTextureSide)
                                : kSoftwareTextureSide;
        };
        max_texture_ = {side(ri.max_texture_width), side(ri.max_texture_height)};
        info_.adapter_name = std::string("SDL ") + (ri.name ? ri.name : "software");
        info_.device_kind = 0;
        info_.api = "SDL software";
        info_.driver_name = "SDL";
        SDL_version v;
        SDL_GetVersion(&v);
        info_.driver_info = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
        info_.surface_format = "ARGB8888";
        if (!ImGui_ImplSDL2_InitForSDLRenderer(window)) return fail("could not set up SDL input");
        sdl_ok_ = true;
        if (!ImGui_ImplSDLRenderer_Init(renderer_)) return fail("could not set up the software renderer");
        r_ok_ = true;
        return {};
    }
    GpuInfo info() const override { return info_; }
    void new_frame() override {
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    }
    void render(ImDrawData* data, Rgba clear, CapturedFrame* capture) override {
        Rgba c = unmultiply(clear);
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
        SDL_RenderClear(renderer_);
        if (data) {
            // SDL's rasteriser overflows on vertices far outside the target
            // and on large triangles far into a texture, and it samples
            // without filtering: text drawn below its baked size comes from
            // the filtered copies of the atlas.
            clip_draw_data(*data, 256.0f, [](ImTextureID id) {
                int w = 0, h = 0;
                if (!id || SDL_QueryTexture(static_cast<SDL_Texture*>(id), nullptr, nullptr, &w, &h) != 0)
                    return ImVec2(0, 0);
                return ImVec2(static_cast<float>(w), static_cast<float>(h));
            });
            refresh_levels();
            ImFontAtlas* atlas = ImGui::GetIO().Fonts;
            for (int n = 0; n < data->CmdListsCount; ++n)
                use_filtered_atlas(*data->CmdLists[n], atlas->TexID, levels_,
                                   ImVec2(static_cast<float>(atlas->TexWidth), static_cast<float>(atlas->TexHeight)));
        }
        ImGui_ImplSDLRenderer_RenderDrawData(data);
        if (capture) {
            int w = 0, h = 0;
            SDL_GetRendererOutputSize(renderer_, &w, &h);
            capture->width = w;
            capture->height = h;
            capture->rgba.resize(static_cast<size_t>(w) * h * 4);
            SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, capture->rgba.data(), w * 4);
        }
        SDL_RenderPresent(renderer_);
    }
    void reload_fonts() override {
        drop_levels();
        ImGui_ImplSDLRenderer_DestroyFontsTexture();
        ImGui_ImplSDLRenderer_CreateFontsTexture();
    }
    void* upload_image(const DecodedImage& original) override {
        // A picture beyond what the renderer copies right is drawn from a
        // smaller copy, stretched back to its size.
        const auto fitted = fit_image(original, max_texture_.first, max_texture_.second);
        const DecodedImage& image = fitted ? *fitted : original;
        SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                           static_cast<int>(image.width), static_cast<int>(image.height));
        if (!t) return nullptr;
        SDL_UpdateTexture(t, nullptr, image.rgba.data(), static_cast<int>(image.width * 4));
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    }
    void release_image(void* texture) override {
        if (texture && renderer_) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture));
    }
    void shutdown() override {
        drop_levels();
        if (r_ok_) ImGui_ImplSDLRenderer_Shutdown();
        if (sdl_ok_) ImGui_ImplSDL2_Shutdown();
        if (renderer_) SDL_DestroyRenderer(renderer_);
        r_ok_ = sdl_ok_ = false;
        renderer_ = nullptr;
    }
    ~SoftwareBackend() override { shutdown(); }

private:
    // Half- and quarter-size copies of the current atlas texture.
    void refresh_levels() {
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        if (!atlas->TexID || (levels_for_ == atlas->TexID && !levels_.empty())) return;
        drop_levels();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
        if (!pixels || w <= 0 || h <= 0) return;
        const DecodedImage full{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(w) * h * 4)};
        for (const DecodedImage& level : filtered_atlas_levels(full)) {
            void* t = upload_image(level);
            if (!t) break;
            levels_.push_back(t);
        }
        levels_for_ = atlas->TexID;
    }
    void drop_levels() {
        for (void* t : levels_) release_image(t);
        levels_.clear();
        levels_for_ = nullptr;
    }

    std::vector<ImTextureID> levels_;
    ImTextureID levels_for_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::pair<std::uint32_t, std::uint32_t> max_texture_{kSoftwareTextureSide, kSoftwareTextureSide};
    GpuInfo info_;
    bool sdl_ok_ = false, r_ok_ = false;
};

}  // namespace

std::unique_ptr<RenderBackend> make_software_backend() { return std::make_unique<SoftwareBackend>(); }

}  // namespace nv::kit::detail
