#pragma once

// The mark a start leaves while it reopens the last session's documents. A
// start that finds it knows the last one ended during that reopening (a
// file that crashes the program would otherwise crash every start) and
// reopens only the projects.

#include <cstdint>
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
// Removes the marker once the first frame is done (count 1 and 2: later
// frames leave the folder alone).
void clear_reopen_marker(const std::string& config_dir, std::uint64_t completed_frames);

}  // namespace nv::app
