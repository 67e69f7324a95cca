/*
 * Draws the body of a Racket dock panel. show_panel picks the drawing function by kind;
 * Interactions is drawn here by interactions_panel, and panels that need a document show an empty
 * state when none is open. Interactions first computes its layout, then draws the transcript, the
 * input box and the bottom bar, with the active document's RacketDocState as their shared state.
 * Clicks and editor events met on the way are stored in InteractionsRequests, and carry_out acts
 * on them last, because commands and jumps may change the documents that the drawing code still
 * refers to.
 */
#include "ui/racket_panels.h"

#include <algorithm>
#include <cmath>

#include "app/commands.h"
#include "app/repl_input.h"
#include "app/runner_events.h"
#include "app/source_jump.h"
#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/text_style.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"
#include "ui/debugger_panel.h"
#include "ui/docs_panel.h"
#include "ui/language_label.h"
#include "ui/log_panel.h"
#include "ui/macro_panel.h"
#include "ui/modules_panel.h"
#include "ui/profiler_panel.h"
#include "ui/stepper_panel.h"
#include "ui/tests_panel.h"
#include "ui/transcript_view.h"
#include "ui/visualizer_panel.h"

namespace nv::racket_ui {

namespace {

using K = PanelItem::Kind;

// Turns a centre point into the top-left corner that Painter::galley takes: a 20 by 10 galley
// centred at (100, 50) is placed at (90, 45).
ImVec2 centred_at(const kit::Galley& g, ImVec2 c) { return ImVec2(c.x - g.size.x * 0.5f, c.y - g.size.y * 0.5f); }

}  // namespace

bool is_racket_panel(PanelItem::Kind kind) {
    switch (kind) {
        case K::Files:
        case K::Outline:
        case K::Search:
        case K::Problems:
        case K::Terminal: return false;
        // A new kind counts as a Racket panel until it is listed above. If it has no entry in
        // panel_empty_state and no branch in show_panel either, its body stays blank.
        default: return true;
    }
}

std::optional<PanelEmptyState> panel_empty_state(PanelItem::Kind kind) {
    switch (kind) {
        case K::Interactions:
            // The shortcut is written with the macOS sign and passed through shortcut_label here,
            // so callers can show the description as it is.
            return PanelEmptyState{icons::kTerminal, "Interactions", commands::shortcut_label("Open a file and press ⌘R")};
        case K::Stepper: return PanelEmptyState{icons::kStepper, "Stepper", "Open a teaching-language file"};
        case K::Tests: return PanelEmptyState{icons::kTests, "Tests", ""};
        case K::Macros: return PanelEmptyState{icons::kMacros, "Macro Stepper", ""};
        case K::Debugger: return PanelEmptyState{icons::kBug, "Debugger", ""};
        case K::Profiler: return PanelEmptyState{icons::kProfiler, "Profiler", ""};
        case K::Modules: return PanelEmptyState{icons::kVisualizer, "Module Browser", ""};
        case K::Log: return PanelEmptyState{icons::kLog, "Log", ""};
        case K::Docs: return PanelEmptyState{icons::kDocs, "Docs", ""};
        case K::Visualizer: return PanelEmptyState{icons::kVisualizer, "Visualizer", ""};
        default: return std::nullopt;
    }
}

float interactions_font_size(float buffer_font_size) {
    // The finite check must come before the clamp: a NaN compares false with both limits, so
    // std::clamp would hand it back unchanged. Infinity also becomes 16 here instead of 48.
    const float size = std::clamp(std::isfinite(buffer_font_size) ? buffer_font_size : 16.0f, 8.0f, 48.0f);
    // A buffer size of 16 gives 13.6 and so 14; a size of 8 gives 6.8, rounds to 7 and is raised
    // to 11.
    return std::max(11.0f, std::round(size * 0.85f));
}

InteractionsLayout interactions_layout(float buffer_font_size, float line_height, float top, float bottom,
                                       float input_height) {
    // Font and row do not depend on input_height, which interactions_panel relies on when it calls
    // this twice. With buffer size 16, line height 1.5, top 0, bottom 600 and input height 0, the
    // font is 14, the row 21, max_input 210, the box 37 and transcript_bottom 523.
    InteractionsLayout l;
    l.font = interactions_font_size(buffer_font_size);
    l.row = std::round(line_height * l.font);
    // The input grows to ten rows at most, and to less in a short panel. The inner max keeps this
    // limit from falling below one row; otherwise the clamp below would get a lower bound above
    // its upper one, which is undefined. A panel 100 high with 21-point rows leaves 10, so the
    // limit becomes 21.
    l.max_input = std::min(10 * l.row, std::max(l.row, bottom - top - 90));
    // The 16 is padding on top of the text height. interactions_panel takes it off again to size
    // the editor and to compare heights, so the number must change in all of those places
    // together.
    l.box = std::clamp(input_height, l.row, l.max_input) + 16;
    // The editor starts here and is box - 16 high, so it ends 56 above the panel's bottom. The
    // Send and Break buttons, centred 31 above the bottom with a half height of 14, reach up to
    // 45, which leaves 11 points between them.
    l.transcript_bottom = bottom - 40 - l.box;
    return l;
}

std::string input_placeholder(bool memory_paused, bool waiting_for_input, bool evaluating) {
    // The pause and the wait are tested before evaluating because the caller passes rs.running for
    // the last one, and a program that is paused or waiting can still be running.
    if (memory_paused) return "Paused at the memory limit";
    if (waiting_for_input) return "The program is waiting for input…";
    if (evaluating) return commands::shortcut_label("Evaluating…  (⌘. to break)");
    return "Evaluate a Racket expression…";
}

std::uint8_t activity_dot_alpha(double t, int k) {
    // The sine is mapped to 0..1 and then to 40..240, so a dot never fades out completely. One
    // pulse takes about 1.57 seconds, and each dot trails the one before it by 0.6 radians, or
    // 0.15 seconds. At t = 0 dot 0 has alpha 140.
    const double a = (std::sin(4 * t - 0.6 * k) * 0.5 + 0.5) * 200 + 40;
    return static_cast<std::uint8_t>(std::clamp(a, 0.0, 255.0));
}

namespace {

// What the Interactions panel's controls asked for this frame, carried out
// once drawing is done.
struct InteractionsRequests {
    // Comes from a click in the transcript, as does the memory choice below.
    std::optional<Srcloc> reveal;
    std::optional<MemoryChoice> memory;
    bool choose_language = false;
    bool send_break = false;
    // Set by the Send button or by the editor's SubmitInput event; when both happen in one frame
    // the input is still submitted once.
    bool submit = false;
};

// The language chip; returns its right edge.
float language_chip(App& app, kit::GuiContext& gui, kit::Painter& p, const OpenDocument& doc, float x0, float cy,
                    const kit::WidgetPalette& pal, const ChromeColors& chrome, InteractionsRequests& req) {
    const Theme& theme = app.theme;
    auto label = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(language_short_label(doc),
                                                                      kit::text_style("medium", 12.5f, ui::rgba(theme.text_muted))));
    // The 30 points around the label hold the icon, centred 13 in from the chip's left edge, and
    // the label's start at 23, which leaves 7 on the right. A label 60 wide makes a chip 90 wide.
    const kit::Rect chip{{x0 + 20, cy - 12}, {x0 + 20 + label->size.x + 30, cy + 12}};
    const kit::RegionResponse r = kit::region::interact(gui, kit::region::id("repl-lang-chip"), chip);
    p.rect_filled(chip, 12, ui::rgba(r.hovered ? theme::lerp_color(chrome.hover, theme.text, 0.06f) : chrome.hover));
    auto icon = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(kit::glyph(language_icon(doc)),
                                                                     kit::text_style("icons-filled", 14, ui::rgba(theme.syntax.keyword.color))));
    p.galley(centred_at(*icon, ImVec2(x0 + 33, cy)), *icon);
    p.galley(ImVec2(x0 + 43, cy - label->size.y * 0.5f), *label);
    if (r.hovered) gui.cursor().want(kit::CursorShape::Hand);
    kit::menu::tooltip(gui, r, commands::shortcut_label("Choose Language (⌘L)"), pal.menu);
    if (r.primary_clicked()) req.choose_language = true;
    // bottom_bar places the activity dots from this edge, so they move along with the length of
    // the language name.
    return chip.max.x;
}

void bottom_bar(App& app, kit::GuiContext& gui, kit::Painter& p, const OpenDocument& doc, const kit::Rect& rect,
                bool input_empty, const kit::WidgetPalette& pal, const ChromeColors& chrome, InteractionsRequests& req) {
    const Theme& theme = app.theme;
    const RacketDocState& rs = doc.racket;
    // The chip, the dots and both buttons share this centre line, measured from the panel's bottom
    // so that a growing input box does not move them.
    const float cy = rect.max.y - 31;
    const float chip_right = language_chip(app, gui, p, doc, rect.min.x, cy, pal, chrome, req);

    const ImVec2 send_c(rect.max.x - 32, cy);
    // While the program waits for input, Send works on an empty box too, since a blank line can be
    // an answer. This gates the button alone: SubmitInput from the editor sets req.submit without
    // looking at it.
    const bool send_enabled = !input_empty || rs.waiting_for_input;
    const kit::Rect send_r{{send_c.x - 14, send_c.y - 14}, {send_c.x + 14, send_c.y + 14}};
    const kit::RegionResponse send = kit::region::interact(gui, kit::region::id("repl-send"), send_r);
    const bool send_hover = send.hovered && (send_r.contains(send.pointer));
    Color fill = send_enabled ? theme.text_accent : chrome.pressed;
    if (send_enabled && send_hover) fill = theme::lerp_color(fill, Color::rgb(255, 255, 255), 0.12f);
    p.circle_filled(send_c, 14, ui::rgba(fill));
    auto arrow = gui.labels().get(
        gui.fonts(), kit::LayoutJob::simple(kit::glyph(icons::kSend),
                                            kit::text_style("icons", 18, send_enabled ? kit::Rgba::opaque(255, 255, 255)
                                                                             : ui::rgba(theme.text_placeholder))));
    p.galley(centred_at(*arrow, send_c), *arrow);
    if (send_enabled && send_hover) gui.cursor().want(kit::CursorShape::Hand);
    if (send_enabled && send.primary_clicked()) req.submit = true;

    // Break and the dots belong to an evaluation that is really computing. Returning here also
    // skips the timed repaint below, so an idle, waiting or paused panel does not keep redrawing
    // itself.
    if (!rs.running || rs.waiting_for_input || rs.memory_pause) return;
    const ImVec2 break_c(send_c.x - 36, cy);
    const kit::Rect break_r{{break_c.x - 14, break_c.y - 14}, {break_c.x + 14, break_c.y + 14}};
    const kit::RegionResponse br = kit::region::interact(gui, kit::region::id("repl-break"), break_r);
    if (br.hovered) {
        p.rect_filled(break_r, 6, ui::rgba(chrome.hover));
        gui.cursor().want(kit::CursorShape::Hand);
    }
    auto stop = gui.labels().get(gui.fonts(),
                                 kit::LayoutJob::simple(kit::glyph(icons::kBreak), kit::text_style("icons", 19, ui::rgba(theme.error))));
    p.galley(centred_at(*stop, break_c), *stop);
    kit::menu::tooltip(gui, br, commands::shortcut_label("Break (⌘.)"), pal.menu);
    if (br.primary_clicked()) req.send_break = true;
    const double t = gui.time();
    // The dot centres lie 18, 26 and 34 points right of the chip.
    for (int k = 0; k < 3; ++k)
        p.circle_filled(ImVec2(chip_right + 18 + 8.0f * static_cast<float>(k), cy), 2.5f,
                        ui::rgba(theme::with_alpha(theme.text_accent, activity_dot_alpha(t, k))));
    // The dots' alpha depends on gui.time(), so they move only when a frame is drawn. This asks
    // for one about 20 times a second while Break is shown.
    gui.repaint().request_after(0.05);
}

// Browses the input history for the REPL editor's history requests.
void take_input_requests(RacketDocState& rs, InteractionsRequests& req) {
    // The events are taken out of the editor so that the next frame does not handle them again.
    // The clear is needed because a moved-from vector is valid but its contents are unspecified.
    std::vector<EditorEvent> events = std::move(rs.input.events);
    rs.input.events.clear();
    for (const EditorEvent& e : events) {
        std::optional<std::string> shown;
        if (std::holds_alternative<editor_event::SubmitInput>(e)) req.submit = true;
        else if (std::holds_alternative<editor_event::HistoryPrevious>(e))
            shown = rs.history.back(rs.input.document.buffer.text());
        else if (std::holds_alternative<editor_event::HistoryNext>(e))
            shown = rs.history.forward();
        // Nothing came back from the history, or the event was of another kind, so the text and
        // caret stay as they are.
        if (!shown) continue;
        Buffer& b = rs.input.document.buffer;
        b.set_text(*shown);
        // The length is read after set_text, so the caret lands behind the last character of the
        // recalled entry: after "(+ 1 2)" it stands at 7.
        b.set_selection(Selection::single(b.len_chars(), b.len_chars()));
        rs.input.ensure_caret_visible = true;
    }
}

// Carries out what the panel's controls asked for, after drawing. The jump
// goes last: opening its file may move the documents.
void carry_out(App& app, std::size_t index, const InteractionsRequests& req) {
    // This reference points into app.documents, so it is used for the break and memory steps and
    // not after a command has run. The later steps go through app and index instead.
    RacketDocState& rs = app.documents[index].racket;
    if (req.send_break && rs.runner) runner::send_break(*rs.runner);
    if (req.memory) {
        if (const auto* keep = std::get_if<memory_choice::KeepGoing>(&*req.memory)) {
            // The pause is dropped even when there is no runner left to tell, so the panel cannot
            // stay stuck in the paused state.
            rs.memory_pause.reset();
            if (rs.runner) runner::send_memory_continue(*rs.runner, keep->limit_mb);
        } else {
            // Whatever choice is not KeepGoing ends the program.
            app.run_command(Command::Kill);
        }
    }
    if (req.submit) submit_repl_input(app, index);
    if (req.choose_language) app.run_command(Command::ChooseLanguage);
    if (req.reveal) reveal_srcloc(app, *req.reveal);
}

void interactions_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index) {
    OpenDocument& doc = app.documents[index];
    RacketDocState& rs = doc.racket;
    const Theme& theme = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const kit::WidgetPalette pal = widget_palette(theme);
    const float line_height = app.settings.usable_line_height();
    // This first call, with height 0, is made for the font alone: the options need it, and the
    // input text can be measured only with those options. The second call then uses the measured
    // height.
    InteractionsLayout l = interactions_layout(app.settings.buffer_font_size, line_height, rect.min.y, rect.max.y, 0);
    const EditorOptions options{theme, app.settings, l.font, EditorKind::Repl};
    // The 48 is the editor's inset of 24 on both sides, so text is measured at the width it is
    // drawn with. The minimum of 1 keeps the width positive in a very narrow panel.
    const float input_width = std::max(1.0f, rect.width() - 48);
    l = interactions_layout(app.settings.buffer_font_size, line_height, rect.min.y, rect.max.y,
                            rs.input.layout_wrapped_lines(gui.fonts(), input_width, options));
    const float b = l.transcript_bottom;
    InteractionsRequests req;

    // The transcript.
    const kit::Rect area{{rect.min.x + 14, rect.min.y + 6}, {rect.max.x - 14, std::max(rect.min.y + 6, b - 20)}};
    // Stored under the document's id, so switching between documents does not mix up their
    // transcript height keys.
    std::optional<TranscriptHeightKey>& key =
        gui.memory().get<std::optional<TranscriptHeightKey>>(kit::region::id("transcript-key", static_cast<std::uint32_t>(doc.id)));
    std::optional<MemoryPause> pause;
    if (rs.memory_pause) pause = MemoryPause{rs.memory_pause->first, rs.memory_pause->second};
    // Reads and clears the flag in one step, so new output asks for a scroll to the end in one
    // frame and the user can scroll away afterwards.
    const bool to_end = std::exchange(rs.transcript_changed, false);
    p.push_clip(rect);
    const TranscriptResult shown =
        interactions_view(gui, p, area, kit::region::id("transcript", static_cast<std::uint32_t>(doc.id)),
                          TranscriptInput{rs.transcript, pause, rs.entry_heights, key, theme,
                                          highlight::Font{std::string(kit::kMonospace), l.font}, to_end,
                                          app.settings.vim_mode});
    // Kept for carry_out rather than done here, because doc and rs are still in use below.
    req.reveal = shown.clicked;
    req.memory = shown.memory;

    // The input box.
    const bool focused = gui.has_focus(rs.input.id);
    const kit::Rect box{{rect.min.x + 10, b - 10}, {rect.max.x - 10, rect.max.y - 10}};
    p.rect_filled(box, 12, ui::rgba(theme::lerp_color(chrome.editor_fill, theme.text, theme.dark ? 0.035f : 0.02f)));
    // Waiting for input wins over focus, so the box shows the info colour whether or not the caret
    // is in it.
    const Color outline = rs.waiting_for_input ? theme.info
                          : focused           ? theme::with_alpha(theme.border_focused, 170)
                                              : chrome.divider;
    p.rect_stroke(box, 12, 1, ui::rgba(outline));
    // The request is passed to the editor before show() runs, so the editor sees it in this frame,
    // and it is cleared here so that it is passed on once.
    if (rs.input_focus_requested) {
        rs.input.focus_requested = true;
        rs.input_focus_requested = false;
    }
    const kit::Rect editor{{rect.min.x + 24, b}, {rect.max.x - 24, b + l.box - 16}};
    rs.input.show(gui, p, editor, options);
    // Measured again because show() may have changed the text after the layout was computed. If
    // one 21-point row became two, 42 no longer matches 21 and another frame is requested, which
    // draws the box at its new height.
    const float measured = std::clamp(rs.input.layout_wrapped_lines(gui.fonts(), input_width, options), l.row, l.max_input);
    if (measured != l.box - 16) gui.repaint().request();
    const bool input_empty = rs.input.document.buffer.len_chars() == 0;
    if (input_empty) {
        auto hint = gui.labels().get(
            gui.fonts(), kit::LayoutJob::simple(input_placeholder(rs.memory_pause.has_value(), rs.waiting_for_input, rs.running),
                                                kit::text_style(kit::kProportional, l.font, ui::rgba(theme.text_placeholder))));
        p.galley(ImVec2(rect.min.x + 26, b + l.row * 0.5f - hint->size.y * 0.5f), *hint);
    }
    bottom_bar(app, gui, p, doc, rect, input_empty, pal, chrome, req);
    p.pop_clip();
    // Runs after show(), so events from this frame's keys are handled now and not one frame later.
    take_input_requests(rs, req);

    // Must stay last: after it doc and rs may no longer refer to valid documents.
    carry_out(app, index, req);
}

}  // namespace

void show_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect, const PanelItem& item) {
    if (!is_racket_panel(item.kind)) return;
    const std::optional<PanelEmptyState> empty = panel_empty_state(item.kind);
    // Also false for an empty document list, so app.active is a valid index wherever it is passed
    // on below.
    const bool has_document = app.active < app.documents.size();
    if (item.kind == K::Interactions && has_document) {
        interactions_panel(app, gui, painter, rect, app.active);
        return;
    }
    if (has_document && item.kind == K::Tests) return tests_panel(app, gui, painter, rect, app.active);
    if (has_document && item.kind == K::Log) return log_panel(app, gui, painter, rect, app.active);
    if (has_document && item.kind == K::Debugger) return debugger_panel(app, gui, painter, rect);
    if (has_document && item.kind == K::Profiler) return profiler_panel(app, gui, painter, rect, app.active);
    if (item.kind == K::Stepper && has_document) return stepper_panel(app, gui, painter, rect, app.active);
    if (item.kind == K::Macros && has_document) return macro_panel(app, gui, painter, rect, app.active);
    // Docs and Visualizer are drawn even with no document open, so they do not check has_document.
    if (item.kind == K::Docs) return docs_panel(app, gui, painter, rect);
    if (item.kind == K::Visualizer) return show_visualizer_panel(app, gui, painter, rect);
    if (item.kind == K::Modules && has_document) return modules_panel(app, gui, painter, rect, app.active);
    if (!empty) return;
    kit::Ui ui(gui, painter, rect, false);
    // The kind is part of the id, which keeps the panels' empty states apart.
    ui.id_base = kit::region::id("racket-panel", static_cast<std::uint32_t>(item.kind));
    // Without a document every panel names itself and what to do; the
    // bodies that come with later work name only themselves.
    kit::widgets::empty_state(ui, widget_palette(app.theme), kit::glyph(empty->glyph), empty->title,
                              has_document ? "" : empty->description);
}

}  // namespace nv::racket_ui
