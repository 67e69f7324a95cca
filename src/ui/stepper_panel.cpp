/*
 * Draws one frame of the stepper for one document and applies the paging input of that same frame.
 * Without a stepper it offers only the start button. Otherwise the toolbar gathers at most one
 * move from clicks or arrow keys, the move is applied to the document's stepper state, and only
 * then is the state read again to draw the body, so the new step appears at once. The drawing
 * helpers each return the height they used, which callers add up to place the next piece and
 * finally hand to the scroll code as the content height.
 */
#include "ui/stepper_panel.h"

#include <algorithm>
#include <cmath>

#include "app/commands.h"
#include "app/racket_commands.h"
#include "app/runner_events.h"
#include "app/stepper_nav.h"
#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "kit/text_style.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"
#include "ui/step_views.h"

namespace nv::racket_ui {

namespace {

using step_views::CodeBox;

// Glyphs for the toolbar buttons, drawn from the icon font.
constexpr char32_t kFirst = icons::kFirstPage, kPrevious = 0xE5CB, kNext = 0xE5CC, kLast = icons::kLastPage,
                    kRestart = 0xF053;
constexpr char32_t kRightArrow = 0xE5C8, kDownArrow = 0xE5DB;
constexpr std::string_view kAllEvaluated = "All of the definitions have been successfully evaluated.";

// The styling shared by every box of one step. It borrows the theme and the picture map, so it is
// built afresh for each frame and must not outlive the stepper state it points into.
struct StepLook {
    const Theme& theme;
    highlight::Font font;
    float line_height;
    kit::Rgba before_tint, after_tint, box_fill, dim;
    const std::map<char32_t, PngImage>* images;
};

// One list of expressions; returns its height.
float expressions(kit::GuiContext& gui, kit::Painter& p, ImVec2 at, float width, const std::vector<StepExpr>& list,
                  kit::Rgba tint, const StepLook& look) {
    // Boxes are stacked with 2 points after each, the last included, so boxes of 20 and 30 give
    // 54. An empty list draws nothing and returns 0.
    float y = at.y;
    for (const StepExpr& e : list) {
        // CodeBox keeps only a reference to the ranges, so they need a named local that lives
        // until code_box returns.
        const highlight::Ranges ranges(e.highlights.begin(), e.highlights.end());
        const bool lit = !ranges.empty();
        CodeBox box{e.text, ranges, tint, look.images, look.font, look.line_height};
        // An expression with highlights takes part in the step and gets a filled box; one without
        // is faded as context. A box never gets both.
        if (lit) box.fill = look.box_fill;
        else box.dim = look.dim;
        y += step_views::code_box(gui, p, look.theme, ImVec2(at.x, y), width, box) + 2;
    }
    return y - at.y;
}

// Takes the middle of the glyph's top edge rather than its corner, and returns its height so that
// a stacked layout can move down past it.
float glyph_centred(kit::GuiContext& gui, kit::Painter& p, char32_t glyph, ImVec2 top_centre, kit::Rgba color) {
    auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(kit::glyph(glyph), kit::text_style("icons", 20, color)));
    p.galley(ImVec2(top_centre.x - g->size.x * 0.5f, top_centre.y), *g);
    return g->size.y;
}

// The step at `current`; returns the height drawn.
float step_view(kit::GuiContext& gui, kit::Painter& p, ImVec2 at, float width, const StepperState& s, bool side,
                bool after_only, const StepLook& look) {
    const Theme& theme = look.theme;
    // One column width serves all panes and the error box. When side is set the column is narrowed
    // even for a failed step, which has no second pane.
    const float col = step_column_width(width, side);
    const kit::Rgba fn = ui::rgba(theme.syntax.function.color), str = ui::rgba(theme.syntax.string.color);
    float y = at.y;
    const auto& record = s.steps[s.current];
    // A failed step has no result, so only its before list and the message are drawn, and
    // after_only does not apply.
    if (const auto* err = std::get_if<stepper_event::StepError>(&record)) {
        y += step_views::pane_header(gui, p, theme, ImVec2(at.x, y), "EXPRESSION THAT FAILED", fn) + 4;
        y += expressions(gui, p, ImVec2(at.x, y), col, err->before, look.before_tint, look) + 6;
        // The message wraps at 24 less than the column, leaving 12 points on either side, and the
        // box is 18 taller than the text, 9 above and 9 below. A column of 300 wraps at 276. The
        // floor of 1 keeps the wrap width positive in a very narrow panel.
        auto g = kit::layout(gui.fonts(), kit::LayoutJob::simple(err->message,
                                                                 kit::text_style(look.font.family, look.font.size, ui::rgba(theme.error)),
                                                                 std::max(1.0f, col - 24)));
        const kit::Rect box{{at.x, y}, {at.x + col, y + g->size.y + 18}};
        p.rect_filled(box, 8, ui::rgba(theme.error_bg));
        p.galley(ImVec2(at.x + 12, y + 9), *g);
        y = box.max.y;
    } else {
        // A record that is not an error must hold a Step; std::get throws for anything else.
        const Step& step = std::get<Step>(record);
        // Every kind other than "user-application" is captioned as a reduction.
        auto caption = gui.labels().get(
            gui.fonts(), kit::LayoutJob::simple(step.kind == "user-application" ? "function application" : "reduction",
                                                kit::text_style("proportional", 12, ui::rgba(theme.text_placeholder))));
        p.galley(ImVec2(at.x, y), *caption);
        y += caption->size.y + 4;
        // Draws a header with its list 4 points below and returns their joint height without
        // moving y, so two panes can start from the same top.
        auto pane = [&](ImVec2 where, std::string_view label, kit::Rgba dot, const std::vector<StepExpr>& list,
                        kit::Rgba tint) {
            float h = step_views::pane_header(gui, p, theme, where, label, dot) + 4;
            return h + expressions(gui, p, ImVec2(where.x, where.y + h), col, list, tint, look);
        };
        // Tested before side, so a lone AFTER pane is never given an arrow or a second column.
        if (after_only) {
            y += pane(ImVec2(at.x, y), "AFTER", str, step.after, look.after_tint);
        } else if (side) {
            const float left = pane(ImVec2(at.x, y), "BEFORE", fn, step.before, look.before_tint);
            // The columns are 36 points apart and the arrow is centred at 4 + 14 = 18, the middle
            // of that gap.
            glyph_centred(gui, p, kRightArrow, ImVec2(at.x + col + 4 + 14, y + 26), ui::rgba(theme.text_placeholder));
            const float right = pane(ImVec2(at.x + col + 36, y), "AFTER", str, step.after, look.after_tint);
            // Both panes began at the same y, so the taller one decides where the content ends.
            y += std::max(left, right);
        } else {
            y += pane(ImVec2(at.x, y), "BEFORE", fn, step.before, look.before_tint);
            y += glyph_centred(gui, p, kDownArrow, ImVec2(at.x + width * 0.5f, y), ui::rgba(theme.text_placeholder));
            y += pane(ImVec2(at.x, y), "AFTER", str, step.after, look.after_tint);
        }
    }
    return y - at.y;
}

// Kept between frames and shared by all documents; trace_on_change receives it together with the
// current trace line on every call.
std::string last_trace;

}  // namespace

// index must name an open document; it is used without a check.
void stepper_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index) {
    OpenDocument& doc = app.documents[index];
    const Theme& theme = app.theme;
    const kit::WidgetPalette pal = widget_palette(theme);
    const bool count_finish = app.settings.stepper_count_finish;
    const bool after_only = app.settings.stepper_after_only;
    trace_on_change(last_trace, stepper_trace_line(doc, count_finish));

    if (!doc.racket.stepper) {
        kit::Ui ui(gui, p, rect, false);
        kit::widgets::empty_state(ui, pal, kit::glyph(icons::kStepper), "Algebraic Stepper",
                                  commands::shortcut_label("Step through Beginning–Intermediate Student programs (⇧⌘E)"));
        // Returns whether or not the button was clicked, so a stepper that was just started is
        // first drawn on the next call.
        if (step_views::start_button(gui, p, theme, rect, "start-stepper", "Start Stepping", ImVec2(150, 32), true))
            start_stepper(app, index);
        return;
    }
    app.stepper_shown_for = index;
    // Done before any drawing, so that the body below finds the current step's highlights in
    // place.
    if (!doc.racket.stepper->highlight_shown) highlight_stepper_step(doc);

    // Toolbar: the four moves abut from the left; Restart at the right end.
    const kit::Rect bar = step_views::toolbar_rect(rect);
    kit::Ui ui(gui, p, bar, true);
    ui.row_height = bar.height();
    ui.id_base = kit::region::id("stepper-toolbar");
    std::optional<StepMove> move;
    // Collects hover over all five buttons, because drop_focus_on_click must know whether a press
    // belonged to one of them.
    bool over_button = false;
    const std::pair<char32_t, StepMove> moves[] = {
        {kFirst, StepMove::First}, {kPrevious, StepMove::Back}, {kNext, StepMove::Forward}, {kLast, StepMove::Last}};
    const char* tips[] = {"First step", "Previous step", "Next step", "Last step"};
    for (std::size_t i = 0; i < 4; ++i) {
        const kit::RegionResponse r =
            kit::widgets::icon_button(ui, pal, kit::glyph(moves[i].first), tips[i], 30, 20, std::nullopt, false);
        over_button |= r.hovered;
        if (r.primary_clicked()) move = moves[i].second;
    }
    const StepperState& shown = *doc.racket.stepper;
    // The 48 taken off the width are the 8 before the text, the 30 of the Restart button and 10
    // between them. With the bar ending at 400 and the cursor at 130, the text starts at 138, may
    // be 222 wide and stops at 360, while the button starts at 370.
    kit::widgets::paint_single_line_text(ui, ui.cursor.x + 8, bar.min.y + bar.height() * 0.5f,
                                         stepper_counter(shown, count_finish), kit::TextStyle{"medium", 13},
                                         pal.text_muted, std::max(0.0f, bar.max.x - ui.cursor.x - 48));
    // A second Ui pins Restart to the right end however wide the counter is, and its own id base
    // keeps its region apart from the four moves.
    kit::Ui right(gui, p, kit::Rect{{bar.max.x - 30, bar.min.y}, bar.max}, true);
    right.row_height = bar.height();
    right.id_base = kit::region::id("stepper-restart");
    const kit::RegionResponse restart =
        kit::widgets::icon_button(right, pal, kit::glyph(kRestart), "Restart stepper", 30, 19,
                                  std::nullopt, false);
    over_button |= restart.hovered;
    // Must come before the focus test below, so that a click on the panel frees the arrow keys
    // within the same frame.
    step_views::drop_focus_on_click(gui, rect, over_button);
    // While something holds the keyboard focus, the arrow keys are left to it. A key pressed in
    // the same frame as a toolbar click replaces the clicked move.
    if (gui.focused() == 0) {
        const step_views::ArrowKey key = step_views::arrow_pressed(gui);
        if (key == step_views::ArrowKey::Left) move = StepMove::Back;
        else if (key == step_views::ArrowKey::Right) move = StepMove::Forward;
    }
    // Restart wins over any move of this frame, and the body is not drawn until the next call.
    if (restart.primary_clicked()) {
        start_stepper(app, index);
        return;
    }
    if (move) move_step(doc, *move, count_finish);

    const ChromeColors chrome = ChromeColors::from_theme(theme);
    step_views::separator(p, rect, ui::rgba(chrome.divider));
    const kit::Rect body = step_views::body_rect(rect);
    const StepperState& s = *doc.racket.stepper;
    const float font = stepper_font_size(app.settings.buffer_font_size);
    // This test guards the indexing of steps in step_view. The other branches cover a position
    // past the last step, which includes having no steps yet: the closing message, the spinner
    // while the run goes on, or the error. If none applies the body stays empty.
    if (s.current < s.steps.size()) {
        const StepLook look{theme,
                            highlight::Font{std::string(kit::kMonospace), font},
                            std::round(font * 1.6f),
                            ui::rgba(theme::with_alpha(theme.syntax.function.color, 55)),
                            ui::rgba(theme::with_alpha(theme.syntax.string.color, 55)),
                            ui::rgba(theme::lerp_color(chrome.editor_fill, theme.text, 0.035f)),
                            ui::rgba(theme::with_alpha(chrome.editor_fill, 110)),
                            s.current < s.step_images.size() && s.step_images[s.current] ? s.step_images[s.current].get()
                                                                                         : nullptr};
        // Keyed by document id rather than index, so each document keeps its own offset when tabs
        // are reordered.
        step_views::Scroll& scroll =
            step_views::begin_scroll(gui, body, kit::region::id("stepper-scroll", static_cast<std::uint32_t>(doc.id)), font * 3);
        p.push_clip(body);
        const ImVec2 top(body.min.x, body.min.y - scroll.offset);
        // The layout is chosen from the full panel width, while the panes are laid out in the
        // narrower body.
        float h = step_view(gui, p, top, body.width(), s, side_by_side(rect.width(), after_only), after_only, look);
        // The closing message and the error are added under the step and counted in h, so they can
        // be scrolled to.
        if (finish_below_step(s, count_finish)) {
            h += 14;
            h += step_views::wrapped_text(gui, p, ImVec2(top.x, top.y + h), kAllEvaluated, "proportional", 12.5f,
                                          ui::rgba(theme.text_placeholder), body.width());
        }
        if (error_below_step(s)) {
            h += 10;
            h += step_views::wrapped_text(gui, p, ImVec2(top.x, top.y + h), *s.error, kit::kMonospace, font,
                                          ui::rgba(theme.error), body.width());
        }
        p.pop_clip();
        // h is measured from the shifted top, so the current offset does not affect the content
        // height.
        step_views::end_scroll(gui, scroll, body, h);
    } else if (count_finish && finished_cleanly(s)) {
        step_views::wrapped_text(gui, p, ImVec2(body.min.x, body.min.y + 6), kAllEvaluated, "proportional", 13.5f,
                                 ui::rgba(theme.text_muted), body.width());
    } else if (!s.finished) {
        step_views::spinner(gui, p, ImVec2((body.min.x + body.max.x) * 0.5f, body.min.y + 40), ui::rgba(theme.text_muted));
    } else if (s.error) {
        p.push_clip(body);
        step_views::wrapped_text(gui, p, body.min, *s.error, kit::kMonospace, font, ui::rgba(theme.error), body.width());
        p.pop_clip();
    }
}

}  // namespace nv::racket_ui
