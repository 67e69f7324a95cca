#pragma once

// What the Stepper and Macros panels show and how they page, without a
// window: the positions a stepper offers (its steps, and a finish page when
// that is counted), the counter, moving between positions (asking a paused
// stepper for more at the last one), the sizes the step views use, and the
// trace lines that follow what the panels show.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/racket_state.h"

namespace nv {
struct OpenDocument;
}

namespace nv::racket_ui {

// One of the steps failed.
bool has_step_error(const StepperState& s);
// "All of the definitions have been successfully evaluated." may be said:
// the stepper finished with no error and no failed step (the tests still
// step after a failure, so it need not be the last).
bool finished_cleanly(const StepperState& s);
// The received steps, plus the finish page when `count_finish` is on and
// the stepper finished cleanly.
std::size_t stepper_positions(const StepperState& s, bool count_finish);
// "Step 3 of 12+", "No steps", "Starting…".
std::string stepper_counter(const StepperState& s, bool count_finish);

enum class StepMove { First, Back, Forward, Last };
// Moves the document's stepper and shows the new step in the editor. At
// the last position of a paused stepper, asks it for the next batch.
void move_step(OpenDocument& doc, StepMove move, bool count_finish);
// Sends "more"; a failed send is dropped.
void stepper_more(StepperState& s);
// The step view says the finish sentence under the shown step: the finish
// is not a page of its own, and the last step of a clean finish is shown.
bool finish_below_step(const StepperState& s, bool count_finish);
// The stepper's error goes under the shown step: it is the last one.
bool error_below_step(const StepperState& s);

// Code sizes: the buffer font size clamped to 8..48, times 0.8, rounded;
// the stepper's at least 11.
float stepper_font_size(float buffer_font_size);
float macro_font_size(float buffer_font_size);
// Before and after side by side, and the width of each column.
bool side_by_side(float width, bool after_only);
float step_column_width(float width, bool side);
// The drawn width of a w x h picture on a line of `line_height` points.
float step_image_width(std::uint32_t w, std::uint32_t h, float line_height);
// The enlargement of a w x h picture in its hover preview: at most twice
// its size, its longer side at most 320 points.
float step_preview_scale(std::uint32_t w, std::uint32_t h);

// Macros: one step back or forward, staying inside the list.
void macro_move(MacroState& m, int delta);
// "Step 2 of 5  ·  swap!".
std::string macro_header(const MacroState& m);

// The trace lines of the two panels for a document.
std::string stepper_trace_line(const OpenDocument& doc, bool count_finish);
std::string macro_trace_line(const OpenDocument& doc);
// Writes `line` to standard error under NORVALEN_TRACE when it differs
// from `last`, which then holds it.
void trace_on_change(std::string& last, const std::string& line);

}  // namespace nv::racket_ui
