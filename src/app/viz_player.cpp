/*
 * Holds the arithmetic and state changes behind the Visualizer's controls: which toolbar buttons
 * fit, the timeline's bars and playhead, playback, and how a run's end or failure reaches the
 * recording. The layout functions take plain numbers and return values, while the others change
 * the VizState passed in. Steps are counted from zero inside and from one in the texts shown.
 * Moving by request or to a line also stops playback, so that the next tick does not carry the
 * user off the chosen step.
 */
#include "app/viz_player.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "visualizer/recording.h"

namespace nv::racket_ui {

VizLeftGroup viz_left_group(float toolbar_width) {
    VizLeftGroup g;
    g.first_last = toolbar_width >= 340;
    g.over_out = toolbar_width >= 520;
    // Three buttons are there at any width. A toolbar of 400 adds first and last, giving five
    // buttons and four gaps; from 520 on there are seven buttons, six gaps and 4 extra.
    const int buttons = 3 + (g.first_last ? 2 : 0) + (g.over_out ? 2 : 0);
    g.width = static_cast<float>(buttons) * kVizIconButton + static_cast<float>(buttons - 1) * kVizToolbarGap +
              (g.over_out ? 4.0f : 0.0f) + 8.0f;
    return g;
}

// Fills from the right edge towards x0. An element that does not fit leaves the edge where it was,
// and left ends at the last element placed, or at right when none fits.
VizRightGroup viz_right_group(float x0, float right, float speed_label_width, float speed_button_width) {
    VizRightGroup g;
    float edge = right;
    // Each element takes its width and the gap before the next one.
    auto place = [&](bool& shown, float needed, float width) {
        if (edge - x0 < needed) return;
        shown = true;
        g.left = edge - width;
        edge -= width + kVizToolbarGap;
    };
    g.left = right;
    place(g.record_again, 32, kVizIconButton);
    place(g.fit, 32, kVizIconButton);
    place(g.jump, 80, kVizIconButton);
    place(g.speed, speed_label_width + 90, speed_button_width);
    return g;
}

std::string viz_counter_text(std::uint64_t current, std::uint64_t n, bool finished) {
    return fmt::format("Step {} of {}{}", current + 1, n, finished ? "" : "+");
}

std::string viz_counter_short(std::uint64_t current, std::uint64_t n, bool finished) {
    return fmt::format("{}/{}{}", current + 1, n, finished ? "" : "+");
}

std::string_view viz_speed_label(float speed) {
    if (speed < 1.5f) return "1×";
    if (speed < 3.0f) return "2×";
    if (speed < 6.0f) return "4×";
    return "8×";
}

// Each returned speed falls inside the next label's band: 1 leads to 2.5 (2×), then 5 (4×), 10
// (8×) and back to 1. Changing a band in viz_speed_label can break this cycle.
float viz_next_speed(float speed) {
    const std::string_view label = viz_speed_label(speed);
    if (label == "1×") return 2.5f;
    if (label == "2×") return 5.0f;
    if (label == "4×") return 10.0f;
    return 1.0f;
}

// The floor of 1 keeps the bar height from dividing by zero when all depths are 0.
float viz_max_depth(const std::vector<std::uint64_t>& depths) {
    const auto top = depths.empty() ? 0 : *std::ranges::max_element(depths);
    return top == 0 ? 1.0f : static_cast<float>(top);
}

// Uses about one column per pixel and draws the deepest step in each, so a short deep call stays
// visible. With 10 steps in 4 columns, column 1 covers steps 2 to 4. With more columns than steps,
// neighbouring columns repeat a step.
std::vector<VizTimelineBar> viz_timeline_bars(const std::vector<std::uint64_t>& depths, float left, float width,
                                              float bottom, float playhead_x) {
    std::vector<VizTimelineBar> bars;
    const std::uint64_t n = depths.size();
    if (n < 2 || !(width > 0)) return bars;
    const float maxd = viz_max_depth(depths);
    const std::uint64_t c = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::floor(width)), 2);
    const float bw = width / static_cast<float>(c);
    for (std::uint64_t i = 0; i < c; ++i) {
        const std::uint64_t from = i * n / c;
        const std::uint64_t lo = std::min(from, n - 1);
        const std::uint64_t hi = std::min(std::max((i + 1) * n / c, from + 1), n);
        std::uint64_t d = 0;
        for (std::uint64_t s = lo; s < hi; ++s) d = std::max(d, depths[s]);
        if (d == 0) continue;
        const float x0 = left + static_cast<float>(i) * bw;
        // Half a pixel of overlap covers the seam to the next bar.
        const float x1 = left + static_cast<float>(i + 1) * bw + 0.5f;
        bars.push_back({x0, x1, (bottom - 2) - 18.0f * static_cast<float>(d) / maxd, x0 + bw * 0.5f <= playhead_x});
    }
    return bars;
}

float viz_playhead_x(std::uint64_t current, std::uint64_t n, float left, float width) {
    if (n < 2) return left + width;
    return left + width * static_cast<float>(current) / static_cast<float>(n - 1);
}

// The inverse of viz_playhead_x, rounded to the nearest step: with 5 steps over a width of 100, an
// offset of 60 gives 2.4 and so step 2. Positions outside the bar go to the first or last step.
std::uint64_t viz_timeline_step(float x, float left, float width, std::uint64_t n) {
    if (n < 2 || !(width > 0)) return 0;
    const float t = std::clamp((x - left) / width, 0.0f, 1.0f);
    return static_cast<std::uint64_t>(std::lround(t * static_cast<float>(n - 1)));
}

std::string viz_timeline_tooltip(std::uint64_t step, std::uint64_t depth) {
    return fmt::format("Step {}: {} call{} deep", step + 1, depth, depth == 1 ? "" : "s");
}

void viz_toggle_play(VizState& viz) {
    viz.playing = !viz.playing;
    // Starting at the last step replays from the beginning.
    if (viz.playing && viz.current + 1 >= viz.recording.steps.size()) viz.current = 0;
}

// Returns the seconds until the next look, half an interval, or none once playback stops. At speed
// 2.5 a step lasts 0.4 s and the wait is 0.2 s. A late frame still advances one step, since
// last_advance becomes now.
std::optional<double> viz_playback_tick(VizState& viz, double now) {
    if (!viz.playing) return std::nullopt;
    const double interval = 1.0 / std::max(viz.speed, 0.01f);
    if (now - viz.last_advance >= interval) {
        viz.last_advance = now;
        const std::uint64_t n = viz.recording.steps.size();
        if (viz.current + 1 < n) ++viz.current;
        // A recording still growing keeps playback waiting at its end.
        else if (viz.recording.finished) viz.playing = false;
    }
    if (!viz.playing) return std::nullopt;
    return interval / 2;
}

// The jump goes first, so a move in the same request starts from its target.
void viz_apply_requests(VizState& viz, const VizRequests& requests) {
    const std::uint64_t n = viz.recording.steps.size();
    const std::uint64_t last = n == 0 ? 0 : n - 1;
    if (requests.jump) {
        viz.playing = false;
        viz.current = std::min(*requests.jump, last);
    }
    if (requests.move) {
        viz.playing = false;
        switch (*requests.move) {
            case VizMove::First: viz.current = 0; break;
            case VizMove::Last: viz.current = last; break;
            case VizMove::Delta: {
                // Signed arithmetic lets a step back past the start clamp to 0 instead of
                // wrapping: from 2, a delta of -5 gives 0.
                const auto moved = static_cast<std::int64_t>(viz.current) + requests.delta;
                viz.current = static_cast<std::uint64_t>(std::clamp<std::int64_t>(moved, 0, static_cast<std::int64_t>(last)));
                break;
            }
        }
    }
}

bool viz_jump_to_line(VizState& viz, const Buffer& buffer) {
    const auto& steps = viz.recording.steps;
    const std::uint64_t n = steps.size();
    if (n == 0) return false;
    const std::uint64_t len = buffer.len_chars();
    const std::uint64_t line = buffer.char_to_line(std::min(buffer.selection.head(), len));
    // The search starts after the current step and wraps round to it last, so repeated calls visit
    // each step on the line in turn. With 4 steps and current 2 the order is 3, 0, 1, 2.
    for (std::uint64_t k = 1; k <= n; ++k) {
        const std::uint64_t i = (viz.current + k) % n;
        if (steps[i].pos && buffer.char_to_line(std::min(*steps[i].pos, len)) == line) {
            viz.current = i;
            viz.playing = false;
            return true;
        }
    }
    return false;
}

float viz_clamp_explain_height(float height, float panel_height) {
    // The upper limit is kept at 90 or more, because std::clamp needs its bounds in order.
    const float top = std::max(panel_height - 200, 90.0f);
    if (!std::isfinite(height)) return 170.0f > top ? top : 170.0f;
    return std::clamp(height, 90.0f, top);
}

VizKindLabel viz_kind_label(std::string_view kind, const Theme& theme) {
    if (kind == "set") return {"SET!", theme.warning};
    if (kind == "call") return {"CALL", theme.syntax.function.color};
    if (kind == "return") return {"RETURN", theme.success};
    if (kind == "define") return {"DEFINE", theme.syntax.variable.color};
    if (kind == "question") return {"QUESTION", theme.syntax.keyword.color};
    // Any other kind, "end" included, gets this label.
    return {"DONE", theme.text_muted};
}

std::string viz_zoom_text(float zoom) { return fmt::format("{:.0f}%", zoom * 100); }

namespace {

bool visualized(const RacketDocState& r) { return r.viz && r.instrument == Instrument::visualize; }

}  // namespace

// A recording that already has an ending keeps it, so the first statement stands.
void viz_run_ended(RacketDocState& r, std::string statement) {
    if (!visualized(r)) return;
    visualizer::VizRecording& recording = r.viz->recording;
    // An exit is followed by its process's end; a recording that finished
    // before its REPL ended says how the program finished.
    if (recording.ending || (recording.finished && !r.definitions_running)) return;
    visualizer::end_recording(recording, std::move(statement));
}

// Keeps the first error, and ignores failures outside a run of the definitions.
void viz_run_failed(RacketDocState& r, const std::string& message) {
    if (visualized(r) && r.definitions_running && !r.viz->error) r.viz->error = message;
}

// True when the error left nothing but a failed "end" step, so there is no program step to show.
bool viz_stopped_before_first_step(const VizState& viz) {
    const auto& steps = viz.recording.steps;
    return viz.error && steps.size() == 1 && steps[0].kind == "end" && steps[0].failed.value_or(false);
}

}  // namespace nv::racket_ui
