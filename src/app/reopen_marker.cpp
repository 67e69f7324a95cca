#include "app/reopen_marker.h"

#include <cstdio>

#include "platform/file_safety.h"
#include "platform/fs.h"

namespace nv::app {

namespace {
std::string marker_path(const std::string& dir) { return platform::join(dir, std::string(kReopenMarker)); }
}  // namespace

bool reopen_marker_left(const std::string& config_dir) {
    return !config_dir.empty() && platform::exists(marker_path(config_dir));
}

bool write_reopen_marker(const std::string& config_dir) {
    if (config_dir.empty() || !platform::create_dirs(config_dir)) return false;
    return file_safety::write_atomic(marker_path(config_dir), "").has_value();
}

void clear_reopen_marker(const std::string& config_dir, std::uint64_t completed_frames) {
    if (completed_frames < 1 || completed_frames > 2 || config_dir.empty()) return;
    std::remove(marker_path(config_dir).c_str());
}

}  // namespace nv::app
