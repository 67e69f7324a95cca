#include "ui/macro_panel.h"

#include <algorithm>
#include <cmath>

#include "app/commands.h"
#include "app/racket_commands.h"
#include "app/server_requests.h"
#include "app/stepper_nav.h"
#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"
#include "ui/step_views.h"

namespace nv::racket_ui {

namespace {

constexpr char32_t kPrevious = 0xE5CB, kNext = 0xE5CC;

std::string last_trace;

// The step's type, then BEFORE and AFTER with their foci; returns the height.
float macro_card(kit::GuiContext& gui, kit::Painter& p, const Theme& theme, const ChromeColors& chrome, ImVec2 at,
                 float width, const MacroStep& step, float font) {
    float y = at.y;
    y += step_views::wrapped_text(gui, p, ImVec2(at.x, y), step.type, "proportional", 12,
                                  ui::rgba(theme.text_placeholder), width) + 6;
    auto side = [&](std::string_view label, const std::string& text, const std::vector<wire::Pair>& foci, Color tint) {
        y += step_views::wrapped_text(gui, p, ImVec2(at.x, y), label, "semibold", 11.5f,
                                      ui::rgba(theme.text_placeholder), width) + 4;
        const highlight::Ranges ranges(foci.begin(), foci.end());
        step_views::CodeBox box{text, ranges, ui::rgba(theme::with_alpha(tint, 55)), nullptr,
                                highlight::Font{std::string(kit::kMonospace), font}, std::round(font * 1.6f)};
        box.margin_y = 6;
        box.fill = ui::rgba(theme::lerp_color(chrome.editor_fill, theme.text, 0.035f));
        y += step_views::code_box(gui, p, theme, ImVec2(at.x, y), width, box) + 10;
    };
    side("BEFORE", step.before, step.foci_before, theme.syntax.function.color);
    side("AFTER", step.after, step.foci_after, theme.syntax.string.color);
    return y - at.y;
}

}  // namespace

void macro_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index) {
    OpenDocument& doc = app.documents[index];
    const Theme& theme = app.theme;
    const kit::WidgetPalette pal = widget_palette(theme);
    trace_on_change(last_trace, macro_trace_line(doc));
    kit::Ui whole(gui, p, rect, false);
    auto& state = doc.racket.macro_state;
    if (!state) {
        kit::widgets::empty_state(whole, pal, kit::glyph(icons::kMacros), "Macro Stepper",
                                  commands::shortcut_label("See every macro expansion step (⇧⌘M)"));
        if (step_views::start_button(gui, p, theme, rect, "start-macros", "Expand Program", ImVec2(160, 32), false))
            run_racket_command(app, Command::MacroStepper);
        return;
    }
    if (state->loading) {
        step_views::spinner(gui, p, ImVec2((rect.min.x + rect.max.x) * 0.5f, (rect.min.y + rect.max.y) * 0.5f),
                            pal.text_muted);
        return;
    }
    if (state->error) {
        kit::widgets::empty_state(whole, pal, kit::glyph(icons::kMacros), "The Macro Stepper stopped",
                                  shorten_error_message(*state->error));
        if (step_views::start_button(gui, p, theme, rect, "start-macros", "Expand Program", ImVec2(160, 32), false))
            run_racket_command(app, Command::MacroStepper);
        return;
    }
    if (state->steps.empty()) {
        kit::widgets::empty_state(whole, pal, kit::glyph(icons::kMacros), "No macro steps",
                                  "This program uses no (non-library) macros");
        return;
    }

    const kit::Rect bar = step_views::toolbar_rect(rect);
    kit::Ui ui(gui, p, bar, true);
    ui.row_height = bar.height();
    ui.id_base = kit::region::id("macro-toolbar");
    const kit::RegionResponse back = kit::widgets::icon_button(ui, pal, kit::glyph(kPrevious), "Previous", 30, 20, std::nullopt, false);
    const kit::RegionResponse next = kit::widgets::icon_button(ui, pal, kit::glyph(kNext), "Next", 30, 20, std::nullopt, false);
    step_views::drop_focus_on_click(gui, rect, back.hovered || next.hovered);
    int delta = back.primary_clicked() ? -1 : next.primary_clicked() ? 1 : 0;
    if (gui.focused() == 0) {
        const step_views::ArrowKey key = step_views::arrow_pressed(gui);
        if (key != step_views::ArrowKey::None) delta = key == step_views::ArrowKey::Left ? -1 : 1;
    }
    macro_move(*state, delta);
    kit::widgets::paint_single_line_text(ui, ui.cursor.x + 8, bar.min.y + bar.height() * 0.5f, macro_header(*state),
                                         kit::TextStyle{"medium", 13}, pal.text_muted,
                                         std::max(0.0f, bar.max.x - ui.cursor.x - 8));

    const ChromeColors chrome = ChromeColors::from_theme(theme);
    step_views::separator(p, rect, ui::rgba(chrome.divider));
    const kit::Rect body = step_views::body_rect(rect);
    const float font = macro_font_size(app.settings.buffer_font_size);
    step_views::Scroll& scroll =
        step_views::begin_scroll(gui, body, kit::region::id("macro-scroll", static_cast<std::uint32_t>(doc.id)), font * 3);
    p.push_clip(body);
    const float h = macro_card(gui, p, theme, chrome, ImVec2(body.min.x, body.min.y - scroll.offset), body.width(),
                               state->steps[std::min(state->index, state->steps.size() - 1)], font);
    p.pop_clip();
    step_views::end_scroll(gui, scroll, body, h);
}

}  // namespace nv::racket_ui
