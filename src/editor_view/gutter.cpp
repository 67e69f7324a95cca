/*
 * Draws the gutter from the view's state for the current frame and turns clicks into events.
 * show() first gathers diagnostics and test results into maps keyed by line, then walks the
 * visible lines and looks up a number and at most one marker for each. Breakpoints are not changed
 * here: a click queues an event on the view for its owner to handle. Visualizer glyphs are painted
 * separately, one mark per call, using the same vertical centring.
 */
#include "editor_view/gutter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/icons.h"
#include "util/utf8.h"

namespace nv::gutter {

namespace {

constexpr char32_t kTestFailedGlyph = icons::kClose;
constexpr char32_t kTestPassedGlyph = icons::kTestPassed;

float centre_y(const EditorView& v, std::uint64_t line) {
    return v.text_origin.y + v.line_top(line) - v.scroll.y + v.row_height / 2;
}

std::optional<std::uint64_t> line_at(const EditorView& v, float y) {
    const float f = std::floor((y - v.text_origin.y + v.scroll.y) / v.row_height);
    return f > 0 ? static_cast<std::uint64_t>(f) : 0;
}

// Draws a galley centred (both axes) or right-aligned at a point.
void draw_anchored(kit::Painter& p, const kit::Galley& g, ImVec2 at, bool right) {
    const float x = right ? at.x - g.size.x : at.x - g.size.x / 2;
    p.galley(ImVec2(x, at.y - g.size.y / 2), g);
}

}  // namespace

std::map<std::uint64_t, DiagnosticSeverity> diagnostic_lines(const EditorView& v) {
    std::map<std::uint64_t, DiagnosticSeverity> out;
    const Buffer& buf = v.document.buffer;
    for (std::size_t i = 0; i < v.diagnostics.size(); ++i) {
        if (!v.keep_diagnostic(i)) continue;
        const Diagnostic& d = v.diagnostics[i];
        // emplace leaves an existing entry alone, so the first severity on a line stays unless a
        // later one is an Error. Warning then Error becomes Error; Error then Warning does not
        // change.
        auto [it, fresh] = out.emplace(buf.char_to_line(d.start), d.severity);
        if (!fresh && d.severity == DiagnosticSeverity::Error) it->second = DiagnosticSeverity::Error;
    }
    return out;
}

std::map<std::uint64_t, bool> test_lines(const EditorView& v) {
    std::map<std::uint64_t, bool> out;
    const Buffer& buf = v.document.buffer;
    // A new entry starts as false, so a line whose tests all passed is still present in the map.
    // show() relies on this to tell passed from untested.
    for (const TestResult& t : v.test_results) out[buf.char_to_line(t.start)] |= t.failed;
    return out;
}

std::optional<std::uint64_t> hovered_line(const EditorView& v, ImVec2 p, bool hovered) {
    if (!hovered) return std::nullopt;
    const float left = v.area_min.x, right = left + v.gutter_width;
    if (p.x < left || p.x > right || p.y < v.area_min.y || p.y > v.text_bottom) return std::nullopt;
    return line_at(v, p.y);
}

std::optional<std::uint64_t> breakpoint_click_line(const EditorView& v, ImVec2 click) {
    if (!(click.x < v.area_min.x + 24)) return std::nullopt;
    const std::optional<std::uint64_t> line = line_at(v, click.y);
    if (!line || *line >= v.document.buffer.len_lines()) return std::nullopt;
    return line;
}

std::uint64_t caret_line(const EditorView& v) {
    const Buffer& buf = v.document.buffer;
    if (v.vim_visual()) return buf.char_to_line(v.vim->visual_head);
    return buf.char_to_line(buf.selection.head());
}

std::uint64_t shown_number(const EditorView& v, const Settings& st, std::uint64_t line, std::uint64_t caret) {
    // The caret's line keeps its absolute number even in relative mode. With the caret at index 9,
    // index 9 shows 10, index 7 shows 2 and index 12 shows 3. Comparing first keeps the unsigned
    // difference from wrapping.
    if (line == caret || !v.vim || !st.relative_line_numbers) return line + 1;
    return line > caret ? line - caret : caret - line;
}

void show(EditorView& v, kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options) {
    const Theme& th = options.theme;
    const Settings& st = options.settings;
    const float font = options.font_size;
    const float left = v.area_min.x, right = left + v.gutter_width;

    const auto diag = diagnostic_lines(v);
    const auto tests = st.test_results_in_editor ? test_lines(v) : std::map<std::uint64_t, bool>{};
    const std::uint64_t caret = caret_line(v);
    const std::optional<std::uint64_t> hovered = hovered_line(v, v.response.pointer, v.response.hovered);

    kit::TextFormat number_format;
    number_format.family = std::string(kit::kMonospace);
    number_format.size = 0.86f * font;
    kit::TextFormat icon_format;
    icon_format.family = "icons";
    icon_format.size = std::round(0.82f * font);

    for (std::uint64_t line = v.first_visible; line <= v.last_visible; ++line) {
        const float yc = centre_y(v, line);
        if (st.show_line_numbers) {
            number_format.color = rgba_of(line == caret ? th.active_line_number : th.line_number);
            auto g = gui.labels().get(
                gui.fonts(), kit::LayoutJob::simple(std::to_string(shown_number(v, st, line, caret)), number_format));
            draw_anchored(painter, *g, ImVec2(right - 14, yc), true);
        }
        const ImVec2 mc(left + 12, yc);
        // The order of these branches is the priority of the markers. A breakpoint hides the hover
        // preview, which hides a test result, which hides a diagnostic. An empty hovered value
        // equals no line.
        if (v.breakpoints.contains(line)) {
            painter.circle_filled(mc, 5, rgba_of(th.error));
        } else if (hovered == line) {
            painter.circle_filled(mc, 5, alpha_of(th.error, 70));
        } else if (auto t = tests.find(line); t != tests.end()) {
            icon_format.color = rgba_of(t->second ? th.error : th.success);
            std::string glyph;
            utf8::append(glyph, t->second ? kTestFailedGlyph : kTestPassedGlyph);
            auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(glyph, icon_format));
            draw_anchored(painter, *g, mc, false);
        } else if (auto d = diag.find(line); d != diag.end()) {
            // Severities other than Warning all take the error colour.
            painter.circle_filled(mc, 3, rgba_of(d->second == DiagnosticSeverity::Warning ? th.warning : th.error));
        }
    }

    // Handled after painting, so the markers drawn above still show the breakpoints as they were
    // before the click.
    if (v.response.primary_clicked())
        if (auto line = breakpoint_click_line(v, v.response.pointer))
            v.events.push_back(editor_event::ToggleBreakpoint{*line});
}

void paint_mark_glyph(const EditorView& v, kit::Painter& painter, const EditorOptions& options, const Mark& m) {
    if (m.kind != 4 && m.kind != 5) return;
    const Buffer& buf = v.document.buffer;
    const std::uint64_t line = buf.char_to_line(m.start);
    if (line < v.first_visible || line > v.last_visible) return;
    const float gx = v.text_origin.x - 6, yc = centre_y(v, line);
    const Theme& th = options.theme;
    // The tip is at gx, beside the text, and the base lies 7 to its left, so the arrow points at
    // the line.
    if (m.kind == 4) {
        // Clockwise on screen, as the toolkit's anti-aliased fill expects.
        painter.triangle_filled(ImVec2(gx, yc), ImVec2(gx - 7, yc + 5), ImVec2(gx - 7, yc - 5), rgba_of(th.text_accent));
        return;
    }
    // The dot's centre, 3.5 left of gx, falls inside the arrow's area. It is left out when a kind
    // 4 mark starts on the same line, whichever of the two is painted first.
    const bool step_here = std::any_of(v.marks.begin(), v.marks.end(), [&](const Mark& o) {
        return o.kind == 4 && buf.char_to_line(o.start) == line;
    });
    if (!step_here) painter.circle_filled(ImVec2(gx - 3.5f, yc), 2.5f, rgba_of(th.terminal.ansi[5]));
}

}  // namespace nv::gutter
