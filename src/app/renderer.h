#pragma once

// Which graphics back-end draws the window, and the fallback along a fixed
// order when a start fails. The working choice is kept in the configuration
// folder; a "starting" marker tells a start that crashed or hung in its first
// frames from one that got going.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace nv {

enum class RendererChoice : uint8_t { Default = 0, Dx12 = 1, OpenGl = 2, Software = 3 };

namespace renderer {
// Surrounding white space ignored; names are case-sensitive.
std::optional<RendererChoice> parse(std::string_view text);
std::string_view name(RendererChoice c);
std::string_view label(RendererChoice c);
std::optional<RendererChoice> next(RendererChoice c);

inline constexpr std::string_view kRendererFile = "renderer";
inline constexpr std::string_view kStartingMarker = "starting";
inline constexpr std::string_view kLegacyMarker = "software-rendering";
inline constexpr std::string_view kComment =
    "# Norvalen's renderer on this machine (the default failed). Delete this file to try the default again.";

// The two process-wide set-once cells read by crash reports on any thread:
// the first store wins, later stores are dropped.
void set_in_use(RendererChoice c);
std::optional<RendererChoice> in_use();
void set_adapter_description(std::string text);
// Empty while none was stored.
std::string_view adapter_description();
}  // namespace renderer

enum class AdapterKind : uint8_t { Cpu, IntegratedGpu, DiscreteGpu, VirtualGpu, Other };
enum class GraphicsApi : uint8_t { Vulkan, Metal, Dx12, OpenGl, Other };

struct AdapterInfo {
    std::string name;
    AdapterKind kind = AdapterKind::Other;
    GraphicsApi api = GraphicsApi::Other;
};

// Back-end set and adapter preference of a choice; none for "default".
struct GpuSetup {
    std::vector<GraphicsApi> backends;  // empty: every back-end available
    bool prefer_cpu = false;
};

namespace main {
// The renderer for this start (NORVALEN_RENDERER, else the saved choice moved
// one step on when the last start left its marker); writes the marker and
// fills the in-use cell.
RendererChoice choose_renderer(const std::string& config_dir);
// After a failed window start: saves the next choice, removes the marker and
// starts a copy of the program with it. True when the copy was started.
bool fall_back_renderer(const std::string& config_dir, RendererChoice failed,
                        const std::vector<std::string>& args);
Status write_renderer_file(const std::string& config_dir, RendererChoice c);
RendererChoice saved_renderer_choice(const std::string& config_dir);
RendererChoice effective_renderer_choice(const std::string& config_dir);
Status save_renderer_choice(const std::string& config_dir, RendererChoice c);
std::optional<GpuSetup> gpu_backend_options(RendererChoice c);
// The adapter to use among those found, or "no graphics adapter found".
Result<AdapterInfo> select_adapter(const GpuSetup& setup, const std::vector<AdapterInfo>& adapters);
}  // namespace main

namespace app {
// Deletes the marker during the fourth frame (count 3) only: later frames
// leave the folder alone.
void clear_renderer_marker(const std::string& config_dir, uint64_t completed_frames);
// Removes the marker now (the process ends before its fourth frame on
// purpose, so the next start must not count it as a failed one).
void remove_renderer_marker(const std::string& config_dir);
// "<name> through <API> (<kind>)"; stored in the adapter cell.
std::string adapter_text(const AdapterInfo& info);
void describe_adapter(const AdapterInfo& info);
}  // namespace app

}  // namespace nv
