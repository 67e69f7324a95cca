/*
 * Keeps a marker file in the configuration folder while reopened documents are still unproven.
 * ReopenMarkerWatch removes it after enough time and frames or at a normal end; if neither came,
 * reopen_marker_left finds it.
 */
#include "app/reopen_marker.h"

#include <algorithm>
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

std::optional<double> ReopenMarkerWatch::frame(const std::string& config_dir, std::uint64_t completed_frames,
                                               double now) {
    if (done_ || completed_frames < 1) return std::nullopt;
    // Counted from the first call with a completed frame, so loading time before it is not
    // included.
    if (!first_drawn_) first_drawn_ = now;
    const double left = *first_drawn_ + kReopenSettleSeconds - now;
    // One second after the first drawn frame, left is 2 and the answer 2.01, just past the
    // deadline. With the time up but fewer than four frames done it is 0.01.
    if (left > 0 || completed_frames < 4) return std::max(left, 0.0) + 0.01;
    finish(config_dir);
    return std::nullopt;
}

void ReopenMarkerWatch::finish(const std::string& config_dir) {
    if (done_) return;
    done_ = true;
    if (!config_dir.empty()) std::remove(marker_path(config_dir).c_str());
}

}  // namespace nv::app
