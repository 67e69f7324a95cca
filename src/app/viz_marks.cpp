/*
 * Turns the current step of a recording into editor marks, inline notes and the texts around the
 * diagram. update_viz_marks compares highlighted_step with current, clears what the last step
 * left, then adds the step's own range, the ranges from viz_step_highlight_ranges and their
 * labels, and scrolls. Ranges are half-open pairs of character offsets into the recorded source,
 * so they are clamped to the document's length before they become marks. highlighted_step is the
 * shared state: clearing resets it, which makes the next update draw again.
 */
#include "app/viz_marks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "app/app.h"
#include "app/runner_events.h"
#include "util/utf8.h"
#include "visualizer/diagram.h"

namespace nv::racket_ui {

namespace {

using visualizer::ExplainLine;
using visualizer::Explanation;
using visualizer::VizRecording;

using Range = std::pair<std::uint64_t, std::uint64_t>;

// An empty span is widened to one character so that its mark has a width: position 10 with span 0
// gives 10..11. Without a position there is no range.
std::optional<Range> own_range(std::optional<std::uint64_t> pos, std::uint64_t span) {
    if (!pos) return std::nullopt;
    return Range{*pos, *pos + std::max<std::uint64_t>(span, 1)};
}

// Equal ranges count as within each other, so a caller that means strict nesting must rule out
// equality itself.
bool within(const Range& inner, const Range& outer) { return inner.first >= outer.first && inner.second <= outer.second; }

}  // namespace

// The returned function keeps a reference, so the recording must outlive it. Offsets past the end
// are cut and a reversed pair gives an empty text: with five characters of source, 3..9 yields the
// last two.
SourceSlice source_slice(const VizRecording& recording) {
    return [&recording](std::uint64_t start, std::uint64_t end) {
        const std::u32string& s = recording.source;
        start = std::min<std::uint64_t>(start, s.size());
        end = std::clamp<std::uint64_t>(end, start, s.size());
        return utf8::encode(std::u32string_view(s).substr(start, end - start));
    };
}

// The order matters beyond listing: viz_object_colours takes an id's place here as its colour
// index, so a new mention early in the explanation shifts the colours after it.
std::vector<std::uint64_t> explanation_object_ids(const Explanation& explanation) {
    std::vector<std::uint64_t> ids;
    std::set<std::uint64_t> seen;
    auto scan = [&](const ExplainLine& line) {
        for (const auto& piece : line)
            if (const auto* o = std::get_if<visualizer::piece::Object>(&piece); o && seen.insert(o->id).second)
                ids.push_back(o->id);
    };
    scan(explanation.headline);
    for (const auto& line : explanation.lines) scan(line);
    for (const auto& line : explanation.evals) scan(line);
    return ids;
}

Color viz_object_colour(std::size_t k) {
    static constexpr std::array<Color, 6> kColours{Color::rgb(0x3B, 0x82, 0xF6), Color::rgb(0xF5, 0x9E, 0x0B),
                                                   Color::rgb(0x22, 0xC5, 0x5E), Color::rgb(0xA8, 0x55, 0xF7),
                                                   Color::rgb(0xEC, 0x48, 0x99), Color::rgb(0x14, 0xB8, 0xA6)};
    return kColours[k % kColours.size()];
}

std::vector<std::pair<std::uint64_t, Color>> viz_object_colours(const Explanation& explanation) {
    std::vector<std::pair<std::uint64_t, Color>> colours;
    const std::vector<std::uint64_t> ids = explanation_object_ids(explanation);
    for (std::size_t k = 0; k < ids.size(); ++k) colours.emplace_back(ids[k], viz_object_colour(k));
    return colours;
}

// A repeated range replaces its earlier entry and moves to the end, so evaluations of A, B, A give
// B, then A with its second value. Entries point into step.evals rather than copying values, which
// holds because the step outlives the call.
std::vector<HighlightItem> viz_step_highlight_ranges(const VizRecording& recording, const VizStep& step,
                                                     const SourceSlice& slice) {
    const std::optional<Range> own = own_range(step.pos, step.span);
    struct Entry {
        Range range;
        const std::optional<VizRef>* value;
    };
    std::vector<Entry> collected;
    for (const VizEval& e : step.evals) {
        const std::optional<Range> r = own_range(e.pos, e.span);
        // A range equal to the step's own is left out, since the step mark already covers it.
        if (!r || r == own) continue;
        std::erase_if(collected, [&](const Entry& c) { return c.range == *r; });
        collected.push_back({*r, &e.value});
    }
    std::vector<HighlightItem> items;
    for (const Entry& c : collected) {
        HighlightItem item{std::nullopt, c.range.first, c.range.second};
        const bool in_own = own && within(c.range, *own);
        // Collected ranges are distinct by now, so the inequality excludes just the entry itself.
        // The outer range gets the label and the nested ones stay bare.
        const bool in_other = std::ranges::any_of(
            collected, [&](const Entry& o) { return o.range != c.range && within(c.range, o.range); });
        if (!in_own && !in_other && *c.value) {
            const std::string source =
                visualizer::shorten_text(visualizer::explain::squeeze_space(utf8::decode(slice(c.range.first, c.range.second))), 32);
            item.label = fmt::format("{} \u2192 {}", source, recording.describe_ref(**c.value, step.index));
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::string viz_output_so_far(const VizRecording& recording, std::uint64_t current) {
    std::string out;
    // A current step past the end gives the whole output rather than reading out of bounds.
    for (std::uint64_t i = 0; i <= current && i < recording.steps.size(); ++i) out += recording.steps[i].output;
    return out;
}

std::string viz_output_tail(std::string_view output, std::size_t count) {
    // A carriage return before a dropped line feed goes with it.
    while (output.ends_with('\n')) {
        output.remove_suffix(1);
        if (output.ends_with('\r')) output.remove_suffix(1);
    }
    return last_lines(output, count);
}

std::string viz_code_chip(std::string_view code) {
    const std::u32string text = utf8::decode(code);
    // Length is counted in characters, not bytes, so the cut cannot split a UTF-8 sequence. 80
    // characters stay whole; 81 become 79 and the ellipsis.
    std::string shown = text.size() > 80 ? utf8::encode(std::u32string_view(text).substr(0, 79)) + "…" : std::string(code);
    std::string out = " ";
    out += shown;
    out += ' ';
    return out;
}

bool viz_truncation_shown(const VizState& viz) {
    return viz.recording.truncated && !viz.recording.steps.empty() && viz.current == viz.recording.last_index();
}

void clear_viz_marks(EditorView& view, VizState& viz) {
    viz.highlighted_step.reset();
    std::erase_if(view.marks, [](const Mark& m) { return m.kind == kVizStepMark || m.kind == kVizEvalMark; });
    view.inline_notes.clear();
}

bool update_viz_marks(EditorView& view, VizState& viz, const Explanation& explanation) {
    // Repeated calls for one step stop here, so the view is not scrolled back to the step on every
    // frame.
    if (viz.highlighted_step == viz.current) return false;
    clear_viz_marks(view, viz);
    viz.highlighted_step = viz.current;
    if (viz.current >= viz.recording.steps.size()) return true;
    const VizStep& step = viz.recording.steps[viz.current];
    const std::uint64_t len = view.document.buffer.len_chars();
    std::optional<std::uint64_t> target;
    const std::vector<HighlightItem> items = viz_step_highlight_ranges(viz.recording, step, source_slice(viz.recording));
    if (const std::optional<Range> own = own_range(step.pos, step.span)) {
        // The document may have been edited since the run; clamping keeps an old offset inside the
        // buffer, if need be as an empty mark at its end.
        const std::uint64_t start = std::min(own->first, len);
        view.marks.push_back(Mark{start, std::min(own->second, len), kVizStepMark});
        if (auto summary = visualizer::explain::step_summary(step, explanation))
            view.inline_notes.push_back(InlineNote{std::move(*summary), start, false});
        target = start;
    }
    for (const HighlightItem& item : items) {
        const std::uint64_t start = std::min(item.start, len);
        view.marks.push_back(Mark{start, std::min(item.end, len), kVizEvalMark});
        if (item.label) view.inline_notes.push_back(InlineNote{*item.label, start, true});
    }
    // A step without a position of its own scrolls to its first evaluated range instead.
    if (!target && !items.empty()) target = std::min(items.front().start, len);
    if (target) reveal_at_third(view, *target);
    if (std::getenv("NORVALEN_TRACE")) {
        const std::string line = viz_trace_line(viz, explanation, view) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    return true;
}

void clear_hidden_viz_marks(App& app) {
    for (std::size_t i = 0; i < app.documents.size(); ++i) {
        // When no document is shown this matches none of them, so all are checked. The test of
        // highlighted_step below skips those already cleared.
        if (app.visualizer_shown_for == i) continue;
        OpenDocument& doc = app.documents[i];
        if (doc.racket.viz && doc.racket.viz->highlighted_step) clear_viz_marks(doc.editor, *doc.racket.viz);
    }
}

// Marks are read back from the view, so the line reports the clamped offsets the editor holds.
// update_viz_marks therefore calls this after adding them.
std::string viz_trace_line(const VizState& viz, const Explanation& explanation, const EditorView& view) {
    using visualizer::explain::pieces_text;
    const auto& steps = viz.recording.steps;
    if (viz.current >= steps.size()) return fmt::format("visualizer step: {}", viz.current);
    const VizStep& step = steps[viz.current];
    std::string out = fmt::format("visualizer step: {} {}: {}", viz.current, step.kind, pieces_text(explanation.headline));
    for (const auto& line : explanation.lines) {
        out += " | ";
        out += pieces_text(line);
    }
    out += " || ";
    out += visualizer::explain::step_summary(step, explanation).value_or("");
    out += " ||";
    for (const Mark& m : view.marks)
        if (m.kind == kVizStepMark || m.kind == kVizEvalMark) out += fmt::format(" {}..{}/{}", m.start, m.end, m.kind);
    // Box and object counts do not depend on the character width.
    const visualizer::Diagram diagram = visualizer::layout_diagram(viz.recording, viz.current, 8.0f);
    out += fmt::format(" || boxes {} objects {}", diagram.frames.size(), diagram.objects.size());
    return out;
}

}  // namespace nv::racket_ui
