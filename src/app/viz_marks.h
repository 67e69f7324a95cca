#pragma once

// What the Visualizer leaves in the editor and says below its diagram,
// without a window: the current step's range and the ranges it evaluated
// as marks, its summary and value labels as inline notes, the colours of
// the objects its explanation mentions, the program's output so far, and
// the trace line of each marks update. The marks go when the panel stops
// showing the document; the marks of other owners stay.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/racket_state.h"
#include "editor_view/editor_view.h"
#include "theme/theme.h"
#include "visualizer/explain.h"

namespace nv {
struct App;
}

namespace nv::racket_ui {

inline constexpr std::uint8_t kVizStepMark = 4;
inline constexpr std::uint8_t kVizEvalMark = 5;

// A text between two character offsets, both clamped to its length.
using SourceSlice = std::function<std::string(std::uint64_t start, std::uint64_t end)>;
// Slices the text the recording ran, so that labels quote what ran even
// after the document was edited.
SourceSlice source_slice(const visualizer::VizRecording& recording);

// The objects the explanation's value pieces mention: headline, then
// lines, then the work behind the step, each id once in order of mention.
std::vector<std::uint64_t> explanation_object_ids(const visualizer::Explanation& explanation);
// The colour of the k-th mentioned object: six colours, then round again.
Color viz_object_colour(std::size_t k);
std::vector<std::pair<std::uint64_t, Color>> viz_object_colours(const visualizer::Explanation& explanation);

struct HighlightItem {
    std::optional<std::string> label;  // "{source} → {value}"
    std::uint64_t start = 0, end = 0;
    bool operator==(const HighlightItem&) const = default;
};
// The ranges the step evaluated, each once in the order of its last
// evaluation, labelled with its last value unless it lies inside the
// step's own range or another evaluated range.
std::vector<HighlightItem> viz_step_highlight_ranges(const visualizer::VizRecording& recording, const VizStep& step,
                                                     const SourceSlice& slice);

// The output texts of steps 0 to `current`, in order.
std::string viz_output_so_far(const visualizer::VizRecording& recording, std::uint64_t current);
// The last `count` lines of the output, trailing line feeds dropped and a
// carriage return before a line feed left out, joined with "\n".
std::string viz_output_tail(std::string_view output, std::size_t count = 12);
// The code chip's text: " {code} ", a code over 80 characters cut to 79
// and "…".
std::string viz_code_chip(std::string_view code);
// The truncation note is shown at the last step of a recording that hit
// its step limit.
bool viz_truncation_shown(const VizState& viz);

// Brings the editor's marks and notes up to the current step, once per
// step change; scrolls the step into view. True when it updated them.
bool update_viz_marks(EditorView& view, VizState& viz, const visualizer::Explanation& explanation);
// Removes the visualizer's marks and every inline note.
void clear_viz_marks(EditorView& view, VizState& viz);
// After the docks: documents the Visualizer did not show this frame lose
// their visualizer marks.
void clear_hidden_viz_marks(App& app);

// "visualizer step: 3 call: … || n = 2 || 10..18/4 … || boxes 2 objects 0".
std::string viz_trace_line(const VizState& viz, const visualizer::Explanation& explanation,
                           const EditorView& view);

}  // namespace nv::racket_ui
