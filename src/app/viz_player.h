#pragma once

// What the Visualizer panel's player decides, without a window: which
// toolbar controls fit, the step counter, the speed cycle, the timeline's
// depth histogram and the step under the pointer, playback, the step
// requests of buttons and keys, the jump to the caret's line, the divider's
// limits, the step kind label and the zoom cell's text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/racket_state.h"
#include "editor/buffer.h"
#include "theme/theme.h"

namespace nv::racket_ui {

// The left group's optional buttons by toolbar width, and its width with
// the 8 points that follow it.
struct VizLeftGroup {
    bool first_last = false;  // first and last step
    bool over_out = false;    // step over and step out
    float width = 0;
};
VizLeftGroup viz_left_group(float toolbar_width);

// The right group, laid out leftwards from `right`: each element shows
// while the width still free between `x0` and its right edge allows it.
struct VizRightGroup {
    bool record_again = false, fit = false, jump = false, speed = false;
    float left = 0;  // left edge of the shown elements (`right` when none)
};
inline constexpr float kVizIconButton = 30, kVizToolbarGap = 2;
VizRightGroup viz_right_group(float x0, float right, float speed_label_width, float speed_button_width);

// "Step 12 of 340+" and "12/340+".
std::string viz_counter_text(std::uint64_t current, std::uint64_t n, bool finished);
std::string viz_counter_short(std::uint64_t current, std::uint64_t n, bool finished);

std::string_view viz_speed_label(float speed);
// The speed a click on the speed button sets.
float viz_next_speed(float speed);

// One bar of the timeline's depth histogram.
struct VizTimelineBar {
    float x0 = 0, x1 = 0, top = 0;
    bool played = false;  // its centre lies at or left of the playhead
};
float viz_max_depth(const std::vector<std::uint64_t>& depths);
std::vector<VizTimelineBar> viz_timeline_bars(const std::vector<std::uint64_t>& depths, float left, float width,
                                              float bottom, float playhead_x);
float viz_playhead_x(std::uint64_t current, std::uint64_t n, float left, float width);
// The step nearest to x along a track of n steps.
std::uint64_t viz_timeline_step(float x, float left, float width, std::uint64_t n);
// "Step 4: 2 calls deep".
std::string viz_timeline_tooltip(std::uint64_t step, std::uint64_t depth);

// What the buttons and keys asked for in one frame.
enum class VizMove { First, Last, Delta };
struct VizRequests {
    std::optional<std::uint64_t> jump;
    std::optional<VizMove> move;
    int delta = 0;
    bool record_again = false;
    bool jump_to_line = false;
    bool fit = false;
    bool speed = false;
};

// Play toggled by a button or Space: starting at the last step plays from
// step 0.
void viz_toggle_play(VizState& viz);
// Advances playback when its interval has passed; stops at the last step
// of a finished recording. Returns the delay after which to repaint, none
// while not playing.
std::optional<double> viz_playback_tick(VizState& viz, double now);
// A jump, then a move; each stops playback and stays inside the recording.
void viz_apply_requests(VizState& viz, const VizRequests& requests);
// The next step (after the current one, wrapping, the current one last)
// whose position lies on the caret's line; when found it becomes current
// and playback stops. Positions are clamped to the document's length.
bool viz_jump_to_line(VizState& viz, const Buffer& buffer);

// The explanation pane's height kept within [90, max(H − 200, 90)].
float viz_clamp_explain_height(float height, float panel_height);

struct VizKindLabel {
    std::string_view text;
    Color color;
};
VizKindLabel viz_kind_label(std::string_view kind, const Theme& theme);

// "100%".
std::string viz_zoom_text(float zoom);

// The visualized program's process ended or exited, as `statement` says
// ("Program exited with code 7.", "Program killed."): its recording ends
// and states it, unless the recording had ended with its program before.
void viz_run_ended(RacketDocState& r, std::string statement);
// An error of the visualized program while its definitions run; the first
// is kept for the panel.
void viz_run_failed(RacketDocState& r, const std::string& message);
// The program failed before a step of its own: the recording holds only its
// failed end, and the panel shows the error itself, as for a read error.
bool viz_stopped_before_first_step(const VizState& viz);

}  // namespace nv::racket_ui
