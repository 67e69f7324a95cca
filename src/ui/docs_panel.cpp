/*
 * Draws the documentation search: a query field on top and a scrolling list of hits below it. Each
 * draw passes the field's text to search_docs and then reads the shared docs state, showing an
 * introduction while no query has been made. A clicked hit is remembered during the loop and
 * opened with the default application after the list is drawn.
 */
#include "ui/docs_panel.h"

#include <algorithm>

#include "app/docs_modules.h"
#include "app/server_requests.h"
#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/widgets.h"
#include "platform/opener.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"

namespace nv::racket_ui {

namespace {

// Fixed, so that the SearchDocs command and tests name the same field.
uint32_t docs_field_id() { return kit::region::id("docs-search"); }

}  // namespace

// Kinds are compared as exact text, and one that is not listed gets the last glyph. The codes are
// drawn with the "icons" family.
char32_t docs_hit_glyph(std::string_view kind) {
    if (kind == "form" || kind == "syntax") return 0xE663;
    if (kind == "struct") return 0xE4FD;
    if (kind == "value") return 0xEAD3;
    if (kind == "procedure") return 0xF866;
    return 0xE873;
}

// A hit of kind "procedure" from racket/base and racket/list reads "procedure  racket/base,
// racket/list". Without libraries only the kind and its two spaces remain.
std::string docs_hit_detail(const DocsHit& hit) {
    std::string out = hit.kind + "  ";
    for (std::size_t i = 0; i < hit.libs.size(); ++i) {
        if (i) out += ", ";
        out += hit.libs[i];
    }
    return out;
}

void docs_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect) {
    const Theme& theme = app.theme;
    const kit::WidgetPalette pal = widget_palette(theme);
    const kit::Rect inner{{rect.min.x + 10, rect.min.y + 8}, {rect.max.x - 10, rect.max.y - 8}};
    kit::Ui ui(gui, p, inner, false);
    const uint32_t field = docs_field_id();
    kit::widgets::search_field(ui, pal, app.racket.docs_query, "Search Racket documentation", field, inner.width());
    // The flag is cleared as soon as it is honoured, so one request takes the focus once and the
    // user can then leave the field.
    if (app.racket.docs_focus_requested) {
        gui.request_focus(field);
        app.racket.docs_focus_requested = false;
    }
    // Called on every draw, after the field has taken its input, so it receives the text as just
    // edited.
    search_docs(app, app.racket.docs_query);
    ui.space(8);

    const DocsState& docs = app.racket.docs;
    const kit::Rect body{{inner.min.x, ui.cursor.y}, inner.max};
    if (docs.last_query.empty()) {
        kit::Ui empty(gui, p, body, false);
        kit::widgets::empty_state(empty, pal, kit::glyph(icons::kDocs), "Racket Documentation",
                                  "Search all installed manuals. F1 looks up the identifier at the cursor.");
        return;
    }
    // A copy, so the picked index still fits the list when it is used at the end.
    const std::vector<DocsHit> hits = docs.hits;

    float& scroll = gui.memory().get<float>(kit::region::id("docs"));
    scroll -= kit::take_wheel(gui, body).y * kDocsRow;
    const float content = kDocsRow * static_cast<float>(hits.size());
    // Also pulls the position back when a new query gives fewer hits than the old scroll offset
    // assumed.
    scroll = std::clamp(scroll, 0.0f, std::max(0.0f, content - body.height()));

    const kit::TextStyle name_font{"monospace", 13.5f};
    const kit::TextStyle detail_font{"proportional", 12.0f};
    std::optional<std::size_t> picked;
    p.push_clip(body);
    // Only the rows the area shows are drawn.
    const auto first = static_cast<std::size_t>(scroll / kDocsRow);
    // Starts at the row the top edge cuts: scrolled by two and a half rows, it begins with row 2,
    // half of it hidden. The loop ends at the first row below the body.
    for (std::size_t i = first; i < hits.size(); ++i) {
        const float top = body.min.y + kDocsRow * static_cast<float>(i) - scroll;
        if (top >= body.max.y) break;
        const kit::Rect row{{body.min.x, top}, {body.max.x, top + kDocsRow}};
        const DocsHit& hit = hits[i];
        const kit::RegionResponse r =
            kit::region::interact(gui, kit::region::id("docs-hit", static_cast<std::uint32_t>(i)), row);
        // The first and last rows may stick out of the body, and their hidden parts must not react
        // to the pointer.
        const bool inside = body.contains(r.pointer);
        if (r.hovered && inside) {
            p.rect_filled(row, 6, pal.hover);
            // A hit without a path still lights up but shows no hand, as clicking it opens
            // nothing.
            if (hit.path) gui.cursor().want(kit::CursorShape::Hand);
        }
        if (r.primary_clicked() && inside && !picked) picked = i;

        kit::TextFormat gf;
        gf.family = "icons";
        gf.size = 16;
        gf.color = ui::rgba(theme.syntax.function.color);
        auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(kit::glyph(docs_hit_glyph(hit.kind)), gf));
        p.galley({row.min.x + 16 - g->size.x / 2, top + 14 - g->size.y / 2}, *g);
        kit::widgets::paint_single_line_text(ui, row.min.x + 32, top + 14, hit.name, name_font, ui::rgba(theme.text),
                                             row.width() - 40);
        kit::widgets::paint_single_line_text(ui, row.min.x + 32, top + 32, docs_hit_detail(hit), detail_font,
                                             ui::rgba(theme.text_placeholder), row.width() - 40);
    }
    p.pop_clip();
    if (picked && hits[*picked].path)
        (void)platform::open_with_default(file_url(*hits[*picked].path, hits[*picked].anchor));
}

}  // namespace nv::racket_ui
