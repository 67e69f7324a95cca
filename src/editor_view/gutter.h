#pragma once

// The strip left of a code view's text: line numbers, one marker per line
// (breakpoint, its preview under the pointer, test result, diagnostic dot),
// breakpoint clicks, and the glyphs pointing at the visualizer's ranges.

#include <cstdint>
#include <map>
#include <optional>

#include "editor_view/editor_view.h"

namespace nv::gutter {

// Line of each kept diagnostic's start; Error wins over Warning.
std::map<std::uint64_t, DiagnosticSeverity> diagnostic_lines(const EditorView& view);
// Line of each test result's start; true when one starting there failed.
std::map<std::uint64_t, bool> test_lines(const EditorView& view);

// The line the pointer hovers within the gutter, if it does.
std::optional<std::uint64_t> hovered_line(const EditorView& view, ImVec2 pointer, bool hovered);
// The line a primary click in the first 24 points of the gutter toggles.
std::optional<std::uint64_t> breakpoint_click_line(const EditorView& view, ImVec2 click);

// The line whose number is highlighted: the primary head's, or the Vim
// cursor's in a Visual mode.
std::uint64_t caret_line(const EditorView& view);
// The number shown for a line: relative to the caret line only with Vim on.
std::uint64_t shown_number(const EditorView& view, const Settings& settings, std::uint64_t line,
                           std::uint64_t caret);

// Paints the gutter of the visible lines and queues a breakpoint toggle for
// a click in it.
void show(EditorView& view, kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options);

// The gutter glyph of a visualizer mark (kinds 4 and 5) on a visible line.
void paint_mark_glyph(const EditorView& view, kit::Painter& painter, const EditorOptions& options,
                      const Mark& mark);

}  // namespace nv::gutter
