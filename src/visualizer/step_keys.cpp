/*
 * Turns one frame's keys into a jump target or a single step by plain assignment, so the order of
 * the tests decides which key wins.
 */
#include "visualizer/step_keys.h"

namespace nv::visualizer {

void handle_keys(const StepKeys& keys, const VizRecording& recording, std::uint64_t current, bool& playing,
                 std::optional<std::uint64_t>& target, std::optional<int>& move) {
    if (keys.shift) {
        // Later rows win: back over over, out over both.
        if (keys.right) target = recording.step_over_target(current);
        if (keys.left) target = recording.step_back_target(current);
        if (keys.up) target = recording.step_out_target(current);
    } else {
        if (keys.right) move = 1;
        // With both arrows down, left wins and the move is -1.
        if (keys.left) move = -1;
    }
    if (keys.space) playing = !playing;
}

}  // namespace nv::visualizer
