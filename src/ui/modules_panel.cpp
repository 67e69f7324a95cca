#include "ui/modules_panel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/docs_modules.h"
#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/text_style.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"
#include "ui/settings_view.h"

namespace nv::racket_ui {

ModuleGraphGeometry module_graph_geometry(const std::vector<std::vector<std::size_t>>& layers,
                                          const std::vector<float>& node_widths, float panel_width) {
    ModuleGraphGeometry g;
    g.boxes.resize(node_widths.size());
    float widest = 0;
    for (const auto& layer : layers) {
        float w = 0;
        for (std::size_t i : layer)
            if (i < node_widths.size()) w += node_widths[i] + kModuleSpacing;
        g.layer_widths.push_back(w);
        widest = std::max(widest, w);
    }
    g.content_width = std::max(panel_width - 30, widest);
    g.content_height = static_cast<float>(layers.size()) * (kModuleRow + kModuleGap) + 20;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        float x = 10 + (g.content_width - g.layer_widths[k]) / 2;
        const float y = 14 + (kModuleRow + kModuleGap) * static_cast<float>(k);
        for (std::size_t i : layers[k]) {
            if (i >= node_widths.size()) continue;
            g.boxes[i] = {x, y, node_widths[i], true};
            x += node_widths[i] + kModuleSpacing;
        }
    }
    return g;
}

namespace {

// The measured labels and the geometry of the graph last drawn, kept until
// its graph or the panel's width changes: the layout is not redone per frame.
struct GraphCache {
    std::uint64_t generation = 0;
    float panel_width = -1;
    std::vector<std::shared_ptr<const kit::Galley>> labels;
    ModuleGraphGeometry geometry;
};

void spinner(kit::GuiContext& gui, kit::Painter& p, ImVec2 c, kit::Rgba color) {
    const double t = gui.time();
    for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * 0.785398f;
        const auto alpha = static_cast<std::uint8_t>(40 + 215 * std::fmod(t * 1.2 + (8 - k) / 8.0, 1.0));
        p.circle_filled(ImVec2(c.x + 12 * std::cos(a), c.y + 12 * std::sin(a)), 2.5f, kit::with_alpha(color, alpha));
    }
    gui.repaint().request_after(0.05);
}

// The start button under the empty state.
bool start_button(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& area, const Theme& theme) {
    const ImVec2 c((area.min.x + area.max.x) / 2, (area.min.y + area.max.y) / 2 + 64);
    const kit::Rect r{{c.x - 80, c.y - 16}, {c.x + 80, c.y + 16}};
    const kit::RegionResponse resp = kit::region::interact(gui, kit::region::id("start-modules"), r);
    const Color fill = resp.hovered ? theme::lerp_color(theme.text_accent, Color::rgb(255, 255, 255), 0.1f) : theme.text_accent;
    p.rect_filled(r, 8, ui::rgba(fill));
    auto label = gui.labels().get(gui.fonts(), kit::LayoutJob::simple("Show Modules",
                                                                       kit::text_style("medium", 13.5f, kit::Rgba::opaque(255, 255, 255))));
    p.galley(ImVec2(c.x - label->size.x / 2, c.y - label->size.y / 2), *label);
    if (resp.hovered) gui.cursor().want(kit::CursorShape::Hand);
    return resp.primary_clicked();
}

// Draws the graph into `body`, only what lies inside it; the path of a
// clicked module of the program, if any.
std::optional<std::string> graph_view(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& body,
                                      const ModuleGraphState& state) {
    const Theme& theme = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const ModuleGraph& graph = *state.graph;
    GraphCache& cache = gui.memory().get<GraphCache>(kit::region::id("modules-cache"));
    const kit::TextFormat label_font = kit::text_style("medium", 12.5f, ui::rgba(theme.text));
    if (cache.generation != state.generation || cache.panel_width != body.width()) {
        cache.generation = state.generation;
        cache.panel_width = body.width();
        cache.labels.clear();
        std::vector<float> widths;
        for (const GraphNode& n : graph.nodes) {
            cache.labels.push_back(gui.labels().get(gui.fonts(), kit::LayoutJob::simple(n.label, label_font)));
            widths.push_back(cache.labels.back()->size.x + 40);
        }
        cache.geometry = module_graph_geometry(state.layers, widths, body.width());
    }
    const ModuleGraphGeometry& g = cache.geometry;

    ImVec2& scroll = gui.memory().get<ImVec2>(kit::region::id("modules"));
    const ImVec2 wheel = kit::take_wheel(gui, body);
    scroll.x -= wheel.x * 40;
    scroll.y -= wheel.y * 40;
    scroll.x = std::clamp(scroll.x, 0.0f, std::max(0.0f, g.content_width + 20 - body.width()));
    scroll.y = std::clamp(scroll.y, 0.0f, std::max(0.0f, g.content_height - body.height()));
    const ImVec2 origin(body.min.x - scroll.x, body.min.y - scroll.y);
    auto rect_of = [&](std::size_t i) {
        const auto& b = g.boxes[i];
        return kit::Rect{{origin.x + b.x, origin.y + b.y}, {origin.x + b.x + b.width, origin.y + b.y + kModuleRow}};
    };
    const std::size_t n = graph.nodes.size();
    p.push_clip(body);
    const kit::Rgba lib_edge = ui::rgba(theme::with_alpha(theme.text_muted, 70));
    const kit::Rgba own_edge = ui::rgba(theme::with_alpha(theme.text_accent, 140));
    for (const auto& [a, b] : graph.edges) {
        if (a >= n || b >= n || !g.boxes[a].placed || !g.boxes[b].placed) continue;
        const kit::Rect ra = rect_of(a), rb = rect_of(b);
        const ImVec2 s((ra.min.x + ra.max.x) / 2, ra.max.y), e((rb.min.x + rb.max.x) / 2, rb.min.y);
        // The curve stays inside the box of its ends: one outside the area
        // is skipped.
        if (std::max(s.y, e.y) < body.min.y || std::min(s.y, e.y) > body.max.y ||
            std::max(s.x, e.x) < body.min.x || std::min(s.x, e.x) > body.max.x)
            continue;
        const float half = (e.y - s.y) / 2;
        const kit::Rgba color = graph.nodes[b].lib ? lib_edge : own_edge;
        p.bezier(s, ImVec2(s.x, s.y + half), ImVec2(e.x, e.y - half), e, 1.3f, color);
        // A dot 2.5 across where the curve ends.
        p.circle_filled(e, 1.25f, color);
    }
    std::optional<std::string> clicked;
    const kit::TextFormat glyph_own = kit::text_style("icons", 15, ui::rgba(theme.syntax.function.color));
    const kit::TextFormat glyph_lib = kit::text_style("icons", 15, ui::rgba(theme.text_placeholder));
    for (std::size_t i = 0; i < n; ++i) {
        if (!g.boxes[i].placed) continue;
        const kit::Rect r = rect_of(i);
        if (r.max.y < body.min.y || r.min.y > body.max.y || r.max.x < body.min.x || r.min.x > body.max.x) continue;
        const GraphNode& node = graph.nodes[i];
        const kit::RegionResponse resp =
            kit::region::interact(gui, kit::region::id("module-node", static_cast<std::uint32_t>(i)), r);
        const bool inside = body.contains(resp.pointer);
        if (i == 0) {
            p.rect_filled(r, 15, ui::rgba(theme::lerp_color(chrome.editor_fill, theme.text_accent, 0.22f)));
            p.rect_stroke(r, 15, 1, ui::rgba(theme::with_alpha(theme.text_accent, 180)));
        } else {
            p.rect_filled(r, 15, ui::rgba(resp.hovered && inside ? chrome.pressed : chrome.hover));
            p.rect_stroke(r, 15, 1, ui::rgba(chrome.divider));
        }
        auto glyph = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(kit::glyph(node.lib ? 0xE1A1 : 0xE873),
                                                                          node.lib ? glyph_lib : glyph_own));
        const float cy = (r.min.y + r.max.y) / 2;
        p.galley(ImVec2(r.min.x + 16 - glyph->size.x / 2, cy - glyph->size.y / 2), *glyph);
        std::shared_ptr<const kit::Galley> label = cache.labels[i];
        if (node.lib)
            label = gui.labels().get(gui.fonts(),
                                     kit::LayoutJob::simple(node.label, kit::text_style("medium", 12.5f, ui::rgba(theme.text_muted))));
        p.galley(ImVec2(r.min.x + 30, cy - label->size.y / 2), *label);
        if (!node.lib && node.path && inside) {
            if (resp.hovered) gui.cursor().want(kit::CursorShape::Hand);
            if (resp.primary_clicked() && !clicked) clicked = *node.path;
        }
    }
    p.pop_clip();
    return clicked;
}

}  // namespace

void modules_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index) {
    const Theme& theme = app.theme;
    const kit::WidgetPalette pal = widget_palette(theme);
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    if (!app.documents[index].racket.module_graph) {
        kit::Ui ui(gui, p, rect, false);
        kit::widgets::empty_state(ui, pal, kit::glyph(icons::kVisualizer), "Module Browser",
                                  "See which modules this file requires");
        if (start_button(gui, p, rect, theme)) show_module_graph(app, index, false);
        return;
    }
    // Toolbar: the library switch and its label.
    kit::Ui bar(gui, p, kit::Rect{{rect.min.x + 10, rect.min.y + 4}, {rect.max.x - 10, rect.min.y + 38}}, true);
    bar.id_base = kit::region::id("modules-libs");
    bar.cursor.y += 7;
    bool libs = app.documents[index].racket.module_graph->include_libs;
    // The switch (36 x 20, laid out as the bar lays it) under the bar's id.
    const float switch_top = bar.row_height > 0 ? bar.cursor.y + (bar.row_height - 20) * 0.5f : bar.cursor.y;
    kit::region::note_drawn(gui, bar.id_base, kit::Rect{{bar.cursor.x, switch_top}, {bar.cursor.x + 36, switch_top + 20}});
    if (settings_view::toggle_switch(bar, theme, libs)) {
        show_module_graph(app, index, libs);
        return;
    }
    bar.space(8);
    auto label = gui.labels().get(gui.fonts(), kit::LayoutJob::simple("Show library modules",
                                                                       kit::text_style("proportional", 13, ui::rgba(theme.text_muted))));
    p.galley(ImVec2(bar.cursor.x, rect.min.y + 21 - label->size.y / 2), *label);
    p.line(ImVec2(rect.min.x, rect.min.y + 42), ImVec2(rect.max.x, rect.min.y + 42), 1, ui::rgba(chrome.divider));

    const ModuleGraphState& state = *app.documents[index].racket.module_graph;
    if (state.loading) {
        spinner(gui, p, ImVec2((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2), ui::rgba(theme.text_muted));
        return;
    }
    if (state.error) {
        // Racket's messages run long (a module path, a location): wrapped.
        auto message = gui.labels().get(gui.fonts(),
                                        kit::LayoutJob::simple(*state.error, kit::text_style("proportional", 13, ui::rgba(theme.error)),
                                                               std::max(1.0f, rect.width() - 28)));
        p.push_clip(kit::Rect{{rect.min.x + 14, rect.min.y + 50}, {rect.max.x - 14, std::max(rect.min.y + 50, rect.max.y - 50)}});
        p.galley(ImVec2(rect.min.x + 14, rect.min.y + 50), *message);
        p.pop_clip();
        return;
    }
    if (!state.graph) return;
    const kit::Rect body{{rect.min.x, rect.min.y + 44}, rect.max};
    if (auto path = graph_view(app, gui, p, body, state)) app.open_file(*path);
}

}  // namespace nv::racket_ui
