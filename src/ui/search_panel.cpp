/*
 * Draws the project search: a query field, a status or count line, and a scrolling list of hits
 * grouped by file. On each frame the field edits app.search_query, project_search::tick then moves
 * the search on, and the status read after it decides what is drawn. search_list_rows turns the
 * flat hits into rows with fixed positions, which scrolling, drawing and clicking all share. A
 * clicked hit is opened once the list has been drawn.
 */
#include "ui/search_panel.h"

#include <algorithm>
#include <vector>

#include "app/project_search.h"
#include "editor_view/chrome_style.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/text_style.h"
#include "kit/widgets.h"
#include "ui/chrome_colors.h"
#include "ui/file_icons.h"
#include "util/utf8.h"

namespace nv::sidebar {

namespace {

// Returns a view into the path it was given: "src/main.rkt" gives "main.rkt", and a path without a
// slash comes back whole.
std::string_view file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void paint_file_icon(kit::GuiContext& gui, kit::Painter& p, std::string_view name, const kit::Rect& r) {
    // Without a texture the icon is left out and its space stays empty.
    if (ImTextureID tex = file_icons::texture(gui, file_icons::icon_for_file(name), r.width())) p.image(tex, r);
}

float rows_height(const std::vector<SearchListRow>& rows) {
    if (rows.empty()) return 0;
    // The last row's top already includes all rows before it, so adding its own height gives the
    // full height.
    return rows.back().top + (rows.back().heading ? kSearchHeadingRow : kSearchHitRow);
}

}  // namespace

std::vector<SearchListRow> search_list_rows(const std::vector<SearchHit>& hits) {
    std::vector<SearchListRow> rows;
    float y = 0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // A heading starts wherever the path differs from the previous hit's, so the hits of one
        // file must be adjacent or the file gets a second heading. Hits in a, a, b give heading,
        // hit, hit, heading, hit. The test for i == 0 also keeps hits[i - 1] in range.
        if (i == 0 || hits[i].path != hits[i - 1].path) {
            // A heading carries the index of its file's first hit, from which the drawing code
            // takes the path.
            rows.push_back({y, i, true});
            y += kSearchHeadingRow;
        }
        rows.push_back({y, i, false});
        y += kSearchHitRow;
    }
    return rows;
}

// Fixed rather than taken from the ID stack, so that code outside the dock
// (a focus request, a test) names the same field.
uint32_t search_field_id() {
    uint32_t h = 2166136261u;
    // Unsigned overflow simply wraps, so the id is the same on every call.
    for (const char c : std::string_view("project-search")) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

void search_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& body) {
    const kit::WidgetPalette pal = widget_palette(app.theme);
    const Theme& theme = app.theme;
    kit::Ui ui(gui, p, body, false);
    const uint32_t field = search_field_id();
    kit::widgets::search_field(ui, pal, app.search_query, "Search in project", field, body.width());
    if (app.search_focus_requested) {
        gui.request_focus(field);
        app.search_focus_requested = false;
    }
    ui.space(8);

    // Must run after the field, so that it sees the text typed in this frame, and before the
    // status and hits are read.
    project_search::tick(app);
    const SearchStatus status = project_search::status(app);
    float y = ui.cursor.y;
    if (status == SearchStatus::Searching || status == SearchStatus::NoResults) {
        const kit::TextFormat muted = kit::text_style("proportional", gui.text_styles().body.size, ui::rgba(theme.text_muted));
        // Also while a restarted search has sent nothing yet: the list is
        // empty until its first batch.
        p.text({body.min.x, y}, "No results", muted);
        // The notice about a cut index appears only once the search has ended with nothing found,
        // not while it is still searching.
        if (status == SearchStatus::NoResults && project_search::index_truncated(app))
            p.text({body.min.x, y + gui.text_styles().body.size * 1.6f}, project_search::index_cut_notice(),
                   kit::text_style("proportional", 12, ui::rgba(theme.text_placeholder)));
        return;
    }
    if (status == SearchStatus::Blank) return;

    // Nothing changes the hits while they are drawn; only a picked one is
    // copied, as opening it may restart the search.
    const std::vector<SearchHit>& hits = app.search_results;
    const kit::TextFormat count = kit::text_style("proportional", 12, ui::rgba(theme.text_placeholder));
    auto count_galley = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(project_search::count_line(hits, project_search::index_truncated(app)), count));
    p.galley({body.min.x, y}, *count_galley);
    y += count_galley->size.y + 4;

    const kit::Rect area{{body.min.x, y}, body.max};
    const std::vector<SearchListRow> rows = search_list_rows(hits);
    // Kept in GUI memory between frames and changed in place through the reference.
    float& scroll = gui.memory().get<float>(kit::region::id("search-results"));
    scroll -= kit::take_wheel(gui, area).y * kSearchHitRow;
    // Clamped on every frame, so a list that becomes shorter pulls the scroll position back. The
    // inner max covers a list that fits: 100 points of rows in an area 300 high give a limit of 0,
    // not -200.
    scroll = std::clamp(scroll, 0.0f, std::max(0.0f, rows_height(rows) - area.height()));

    const kit::TextFormat heading = kit::text_style("medium", 13, ui::rgba(theme.text));
    const kit::TextFormat muted = kit::text_style("monospace", 12.5f, ui::rgba(theme.text_muted));
    kit::TextFormat match = kit::text_style("monospace", 12.5f, ui::rgba(theme.text));
    match.background = ui::rgba(theme.search_match);
    std::optional<std::size_t> picked;
    p.push_clip(area);
    for (const SearchListRow& row : rows) {
        const float top = area.min.y + row.top - scroll;
        const float h = row.heading ? kSearchHeadingRow : kSearchHitRow;
        // Rows wholly outside the area are skipped before any text is laid out or a click region
        // is made, which keeps long result lists cheap to draw.
        if (top + h <= area.min.y || top >= area.max.y) continue;
        const SearchHit& hit = hits[row.hit];
        if (row.heading) {
            const float mid = top + h / 2;
            paint_file_icon(gui, p, file_name(hit.path), {{area.min.x, mid - 7.5f}, {area.min.x + 15, mid + 7.5f}});
            const std::string name = utf8::encode(utf8::decode(file_name(hit.path)));
            auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(name, heading));
            p.galley({area.min.x + 21, mid - g->size.y / 2}, *g);
            continue;
        }
        const kit::Rect r{{area.min.x, top}, {area.max.x, top + h}};
        const kit::RegionResponse resp =
            kit::region::interact(gui, kit::region::id("search-hit", static_cast<uint32_t>(row.hit)), r);
        // A row cut off by the area's edge still has its full rectangle as click region, since the
        // clip affects painting. Without this test, a click on the count line could pick the row
        // partly hidden beneath it.
        const bool inside = area.contains(resp.pointer);
        if (resp.hovered && inside) {
            p.rect_filled(r, 5, pal.hover);
            gui.cursor().want(kit::CursorShape::Hand);
        }
        if (resp.primary_clicked() && inside && !picked) picked = row.hit;
        const HitRuns runs = project_search::hit_runs(hit);
        kit::LayoutJob job;
        job.append(runs.before, muted);
        job.append(runs.match, match);
        job.append(runs.after, muted);
        // The text alone is skipped: the row has already handled hover and clicks above, so it can
        // still be opened.
        if (job.text.empty()) continue;
        // The 24 is the text's indent of 20 plus 4 points free on the right. The minimum keeps the
        // width positive when the panel is very narrow.
        job.wrap_width = std::max(r.width() - 24, 1.0f);
        job.max_rows = 1;
        job.break_anywhere = true;
        auto g = gui.labels().get(gui.fonts(), std::move(job));
        p.galley({r.min.x + 20, top + (h - g->size.y) / 2}, *g);
    }
    p.pop_clip();
    if (picked) {
        const SearchHit hit = hits[*picked];
        project_search::open_hit(app, hit);
    }
}

}  // namespace nv::sidebar
