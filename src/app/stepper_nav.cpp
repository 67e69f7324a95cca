/*
 * Computes what the stepper and macro panels show from their states, and moves the current
 * position within them. Positions are zero-based and shown from one. The stepper's list can still
 * grow while it runs, so its position is clamped against the present count before use; the
 * count_finish flag must be the same in the calls for one view, or the positions disagree.
 */
#include "app/stepper_nav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/open_document.h"
#include "app/runner_events.h"

namespace nv::racket_ui {

namespace {

constexpr std::uint8_t kStepperMark = 1;

float code_size(float buffer_font_size) {
    // std::clamp would pass NaN through, so a size that is not finite becomes 16 first, which
    // gives round(12.8) = 13.
    const float size = std::clamp(std::isfinite(buffer_font_size) ? buffer_font_size : 16.0f, 8.0f, 48.0f);
    return std::round(size * 0.8f);
}

}  // namespace

bool has_step_error(const StepperState& s) {
    return std::ranges::any_of(
        s.steps, [](const StepperState::Record& r) { return std::holds_alternative<stepper_event::StepError>(r); });
}

bool finished_cleanly(const StepperState& s) { return s.finished && !s.error && !has_step_error(s); }

std::size_t stepper_positions(const StepperState& s, bool count_finish) {
    // With three steps and a clean finish this is 4 when the finish is counted, and index 3 is
    // then the finish page, which has no entry in `steps`.
    return s.steps.size() + (count_finish && finished_cleanly(s) ? 1 : 0);
}

std::string stepper_counter(const StepperState& s, bool count_finish) {
    const std::size_t n = stepper_positions(s, count_finish);
    if (n == 0) return s.finished ? "No steps" : "Starting…";
    // The "+" tells that more steps may follow: index 2 of 12 while unfinished reads "Step 3 of
    // 12+".
    return fmt::format("Step {} of {}{}", std::min(s.current, n - 1) + 1, n, s.finished ? "" : "+");
}

void stepper_more(StepperState& s) {
    if (s.process) (void)s.process->send_stepper_command(StepperCommand{stepper_command::More{}});
}

void move_step(OpenDocument& doc, StepMove move, bool count_finish) {
    if (!doc.racket.stepper) return;
    StepperState& s = *doc.racket.stepper;
    const std::size_t n = stepper_positions(s, count_finish);
    // The stored position may lie beyond the count, for instance on a finish page that is no
    // longer counted, so it is pulled back before the move.
    s.current = n == 0 ? 0 : std::min(s.current, n - 1);
    if (n > 0) {
        switch (move) {
            case StepMove::First: s.current = 0; break;
            case StepMove::Back: s.current = s.current == 0 ? 0 : s.current - 1; break;
            case StepMove::Forward: s.current = std::min(s.current + 1, n - 1); break;
            case StepMove::Last: s.current = n - 1; break;
        }
    }
    // Also true with no positions at all. Clearing `paused` before sending keeps a repeated key
    // press from asking for a second batch.
    if (s.current + 1 >= n && s.paused) {
        s.paused = false;
        stepper_more(s);
    }
    highlight_stepper_step(doc);
}

bool finish_below_step(const StepperState& s, bool count_finish) {
    // Adding one to `current` rather than subtracting from size() avoids unsigned wraparound when
    // there are no steps.
    return !count_finish && finished_cleanly(s) && s.current + 1 == s.steps.size();
}

bool error_below_step(const StepperState& s) { return s.error && s.current + 1 == s.steps.size(); }

float stepper_font_size(float buffer_font_size) { return std::max(11.0f, code_size(buffer_font_size)); }
float macro_font_size(float buffer_font_size) { return code_size(buffer_font_size); }

bool side_by_side(float width, bool after_only) { return width > 760 && !after_only; }
// The 36 points between the columns come off first: a width of 800 leaves 382 for each.
float step_column_width(float width, bool side) { return side ? (width - 36) / 2 : width; }

float step_image_width(std::uint32_t w, std::uint32_t h, float line_height) {
    // Keeps the picture's proportions at the line's height, a zero height counting as 1. On a 20
    // point line, 40 x 20 draws 40 wide, and the limits are 8 and 160.
    const float scaled = static_cast<float>(w) * line_height / static_cast<float>(h == 0 ? 1 : h);
    return std::clamp(scaled, 0.4f * line_height, 8.0f * line_height);
}

float step_preview_scale(std::uint32_t w, std::uint32_t h) {
    const std::uint32_t longer = std::max(w, h);
    // A 640 x 480 picture gets 0.5; 100 x 50 would get 3.2 and is held at 2.
    return longer == 0 ? 2.0f : std::min(320.0f / static_cast<float>(longer), 2.0f);
}

void macro_move(MacroState& m, int delta) {
    if (m.steps.empty()) return;
    // Only the sign of `delta` counts, so a larger value still moves one step, and zero leaves the
    // index alone.
    if (delta < 0) m.index = m.index == 0 ? 0 : m.index - 1;
    else if (delta > 0) m.index = std::min(m.index + 1, m.steps.size() - 1);
}

std::string macro_header(const MacroState& m) {
    if (m.steps.empty()) return {};
    const std::size_t i = std::min(m.index, m.steps.size() - 1);
    return fmt::format("Step {} of {}  ·  {}", i + 1, m.steps.size(), m.steps[i].name);
}

std::string stepper_trace_line(const OpenDocument& doc, bool count_finish) {
    if (!doc.racket.stepper) return "stepper panel: start";
    const auto mark = std::ranges::find(doc.editor.marks, kStepperMark, &Mark::kind);
    return fmt::format("stepper panel: {} | {}", stepper_counter(*doc.racket.stepper, count_finish),
                       mark == doc.editor.marks.end() ? std::string("no mark")
                                                      : fmt::format("mark {}..{}", mark->start, mark->end));
}

std::string macro_trace_line(const OpenDocument& doc) {
    const auto& m = doc.racket.macro_state;
    if (!m) return "macro panel: start";
    // Tested before the empty list, so that a load in progress is not reported as having no steps.
    if (m->loading) return "macro panel: loading";
    if (m->steps.empty()) return "macro panel: No macro steps";
    return "macro panel: " + macro_header(*m);
}

void trace_on_change(std::string& last, const std::string& line) {
    if (line == last) return;
    // Remembered even when tracing is off, so the environment is looked up only when the line
    // changes.
    last = line;
    if (!std::getenv("NORVALEN_TRACE")) return;
    const std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

}  // namespace nv::racket_ui
