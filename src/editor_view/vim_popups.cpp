#include "editor_view/vim_popups.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/vim/command_line.h"
#include "editor_view/editor_view.h"
#include "kit/context.h"
#include "util/utf8.h"

namespace nv::view {

namespace {

constexpr float kWhichKeyColumn = 190.0f;
constexpr float kWhichKeyRow = 24.0f;
constexpr float kCommandRow = 30.0f;
constexpr float kInputRow = 44.0f;
constexpr std::size_t kCommandRowsShown = 8;

// A floating panel: a shadow 6 points down, blurred over 18, then the
// rounded panel with a 1-point outline inside it.
void paint_panel(kit::Painter& painter, const Theme& theme, const kit::Rect& r, kit::Rgba outline) {
    const float rounding = std::round(std::clamp(std::min(r.width(), r.height()) / 2, 0.0f, 12.0f));
    painter.shadow(r, rounding, 18.0f, ImVec2(0, 6), kit::Rgba{0, 0, 0, static_cast<std::uint8_t>(theme.dark ? 110 : 40)});
    painter.rect_filled(r, 12.0f, rgba_of(panel_colors(theme).popup));
    painter.rect_stroke(r, 12.0f, 1.0f, outline);
}

kit::TextFormat format(std::string_view family, float size, kit::Rgba color) {
    kit::TextFormat f;
    f.family = std::string(family);
    f.size = size;
    f.color = color;
    return f;
}

// Text whose left edge (or centre) sits at x and whose middle is at y.
void label(kit::GuiContext& gui, kit::Painter& painter, ImVec2 at, std::string_view text, const kit::TextFormat& f,
           bool centred = false) {
    auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(text, f));
    const float x = centred ? at.x - g->size.x / 2 : at.x;
    painter.galley(ImVec2(x, at.y - g->size.y / 2), *g);
}

std::string which_key_title(std::string_view keys) {
    std::string title = "Space";
    for (char32_t c : utf8::decode(keys)) {
        title.push_back(' ');
        utf8::append(title, c);
    }
    return title;
}

void paint_which_key(const EditorView& v, kit::GuiContext& gui, kit::Painter& painter, const Theme& th,
                     const LeaderHints& hints) {
    const WhichKeyLayout layout = which_key_layout(v.area_min.x, v.area_right, v.text_bottom, hints.rows.size());
    const kit::Rect& p = layout.panel;
    const PanelColors colors = panel_colors(th);
    paint_panel(painter, th, p, rgba_of(colors.border));
    label(gui, painter, ImVec2(p.min.x + 16, p.min.y + 20), which_key_title(hints.keys),
          format("semibold", 12.5f, rgba_of(th.text_muted)));
    const std::size_t r = std::max<std::size_t>(layout.rows_per_column, 1);
    for (std::size_t i = 0; i < hints.rows.size(); ++i) {
        const LeaderHint& row = hints.rows[i];
        const float kx = p.min.x + 16 + static_cast<float>(i / r) * kWhichKeyColumn;
        const float ry = p.min.y + 44 + static_cast<float>(i % r) * kWhichKeyRow;
        painter.rect_filled(kit::Rect{{kx, ry - 9}, {kx + 22, ry + 9}}, 5.0f, rgba_of(colors.hover));
        label(gui, painter, ImVec2(kx + 11, ry), row.key == " " ? "\xE2\x90\xA3" : row.key,
              format(kit::kMonospace, 12.5f, rgba_of(th.text)), true);
        label(gui, painter, ImVec2(kx + 30, ry), row.label,
              format(kit::kProportional, 13.0f, rgba_of(row.group ? th.text_accent : th.text)));
    }
}

std::string_view command_line_hint(char32_t kind) {
    if (kind == U':') return "w saves, q closes, %s/old/new/g, a line number, or any command";
    if (kind == U'/') return "search forward";
    return "search backward";
}

void paint_command_line(const EditorView& v, kit::GuiContext& gui, kit::Painter& painter, const Theme& th,
                        const VimCommandLine& line) {
    const std::vector<ExCommandHelp> rows = vim::ex_completions(*v.vim);
    const CommandLineLayout layout =
        command_line_layout(v.area_min.x, v.area_min.y, v.area_right, v.text_bottom, rows.size());
    const kit::Rect& p = layout.panel;
    const float x = p.min.x, y = p.min.y, w = p.width();
    paint_panel(painter, th, p, alpha_of(th.text_accent, 140));

    const float yc = y + kInputRow / 2;
    label(gui, painter, ImVec2(x + 18, yc), line.kind == U':' ? "\xEE\xAE\x8E" : "\xEE\xBD\xBA",
          format("icons", 17.0f, rgba_of(th.text_accent)), true);
    kit::LayoutJob job;
    std::string kind;
    utf8::append(kind, line.kind);
    job.append(kind, format(kit::kMonospace, 14.5f, rgba_of(th.text_accent)));
    if (!line.text.empty()) job.append(line.text, format(kit::kMonospace, 14.5f, rgba_of(th.text)));
    auto block = gui.labels().get(gui.fonts(), std::move(job));
    painter.galley(ImVec2(x + 36, yc - block->size.y / 2), *block);
    const float caret_x = x + 36 + block->size.x + 1;
    painter.rect_filled(kit::Rect{{caret_x, yc - 9}, {caret_x + 2, yc + 9}}, 1.0f, rgba_of(th.cursor));
    if (line.text.empty())
        label(gui, painter, ImVec2(caret_x + 8, yc), command_line_hint(line.kind),
              format(kit::kProportional, 13.0f, rgba_of(th.text_placeholder)));

    if (layout.rows_shown == 0) return;
    painter.line(ImVec2(x + 1, y + kInputRow), ImVec2(x + w - 1, y + kInputRow), 1.0f,
                 rgba_of(panel_colors(th).border));
    for (std::size_t j = 0; j < layout.rows_shown; ++j) {
        const float top = y + 50 + kCommandRow * static_cast<float>(j);
        const float cy = top + kCommandRow / 2;
        if (v.vim->completion_index == j)
            painter.rect_filled(kit::Rect{{x + 6, top}, {x + w - 6, top + kCommandRow}}, 7.0f,
                                alpha_of(th.text_accent, 40));
        label(gui, painter, ImVec2(x + 18, cy), ":" + std::string(rows[j].command),
              format(kit::kMonospace, 13.5f, rgba_of(th.text)));
        label(gui, painter, ImVec2(x + 146, cy), rows[j].help, format(kit::kProportional, 13.0f, rgba_of(th.text_muted)));
    }
}

}  // namespace

// The chrome's shades: from the editor background towards the text.
PanelColors panel_colors(const Theme& t) {
    auto mix = [&](float f) { return theme::lerp_color(t.editor_bg, t.text, f); };
    if (t.dark) return {mix(0.045f), mix(0.10f), mix(0.075f)};
    return {Color::rgb(255, 255, 255), mix(0.14f), mix(0.06f)};
}

WhichKeyLayout which_key_layout(float left, float right, float text_bottom, std::size_t n) {
    const float w = std::min(right - left - 24, 760.0f);
    const auto columns = static_cast<std::size_t>(std::max(std::floor((w - 24) / kWhichKeyColumn), 1.0f));
    const std::size_t rows = (n + columns - 1) / columns;
    const float h = static_cast<float>(rows) * kWhichKeyRow + 50;
    const float x = (left + right) / 2 - w / 2;
    const float y = text_bottom - 12 - h;
    return {kit::Rect{{x, y}, {x + w, y + h}}, columns, rows};
}

CommandLineLayout command_line_layout(float left, float top, float right, float text_bottom, std::size_t n) {
    const float w = std::min(right - left - 40, 560.0f);
    const float x = (left + right) / 2 - w / 2;
    const float y = top + std::max(0.12f * (text_bottom - top), 24.0f);
    const std::size_t shown = std::min(n, kCommandRowsShown);
    const float h = n > 0 ? static_cast<float>(shown) * kCommandRow + 58 : kInputRow;
    return {kit::Rect{{x, y}, {x + w, y + h}}, shown};
}

void paint_vim_popups(const EditorView& view, kit::GuiContext& gui, kit::Painter& painter, const Theme& theme) {
    if (!view.vim) return;
    if (view.vim->command_line) {
        paint_command_line(view, gui, painter, theme, *view.vim->command_line);
        return;
    }
    if (auto hints = vim::leader_hints(*view.vim); hints && !hints->rows.empty())
        paint_which_key(view, gui, painter, theme, *hints);
}

}  // namespace nv::view
