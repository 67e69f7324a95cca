#include "kit/shell.h"

#include <imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "kit/clipboard.h"
#include "kit/display.h"
#include "kit/image_codec.h"
#include "kit/layout_file.h"
#include "kit/shell_backend.h"
#include "kit/window_geometry.h"
#include "platform/folders.h"
#include "platform/window_move.h"

// The X11 handles of the window (its Xlib macros are not used here).
#include <SDL_syswm.h>
#undef Status
#undef None
#undef Bool
#undef True
#undef False

namespace nv::kit {

namespace detail {

Result<std::unique_ptr<RenderBackend>> make_backend(Backend b) {
    switch (b) {
        case Backend::Vulkan: return make_vulkan_backend();
        case Backend::OpenGl: return make_opengl_backend();
        case Backend::Software: return make_software_backend();
        case Backend::Direct3D12: break;
    }
    return fail("Direct3D 12 is not available on this system");
}

}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

Shell* g_current = nullptr;

// Connections to a named display tried before it counts as unavailable.
constexpr int kDisplayAttempts = 4;

Modifiers mods_of(uint16_t m) {
    Modifiers out;
    out.alt = m & KMOD_ALT;
    out.ctrl = m & KMOD_CTRL;
    out.shift = m & KMOD_SHIFT;
    out.command = out.ctrl;
    return out;
}

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

class ShellImpl final : public Shell {
public:
    ShellImpl(const WindowOptions& o, FontDefinitions fonts) : options_(o), gui_(std::move(fonts)) {}

    ~ShellImpl() override {
        cursors_.release();
        // Textures go while their renderer still exists.
        gui_.images().set_renderer({}, {});
        if (backend_) backend_->shutdown();
        backend_.reset();
        if (imgui_) ImGui::DestroyContext(imgui_);
        // The system clipboard goes with the video subsystem.
        clipboard::set_picture_waker({});
        if (replaced_clipboard_) clipboard::install(std::move(*replaced_clipboard_));
        if (window_) SDL_DestroyWindow(window_);
        if (sdl_) SDL_Quit();
        if (g_current == this) g_current = nullptr;
    }

    Status start() {
        auto be = detail::make_backend(options_.backend);
        if (!be) return fail(be.error());
        backend_ = std::move(*be);

        // The application id names the window to the desktop (X11 WM_CLASS,
        // the Wayland app id), which groups and pins it by its .desktop entry.
        const std::string& app_id = options_.app_id.empty() ? options_.title : options_.app_id;
        SDL_SetHint(SDL_HINT_APP_NAME, app_id.c_str());
        SDL_setenv("SDL_VIDEO_X11_WMCLASS", app_id.c_str(), 0);
        SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", app_id.c_str(), 0);
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // SDL falls back to drivers that draw nowhere when there is no
        // display; without an explicit request for one, that is no display.
        // A display that is named but refused the connection is asked again
        // a few times: a busy X server can turn a client away for a moment.
        const bool display_named = !unnamed_display();
        for (int attempt = 1;; ++attempt) {
            if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0)
                return fail(std::string(kNoDisplay) + SDL_GetError());
            sdl_ = true;
            const char* drv = SDL_GetCurrentVideoDriver();
            const bool nowhere = drv && (std::strcmp(drv, "offscreen") == 0 || std::strcmp(drv, "dummy") == 0) &&
                                 std::getenv("SDL_VIDEODRIVER") == nullptr;
            if (!nowhere) break;
            if (!display_named || attempt == kDisplayAttempts)
                return fail(std::string(kNoDisplay) +
                            (display_named ? "the display refused every connection" : "no display is available"));
            SDL_Quit();
            sdl_ = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        wake_event_ = SDL_RegisterEvents(1);

        if (options_.backend == Backend::OpenGl) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        }
        uint32_t flags = backend_->window_flags() | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (options_.keep_below) flags |= SDL_WINDOW_SKIP_TASKBAR;
        // Where the last normal run left the window, put onto a display that
        // exists now; else centred at the default size.
        int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = options_.width, h = options_.height;
        if (auto g = stored_geometry()) {
            x = g->x, y = g->y, w = g->width, h = g->height;
            if (g->maximized) flags |= SDL_WINDOW_MAXIMIZED;
        }
        window_ = SDL_CreateWindow(options_.title.c_str(), x, y, w, h, flags | SDL_WINDOW_HIDDEN);
        if (!window_) return fail(std::string("could not create the window: ") + SDL_GetError());
        normal_geometry_ = current_geometry();
        // Drags of files over the window come as XDND client messages,
        // which SDL hands on only as window-manager events.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);

        SDL_SetWindowMinimumSize(window_, options_.min_width, options_.min_height);
        if (!options_.icon_rgba.empty()) {
            SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
                options_.icon_rgba.data(), options_.icon_width, options_.icon_height, 32, options_.icon_width * 4,
                SDL_PIXELFORMAT_ABGR8888);
            if (icon) {
                SDL_SetWindowIcon(window_, icon);
                SDL_FreeSurface(icon);
            }
        }

        IMGUI_CHECKVERSION();
        imgui_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        // ImGui's own file reading would wait forever on a FIFO of that name.
        io.IniFilename = nullptr;
        if (auto refused = layout_.load()) notices_.push_back(std::move(*refused));
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
        // The kit sets the pointer shape itself, once per frame.
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        gui_.fonts().font("proportional", 14.0f);
        gui_.fonts().rebuild_if_needed();

        if (auto st = backend_->init(window_, options_); !st) return st;
        replaced_clipboard_ = clipboard::install(clipboard::system_backend());
        clipboard::connect(io);
        clipboard::set_picture_waker([r = &gui_.repaint()] { r->request(); });
        if (options_.backend == Backend::Vulkan) {
            // The Vulkan renderer draws only the atlas texture: pictures go
            // into the atlas, keyed by their image id.
            gui_.images().set_keyed_renderer(
                [f = &gui_.fonts()](ImageId id, const DecodedImage& img) { return f->place_image(id, img); },
                [f = &gui_.fonts()](ImageTexture t) { f->release_image(t); });
        } else {
            gui_.images().set_renderer([b = backend_.get()](const DecodedImage& img) { return b->upload_image(img); },
                                       [b = backend_.get()](ImageTexture t) { b->release_image(t); });
        }
        io.FontDefault = gui_.fonts().font("proportional", 14.0f);

        gui_.repaint().set_waker([ev = wake_event_] {
            SDL_Event e{};
            e.type = ev;
            SDL_PushEvent(&e);
        });
        if (options_.activate) {
            SDL_ShowWindow(window_);
        } else {
            SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
            SDL_ShowWindow(window_);
        }
        // SDL writes the window's state as it maps it: the level goes on after.
        if (options_.keep_below) {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11)
                (void)platform::keep_window_below(info.info.x11.display, info.info.x11.window);
        }
        g_current = this;
        start_ = Clock::now();
        return {};
    }

    // Returns the app's exit status, read just before the app is destroyed.
    int run(const AppFactory& create_app) {
        ShellCreation creation{&gui_, backend_->info(), std::move(notices_)};
        app_ = create_app(creation);
        if (!app_) return 0;
        auto next_save = Clock::now() + std::chrono::seconds(30);
        gui_.repaint().request();
        bool deferred_pending = false;
        while (!quit_) {
            // Sleep until an event or the earliest repaint deadline.
            bool frame_due = deferred_pending;
            std::vector<std::string> causes;
            if (deferred_pending) causes.emplace_back("held input");
            SDL_Event e;
            if (!frame_due) {
                auto deadline = std::min(gui_.repaint().deadline(), next_save);
                auto now = Clock::now();
                int timeout = deadline <= now ? 0
                              : static_cast<int>(std::min<int64_t>(
                                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1,
                                    1000 * 60 * 60));
                if (SDL_WaitEventTimeout(&e, timeout)) take(e);
            }
            while (SDL_PollEvent(&e)) take(e);
            if (drag_changed_) {
                drag_changed_ = false;
                frame_due = true;
                causes.emplace_back("files dragged");
            }
            auto now = Clock::now();
            if (now >= next_save) {
                app_->on_save();
                next_save = now + std::chrono::seconds(30);
            }
            bool input = false;
            deferred_pending = feed_events(input, causes);
            if (quit_) break;
            const bool asked = gui_.repaint().take_due(now);
            if (asked) causes.emplace_back("repaint requested");
            frame_due = frame_due || input || asked || continuous_;
            if (frame_due) {
                gui_.set_repaint_causes(std::move(causes));
                frame();
            }
        }
        store_geometry();
        layout_.save(true);
        app_->on_save();
        app_->on_exit();
        const int code = app_->exit_code();
        app_.reset();
        return code;
    }

    void capture_next_frame(std::function<void(CapturedFrame)> done) override {
        captures_.push_back(std::move(done));
        gui_.repaint().request();
    }
    void quit() override { quit_ = true; }
    uint64_t completed_frames() const override { return frames_; }

private:
    // Feeds queued SDL events to ImGui and the kit's list. ImGui keeps only
    // per-frame state, so a second transition of the same key or button is
    // held for the next frame. Returns true when events were held.
    bool feed_events(bool& input, std::vector<std::string>& causes) {
        std::set<int> keys_seen, buttons_seen;
        auto cause = [&](const char* c) {
            if (std::find(causes.begin(), causes.end(), c) == causes.end()) causes.emplace_back(c);
        };
        size_t i = 0;
        for (; i < queue_.size(); ++i) {
            const SDL_Event& e = queue_[i];
            if (e.type == wake_event_) continue;
            if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
                if (!keys_seen.insert(e.key.keysym.scancode).second) break;
            }
            if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
                if (!buttons_seen.insert(e.button.button).second) break;
            }
            if (e.type == SDL_QUIT ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                if (app_->on_close_requested()) quit_ = true;
                input = true;
                cause("close requested");
                continue;
            }
            cause(cause_of(e));
            if (e.type == SDL_WINDOWEVENT) note_window_event(e.window.event);
            ImGui_ImplSDL2_ProcessEvent(&e);
            translate(e);
            input = true;
        }
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(i));
        return !queue_.empty();
    }

    // Window-manager events are read at once (their message lives only until
    // the next poll); everything else is queued for the frame.
    void take(const SDL_Event& e) {
        if (e.type != SDL_SYSWMEVENT) {
            queue_.push_back(e);
            return;
        }
        if (!e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
        if (auto drag = platform::xdnd_drag_state(&e.syswm.msg->msg.x11.event)) {
            const int files = *drag == platform::DragOver::entered ? 1 : 0;
            if (files != gui_.hovered_files()) {
                gui_.set_hovered_files(files);
                drag_changed_ = true;
            }
        }
    }

    static const char* cause_of(const SDL_Event& e) {
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: return "key";
            case SDL_TEXTINPUT:
            case SDL_TEXTEDITING: return "text input";
            case SDL_MOUSEMOTION: return "pointer moved";
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: return "pointer button";
            case SDL_MOUSEWHEEL: return "wheel";
            case SDL_WINDOWEVENT: return "window event";
            case SDL_DROPFILE:
            case SDL_DROPTEXT:
            case SDL_DROPBEGIN:
            case SDL_DROPCOMPLETE: return "files dropped";
            case SDL_CLIPBOARDUPDATE: return "clipboard changed";
            default: return "system event";
        }
    }

    // The size and position the window has while neither maximised nor
    // full-screen, kept for the next start.
    WindowGeometry current_geometry() const {
        WindowGeometry g;
        SDL_GetWindowPosition(window_, &g.x, &g.y);
        SDL_GetWindowSize(window_, &g.width, &g.height);
        return g;
    }
    void note_window_event(uint8_t event) {
        if (event != SDL_WINDOWEVENT_MOVED && event != SDL_WINDOWEVENT_RESIZED &&
            event != SDL_WINDOWEVENT_SIZE_CHANGED && event != SDL_WINDOWEVENT_RESTORED)
            return;
        const Uint32 f = SDL_GetWindowFlags(window_);
        if (f & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))
            return;
        normal_geometry_ = current_geometry();
    }
    std::optional<WindowGeometry> stored_geometry() const {
        if (!options_.persist_geometry) return std::nullopt;
        auto g = load_window_geometry(options_.geometry_path);
        if (!g) return std::nullopt;
        std::vector<DisplayBounds> displays;
        for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
            SDL_Rect r{};
            if (SDL_GetDisplayUsableBounds(i, &r) == 0 || SDL_GetDisplayBounds(i, &r) == 0)
                displays.push_back({r.x, r.y, r.w, r.h});
        }
        return place_on_displays(*g, displays, options_.min_width, options_.min_height);
    }
    void store_geometry() {
        if (!options_.persist_geometry || !window_) return;
        WindowGeometry g = normal_geometry_;
        g.maximized = SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED;
        if (g.width > 0 && g.height > 0) (void)store_window_geometry(options_.geometry_path, g);
    }

    void translate(const SDL_Event& e) {
        auto& ev = gui_.events();
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                KeyEvent k{e.key.keysym.sym, mods_of(e.key.keysym.mod), e.type == SDL_KEYDOWN, e.key.repeat != 0};
                switch (clipboard_action(k)) {
                    case ClipboardAction::Copy: ev.push(CopyEvent{}); break;
                    case ClipboardAction::Cut: ev.push(CutEvent{}); break;
                    case ClipboardAction::Paste: clipboard::paste(ev); break;
                    case ClipboardAction::None: ev.push(k);
                }
                break;
            }
            case SDL_TEXTINPUT: ev.push(TextEvent{e.text.text}); break;
            case SDL_MOUSEMOTION:
                ev.push(PointerMoveEvent{ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y))});
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
                ev.push(PointerButtonEvent{ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y)), b,
                                           e.type == SDL_MOUSEBUTTONDOWN, e.button.clicks,
                                           mods_of(static_cast<uint16_t>(SDL_GetModState()))});
                break;
            }
            case SDL_DROPCOMPLETE: gui_.set_hovered_files(0); break;
            case SDL_DROPFILE:
                if (e.drop.file) {
                    gui_.dropped_files().emplace_back(e.drop.file);
                    SDL_free(e.drop.file);
                }
                break;
            case SDL_MOUSEWHEEL:
                ev.push(WheelEvent{ImVec2(e.wheel.preciseX, e.wheel.preciseY),
                                   mods_of(static_cast<uint16_t>(SDL_GetModState()))});
                break;
            default: break;
        }
    }

    // The window's state for this frame's views.
    void sync_window_state() {
        const Uint32 flags = SDL_GetWindowFlags(window_);
        WindowControl& w = gui_.window();
        w.maximized = flags & SDL_WINDOW_MAXIMIZED;
        w.fullscreen = flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP);
        w.start_move = false;
        w.set_maximized.reset();
    }

    // The title bar keeps the system frame: a drag hands the move to the
    // window manager, a double click toggles the maximised state.
    void apply_window_requests() {
        WindowControl& w = gui_.window();
        if (w.start_move) {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11)
                (void)platform::start_window_move(info.info.x11.display, info.info.x11.window);
        }
        if (w.set_maximized) {
            if (*w.set_maximized) SDL_MaximizeWindow(window_);
            else SDL_RestoreWindow(window_);
        }
        w.start_move = false;
        w.set_maximized.reset();
    }

    void frame() {
        double cpu0 = cpu_seconds();
        if (gui_.fonts().rebuild_if_needed()) {
            // The rebuild freed every ImFont: point ImGui at the new body font.
            ImGui::GetIO().FontDefault =
                gui_.fonts().font(gui_.text_styles().body.family, gui_.text_styles().body.size);
            backend_->reload_fonts();
            gui_.labels().clear();  // laid out with the stand-in sizes
        }
        // Monotonic even after a recording ran its own clock ahead.
        double t = std::max(std::chrono::duration<double>(Clock::now() - start_).count(), gui_.time());
        gui_.set_time(t);
        backend_->new_frame();
        // Synthetic input added by the last frame's raw-input hook.
        if (gui_.events().synthetic().apply(ImGui::GetIO())) gui_.repaint().request();
        // A picture pasted in an earlier frame, read from the clipboard since.
        if (auto picture = clipboard::take_picture()) gui_.events().push(std::move(*picture));
        ImGui::NewFrame();
        FrameInfo info{frames_, t, last_cpu_};
        gui_.apply_focus_request();
        app_->raw_input(info);
        info.time = gui_.time();  // the hook may run a synthetic clock
        app_->logic(info);
        sync_window_state();
        app_->ui(info);
        apply_window_requests();
        cursors_.apply(gui_.cursor().take());
        ImGui::Render();
        if (options_.backend == Backend::Vulkan) gui_.fonts().resolve_images(ImGui::GetDrawData());
        CapturedFrame captured;
        // Requests made while this frame ran get this frame.
        auto waiting = std::move(captures_);
        captures_.clear();
        backend_->render(ImGui::GetDrawData(), app_->clear_color(), waiting.empty() ? nullptr : &captured);
        // The renderer holds the atlas's pixels now (and the software one its
        // filtered copies): the toolkit's own alpha and RGBA copies, 10 MB for
        // an empty window, go until the next build makes them again.
        ImGui::GetIO().Fonts->ClearTexData();
        layout_.save();
        ++frames_;
        gui_.events().clear();
        gui_.next_frame();
        if (!waiting.empty() && captured.width <= 0) {
            // The renderer skipped this frame (a swapchain being rebuilt):
            // the requests wait for the next one.
            waiting.insert(waiting.end(), std::make_move_iterator(captures_.begin()),
                           std::make_move_iterator(captures_.end()));
            captures_ = std::move(waiting);
            gui_.repaint().request();
        } else {
            for (size_t i = 0; i < waiting.size(); ++i)
                waiting[i](i + 1 == waiting.size() ? std::move(captured) : captured);
        }
        // A new font size needs one more frame with the rebuilt atlas; the
        // first frames settle the layout.
        if (gui_.fonts().needs_rebuild() || frames_ < 4) gui_.repaint().request();
        last_cpu_ = cpu_seconds() - cpu0;
    }

    WindowOptions options_;
    LayoutFile layout_{options_.ini_path};
    std::vector<std::string> notices_;
    GuiContext gui_;
    std::unique_ptr<detail::RenderBackend> backend_;
    std::unique_ptr<ShellApp> app_;
    SDL_Window* window_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    CursorSet cursors_;
    std::optional<clipboard::Backend> replaced_clipboard_;
    bool sdl_ = false, quit_ = false, continuous_ = false, drag_changed_ = false;
    WindowGeometry normal_geometry_;
    uint32_t wake_event_ = 0;
    std::vector<SDL_Event> queue_;
    std::vector<std::function<void(CapturedFrame)>> captures_;
    uint64_t frames_ = 0;
    double last_cpu_ = 0.0;
    Clock::time_point start_;
};

}  // namespace

std::optional<std::string> unnamed_display() {
    auto named = [](const char* var) {
        auto v = platform::env_text(var);
        return v && !v->empty();
    };
    if (named("DISPLAY") || named("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER")) return std::nullopt;
    return std::string(kNoDisplay) + "DISPLAY and WAYLAND_DISPLAY are not set";
}

Shell* Shell::current() { return g_current; }

Result<int> run_shell(const WindowOptions& options, FontDefinitions fonts, const AppFactory& create_app) {
    ShellImpl shell(options, std::move(fonts));
    if (auto st = shell.start(); !st) return fail(st.error());
    return shell.run(create_app);
}

void show_error_box(const std::string& title, const std::string& text) {
    // Needs no window and no initialised video; fails quietly without a display.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

namespace {

Status write_frame(const std::string& path, const CapturedFrame& frame, image_codec::Format format) {
    if (frame.width <= 0 || frame.height <= 0 || frame.rgba.size() < static_cast<size_t>(frame.width) * frame.height * 4)
        return fail("no frame was captured");
    const auto width = static_cast<std::uint32_t>(frame.width), height = static_cast<std::uint32_t>(frame.height);
    auto bytes = image_codec::encode(width, height, std::span(frame.rgba).first(std::size_t(width) * height * 4), format);
    if (!bytes) return fail("could not write " + path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!out.flush()) return fail("could not write " + path);
    return {};
}

}  // namespace

Status write_png(const std::string& path, const CapturedFrame& frame) {
    return write_frame(path, frame, image_codec::Format::Png);
}

Status write_image(const std::string& path, const CapturedFrame& frame) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == ".png") return write_frame(path, frame, image_codec::Format::Png);
    if (ext == ".bmp") return write_frame(path, frame, image_codec::Format::Bmp);
    if (ext == ".tga") return write_frame(path, frame, image_codec::Format::Tga);
    if (ext == ".jpg" || ext == ".jpeg") return write_frame(path, frame, image_codec::Format::Jpeg);
    return fail("the image format could not be guessed from the path " + path);
}

}  // namespace nv::kit
