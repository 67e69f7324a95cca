/*
 * Shows where a profiled run spent its time, or a button that starts such a run when the document
 * has no profile. profile_rows ranks pointers to the report's nodes, and profiler_row draws them
 * and returns a click, which profiler_panel follows to the source. The pointers are into the
 * document's last_profile, so that report must stay in place until the rows are drawn.
 */
#include "ui/profiler_panel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/run_start.h"
#include "app/source_jump.h"
#include "editor_view/chrome_style.h"
#include "kit/region.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"
#include "ui/panel_list.h"
#include "kit/icons.h"

namespace nv::racket_ui {

namespace {
// Used for placing rows, for their hit areas and for the total height, which must agree.
constexpr float kRowHeight = 26;
}

std::vector<const ProfileNode*> profile_rows(const ProfileReport& report) {
    std::vector<const ProfileNode*> rows;
    rows.reserve(report.nodes.size());
    for (const ProfileNode& n : report.nodes) rows.push_back(&n);
    // Ties go by place in the report, so the partial sort orders as a
    // stable sort of the whole list would, without copying any node.
    const auto shown = static_cast<std::ptrdiff_t>(std::min(rows.size(), kProfilerRows));
    // Only the leading rows are put in order, which is cheaper than sorting a long report. Self
    // times of 5, 9 and 5 give the second node, then the first, then the third.
    std::partial_sort(rows.begin(), rows.begin() + shown, rows.end(), [](const ProfileNode* a, const ProfileNode* b) {
        return a->self_ms > b->self_ms || (a->self_ms == b->self_ms && a < b);
    });
    // Drops the tail, whose order a partial sort leaves unspecified.
    rows.resize(static_cast<std::size_t>(shown));
    return rows;
}

// Negative totals show as 0, and halves round away from zero, so 12.5 becomes 13.
std::string profile_total_label(double total_ms) {
    return fmt::format("Total {} ms", static_cast<long long>(std::llround(std::max(0.0, total_ms))));
}

std::string profile_ms_text(double ms) { return fmt::format("{:.1f} ms", ms); }

std::optional<float> profile_bar_fraction(double self_ms, double total_ms) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // totals, before the division.
    if (!(total_ms > 0)) return std::nullopt;
    // 30 of 120 ms gives 0.25; the clamp keeps the bar inside its row if a node's self time
    // exceeds the total.
    return static_cast<float>(std::clamp(self_ms / total_ms, 0.0, 1.0));
}

// The two optionals differ: an empty outer one means no click, while an empty inner one means a
// click on a node without a source location.
std::optional<std::optional<Srcloc>> profiler_row(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& area,
                                                  float top, const std::vector<const ProfileNode*>& nodes, double total_ms,
                                                  const Theme& theme, float& height) {
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    kit::Ui ui(gui, p, area, false);
    std::optional<std::optional<Srcloc>> clicked;
    const std::size_t shown = std::min(nodes.size(), kProfilerRows);
    const kit::TextStyle name_font{"monospace", 12.5f};
    for (std::size_t i = 0; i < shown; ++i) {
        const float y = top + kRowHeight * static_cast<float>(i);
        // Skips rows scrolled out of the area, so a long list costs only its visible rows.
        if (y + kRowHeight <= area.min.y || y >= area.max.y) continue;
        const ProfileNode& n = *nodes[i];
        const kit::Rect row{{area.min.x, y}, {area.max.x, y + kRowHeight}};
        const kit::RegionResponse r =
            kit::region::interact(gui, kit::region::id("profile-row", static_cast<std::uint32_t>(i)), row);
        // A row at the edge can reach beyond the area; hover and clicks count only where it is
        // visible.
        const bool inside = area.contains(r.pointer);
        // The bar goes down first, so the hover tint and the texts are painted over it.
        if (const auto f = profile_bar_fraction(n.self_ms, total_ms))
            p.rect_filled(kit::Rect{row.min, {row.min.x + row.width() * *f, row.max.y}}, 4,
                          ui::rgba(theme::with_alpha(theme.text_accent, 40)));
        if (r.hovered && inside) p.rect_filled(row, 4, ui::rgba(chrome.hover));
        const float mid = y + kRowHeight / 2;
        // The name starts 8 from the left and ends 162 from the right. The self time ends 90 from
        // the right, which leaves 72 points for it before it would meet a long name.
        kit::widgets::paint_single_line_text(ui, row.min.x + 8, mid, n.name, name_font, ui::rgba(theme.text),
                                             std::max(0.0f, row.width() - 170));
        auto self = panel_label(gui, profile_ms_text(n.self_ms), "proportional", 12, theme.text);
        p.galley(ImVec2(row.max.x - 90 - self->size.x, mid - self->size.y / 2), *self);
        auto total = panel_label(gui, profile_ms_text(n.total_ms), "proportional", 12, theme.text_placeholder);
        p.galley(ImVec2(row.max.x - 8 - total->size.x, mid - total->size.y / 2), *total);
        if (r.primary_clicked() && inside && !clicked) clicked = n.srcloc;
    }
    // Counts skipped rows as well: ten rows give 260 however few were painted.
    height = kRowHeight * static_cast<float>(shown);
    return clicked;
}

// The index is used unchecked, so the caller must pass that of an open document.
void profiler_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index) {
    const Theme& theme = app.theme;
    RacketDocState& r = app.documents[index].racket;
    if (!r.last_profile) {
        if (start_button_panel(gui, p, rect, theme, icons::kProfiler, "Profiler",
                               "Run with Profiling to see where time goes", "start-profile", "Profile Program",
                               ImVec2(160, 32)))
            start_run(app, index, Instrument::profile);
        return;
    }
    const ProfileReport& report = *r.last_profile;
    const std::vector<const ProfileNode*> nodes = profile_rows(report);
    auto total = panel_label(gui, profile_total_label(report.total_ms), "medium", 13, theme.text_muted);
    p.galley(ImVec2(rect.min.x + 10, rect.min.y + 10), *total);
    const kit::Rect area{{rect.min.x + 6, rect.min.y + 16 + total->size.y}, {rect.max.x - 6, rect.max.y - 6}};
    // Declared outside the block so that the click outlives the PanelList and is followed only
    // after the list is finished.
    std::optional<std::optional<Srcloc>> clicked;
    {
        PanelList list(gui, p, area, "profile", kRowHeight * 3);
        float height = 0;
        clicked = profiler_row(gui, p, area, list.top(), nodes, report.total_ms, theme, height);
        list.finish(height);
    }
    // Both levels are tested, so clicking a node without a location does nothing.
    if (clicked && *clicked) reveal_srcloc(app, **clicked);
}

}  // namespace nv::racket_ui
