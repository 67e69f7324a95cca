/*
 * Draws the debugger's stepping toolbar and, while the program is paused, the list of its values
 * and stack frames. debugger_panel runs once per draw: it picks the document, offers a start
 * button when that document has no debug runner, and otherwise draws the toolbar and then the
 * paused body. The two helpers only draw and report a click in their return value; debugger_panel
 * acts on it through app functions. The drawn height goes back to the PanelList that supplied the
 * starting position, so the list must be created before the body is drawn and finished after it.
 */
#include "ui/debugger_panel.h"

#include <fmt/format.h>

#include "app/commands.h"
#include "app/debugger.h"
#include "app/run_start.h"
#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"
#include "ui/panel_list.h"

namespace nv::racket_ui {

// An entry says nothing about when its button is usable; debugger_toolbar asks
// debug_action_enabled for that on each draw.
const DebugButton kDebugButtons[5] = {
    {DebugAction::continue_, "Continue", icons::kContinue},
    {DebugAction::pause, "Pause", icons::kPause},
    {DebugAction::step_over, "Step Over", icons::kStepOver},
    {DebugAction::step_into, "Step Into", icons::kStepInto},
    {DebugAction::step_out, "Step Out", icons::kStepOut},
};

namespace {
// Height of one call stack row. The row's rectangle and the step to the next row both use it, so
// neighbouring rows touch without a gap.
constexpr float kFrameRow = 24;
}

std::optional<DebugAction> debugger_toolbar(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& row,
                                            const std::optional<PausedState>& pause, bool running, const Theme& theme) {
    kit::Ui ui(gui, p, row);
    ui.id_base = kit::region::id("debugger-toolbar");
    ui.spacing = 2;
    ui.row_height = row.height();
    const kit::WidgetPalette pal = widget_palette(theme);
    const bool paused = pause.has_value();
    std::optional<DebugAction> chosen;
    for (const DebugButton& b : kDebugButtons) {
        // A disabled button is still drawn, in the disabled text colour, and keeps its place in
        // the row. Its click is dropped by the enabled test below.
        const bool enabled = debug_action_enabled(b.action, paused, running);
        const kit::RegionResponse r =
            kit::widgets::icon_button(ui, pal, kit::glyph(b.glyph), b.label, 30, 20,
                                      enabled ? std::nullopt : std::optional<kit::Rgba>(ui::rgba(theme.text_disabled)),
                                      false);
        if (enabled && r.primary_clicked() && !chosen) chosen = b.action;
    }
    ui.space(8);
    // Paused is tested first, so a program that is both paused and running gets the warning
    // colour.
    const Color color = paused ? theme.warning : running ? theme.success : theme.text_muted;
    auto label = panel_label(gui, debugger_state_label(paused, running), "medium", 13, color);
    const kit::Rect at = ui.allocate(label->size);
    p.galley(at.min, *label);
    return chosen;
}

// Walks down with y from top, moving it past each piece drawn, so height is the sum of all pieces
// and gaps.
std::optional<Srcloc> debugger_locals(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& area, float top,
                                      const PausedState& pause, const Theme& theme, float& height) {
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    kit::Ui ui(gui, p, area, false);
    std::optional<Srcloc> clicked;
    float y = top;
    auto header = [&](std::string_view text) {
        auto g = panel_label(gui, text, "semibold", 11.5f, theme.text_placeholder);
        p.galley(ImVec2(area.min.x, y), *g);
        y += g->size.y + 4;
    };
    // The floor of 1 keeps the wrap width positive when the panel is squeezed to nothing.
    const float wrap = std::max(1.0f, area.width());
    if (pause.result) {
        header("RESULT");
        auto g = panel_label(gui, *pause.result, "monospace", 13, theme.syntax.string.color, wrap);
        p.galley(ImVec2(area.min.x, y), *g);
        y += g->size.y + 8;
    }
    header("VARIABLES");
    if (pause.locals.empty()) {
        auto g = panel_label(gui, "No local bindings", "proportional", 13, theme.text_muted);
        p.galley(ImVec2(area.min.x, y), *g);
        y += g->size.y + 2;
    }
    for (const Local& l : pause.locals) {
        // Name, equals sign and value form one job, so a long value wraps as part of the same
        // paragraph while each part keeps its own colour.
        kit::LayoutJob job;
        job.wrap_width = wrap;
        job.append(l.name, ui::text_style("monospace", 13, theme.syntax.variable.color));
        job.append(" = ", ui::text_style("monospace", 13, theme.text_placeholder));
        job.append(l.value, ui::text_style("monospace", 13, theme.text));
        auto g = gui.labels().get(gui.fonts(), std::move(job));
        p.galley(ImVec2(area.min.x, y), *g);
        y += g->size.y + 2;
    }
    y += 10;
    header("CALL STACK");
    const kit::TextStyle name_font{"monospace", 12.5f};
    for (std::size_t i = 0; i < pause.stack.size(); ++i) {
        const DebugFrame& f = pause.stack[i];
        const kit::Rect row{{area.min.x, y}, {area.max.x, y + kFrameRow}};
        const kit::RegionResponse r =
            kit::region::interact(gui, kit::region::id("debugger-frame", static_cast<std::uint32_t>(i)), row);
        // A row can reach past the area, so the pointer must also be inside the area before the
        // row lights up or takes a click.
        const bool inside = area.contains(r.pointer);
        if (r.hovered && inside) p.rect_filled(row, 5, ui::rgba(chrome.hover));
        const float mid = y + kFrameRow / 2;
        // The name gives up 70 points: 6 for the left margin and 64 for the line label at the
        // right. A row 200 wide leaves it 130.
        kit::widgets::paint_single_line_text(ui, row.min.x + 6, mid, f.name, name_font, ui::rgba(theme.text),
                                             std::max(0.0f, row.width() - 70));
        // A frame without a line number gets no label but can still be clicked.
        if (f.srcloc.line) {
            auto g = panel_label(gui, fmt::format("line {}", *f.srcloc.line), "proportional", 12, theme.text_placeholder);
            p.galley(ImVec2(row.max.x - 6 - g->size.x, mid - g->size.y / 2), *g);
        }
        if (r.primary_clicked() && inside && !clicked) clicked = f.srcloc;
        y += kFrameRow;
    }
    height = y - top;
    return clicked;
}

void debugger_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect) {
    const Theme& theme = app.theme;
    const std::optional<std::size_t> chosen = debugger_document(app);
    if (!chosen) return;
    const std::size_t index = *chosen;
    if (!has_debug_runner(app.documents[index])) {
        if (start_button_panel(gui, p, rect, theme, icons::kBug, "Debugger",
                               commands::shortcut_label("Click the gutter to set breakpoints, then Debug (⇧⌘D)"), "start-debug",
                               "Start Debugging", ImVec2(150, 32)))
            start_run(app, index, Instrument::debug);
        return;
    }
    const RacketDocState& r = app.documents[index].racket;
    // A copy, so the pause drawn below stays the one the toolbar showed even if sending the action
    // changes the document's state.
    const std::optional<PausedState> pause = r.debug_pause;
    // With rect starting at y 100, the bar spans 104 to 138 and the list area starts at 144.
    const kit::Rect bar{{rect.min.x + 6, rect.min.y + 4}, {rect.max.x - 6, rect.min.y + 38}};
    const std::optional<DebugAction> action = debugger_toolbar(gui, p, bar, pause, r.running, theme);
    if (action) send_debug_action(app, index, *action);
    if (!pause) return;
    const kit::Rect area{{rect.min.x + 10, bar.max.y + 6}, {rect.max.x - 10, rect.max.y - 6}};
    std::optional<Srcloc> clicked;
    {
        PanelList list(gui, p, area, "debugger");
        float height = 0;
        clicked = debugger_locals(gui, p, area, list.top(), *pause, theme, height);
        list.finish(height);
    }
    // The jump waits until the list's scope has ended, so nothing is still being drawn when the
    // app changes.
    if (clicked) go_to_frame(app, index, *clicked);
}

}  // namespace nv::racket_ui
