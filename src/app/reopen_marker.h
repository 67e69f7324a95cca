#pragma once

// The mark a start leaves while it reopens the last session's documents. A
// start that finds it knows the last one ended during that reopening (a
// file that crashes the program would otherwise crash every start) and
// reopens only the projects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nv::app {

inline constexpr std::string_view kReopenMarker = "reopening";
inline constexpr std::string_view kReopenCrashNotice =
    "Norvalen closed unexpectedly while reopening files last time; they were not reopened.";

// Whether the marker is in the configuration folder.
bool reopen_marker_left(const std::string& config_dir);
// Writes the marker (and its folder); false when it cannot be written.
bool write_reopen_marker(const std::string& config_dir);
// Seconds the restored documents are drawn before the marker goes: a crash
// while drawing one of them (not only while reading it) must stop the loop.
inline constexpr double kReopenSettleSeconds = 3.0;

// Removes the marker once the window has drawn for kReopenSettleSeconds
// (and at least four frames), or at a normal end of the run.
class ReopenMarkerWatch {
public:
    // Called every frame; the seconds until the next frame should come when
    // the marker is still waiting, else none.
    std::optional<double> frame(const std::string& config_dir, std::uint64_t completed_frames, double now);
    // The run ends normally: the marker goes now.
    void finish(const std::string& config_dir);
    bool done() const { return done_; }

private:
    std::optional<double> first_drawn_;
    bool done_ = false;
};

}  // namespace nv::app
