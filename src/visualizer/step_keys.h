#pragma once

// The Visualizer panel's step keys: the arrow keys move one step, with
// Shift they follow the program's calls (over, back, out), and Space plays
// or pauses. The handler turns one frame's key presses into a move; the
// panel applies it.

#include <cstdint>
#include <optional>

#include "visualizer/recording.h"

namespace nv::visualizer {

// The keys pressed at least once in this frame, and whether Shift is down.
struct StepKeys {
    bool right = false;
    bool left = false;
    bool up = false;
    bool space = false;
    bool shift = false;
};

// Fills `target` (a step to jump to) or `move` (+1 or -1) from the keys and
// flips `playing` on Space; leaves each slot alone when its keys are absent.
void handle_keys(const StepKeys& keys, const VizRecording& recording, std::uint64_t current, bool& playing,
                 std::optional<std::uint64_t>& target, std::optional<int>& move);

}  // namespace nv::visualizer
