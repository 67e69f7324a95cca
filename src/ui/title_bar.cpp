/*
 * Lays out the title bar, draws it and turns its clicks into commands. The right group is placed
 * from the bar's right edge leftwards, and the x reached there, past Run/Stop and the language
 * chip, becomes the right limit of the project tabs. The toggles, Run/Stop and the chip write
 * their command into one local, which is run once everything is drawn. The order of the calls
 * matters: the controls come first, then the drag area beneath them, then the main menu.
 */
#include "ui/title_bar.h"

#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/widgets.h"
#include "ui/chrome.h"
#include "ui/chrome_colors.h"
#include "ui/language_label.h"
#include "ui/main_menu.h"
#include "ui/project_tab_bar.h"

namespace nv::chrome {

// The order must match the toggles of right_group, where index 0 is the rightmost slot, because
// title_bar pairs the two arrays by index.
std::array<DockToggle, 3> dock_toggles(const Layout& layout) {
    return {{
        {layout.right.open ? icons::kDockRightOpen : icons::kDockRightClosed, commands::shortcut_label("Toggle Right Sidebar (⌘E)"),
         Command::ToggleRightPanel, layout.right.open},
        {layout.bottom.open ? icons::kDockBottomOpen : icons::kDockBottomClosed, commands::shortcut_label("Toggle Bottom Panel (⌘J)"),
         Command::ToggleBottomPanel, layout.bottom.open},
        {layout.left.open ? icons::kDockLeftOpen : icons::kDockLeftClosed, commands::shortcut_label("Toggle Left Sidebar (⌘B)"),
         Command::ToggleLeftPanel, layout.left.open},
    }};
}

// Glyph, tooltip and command are chosen together, so a click sends what the button shows in that
// frame.
RunButtonState run_button_state(bool running) {
    if (running) return {true, icons::kStop, commands::shortcut_label("Stop (⌘K)"), Command::Kill};
    return {false, icons::kPlay, commands::shortcut_label("Run (⌘R)"), Command::Run};
}

// For an inner right edge of 1000 the toggles start at 970, 938 and 906, the separator at 897,
// Run/Stop at 857, and the chip ends at 849.
RightGroup right_group(const kit::Rect& inner) {
    // Right to left: the toggles 2 apart, then 8, the separator, 8, Run/Stop,
    // 8 and the chip (the Part's spaces of 6 beside the group's spacing of 2).
    RightGroup g;
    float x = inner.max.x;
    for (float& t : g.toggles) {
        x -= kDockToggleSide;
        t = x;
        x -= 2.0f;
    }
    // The loop also steps over a gap after the last toggle. Taking it back leaves x on that
    // toggle's left edge.
    x += 2.0f;
    g.separator = x - kTitleBarGap - 1.0f;
    g.run = g.separator - kTitleBarGap - kRunButtonSide;
    g.chip_right = g.run - kTitleBarGap;
    return g;
}

// With the left group ending at 100 and the right one starting at 200, the band runs from 106 to
// 184. If the right group starts at 182, exactly 60 is left and there is no band.
std::optional<kit::Rect> project_tab_band(const kit::Rect& bar, float left_group_end, float right_group_start) {
    const float x0 = left_group_end + 6.0f, x1 = right_group_start - 16.0f;
    if (x1 - x0 <= kProjectTabsMinWidth) return std::nullopt;
    return kit::Rect{{x0, bar.min.y}, {x1, bar.max.y}};
}

kit::Rect title_bar_inner(const kit::Rect& bar, bool fullscreen) {
    return kit::Rect{{bar.min.x + (fullscreen ? kTitleBarEdgeFullScreen : kTitleBarEdge), bar.min.y},
                     {bar.max.x - kTitleBarEdge, bar.max.y}};
}

namespace {

// A widget row starting at x, centred on the bar's height.
kit::Ui row_at(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& inner, float x, uint32_t id_base) {
    // The row reaches from x to the inner right edge, so the caller alone decides where its widget
    // starts; nothing here keeps two rows from overlapping.
    kit::Ui ui(gui, p, kit::Rect{{x, inner.min.y}, inner.max}, true);
    ui.row_height = inner.height();
    ui.id_base = id_base;
    return ui;
}

// The active document's program or a REPL expression runs.
bool active_document_running(const App& app) {
    const OpenDocument* doc = app.active_document();
    return doc && doc->racket.running;
}

}  // namespace

void title_bar(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& bar) {
    const Theme theme = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const kit::WidgetPalette pal = widget_palette(theme);
    const kit::menu::Style mstyle = menu_style(theme);
    const kit::WindowControl window = gui.window();
    const kit::Rect inner = title_bar_inner(bar, window.fullscreen);

    // Left group: the Menu button.
    kit::Ui left = row_at(gui, p, inner, inner.min.x, 0x7B01);
    left.spacing = 4.0f;
    kit::RegionResponse menu_button =
        kit::widgets::icon_button(left, pal, kit::glyph(icons::kMenu), "Menu", 28.0f, 18.0f, std::nullopt, false);
    const float left_end = menu_button.rect.max.x;

    // Right group, right to left; the dock flags are read once.
    const auto toggles = dock_toggles(app.layout);
    const RightGroup group = right_group(inner);
    // The one slot for a command from this bar. Running it only at the end keeps a change of the
    // layout or the active document out of the rest of this frame's drawing.
    std::optional<Command> clicked;
    for (size_t i = 0; i < toggles.size(); ++i) {
        const DockToggle& t = toggles[i];
        // Each toggle has a row of its own, so the command's number goes into the id base to keep
        // the buttons apart.
        kit::Ui ui = row_at(gui, p, inner, group.toggles[i], 0x7B10 + static_cast<uint32_t>(t.command));
        // Never drawn selected: the glyph alone shows the dock's state.
        if (kit::widgets::icon_button(ui, pal, kit::glyph(t.glyph), t.tooltip, kDockToggleSide, 19.0f, std::nullopt, false)
                .primary_clicked())
            clicked = t.command;
    }
    const float cy = (inner.min.y + inner.max.y) * 0.5f;
    // The half pixel puts the middle of the 1-wide stroke in the middle of the separator's 1-wide
    // cell.
    p.line(ImVec2(group.separator + 0.5f, cy - 10.0f), ImVec2(group.separator + 0.5f, cy + 10.0f), 1.0f,
           ui::rgba(chrome.border));

    const OpenDocument* doc = app.active_document();
    const RunButtonState run = run_button_state(doc && active_document_running(app));
    float x = group.run;
    {
        const kit::Rect cell{{x, cy - 16.0f}, {x + kRunButtonSide, cy + 16.0f}};
        kit::RegionResponse r = kit::region::interact(gui, kit::region::id("titlebar-run"), cell);
        const Color color = run.stop ? theme.error : chrome.run_green;
        if (r.hovered) {
            p.rect_filled(cell, 8.0f, ui::rgba(theme::with_alpha(color, 36)));
            gui.cursor().want(kit::CursorShape::Hand);
        }
        kit::TextFormat f;
        f.family = "icons-filled";
        f.size = 24.0f;
        f.color = ui::rgba(color);
        auto g = kit::layout(gui.fonts(), kit::LayoutJob::simple(kit::glyph(run.glyph), f));
        // Centres the glyph in the 32-wide cell: one 24 wide starts 4 in.
        p.galley(ImVec2(x + (32.0f - g->size.x) * 0.5f, cy - g->size.y * 0.5f), *g);
        kit::menu::tooltip(gui, r, run.tooltip, mstyle);
        if (r.primary_clicked()) clicked = run.command;
    }
    x = group.chip_right;

    // The language chip.
    const std::string label = doc ? racket_ui::language_short_label(*doc) : std::string("Racket");
    const char32_t lang_glyph = doc ? racket_ui::language_icon(*doc) : icons::kCode;
    {
        kit::TextFormat f;
        f.family = "medium";
        f.size = gui.text_styles().body.size;
        // The chip is fixed by its right edge, so its width has to be known before it can be
        // placed. The label is measured here only for that.
        const float w = kit::widgets::toolbar_button_width(
            kit::layout(gui.fonts(), kit::LayoutJob::simple(label, f))->size.x, true, true);
        // From here x is the chip's left edge, which also ends the band for the project tabs.
        x -= w;
        kit::Ui ui = row_at(gui, p, inner, x, 0x7B40);
        kit::widgets::Glyph g{kit::glyph(lang_glyph), ui::rgba(theme.syntax.keyword.color)};
        kit::RegionResponse r = kit::widgets::toolbar_button(ui, pal, g, label, true, true);
        kit::menu::tooltip(gui, r, commands::shortcut_label("Choose Language (⌘L)"), mstyle);
        if (r.primary_clicked()) clicked = Command::ChooseLanguage;
    }

    // The project tabs between the groups.
    // The band starts 6 after the left group's next item position.
    if (auto band = project_tab_band(bar, left_end + left.spacing, x)) show_project_tabs(app, gui, p, *band);

    // The drag area comes last: a press on a control is that control's, and
    // the area only sees presses where no control lies.
    kit::RegionResponse drag = kit::region::interact(gui, kit::region::id("titlebar-drag"), bar);
    // Both are requests left in the GUI's window control. The double click toggles against the
    // copy taken when the bar began, so it reverses the state this frame was drawn in.
    if (drag.drag_started) gui.window().start_move = true;
    if (drag.double_clicked()) gui.window().set_maximized = !window.maximized;

    // The menu last of all, so that it draws over the bar.
    main_menu(app, gui, menu_button, mstyle);
    // Last, because the command may change the documents and doc must not be used after it.
    if (clicked) app.run_command(*clicked);
}

}  // namespace nv::chrome
