/*
 * Pins the first line of the enclosing top-level form over the top of a scrolled code view. header
 * works out afresh on each call whether there is a strip and for which line; interact and paint
 * both ask it, so no strip state is stored here. A click only files a jump request, while paint
 * lays down the frame, then the line's text, then its number.
 */
#include "editor_view/sticky.h"

#include <string>

#include "editor/sexp.h"
#include "editor_view/editor_view.h"
#include "editor_view/pointer.h"
#include "editor_view/scroll_bars.h"
#include "kit/region.h"
#include "theme/chrome_colors.h"

namespace nv::sticky {

namespace {

constexpr std::uint32_t kStripSalt = 0x571C4E1Du;
// Alphas of the black lines under the strip, nearest first. paint_frame reads exactly six entries
// from either table.
constexpr std::uint8_t kDarkShadow[6] = {24, 20, 16, 12, 8, 4};
constexpr std::uint8_t kLightShadow[6] = {8, 6, 5, 4, 2, 1};

void paint_frame(const EditorView& v, kit::Painter& p, const Theme& th, const kit::Rect& strip) {
    p.rect_filled(strip, 0, rgba_of(th.editor_bg));
    const float left = v.area_min.x, right = strip.max.x, bottom = strip.max.y;
    p.line(ImVec2(left, bottom), ImVec2(right, bottom), 1, rgba_of(ChromeColors::from_theme(th).divider));
    const std::uint8_t* alphas = th.dark ? kDarkShadow : kLightShadow;
    for (int i = 0; i < 6; ++i) {
        const float y = bottom + 1 + static_cast<float>(i);
        p.line(ImVec2(left, y), ImVec2(right, y), 1, kit::Rgba{0, 0, 0, alphas[i]});
    }
}

void paint_text(EditorView& v, kit::GuiContext& gui, kit::Painter& p, const EditorOptions& options,
                TokenView tokens, std::uint64_t line) {
    const Buffer& buf = v.document.buffer;
    // Runs before the lookups in long_lines and line_layouts below. If neither holds the line, its
    // galley is fetched through v.galleys instead.
    v.layout_line_cached(gui.fonts(), line, options, tokens);
    // Leaves the gutter out, so text scrolled sideways cannot run over the line number.
    p.push_clip(kit::Rect{{v.area_min.x + v.gutter_width, v.area_min.y}, {v.area_right, v.text_bottom}});
    if (v.long_lines.contains(line)) {
        v.paint_line(p, line, v.area_min.y + v.row_height / 2 + 1, rgba_of(options.theme.editor_fg));
    } else {
        std::shared_ptr<const kit::Galley> g;
        if (auto it = v.line_layouts.find(line); it != v.line_layouts.end()) g = it->second;
        else {
            const std::uint64_t ls = buf.line_to_char(line);
            g = v.galleys.get(gui.fonts(), v.build_line_job(ls, ls + buf.line_len(line), options, tokens));
        }
        // The strip is two points higher than a row, so the extra 1 centres the text in it. The
        // text follows the horizontal scroll like the lines below.
        p.galley(ImVec2(v.text_origin.x - v.scroll.x, v.area_min.y + 1 + (v.row_height - g->size.y) / 2), *g);
    }
    p.pop_clip();
}

void paint_number(const EditorView& v, kit::GuiContext& gui, kit::Painter& p, const EditorOptions& options,
                  std::uint64_t line) {
    if (!options.settings.show_line_numbers) return;
    kit::TextFormat f;
    f.family = std::string(kit::kMonospace);
    f.size = 0.86f * options.font_size;
    f.color = rgba_of(options.theme.line_number);
    auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(std::to_string(line + 1), f));
    // The number is right-aligned 14 points before the gutter's end; it shows line + 1 because
    // lines count from 0.
    const float right = v.area_min.x + v.gutter_width - 14;
    const float cy = v.area_min.y + 1 + v.row_height / 2;
    p.galley(ImVec2(right - g->size.x, cy - g->size.y / 2), *g);
}

}  // namespace

std::optional<Header> header(const EditorView& v, TokenView tokens) {
    if (v.kind != EditorKind::Code || !(v.scroll.y > 0)) return std::nullopt;
    const Buffer& buf = v.document.buffer;
    // Searches from the start of the first visible line, so only forms still open there count.
    const auto b = sexp::outermost_open(tokens, buf.line_to_char(v.first_visible));
    if (!b) return std::nullopt;
    const std::uint64_t line = buf.char_to_line(tokens[*b].start);
    if (line >= v.first_visible) return std::nullopt;
    return Header{*b, line};
}

kit::Rect strip_rect(const EditorView& v) {
    return kit::Rect{v.area_min, {v.area_right - scroll_bars::kWidth, v.area_min.y + v.row_height + 2}};
}

void interact(EditorView& v, kit::GuiContext& gui, TokenView tokens) {
    const std::optional<Header> h = header(v, tokens);
    if (!h) return;
    const kit::RegionResponse r = kit::region::interact(gui, v.id ^ kStripSalt, strip_rect(v));
    if (!r.primary_clicked()) return;
    // Passes the bracket's text position, since the token index means something only within this
    // token view.
    view::request_header_jump(gui, v.id, tokens[h->bracket].start);
    gui.repaint().request();
}

void paint(EditorView& v, kit::GuiContext& gui, kit::Painter& p, const EditorOptions& options,
           TokenView tokens) {
    const std::optional<Header> h = header(v, tokens);
    if (!h) return;
    paint_frame(v, p, options.theme, strip_rect(v));
    paint_text(v, gui, p, options, tokens, h->line);
    paint_number(v, gui, p, options, h->line);
}

}  // namespace nv::sticky
