/*
 * Merges a document's diagnostics and failed tests into one list ordered by position, then turns
 * that list into text, chips and the popup. collect_for_document builds the Problem list, which
 * summary_text, kind_chips and popup_list only read. The numeric value of ProblemKind ties the
 * parts together, since it indexes the table of glyphs and words and breaks ties in the sort.
 * popup_list paints and reports what was clicked but changes no document, so the caller must act
 * on the outcome. Its vertical steps must add up to what popup_height promises, because the caller
 * sizes the rectangle with that.
 */
#include "ui/problems.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/documents.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/text_style.h"
#include "ui/chrome_colors.h"

namespace nv {
namespace {

// Returns the laid-out text instead of painting it, so that callers can read its size first and
// centre or right-align it.
std::shared_ptr<const kit::Galley> line_of(kit::GuiContext& gui, std::string_view text, const kit::TextFormat& f) {
    return gui.labels().get(gui.fonts(), kit::LayoutJob::simple(text, f));
}

}  // namespace
}  // namespace nv

namespace nv::problems {

namespace {

// The table below is indexed by the numeric value of ProblemKind, so its rows must stay in the
// enum's order: error, warning, failed test.
struct KindInfo {
    char32_t glyph;
    const char* singular;
    const char* plural;
};
// The glyphs are remapped to ones the packaged icon font has (see icons.h).
constexpr std::array<KindInfo, 3> kKinds = {{
    {icons::kProblemError, "error", "errors"},
    {icons::kProblemWarning, "warning", "warnings"},
    {icons::kProblemFailedTest, "failed test", "failed tests"},
}};

// A fixed ASCII set, so the result does not depend on the locale, and bytes of multi-byte UTF-8
// characters never match.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The list limit of 224 is exactly eight rows of 28; from the ninth row on the list scrolls.
constexpr float kHeader = 26, kRow = 28, kListMax = 224, kFooter = 28, kMargin = 4;

}  // namespace

char32_t kind_glyph(ProblemKind kind) { return kKinds[static_cast<std::size_t>(kind)].glyph; }

// Errors and failed tests share one colour; only the glyph tells them apart.
Color kind_colour(const Theme& theme, ProblemKind kind) {
    return kind == ProblemKind::Warning ? theme.warning : theme.error;
}

// Works on views and copies once at the end. For example "  bad id\r\nmore" is cut to "  bad
// id\r", then to "bad id". An empty message, or one that starts with a line feed, gives an empty
// string.
std::string first_line(std::string_view m) {
    // Without a line feed find returns npos, and substr then takes the whole message.
    std::string_view line = m.substr(0, m.find('\n'));
    if (line.size() < m.size() && line.ends_with('\r')) line.remove_suffix(1);
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    return std::string(line);
}

std::vector<Problem> collect_for_document(const EditorView& view) {
    // A private filter, so that reading the list does not disturb the one the
    // view's frame computed.
    DiagnosticFilter filter;
    filter.refresh(0, view.document.buffer.revision, view);
    const Buffer& buf = view.document.buffer;
    const std::uint64_t len = buf.len_chars();
    // An offset past the end of the buffer is clamped to its length, so it counts as being on the
    // last line. Only the line lookup is clamped; the Problem keeps the offsets as given.
    auto line_of_offset = [&](std::uint64_t at) { return buf.char_to_line(std::min(at, len)); };
    std::vector<Problem> out;
    // Goes by index because the filter is asked about a position in view.diagnostics, not about a
    // diagnostic itself.
    for (std::size_t i = 0; i < view.diagnostics.size(); ++i) {
        if (!filter.keep_diagnostic(i)) continue;
        const Diagnostic& d = view.diagnostics[i];
        // The severity's number is carried over unchanged, so its values must agree with
        // ProblemKind; the result later indexes kKinds without a range check.
        out.push_back(Problem{first_line(d.message), d.start, d.end, line_of_offset(d.start),
                              static_cast<ProblemKind>(static_cast<std::uint8_t>(d.severity))});
    }
    for (const TestResult& t : view.test_results)
        if (t.failed)
            out.push_back(Problem{first_line(t.message), t.start, t.end, line_of_offset(t.start),
                                  ProblemKind::FailedTest});
    // At the same start the lower kind comes first: a warning and a failed test both at 40 appear
    // in that order. Entries equal in both keep the order in which they were added.
    std::stable_sort(out.begin(), out.end(), [](const Problem& a, const Problem& b) {
        return a.start != b.start ? a.start < b.start : a.kind < b.kind;
    });
    return out;
}

std::string summary_text(std::span<const Problem> list) {
    std::string out;
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
        // One pass per kind, so the text follows the order of kKinds rather than of the list. Two
        // errors and one failed test give "2 errors, 1 failed test", with the absent warnings left
        // out.
        const auto n = std::count_if(list.begin(), list.end(),
                                     [&](const Problem& p) { return static_cast<std::size_t>(p.kind) == k; });
        if (n == 0) continue;
        if (!out.empty()) out += ", ";
        out += fmt::format("{} {}", n, n == 1 ? kKinds[k].singular : kKinds[k].plural);
    }
    return out;
}

std::vector<ProblemChip> kind_chips(std::span<const Problem> list, std::span<const ProblemKind> kinds,
                                    const Theme& theme) {
    std::vector<ProblemChip> out;
    for (ProblemKind k : kinds) {
        // Here the order comes from the caller's `kinds`, and a kind with no problems yields no
        // chip, so a chip's index is not its kind's number.
        const auto n = static_cast<std::size_t>(
            std::count_if(list.begin(), list.end(), [&](const Problem& p) { return p.kind == k; }));
        if (n > 0) out.push_back(ProblemChip{kit::glyph(kind_glyph(k)), kind_colour(theme, k), n});
    }
    return out;
}

std::vector<std::shared_ptr<const kit::Galley>> chip_count_labels(kit::GuiContext& gui,
                                                                  std::span<const ProblemChip> chips) {
    std::vector<std::shared_ptr<const kit::Galley>> out;
    // One label per chip in the same order, so callers can use one index for both.
    out.reserve(chips.size());
    for (const ProblemChip& c : chips)
        out.push_back(line_of(gui, fmt::format("{}", c.count), kit::text_style("medium", 13, ui::rgba(c.colour))));
    return out;
}

// Reads a document's problems only when the walk reaches it, and loops past documents that have
// none. The position is kept as plain indexes, so `documents` must not be reordered or resized
// between calls.
std::optional<DocumentProblem> all_documents_iter_next(const std::vector<OpenDocument>& documents,
                                                       AllDocumentsIter& it) {
    while (it.document < documents.size()) {
        // The flag tells a document not yet read from one that was read and found empty; without
        // it an empty one would be collected again and again.
        if (!it.loaded) {
            it.current = collect_for_document(documents[it.document].editor);
            it.problem = 0;
            it.loaded = true;
        }
        if (it.problem < it.current.size()) {
            return DocumentProblem{app::document_display_name(documents[it.document]), it.document,
                                   it.current[it.problem++]};
        }
        // Clearing the flag is enough to move on, since the next load replaces the list and resets
        // the problem index.
        ++it.document;
        it.loaded = false;
    }
    // The document index stays at the end, so further calls with the same documents keep returning
    // nothing.
    return std::nullopt;
}

// The 7 is the divider's space, 3 above and 4 below its line in popup_list. Three rows need 8 + 26
// + 84 + 7 + 28 = 153 points; eight or more need 293.
float popup_height(std::size_t rows) {
    return 2 * kMargin + kHeader + std::min(kListMax, kRow * static_cast<float>(rows)) + 7 + kFooter;
}

PopupOutcome popup_list(kit::Ui& ui, const kit::WidgetPalette& pal, const kit::Rect& rect,
                        std::span<const Problem> list, const Theme& theme) {
    PopupOutcome out;
    kit::Painter& p = ui.painter;
    kit::GuiContext& gui = ui.gui;
    p.shadow(rect, 8, pal.menu.padding * 2, ImVec2(0, 4), pal.menu.shadow);
    p.rect_filled(rect, 8, pal.popup);
    p.rect_stroke(rect, 8, 1, pal.border);
    const kit::Rect inner = rect.shrink(kMargin);
    const float w = inner.width();

    // Header: the summary.
    float y = inner.min.y;
    auto header = line_of(gui, summary_text(list), kit::text_style("medium", 12.5f, ui::rgba(theme.text_muted)));
    p.galley(ImVec2(inner.min.x + 8, y + (kHeader - header->size.y) * 0.5f), *header);
    y += kHeader;

    // The rows scroll inside at most 224 points.
    const float list_h = std::min(kListMax, kRow * static_cast<float>(list.size()));
    const kit::Rect list_rect{{inner.min.x, y}, {inner.max.x, y + list_h}};
    // The offset is held by reference in the gui's memory, so it lasts between frames. The id
    // names no document, so one offset serves whichever list is shown.
    float& scroll = gui.memory().get<float>(kit::region::id("problems-list-scroll"));
    // Ten rows are 280 points high, which leaves 56 to scroll; up to eight rows leave none.
    const float max_scroll = std::max(0.0f, kRow * static_cast<float>(list.size()) - list_h);
    scroll -= kit::take_wheel(gui, list_rect).y * kRow;
    // Clamped on every frame, not just after a wheel move, because the list may have become
    // shorter since the offset was stored.
    scroll = std::clamp(scroll, 0.0f, max_scroll);
    p.push_clip(list_rect);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const kit::Rect row{{list_rect.min.x, list_rect.min.y + kRow * static_cast<float>(i) - scroll},
                            {list_rect.max.x, list_rect.min.y + kRow * static_cast<float>(i + 1) - scroll}};
        // Rows wholly outside the list are neither painted nor made clickable; those partly
        // visible are cut by the clip.
        if (row.max.y <= list_rect.min.y || row.min.y >= list_rect.max.y) continue;
        kit::RegionResponse r =
            kit::region::interact(gui, kit::region::id("problems-popup-row", static_cast<std::uint32_t>(i)), row);
        // Only the part of a row inside the list answers the pointer.
        const bool inside = list_rect.contains(r.pointer);
        if (r.hovered && inside) {
            p.rect_filled(row, 5, pal.hover);
            gui.cursor().want(kit::CursorShape::Hand);
        }
        // Lines are stored from 0 and shown from 1.
        sidebar::problem_row(ui, pal, row, list[i], fmt::format("Ln {}", list[i].line + 1), theme);
        if (r.primary_clicked() && inside) out.clicked_row = i;
    }
    p.pop_clip();
    // Advances by the visible height, not that of all rows, so the footer stays put while the list
    // scrolls.
    y += list_h;

    // Divider.
    y += 3;
    p.line(ImVec2(rect.min.x + 4, y + 0.5f), ImVec2(rect.max.x - 4, y + 0.5f), 1, pal.border);
    y += 4;

    // Footer.
    const kit::Rect footer{{inner.min.x, y}, {inner.min.x + w, y + kFooter}};
    kit::RegionResponse f = kit::region::interact(gui, kit::region::id("problems-popup-footer"), footer);
    if (f.hovered) {
        p.rect_filled(footer, 5, pal.hover);
        gui.cursor().want(kit::CursorShape::Hand);
    }
    const kit::Rgba c = f.hovered ? pal.text : pal.text_muted;
    const float cy = (footer.min.y + footer.max.y) * 0.5f;
    auto g = line_of(gui, kit::glyph(icons::kDockBottom), kit::text_style("icons", 16, c));
    // Centred 14 points from the left like the glyphs in problem_row, with the label at 30, so the
    // footer lines up with the rows.
    p.galley(ImVec2(footer.min.x + 14 - g->size.x * 0.5f, cy - g->size.y * 0.5f), *g);
    auto label = line_of(gui, "Open Problems panel", kit::text_style("proportional", 13.5f, c));
    p.galley(ImVec2(footer.min.x + 30, cy - label->size.y * 0.5f), *label);
    if (f.primary_clicked()) out.open_panel = true;
    return out;
}

}  // namespace nv::problems

namespace nv::sidebar {

// The line text is laid out before the message is painted, because its width decides how much room
// the message gets.
void problem_row(kit::Ui& ui, const kit::WidgetPalette& pal, const kit::Rect& rect, const problems::Problem& p,
                 std::string_view line_text, const Theme& theme) {
    (void)pal;
    const float cy = (rect.min.y + rect.max.y) * 0.5f;
    auto glyph = line_of(ui.gui, kit::glyph(problems::kind_glyph(p.kind)),
                         kit::text_style("icons-filled", 16, ui::rgba(problems::kind_colour(theme, p.kind))));
    ui.painter.galley(ImVec2(rect.min.x + 14 - glyph->size.x * 0.5f, cy - glyph->size.y * 0.5f), *glyph);
    auto label = line_of(ui.gui, line_text, kit::text_style("proportional", 12.5f, ui::rgba(theme.text_muted)));
    // The 50 points are 30 for the glyph column, a gap of 10 and a right margin of 10. A row 400
    // wide with a line text of 40 leaves 310 for the message; a very narrow row leaves 0, never a
    // negative width.
    kit::widgets::paint_single_line_text(ui, rect.min.x + 30, cy, p.text, kit::TextStyle{"proportional", 13.5f},
                                         ui::rgba(theme.text),
                                         std::max(0.0f, rect.width() - label->size.x - 50));
    ui.painter.galley(ImVec2(rect.max.x - 10 - label->size.x, cy - label->size.y * 0.5f), *label);
}

std::vector<problems::DocumentProblem> collect_project_problems(const std::vector<OpenDocument>& documents) {
    std::vector<problems::DocumentProblem> out;
    problems::AllDocumentsIter it;
    while (auto next = problems::all_documents_iter_next(documents, it)) out.push_back(std::move(*next));
    return out;
}

}  // namespace nv::sidebar
