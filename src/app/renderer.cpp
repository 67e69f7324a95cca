/*
 * Picks the graphics back-end for a start and moves along Default, DirectX 12, OpenGL, Software
 * when one fails. A start takes its choice from the environment or the saved file and leaves a
 * marker in the configuration folder. The marker goes once enough frames are drawn, so a start
 * that still finds it moves the saved choice one step on. A window start that reports its failure
 * takes another path: the next choice is saved and a copy of the program is started with it. The
 * choice in use and the adapter text sit in process-wide cells that keep their first value.
 */
#include "app/renderer.h"

#include <atomic>
#include <fmt/format.h>
#include <mutex>
#include <system_error>

#include <filesystem>

#include "platform/file_safety.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/self_exec.h"
#include "util/utf8.h"

namespace nv {

namespace fs = std::filesystem;

namespace renderer {

namespace {
// Indexed by the numeric value of RendererChoice, as is kLabels, so both must follow the order of
// the enum. These names are also what the renderer file and NORVALEN_RENDERER hold: after renaming
// one, files already saved with it would read as Default.
constexpr std::string_view kNames[] = {"default", "dx12", "opengl", "software"};
constexpr std::string_view kLabels[] = {"Automatic", "DirectX 12", "OpenGL", "Software (CPU)"};

// Set-once cells without locks on the read side: a flag published after the
// value is written.
std::atomic<int> g_in_use{-1};
// The string behind it is neither changed nor freed once stored, so the view adapter_description
// returns stays valid until the process ends.
std::atomic<const std::string*> g_adapter{nullptr};
std::once_flag g_adapter_once;
}  // namespace

std::optional<RendererChoice> parse(std::string_view text) {
    // Plain comparisons depend on no locale and are defined for negative chars, which std::isspace
    // is not.
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && ws(text.front())) text.remove_prefix(1);
    while (!text.empty() && ws(text.back())) text.remove_suffix(1);
    // The bound is the length of kNames; a fifth choice needs it raised, or its name would not be
    // found.
    for (int i = 0; i < 4; ++i)
        if (text == kNames[i]) return static_cast<RendererChoice>(i);
    return std::nullopt;
}

std::string_view name(RendererChoice c) { return kNames[static_cast<int>(c)]; }
std::string_view label(RendererChoice c) { return kLabels[static_cast<int>(c)]; }

// Relies on consecutive enum values: Dx12 (1) gives OpenGl (2). Software (3) ends the order and
// gives none, which tells fall_back_renderer to stop.
std::optional<RendererChoice> next(RendererChoice c) {
    if (c == RendererChoice::Software) return std::nullopt;
    return static_cast<RendererChoice>(static_cast<int>(c) + 1);
}

void set_in_use(RendererChoice c) {
    int expected = -1;
    // Succeeds only while the cell still holds -1: with Dx12 stored first, a later OpenGl leaves
    // the 1 in place.
    g_in_use.compare_exchange_strong(expected, static_cast<int>(c));
}

std::optional<RendererChoice> in_use() {
    int v = g_in_use.load();
    if (v < 0) return std::nullopt;
    return static_cast<RendererChoice>(v);
}

void set_adapter_description(std::string text) {
    std::call_once(g_adapter_once, [&] { g_adapter.store(new std::string(std::move(text))); });
}

std::string_view adapter_description() {
    const std::string* s = g_adapter.load();
    return s ? std::string_view(*s) : std::string_view();
}

}  // namespace renderer

namespace {

fs::path in_dir(const std::string& dir, std::string_view name) { return fs::path(dir) / std::string(name); }

// Through a temporary file renamed into place: opening whatever stands at the
// name (a FIFO) for writing could wait for ever.
void touch(const fs::path& p) { (void)file_safety::write_atomic(p.string(), ""); }

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// The saved choice, or the read error: a file that is there but cannot be
// read (a FIFO, a folder, far too large) counts as "default" and is not
// written over, since writing could wait on it or replace what it is.
IoResult<RendererChoice> read_saved_choice(const std::string& dir) {
    auto text = platform::read_config_file(in_dir(dir, renderer::kRendererFile).string());
    // A missing file comes back as an error too; choose_renderer tells it from an unreadable one
    // with not_found().
    if (!text) return std::unexpected(text.error());
    if (!utf8::valid(*text)) return RendererChoice::Default;
    // The choice is on the first line, the second being kComment. Without a newline find gives
    // npos and the whole text is taken.
    std::string first = text->substr(0, text->find('\n'));
    return renderer::parse(first).value_or(RendererChoice::Default);
}

}  // namespace

namespace main {

Status write_renderer_file(const std::string& dir, RendererChoice c) {
    const std::string text = fmt::format("{}\n{}\n", renderer::name(c), renderer::kComment);
    if (!file_safety::write_atomic(in_dir(dir, renderer::kRendererFile).string(), text))
        return fail("cannot write the renderer file");
    return {};
}

RendererChoice saved_renderer_choice(const std::string& dir) {
    return read_saved_choice(dir).value_or(RendererChoice::Default);
}

// An unset variable and an unknown name both fall through to the saved choice. Unlike
// choose_renderer, this neither looks at the marker nor writes anything.
RendererChoice effective_renderer_choice(const std::string& dir) {
    if (auto v = platform::env_text("NORVALEN_RENDERER"))
        if (auto c = renderer::parse(*v)) return *c;
    return saved_renderer_choice(dir);
}

Status save_renderer_choice(const std::string& dir, RendererChoice c) {
    // Default is stored as the absence of the file. Removing a file that is not there sets no
    // error, so saving Default twice succeeds.
    if (c == RendererChoice::Default) {
        std::error_code ec;
        fs::remove(in_dir(dir, renderer::kRendererFile), ec);
        if (ec) return fail("cannot delete the renderer file: " + ec.message());
        return {};
    }
    return write_renderer_file(dir, c);
}

RendererChoice choose_renderer(const std::string& dir) {
    std::optional<RendererChoice> override_choice;
    if (auto v = platform::env_text("NORVALEN_RENDERER")) override_choice = renderer::parse(*v);

    std::error_code ec;
    fs::create_directories(dir, ec);

    // The legacy marker becomes a saved Dx12 only when there is no renderer file, so an existing
    // choice wins; the marker is removed in both cases.
    if (fs::exists(in_dir(dir, renderer::kLegacyMarker), ec)) {
        remove_quietly(in_dir(dir, renderer::kLegacyMarker));
        if (!fs::exists(in_dir(dir, renderer::kRendererFile), ec))
            (void)write_renderer_file(dir, RendererChoice::Dx12);
    }

    RendererChoice choice;
    // An override skips the marker test, so a leftover marker moves nothing on, and the copy
    // started by fall_back_renderer keeps the choice it was handed.
    if (override_choice) {
        choice = *override_choice;
    } else {
        auto read = read_saved_choice(dir);
        // A missing file may be created below. After any other read error the step on holds for
        // this start alone and the file is left as it is.
        const bool unreadable = !read && !read.error().not_found();
        RendererChoice saved = read.value_or(RendererChoice::Default);
        // Software has no successor, so it must be tested first: next(saved) below would be empty
        // and could not be dereferenced.
        if (saved == RendererChoice::Software) {
            choice = saved;
        } else if (fs::exists(in_dir(dir, renderer::kStartingMarker), ec)) {
            // With no file and a marker left behind, saved is Default, so Dx12 is chosen and
            // saved; if that start leaves its marker as well, the following one goes on to OpenGl.
            choice = *renderer::next(saved);
            if (!unreadable) (void)write_renderer_file(dir, choice);
        } else {
            choice = saved;
        }
    }
    // Has to come after the test above, which must see only a marker left by an earlier start.
    touch(in_dir(dir, renderer::kStartingMarker));
    renderer::set_in_use(choice);
    return choice;
}

bool fall_back_renderer(const std::string& dir, RendererChoice failed, const std::vector<std::string>& args) {
    auto nxt = renderer::next(failed);
    if (!nxt) return false;
    (void)write_renderer_file(dir, *nxt);
    // If the copy below cannot be started, a marker left here would make the next start go one
    // step past the choice just saved.
    remove_quietly(in_dir(dir, renderer::kStartingMarker));
    // The choice is handed over in the environment as well, so the copy uses it even when the file
    // could not be written.
    return platform::start_self(args, {{"NORVALEN_RENDERER", std::string(renderer::name(*nxt))}}).has_value();
}

std::optional<GpuSetup> gpu_backend_options(RendererChoice c) {
    switch (c) {
        case RendererChoice::Default: return std::nullopt;
        case RendererChoice::Dx12: return GpuSetup{{GraphicsApi::Dx12}, false};
        case RendererChoice::OpenGl: return GpuSetup{{GraphicsApi::OpenGl}, false};
        case RendererChoice::Software: return GpuSetup{{}, true};
    }
    return std::nullopt;
}

Result<AdapterInfo> select_adapter(const GpuSetup& setup, const std::vector<AdapterInfo>& adapters) {
    if (adapters.empty()) return fail("no graphics adapter found");
    // The first adapter whose being a CPU matches prefer_cpu wins, so list order decides among
    // equals. Failing that, the first OpenGL adapter is taken, then the first of the list: with
    // prefer_cpu set, a Vulkan GPU followed by an OpenGL GPU gives the second.
    for (const auto& a : adapters)
        if ((a.kind == AdapterKind::Cpu) == setup.prefer_cpu) return a;
    for (const auto& a : adapters)
        if (a.api == GraphicsApi::OpenGl) return a;
    return adapters.front();
}

}  // namespace main

namespace app {

// The window runs logic once a frame, so count 3 comes exactly once per run;
// keying on the count rather than a process-wide flag keeps every App (and
// every test) to its own run.
void clear_renderer_marker(const std::string& dir, uint64_t completed_frames) {
    if (completed_frames != 3) return;
    remove_quietly(in_dir(dir, renderer::kStartingMarker));
}

void remove_renderer_marker(const std::string& dir) { remove_quietly(in_dir(dir, renderer::kStartingMarker)); }

std::string adapter_text(const AdapterInfo& info) {
    std::string_view kind = info.kind == AdapterKind::Cpu             ? "CPU"
                            : info.kind == AdapterKind::IntegratedGpu ? "integrated GPU"
                                                                      : "GPU";
    std::string_view api = info.api == GraphicsApi::Vulkan   ? "Vulkan"
                           : info.api == GraphicsApi::Metal  ? "Metal"
                           : info.api == GraphicsApi::Dx12   ? "DirectX 12"
                           : info.api == GraphicsApi::OpenGl ? "OpenGL"
                                                             : "an unknown API";
    return info.name + " through " + std::string(api) + " (" + std::string(kind) + ")";
}

void describe_adapter(const AdapterInfo& info) { renderer::set_adapter_description(adapter_text(info)); }

}  // namespace app

}  // namespace nv
