#include "ui/outline_panel.h"

#include <algorithm>

#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/widgets.h"
#include "ui/chrome_colors.h"

namespace nv::sidebar {

std::optional<std::size_t> current_outline_item(const std::vector<OutlineItem>& items, std::uint64_t caret) {
    for (std::size_t i = items.size(); i-- > 0;)
        if (items[i].start <= caret) return i;
    return std::nullopt;
}

OutlineMark outline_mark(OutlineKind kind, const Theme& theme) {
    switch (kind) {
        case OutlineKind::Function: return {icons::kFunction, theme.syntax.function.color};
        case OutlineKind::Syntax: return {icons::kMacros, theme.syntax.keyword.color};
        case OutlineKind::Structure: return {icons::kStructure, theme.syntax.type_.color};
        case OutlineKind::Module: return {icons::kModuleForm, theme.syntax.lang.color};
        case OutlineKind::Test: return {icons::kTests, theme.success};
        case OutlineKind::Value: break;
    }
    return {icons::kLocalWord, theme.syntax.variable.color};
}

void outline_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& body) {
    const kit::WidgetPalette pal = widget_palette(app.theme);
    kit::Ui ui(gui, p, body, false);
    OpenDocument* doc = app.active_document();
    if (!doc) {
        kit::widgets::empty_state(ui, pal, kit::glyph(icons::kOutline), "No file open", "");
        return;
    }
    const std::shared_ptr<const std::vector<OutlineItem>> items = doc->editor.document.outline();
    if (items->empty()) {
        kit::widgets::empty_state(ui, pal, kit::glyph(icons::kOutline), "No definitions",
                                  "Top-level defines appear here");
        return;
    }
    const std::optional<std::size_t> current =
        current_outline_item(*items, doc->editor.document.buffer.selection.head());

    float& scroll = gui.memory().get<float>(kit::region::id("outline"));
    scroll -= kit::take_wheel(gui, body).y * kOutlineRow;
    const float content = kOutlineRow * static_cast<float>(items->size());
    scroll = std::clamp(scroll, 0.0f, std::max(0.0f, content - body.height()));

    const kit::TextStyle name_font{"monospace", 13.5f};
    const kit::TextStyle test_font{"monospace", 12.5f};
    std::optional<std::uint64_t> picked;
    p.push_clip(body);
    for (std::size_t i = 0; i < items->size(); ++i) {
        const float top = body.min.y + kOutlineRow * static_cast<float>(i) - scroll;
        const kit::Rect row{{body.min.x, top}, {body.max.x, top + kOutlineRow}};
        if (row.max.y <= body.min.y || row.min.y >= body.max.y) continue;
        const OutlineItem& item = (*items)[i];
        const kit::RegionResponse r =
            kit::region::interact(gui, kit::region::id("outline-row", static_cast<std::uint32_t>(i)), row);
        const bool inside = body.contains(r.pointer);
        if (current == i) p.rect_filled(row, 6, pal.selected);
        else if (r.hovered && inside) p.rect_filled(row, 6, pal.hover);
        if (r.hovered && inside) gui.cursor().want(kit::CursorShape::Hand);
        if (r.primary_clicked() && inside && !picked) picked = item.name_start;

        const float mid = top + kOutlineRow / 2;
        const float x0 = row.min.x + 12 + 16 * static_cast<float>(item.depth);
        const OutlineMark mark = outline_mark(item.kind, app.theme);
        kit::TextFormat gf;
        gf.family = "icons";
        gf.size = 16;
        gf.color = ui::rgba(mark.color);
        auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(kit::glyph(mark.glyph), gf));
        p.galley({x0 + 8 - g->size.x / 2, mid - g->size.y / 2}, *g);
        const bool test = item.kind == OutlineKind::Test;
        kit::widgets::paint_single_line_text(ui, x0 + 24, mid, item.name, test ? test_font : name_font,
                                             ui::rgba(test ? app.theme.text_muted : app.theme.text),
                                             row.max.x - x0 - 30);
    }
    p.pop_clip();
    if (picked) {
        doc->editor.select_range(*picked, *picked);
        doc->editor.focus_requested = true;
    }
}

}  // namespace nv::sidebar
